#include "winapi/src/damaged_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <stdio.h>

namespace winapi::detail {

namespace fs = std::filesystem;

namespace {

std::string timestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

} // namespace

fs::path keepDamagedFile(const fs::path& file, std::string_view what)
{
    auto base = file.string() + ".damaged-" + timestamp();
    // Never over an earlier damaged file: each one is kept.
    for (int attempt = 1; attempt < 100; ++attempt) {
        auto aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            std::fprintf(stderr, "vx7: the %.*s %s was damaged and could not be read; it is kept as %s and "
                                 "the program goes on with a new one\n",
                         static_cast<int>(what.size()), what.data(), file.c_str(), aside.c_str());
            return aside;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    int error = errno;
    std::fprintf(stderr, "vx7: the %.*s %s is damaged and could not be moved aside: %s\n",
                 static_cast<int>(what.size()), what.data(), file.c_str(), std::strerror(error));
    return {};
}

} // namespace winapi::detail
