#include "src/util/util.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <spdlog/spdlog.h>

namespace vx7::util {

std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path)
{
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file) {
        SPDLOG_ERROR("Failed to open file: '{}' with message: '{}'", path.string(), std::strerror(errno));
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    std::size_t used = 0;
    bool failed = false;
    for (;;) {
        data.resize(used + 4096);
        std::size_t got = std::fread(data.data() + used, 1, 1024, file);
        if (got == 0) {
            failed = std::ferror(file) != 0;
            break;
        }
        used += got;
    }
    std::fclose(file);
    if (failed) {
        // A read error is not an empty file: report it like a file that cannot be opened.
        SPDLOG_ERROR("Failed to open file: '{}' with message: '{}'", path.string(), "read error");
        return std::nullopt;
    }
    data.resize(used);
    return data;
}

std::string_view trim(std::string_view text)
{
    static constexpr auto blank = [] {
        std::array<bool, 256> table{};
        for (unsigned char c : std::string_view(" \f\n\r\t\v")) {
            table[c] = true;
        }
        return table;
    }();
    std::size_t first = 0;
    while (first < text.size() && blank[static_cast<unsigned char>(text[first])]) {
        ++first;
    }
    std::size_t last = text.size();
    while (last > first && blank[static_cast<unsigned char>(text[last - 1])]) {
        --last;
    }
    return text.substr(first, last - first);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    if (from.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    while (text.size() >= from.size()) {
        auto at = text.find(from);
        if (at == std::string_view::npos) {
            break;
        }
        out.append(text.substr(0, at));
        out.append(to);
        text.remove_prefix(at + from.size());
    }
    out.append(text);
    return out;
}

std::vector<std::string_view> split(std::string_view text, char delimiter)
{
    std::vector<std::string_view> pieces;
    if (text.empty()) {
        return pieces;
    }
    std::size_t position = 0;
    for (;;) {
        auto at = text.find(delimiter, position);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(position));
            break;
        }
        pieces.push_back(text.substr(position, at - position));
        position = at + 1;
    }
    return pieces;
}

std::string urlEncode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace vx7::util
