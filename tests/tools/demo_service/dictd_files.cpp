#include "tests/tools/demo_service/dictd_files.h"

#include <cstdint>
#include <fstream>
#include <string_view>

#include "tools/mkdict/dictionary_builder.h"

namespace vx7::testing {

namespace {

std::string dictdNumber(uint64_t value)
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    do {
        text.insert(text.begin(), alphabet[value % 64]);
        value /= 64;
    } while (value != 0);
    return text;
}

uint32_t gzipCrc(std::string_view data)
{
    uint32_t value = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        value ^= c;
        for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
    }
    return ~value;
}

void appendLittleEndian(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

void writeDictd(const std::filesystem::path& index, const std::filesystem::path& data,
                const std::vector<std::pair<std::string, std::string>>& articles)
{
    std::string text = "00-database-info\nA test.\n";
    std::string lines = "00databaseinfo\tA\t" + dictdNumber(text.size()) + "\n";
    for (const auto& [headword, article] : articles) {
        lines += headword + "\t" + dictdNumber(text.size()) + "\t" + dictdNumber(article.size()) + "\n";
        text += article;
    }
    std::ofstream(index, std::ios::binary) << lines;
    const auto raw = tools::deflateRaw(text);
    std::string gz = {'\x1f', '\x8b', '\x08', '\0', '\0', '\0', '\0', '\0', '\0', '\x03'};
    gz.append(raw.begin(), raw.end());
    appendLittleEndian(gz, gzipCrc(text));
    appendLittleEndian(gz, static_cast<uint32_t>(text.size()));
    std::ofstream(data, std::ios::binary) << gz;
}

} // namespace vx7::testing
