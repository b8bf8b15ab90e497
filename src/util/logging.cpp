#include "src/util/logging.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "src/util/hidden_from_log.h"

namespace vx7::util {

namespace {
constexpr std::size_t maxFileSize = 524288;
constexpr std::size_t maxRotatedFiles = 3;

// The log holds what the user looks up and does: only the user may read it. The file is made
// with that mode before the library opens it, so it is never readable by others, not even for a
// moment; one made earlier with a wider mode is narrowed.
void makePrivateFile(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

// Appends the text with its control characters escaped; `out` is a std::string or a buffer of the
// logging library.
template <typename Out>
void appendEscaped(std::string_view text, Out& out)
{
    auto append = [&out](std::string_view piece) { out.append(piece.data(), piece.data() + piece.size()); };
    auto byteAt = [text](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size();) {
        unsigned lead = byteAt(at);
        std::size_t length = 0;
        unsigned code = 0;
        if (lead < 0x20 || lead == 0x7f) {
            length = 1;
            code = lead;
        } else if (lead == 0xc2 && byteAt(at + 1) >= 0x80 && byteAt(at + 1) <= 0x9f) {
            length = 2; // U+0080 to U+009F
            code = byteAt(at + 1);
        } else if (lead == 0xe2 && byteAt(at + 1) == 0x80 && (byteAt(at + 2) == 0xa8 || byteAt(at + 2) == 0xa9)) {
            length = 3; // U+2028, U+2029
            code = 0x2000 | (byteAt(at + 2) - 0x80);
        }
        if (length == 0) {
            ++at;
            continue;
        }
        append(text.substr(kept, at - kept));
        switch (code) {
        case '\n':
            append("\\n");
            break;
        case '\r':
            append("\\r");
            break;
        case '\t':
            append("\\t");
            break;
        default:
            append(code < 0x80 ? fmt::format("\\x{:02x}", code) : fmt::format("\\u{:04x}", code));
        }
        at += length;
        kept = at;
    }
    append(text.substr(kept));
}

// The message of a log line. Much of what is logged comes from outside (replies, addresses,
// file names): escaped here, no value can start a line of its own, whatever the call site.
class EscapedMessage final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override
    {
        std::string_view text(message.payload.data(), message.payload.size());
        // The empty line that separates one run from the next is the program's own.
        if (text == "\n") {
            out.append(text.data(), text.data() + text.size());
            return;
        }
        appendEscaped(text, out);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<EscapedMessage>(); }
};

// Masks what is hidden from the log before any sink sees the line.
class MaskingLogger final : public spdlog::logger {
public:
    using spdlog::logger::logger;

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        if (!anyHiddenFromLog()) {
            spdlog::logger::sink_it_(message);
            return;
        }
        auto masked = maskHiddenFromLog(std::string_view(message.payload.data(), message.payload.size()));
        auto copy = message;
        copy.payload = spdlog::string_view_t(masked.data(), masked.size());
        spdlog::logger::sink_it_(copy);
    }
};

spdlog::file_event_handlers privateFiles()
{
    spdlog::file_event_handlers handlers;
    handlers.before_open = [](const spdlog::filename_t& path) { makePrivateFile(path); };
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
    return handlers;
}
} // namespace

void initializeLogging(const std::filesystem::path& path)
{
    try {
        spdlog::flush_on(spdlog::level::info);
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path.string(), maxFileSize,
                                                                            maxRotatedFiles, false, privateFiles());
        auto logger = makeLogger("Global", std::move(sink));
        spdlog::initialize_logger(logger);
        spdlog::set_default_logger(logger);
        auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\r\n");
        formatter->add_flag<EscapedMessage>('*').set_pattern("[%Y-%m-%d %T] [%l] [%s:%#] %*");
        spdlog::set_formatter(std::move(formatter));
        SPDLOG_INFO("\n");
        SPDLOG_INFO("vx7 started");
    } catch (const spdlog::spdlog_ex& e) {
        std::fputs("failed to initialize logging: ", stderr);
        std::fputs(e.what(), stderr);
    }
}

std::shared_ptr<spdlog::logger> makeLogger(std::string name, std::shared_ptr<spdlog::sinks::sink> sink)
{
    return std::make_shared<MaskingLogger>(std::move(name), std::move(sink));
}

std::string escapeControlCharacters(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    appendEscaped(text, escaped);
    return escaped;
}

} // namespace vx7::util
