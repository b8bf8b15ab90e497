/*
 * Utf8Arguments takes UTF-16 units one at a time through character(), with endArgument() closing
 * each argument. It writes UTF-8 into the caller's text buffer and records pointers in the
 * caller's argv array, and it never allocates. Once either buffer runs out, overflowed() stays
 * true and no further pointer is recorded.
 */
#pragma once

// Arguments for execve built in storage that the caller provides (a buffer on the stack, even
// inside a signal handler): UTF-16 units in, NUL-terminated UTF-8 strings and a null-terminated
// pointer list out. Unpaired surrogates become U+FFFD.

#include <cstddef>

namespace winapi::detail {

class Utf8Arguments {
public:
    Utf8Arguments(char* text, std::size_t textCapacity, char** argv, std::size_t argvCapacity)
        : text_(text), textCapacity_(textCapacity), argv_(argv), argvCapacity_(argvCapacity)
    {
        // This requires argvCapacity to be at least 1.
        argv_[0] = nullptr;
    }

    void character(char16_t unit)
    {
        // If the held high surrogate is not followed by a low one, it becomes U+FFFD and the
        // current unit is then handled normally. Example: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = U+1F600.
        if (pendingHigh_) {
            char16_t high = pendingHigh_;
            pendingHigh_ = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                putCodePoint(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            putCodePoint(0xFFFD);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            pendingHigh_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            putCodePoint(0xFFFD);
        } else {
            putCodePoint(unit);
        }
    }

    void endArgument()
    {
        // A high surrogate left at the end of an argument becomes U+FFFD.
        if (pendingHigh_) {
            pendingHigh_ = 0;
            putCodePoint(0xFFFD);
        }
        put('\0');
        // One slot is kept for the terminating null. With a capacity of 3, the third argument
        // overflows.
        if (count_ + 1 >= argvCapacity_) {
            overflowed_ = true;
            return;
        }
        // After any overflow, no later argument gets a pointer, even if slots remain.
        if (!overflowed_) {
            argv_[count_++] = text_ + start_;
            argv_[count_] = nullptr;
        }
        start_ = used_;
    }

    bool overflowed() const { return overflowed_; }
    std::size_t count() const { return count_; }
    char** argv() const { return argv_; }

private:
    void put(char byte)
    {
        // Bytes beyond the capacity are dropped.
        if (used_ >= textCapacity_) {
            overflowed_ = true;
            return;
        }
        text_[used_++] = byte;
    }

    void putCodePoint(char32_t c)
    {
        // Example: U+00E9 becomes 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        if (c < 0x80) {
            put(static_cast<char>(c));
        } else if (c < 0x800) {
            put(static_cast<char>(0xC0 | (c >> 6)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            put(static_cast<char>(0xE0 | (c >> 12)));
            put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | (c >> 18)));
            put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    char* text_;
    std::size_t textCapacity_;
    char** argv_;
    std::size_t argvCapacity_;
    // The number of bytes written so far, including the NULs.
    std::size_t used_ = 0;
    // The offset at which the current argument starts in text_.
    std::size_t start_ = 0;
    std::size_t count_ = 0;
    // Zero means no high surrogate is waiting, since zero is never a surrogate.
    char16_t pendingHigh_ = 0;
    bool overflowed_ = false;
};

} // namespace winapi::detail
