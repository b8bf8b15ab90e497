#include "tests/tumbleguard/minidump_reader.h"

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vx7::testing {

namespace {

class Bytes {
public:
    explicit Bytes(std::string data) : data_(std::move(data)) {}

    template <typename T>
    T at(uint64_t offset) const
    {
        check(offset, sizeof(T));
        T value;
        std::memcpy(&value, data_.data() + offset, sizeof value);
        return value;
    }
    std::string range(uint64_t offset, uint64_t size) const
    {
        check(offset, size);
        return data_.substr(offset, size);
    }
    // A length-prefixed UTF-16 string, ASCII only.
    std::string string(uint32_t rva) const
    {
        auto length = at<uint32_t>(rva);
        std::string out;
        for (uint32_t i = 0; i < length / 2; ++i) {
            out += static_cast<char>(at<uint16_t>(rva + 4 + 2 * i));
        }
        return out;
    }

private:
    void check(uint64_t offset, uint64_t size) const
    {
        if (offset + size > data_.size()) {
            throw std::runtime_error("record outside the file");
        }
    }
    std::string data_;
};

uint64_t ripOf(const Bytes& bytes, uint32_t contextRva)
{
    // The instruction pointer's offset in the x86-64 context.
    return bytes.at<uint64_t>(contextRva + 0xF8);
}

} // namespace

Minidump readMinidump(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    Bytes bytes(std::string(std::istreambuf_iterator<char>(in), {}));
    if (bytes.at<uint32_t>(0) != 0x504D444D || (bytes.at<uint32_t>(4) & 0xFFFF) != 0xA793) {
        throw std::runtime_error("no minidump header");
    }
    Minidump dump;
    auto count = bytes.at<uint32_t>(8);
    auto directory = bytes.at<uint32_t>(12);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t entry = directory + 12ull * i;
        auto type = bytes.at<uint32_t>(entry);
        auto size = bytes.at<uint32_t>(entry + 4);
        auto rva = bytes.at<uint32_t>(entry + 8);
        dump.streamTypes.push_back(type);
        if (type == 3) {
            auto threads = bytes.at<uint32_t>(rva);
            for (uint32_t t = 0; t < threads; ++t) {
                uint64_t thread = rva + 4 + 48ull * t;
                dump.threads.push_back({bytes.at<uint32_t>(thread), ripOf(bytes, bytes.at<uint32_t>(thread + 44)),
                                        bytes.at<uint64_t>(thread + 24), bytes.at<uint32_t>(thread + 32)});
            }
        } else if (type == 4) {
            auto modules = bytes.at<uint32_t>(rva);
            for (uint32_t m = 0; m < modules; ++m) {
                uint64_t module = rva + 4 + 108ull * m;
                DumpModule entry{bytes.string(bytes.at<uint32_t>(module + 20)), bytes.at<uint64_t>(module),
                                 bytes.at<uint32_t>(module + 8), {}};
                auto cvSize = bytes.at<uint32_t>(module + 76);
                auto cvRva = bytes.at<uint32_t>(module + 80);
                if (cvSize > 4 && bytes.at<uint32_t>(cvRva) == 0x4270454C) {
                    for (char c : bytes.range(cvRva + 4, cvSize - 4)) {
                        entry.buildId += fmt::format("{:02x}", static_cast<uint8_t>(c));
                    }
                }
                dump.modules.push_back(entry);
            }
        } else if (type == 6) {
            dump.exception = DumpException{bytes.at<uint32_t>(rva), bytes.at<uint32_t>(rva + 8),
                                           bytes.at<uint64_t>(rva + 24), ripOf(bytes, bytes.at<uint32_t>(rva + 164))};
        } else if (type == 7) {
            dump.processorArchitecture = bytes.at<uint16_t>(rva);
            dump.platformId = bytes.at<uint32_t>(rva + 20);
        } else if (type == 15) {
            dump.processId = bytes.at<uint32_t>(rva + 8);
        } else if (type >= 0x47670000) {
            dump.texts[type] = bytes.range(rva, size);
        }
    }
    return dump;
}

} // namespace vx7::testing
