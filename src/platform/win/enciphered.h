#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace vx7::platform::win {

// A fixed text kept in the program only in enciphered form, deciphered when it is used.
template <std::size_t N>
class Enciphered {
public:
    consteval Enciphered(const char (&text)[N])
    {
        for (std::size_t i = 0; i < N; ++i) {
            data_[i] = static_cast<char>(text[i] ^ key(i));
        }
    }

    std::string text() const
    {
        std::string plain(N - 1, '\0');
        for (std::size_t i = 0; i + 1 < N; ++i) {
            plain[i] = static_cast<char>(data_[i] ^ key(i));
        }
        return plain;
    }

private:
    static constexpr char key(std::size_t i) { return static_cast<char>(0x5A + 31 * i); }

    std::array<char, N> data_{};
};

} // namespace vx7::platform::win
