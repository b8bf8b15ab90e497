#include "src/util/base64.h"

namespace vx7::util {

namespace {

constexpr std::string_view standardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const uint8_t> data, std::string_view alphabet, bool pad)
{
    std::string out;
    out.reserve(data.size() * 4 / 3 + 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        out += alphabet[b0 >> 2];
        out += alphabet[((b0 << 4) | (b1 >> 4)) & 63];
        out += alphabet[((b1 << 2) | (b2 >> 6)) & 63];
        out += alphabet[b2 & 63];
    }
    std::size_t left = data.size() - i;
    if (left == 2) {
        uint8_t b0 = data[i], b1 = data[i + 1];
        out += alphabet[b0 >> 2];
        out += alphabet[((b0 << 4) | (b1 >> 4)) & 63];
        out += alphabet[(b1 << 2) & 63];
        if (pad) {
            out += '=';
        }
    } else if (left == 1) {
        uint8_t b0 = data[i];
        out += alphabet[b0 >> 2];
        out += alphabet[(b0 << 4) & 63];
        if (pad) {
            out += "==";
        }
    }
    return out;
}

int valueOf(char c, char char62, char char63)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == char62) {
        return 62;
    }
    if (c == char63) {
        return 63;
    }
    return -1;
}

std::vector<uint8_t> decode(std::string_view text, char char62, char char63)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4 + 3);
    std::size_t count = 0;
    uint32_t bits = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        int value = valueOf(c, char62, char63);
        if (value < 0) {
            return {};
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++count % 4 == 0) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
        }
    }
    switch (count % 4) {
    case 1:
        return {};
    case 2:
        out.push_back(static_cast<uint8_t>(bits >> 4));
        break;
    case 3:
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
        break;
    default:
        break;
    }
    return out;
}

} // namespace

std::string base64Encode(std::span<const uint8_t> data)
{
    return encode(data, standardAlphabet, true);
}

std::vector<uint8_t> base64Decode(std::string_view text)
{
    return decode(text, '+', '/');
}

std::string base64UrlEncode(std::string_view data)
{
    return encode({reinterpret_cast<const uint8_t*>(data.data()), data.size()}, urlAlphabet, false);
}

std::vector<uint8_t> base64UrlDecode(std::string_view text)
{
    return decode(text, '-', '_');
}

} // namespace vx7::util
