#include "updater/logger.h"

#include <ctime>
#include <filesystem>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/util/control_characters/control_characters.h"
#include "updater/format.h"
#include "updater/program_data.h"

namespace vx7::updater {

namespace {

char levelLetter(int level)
{
    switch (level) {
    case 0: return 'I';
    case 1: return 'W';
    case 2: return 'E';
    default: return 'U';
    }
}

// Made with the owner's mode before the stream opens it, so that no other user can ever open it;
// one made earlier with a wider mode is narrowed.
void makePrivateFile(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

} // namespace

std::string FileLogger::formatLine(std::chrono::system_clock::time_point time, int level, const std::string& message)
{
    using namespace std::chrono;
    // The fraction in 100-nanosecond ticks, seven digits.
    auto ticks = duration_cast<duration<int64_t, std::ratio<1, 10'000'000>>>(time.time_since_epoch()).count();
    auto seconds = static_cast<std::time_t>(ticks >= 0 ? ticks / 10'000'000 : (ticks - 9'999'999) / 10'000'000);
    auto fraction = ticks - static_cast<int64_t>(seconds) * 10'000'000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:07} {} {}\r\n", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec, fraction, levelLetter(level),
                  util::escapeControlCharacters(message));
}

void FileLogger::log(int level, const std::string& message)
{
    std::lock_guard lock(mutex);
    auto now = std::chrono::system_clock::now();
    try {
        if (!stream.is_open()) {
            auto path = programDataDirectory() / "logs" / "updater.log";
            std::filesystem::create_directories(path.parent_path());
            makePrivateFile(path);
            stream.open(path, std::ios::app | std::ios::binary);
            if (!stream.is_open()) {
                return;
            }
        }
        stream << formatLine(now, level, message);
        stream.flush();
        if (!stream) {
            stream.close();
            stream.clear();
        }
    } catch (...) {
        // Logging never ends the service: the line is lost.
        stream.close();
        stream.clear();
    }
}

void ConsoleLogger::log(int, const std::string& message)
{
    std::cout << util::escapeControlCharacters(message) << '\n' << std::flush;
}

} // namespace vx7::updater
