#include "winapi/src/x11/look_up/pseudo_terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <deque>
#include <string>
#include <string_view>

namespace winapi::detail {

namespace {

// More processes waiting to be looked at than any program has: the look stops there.
constexpr std::size_t queueLimit = 65536;

enum class Holding { master, nothing, unreadable, gone, outOfTime };

std::string procPath(pid_t process, std::string_view rest)
{
    return "/proc/" + std::to_string(process) + "/" + std::string(rest);
}

// The link of a descriptor open on the multiplexer, wherever its file system is mounted (a
// sandbox's own pts instance shows as ".../ptmx" or, outside this program's view, "/ptmx").
bool isMultiplexer(std::string_view link)
{
    auto slash = link.rfind('/');
    return slash != std::string_view::npos && link.substr(slash + 1) == "ptmx";
}

class Directory {
public:
    explicit Directory(int descriptor) : entries_(descriptor >= 0 ? fdopendir(descriptor) : nullptr)
    {
        if (descriptor >= 0 && !entries_) {
            close(descriptor);
        }
    }
    ~Directory()
    {
        if (entries_) {
            closedir(entries_);
        }
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    explicit operator bool() const { return entries_ != nullptr; }
    int descriptor() const { return dirfd(entries_); }
    // The next entry's name other than "." and ".."; null at the end.
    const char* next()
    {
        while (const dirent* entry = readdir(entries_)) {
            if (entry->d_name[0] != '.') {
                return entry->d_name;
            }
        }
        return nullptr;
    }

private:
    DIR* entries_;
};

int openDirectory(const std::string& path)
{
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

Holding descriptorsOf(pid_t process, LookUpBudget& budget)
{
    Directory descriptors(openDirectory(procPath(process, "fd")));
    if (!descriptors) {
        return errno == ENOENT || errno == ESRCH ? Holding::gone : Holding::unreadable;
    }
    while (const char* name = descriptors.next()) {
        if (budget.spent()) {
            return Holding::outOfTime;
        }
        char link[256];
        auto length = readlinkat(descriptors.descriptor(), name, link, sizeof link);
        // A descriptor closed meanwhile has no link; a longer one names no device.
        if (length > 0 && length < static_cast<ssize_t>(sizeof link) && isMultiplexer({link, static_cast<std::size_t>(length)})) {
            return Holding::master;
        }
    }
    return Holding::nothing;
}

// The children of every thread of the process, appended to `queue`; false when they cannot be
// read (a kernel without the children files: then no descendant can be found), the time is spent,
// or more wait than any program has.
bool addChildren(pid_t process, std::deque<pid_t>& queue, LookUpBudget& budget)
{
    Directory tasks(openDirectory(procPath(process, "task")));
    if (!tasks) {
        // Gone meanwhile: it has no children left to look at.
        return errno == ENOENT || errno == ESRCH;
    }
    while (const char* task = tasks.next()) {
        if (budget.spent()) {
            return false;
        }
        int file = openat(tasks.descriptor(), (std::string(task) + "/children").c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            if (errno == ENOENT) {
                // The thread ended, or the kernel has no such file: tell them apart by the thread.
                if (faccessat(tasks.descriptor(), task, F_OK, 0) == 0) {
                    return false;
                }
                continue;
            }
            return false;
        }
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
            if (text.size() > 65536) {
                break;
            }
        }
        close(file);
        for (std::size_t at = 0; at < text.size();) {
            pid_t child = 0;
            auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), child);
            if (error != std::errc{}) {
                ++at;
                continue;
            }
            if (child > 0) {
                queue.push_back(child);
            }
            if (queue.size() > queueLimit) {
                return false;
            }
            at = static_cast<std::size_t>(end - text.data());
        }
    }
    return true;
}

} // namespace

PseudoTerminal pseudoTerminalOf(pid_t process, LookUpBudget& budget)
{
    if (process <= 0) {
        return PseudoTerminal::unknown;
    }
    std::deque<pid_t> queue{process};
    while (!queue.empty()) {
        pid_t next = queue.front();
        queue.pop_front();
        if (budget.spent()) {
            return PseudoTerminal::unknown;
        }
        switch (descriptorsOf(next, budget)) {
        case Holding::master:
            return PseudoTerminal::held;
        case Holding::nothing:
            if (!addChildren(next, queue, budget)) {
                return PseudoTerminal::unknown;
            }
            break;
        case Holding::gone:
            // A descendant that ended holds nothing; the program itself gone is a program unknown.
            if (next == process) {
                return PseudoTerminal::unknown;
            }
            break;
        case Holding::unreadable:
        case Holding::outOfTime:
            return PseudoTerminal::unknown;
        }
    }
    return PseudoTerminal::none;
}

} // namespace winapi::detail
