#include "src/util/json_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "src/util/atomic_file.h"
#include "src/util/json_input.h"
#include "src/util/util.h"

namespace vx7::util {

namespace {

constexpr int invalidUtf8Error = 316;

} // namespace

std::string storableJsonText(const nlohmann::json& value, std::string_view what, int indent)
{
    try {
        return value.dump(indent);
    } catch (const nlohmann::json::type_error& error) {
        if (error.id != invalidUtf8Error) {
            throw;
        }
    }
    // The library's message quotes the byte, which may be part of a secret: only the file is named.
    SPDLOG_WARN("{} holds text that is not UTF-8: stored with U+FFFD in its place", what);
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeJsonFile(const std::filesystem::path& path, const nlohmann::json& value)
{
    // Line breaks inside strings are escaped, so every "\n" of the dump is a line break.
    auto text = replaceAll(storableJsonText(value, path.filename().string(), 2), "\n", "\r\n");
    writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

nlohmann::json readJsonFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::system_error(errno, std::generic_category(), "Cannot open " + path.string());
    }
    std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    return parseJson(text, JsonTail::Ignored);
}

} // namespace vx7::util
