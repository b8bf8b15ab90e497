/*
 * Unpacks a gzip-compressed ustar archive block by block. GzipReader delivers 512-byte headers and
 * file data in order; each header is checked (magic, type, size, name) and its entry is created
 * under a Staging folder beside the target. A running count charges every header and every
 * declared file size against the unpacked limit before anything of that entry is written. Once two
 * zero blocks and the rest of the stream have been read, the optional check sees the staging
 * folder and commit swaps it in for the target. Any throw before that lets Staging's destructor
 * remove the partial folder.
 */
#include "updater/extract_tar_gz.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/handles.h"
#include "updater/format.h"
#include "updater/gzip_reader.h"
#include "updater/text.h"

namespace vx7::updater {

namespace {

namespace fs = std::filesystem;

// Every ustar header, and the file data after it, takes whole records of this size; data is padded
// up to the next multiple.
constexpr std::size_t blockSize = 512;
using Block = std::array<uint8_t, blockSize>;

// A fixed-width header field read as text up to its first NUL; a field filled to its full width
// has none and is taken whole. Example: a name of "a.txt" followed by zeros gives "a.txt".
std::string_view field(const Block& block, std::size_t offset, std::size_t length)
{
    std::string_view text(reinterpret_cast<const char*>(block.data()) + offset, length);
    return text.substr(0, text.find('\0'));
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The rules of stoull in base 8: leading white space, conversion up to the first non-octal.
uint64_t octalNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    if (i < text.size() && text[i] == '+') {
        ++i;
    }
    // Nothing octal after the white space and sign is refused, as stoull would refuse it; an
    // all-space field therefore throws.
    if (i == text.size() || !isOctal(text[i])) {
        throw std::invalid_argument("invalid stoull argument");
    }
    uint64_t value = 0;
    for (; i < text.size() && isOctal(text[i]); ++i) {
        // Shifting by three would lose high bits once value exceeds UINT64_MAX >> 3, so that case
        // is reported as out of range instead of wrapping.
        if (value > (UINT64_MAX >> 3)) {
            throw std::out_of_range("stoull argument out of range");
        }
        value = value << 3 | static_cast<uint64_t>(text[i] - '0');
    }
    return value;
}

// The mode field; an unreadable one gives the usual mode of a file.
fs::perms modeBits(const Block& header)
{
    try {
        // Only the bits allowed by 0755 survive, so special bits and write permission for group
        // and others are dropped: mode 4777 becomes 0755, and 0644 stays 0644.
        return static_cast<fs::perms>(octalNumber(std::string(field(header, 100, 8))) & 0755);
    } catch (const std::exception&) {
        return static_cast<fs::perms>(0644);
    }
}

// The entry's path below the target, or throws for a name that would leave it.
fs::path relativePath(const Block& header)
{
    auto prefix = field(header, 345, 155);
    auto name = field(header, 0, 100);
    // ustar splits long paths: the prefix field at offset 345 holds the leading folders and the
    // name field at offset 0 holds the rest, joined here with a slash.
    std::string full = prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
    auto invalid = [&] { return std::runtime_error("Invalid TAR entry name: " + full); };
    // A leading slash or backslash would make the path absolute.
    if (!full.empty() && (full.front() == '/' || full.front() == '\\')) {
        throw invalid();
    }
    fs::path relative;
    std::size_t start = 0;
    bool first = true;
    // The <= takes the text after the last separator as a part too, even when it is empty; each
    // pass takes the text up to the next / or \.
    while (start <= full.size()) {
        auto end = full.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = full.size();
        }
        std::string_view part(full.data() + start, end - start);
        // Any ".." part is refused outright, even one that a later part would cancel, so the path
        // never climbs above the staging folder.
        if (part == "..") {
            throw invalid();
        }
        // A drive ("C:") names a root of its own.
        if (first && part.size() >= 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]))) {
            throw invalid();
        }
        // Empty parts (from doubled or trailing separators) and "." add nothing: "./bin//tool"
        // gives bin/tool.
        if (!part.empty() && part != ".") {
            relative /= std::string(part);
        }
        first = false;
        start = end + 1;
    }
    return relative;
}

struct CloseFile {
    void operator()(void* handle) const { CloseHandle(handle); }
};

[[noreturn]] void throwLastError()
{
    throw std::system_error(static_cast<int>(GetLastError()), winapi::win32_category());
}

// Copies exactly `size` bytes of entry data from the reader into a new file, at most 64 KiB per
// read. It then consumes the padding that rounds the data up to a whole block, which leaves the
// reader at the next header.
void writeFile(GzipReader& reader, const fs::path& path, uint64_t size, std::stop_token stop)
{
    auto wide = utf8ToWide(path.string());
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throwLastError();
    }
    std::unique_ptr<void, CloseFile> file(handle);
    // The buffer is never larger than the file, so a zero-byte entry allocates nothing and skips
    // the loop.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min<uint64_t>(size, 65536)));
    uint64_t remaining = size;
    while (remaining > 0 && !stop.stop_requested()) {
        auto chunk = static_cast<std::size_t>(std::min<uint64_t>(remaining, buffer.size()));
        if (!reader.read(std::span(buffer.data(), chunk), stop)) {
            break;
        }
        std::size_t written = 0;
        // WriteFile may write less than asked, so the rest of the chunk goes out in further calls.
        while (written < chunk && !stop.stop_requested()) {
            DWORD count = 0;
            if (!WriteFile(handle, buffer.data() + written, static_cast<DWORD>(chunk - written), &count, nullptr)) {
                throwLastError();
            }
            written += count;
        }
        remaining -= chunk;
    }
    // A stop can end either loop early; it is checked before the short-data case, so a
    // cancellation is reported as such.
    if (stop.stop_requested()) {
        throw std::runtime_error("Operation cancelled");
    }
    if (remaining > 0) {
        throw std::runtime_error("Unexpected end of archive");
    }
    // Example: a 1000-byte file spans two blocks, so 24 bytes of padding are read and dropped.
    if (size % blockSize != 0) {
        std::vector<uint8_t> padding(blockSize - size % blockSize);
        if (!reader.read(padding, stop)) {
            throw std::runtime_error("Unexpected end of archive");
        }
    }
}

// Where the archive is unpacked until it is complete: beside the target, on the same file system.
class Staging {
public:
    // The folder takes the target's name with a leading dot and ".partial": a target x/app stages
    // in x/.app.partial.
    explicit Staging(const fs::path& target) : target_(target)
    {
        folder_ = target.parent_path() / ("." + target.filename().string() + ".partial");
    }
    // created_ is still set only when commit did not run, so an extraction that threw or stopped
    // removes everything it wrote.
    ~Staging()
    {
        if (created_) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // The folder is created on first use. Whatever an earlier, interrupted extraction left under
    // the same name is removed first, so the archive lands in an empty folder.
    const fs::path& folder()
    {
        if (!created_) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
            fs::create_directories(folder_);
            created_ = true;
        }
        return folder_;
    }

    // The old target is removed before the rename moves the staged folder into its place in the
    // same parent. created_ is then cleared so the destructor keeps the result. With nothing
    // staged, the target is left as it is.
    void commit()
    {
        if (!created_) {
            return;
        }
        fs::remove_all(target_);
        fs::rename(folder_, target_);
        created_ = false;
    }

private:
    fs::path target_;
    fs::path folder_;
    bool created_ = false;
};

} // namespace

// Example: a 10 MiB package may unpack to 500 MiB, while a 1 MiB package gets the 64 MiB floor.
uint64_t unpackedSizeLimit(uint64_t packageSize)
{
    constexpr uint64_t floor = uint64_t{64} << 20;
    constexpr uint64_t ratio = 50;
    return std::max(floor, packageSize * ratio);
}

void extractTarGz(std::span<const uint8_t> package, const fs::path& target, std::stop_token stop)
{
    extractTarGz(package, target, stop, unpackedSizeLimit(package.size()));
}

void extractTarGz(std::span<const uint8_t> package, const fs::path& target, std::stop_token stop,
                  uint64_t maxUnpackedSize, const UnpackedCheck& checkUnpacked)
{
    // Hands out the whole buffer on the first call and an empty span after it, which tells
    // GzipReader the input has ended.
    auto whole = [package, given = false]() mutable {
        auto piece = given ? std::span<const uint8_t>() : package;
        given = true;
        return piece;
    };
    extractTarGz(CompressedInput(whole), target, stop, maxUnpackedSize, checkUnpacked);
}

void extractTarGz(CompressedInput package, const fs::path& target, std::stop_token stop, uint64_t maxUnpackedSize,
                  const UnpackedCheck& checkUnpacked)
{
    GzipReader reader(std::move(package));
    Staging staging(target);
    uint64_t unpacked = 0;
    // The test is bytes > limit - unpacked, which cannot underflow because unpacked never passes
    // the limit. With 100 bytes left, a 512-byte header throws before it is read.
    auto count = [&](uint64_t bytes) {
        if (bytes > maxUnpackedSize - unpacked) {
            throw std::runtime_error(format("The archive unpacks to more than {} bytes", maxUnpackedSize));
        }
        unpacked += bytes;
    };
    for (;;) {
        // The header block is charged before it is read, so a stream of endless headers stops at
        // the limit.
        count(blockSize);
        Block header{};
        if (!reader.read(header, stop)) {
            throw std::runtime_error("Unexpected end of archive");
        }
        if (std::ranges::all_of(header, [](uint8_t b) { return b == 0; })) {
            // The format ends an archive with two zero blocks: a stream that stops after the first
            // is cut short. The second must be there; what it holds is not looked at.
            Block second{};
            if (!reader.read(second, stop)) {
                throw std::runtime_error("Unexpected end of archive");
            }
            // What follows (tar pads its output to whole records) is read to the end of the
            // stream, so that its trailer is checked wherever the reads fall, and counted as
            // unpacked like the rest.
            count(reader.skipToEnd(maxUnpackedSize - unpacked, stop));
            break;
        }
        // ustar keeps "ustar\0" at offset 257 and the version "00" right after it; any other
        // header kind is refused.
        std::string_view magic(reinterpret_cast<const char*>(header.data()) + 257, 6);
        if (magic != std::string_view("ustar\0", 6) || header[263] != '0' || header[264] != '0') {
            throw std::invalid_argument("Invalid TAR Magic: " + std::string(magic));
        }
        // The size field starts at offset 124; only its first 11 characters are parsed as octal.
        uint64_t size = octalNumber(std::string(reinterpret_cast<const char*>(header.data()) + 124, 11));
        char type = static_cast<char>(header[156]);
        // Only regular files ('0', or NUL in older archives) and folders ('5') are accepted; any
        // other kind is refused before anything of it is written.
        if (type != '0' && type != '\0' && type != '5') {
            throw std::runtime_error(std::string("Invalid TAR type: ") + type);
        }
        auto relative = relativePath(header);
        auto path = staging.folder() / relative;
        // Folders carry no data, so nothing beyond the header is counted and the next header
        // follows at once.
        if (type == '5') {
            fs::create_directories(path);
            continue;
        }
        // The declared size is charged before any byte of the file is written.
        count(size);
        fs::create_directories(path.parent_path());
        writeFile(reader, path, size, stop);
        // The mode is applied after the data is written, so a mode without write permission cannot
        // block the write.
        fs::permissions(path, modeBits(header), fs::perm_options::replace);
    }
    // The check runs only after the whole stream, trailers included, has been read and verified.
    if (checkUnpacked) {
        // folder() creates an empty staging folder when the archive had no entries, so the check
        // always receives an existing folder.
        checkUnpacked(staging.folder());
    }
    staging.commit();
}

} // namespace vx7::updater
