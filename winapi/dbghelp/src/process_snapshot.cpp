/*
 * Reads what the dump writer needs from /proc and from the target's files. StoppedProcess takes
 * the thread ids listed in /proc/PID/task, stops each thread with ptrace seize and interrupt, and
 * records its registers. parseMappings turns the maps text into Mapping entries, elfBuildId takes
 * a GNU build id from a file's PT_NOTE segments, and readWholeFile reads a file into a string. A
 * thread that could not be fully stopped is detached at once and kept with stopped false, so only
 * the threads still traced are detached by the destructor.
 */
#include "winapi/src/process_snapshot.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace winapi::detail {

namespace {

// Only entries starting with a digit are taken, which skips "." and "..". A missing folder gives
// no ids.
std::vector<pid_t> taskIds(pid_t pid)
{
    std::vector<pid_t> ids;
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* tasks = opendir(folder.c_str())) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') {
                ids.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
            }
        }
        closedir(tasks);
    }
    return ids;
}

// PTRACE_SEIZE attaches without stopping, and PTRACE_INTERRUPT then stops the thread. Returns true
// only when both register sets were read.
bool stopThread(ThreadState& thread)
{
    if (ptrace(PTRACE_SEIZE, thread.id, nullptr, nullptr) != 0) {
        return false;
    }
    // Set as soon as the thread is attached, so that the caller knows to detach it even when a
    // later step fails.
    thread.stopped = true;
    if (ptrace(PTRACE_INTERRUPT, thread.id, nullptr, nullptr) != 0) {
        return false;
    }
    int status = 0;
    // __WALL is needed to wait for threads other than the leader; EINTR is retried.
    while (waitpid(thread.id, &status, __WALL) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    if (!WIFSTOPPED(status)) {
        return false;
    }
    return ptrace(PTRACE_GETREGS, thread.id, nullptr, &thread.registers) == 0
           && ptrace(PTRACE_GETFPREGS, thread.id, nullptr, &thread.floatingPoint) == 0;
}

} // namespace

StoppedProcess::StoppedProcess(pid_t pid)
{
    for (pid_t id : taskIds(pid)) {
        ThreadState thread;
        thread.id = id;
        bool complete = stopThread(thread);
        // A thread that is attached but incomplete is let go at once, since the destructor
        // detaches only threads marked stopped.
        if (!complete && thread.stopped) {
            ptrace(PTRACE_DETACH, thread.id, nullptr, nullptr);
        }
        // From here on, stopped means stopped with its registers read.
        thread.stopped = complete;
        threads_.push_back(thread);
    }
}

StoppedProcess::~StoppedProcess()
{
    for (const auto& thread : threads_) {
        if (thread.stopped) {
            ptrace(PTRACE_DETACH, thread.id, nullptr, nullptr);
        }
    }
}

// Each line reads "start-end perms offset dev inode path". For example, "7f00-7f10 r-xp 00001000
// 08:01 1234 /usr/lib/x.so" gives start 0x7f00, end 0x7f10, offset 0x1000, inode 1234 and the
// path. A line with no '-' after its first number is skipped.
std::vector<Mapping> parseMappings(const std::string& mapsText)
{
    std::vector<Mapping> mappings;
    std::istringstream lines(mapsText);
    std::string line;
    while (std::getline(lines, line)) {
        Mapping mapping;
        char* rest = line.data();
        mapping.start = std::strtoull(rest, &rest, 16);
        if (*rest != '-') {
            continue;
        }
        mapping.end = std::strtoull(rest + 1, &rest, 16);
        // Permissions, then offset, device and inode.
        while (*rest == ' ') {
            ++rest;
        }
        while (*rest && *rest != ' ') {
            ++rest;
        }
        mapping.offset = std::strtoull(rest, &rest, 16);
        while (*rest == ' ') {
            ++rest;
        }
        while (*rest && *rest != ' ') {
            ++rest;
        }
        mapping.inode = std::strtoull(rest, &rest, 10);
        while (*rest == ' ') {
            ++rest;
        }
        // The path is everything after the inode, spaces included, and may be empty or a name such
        // as "[stack]".
        mapping.path = rest;
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

std::vector<uint8_t> elfBuildId(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::vector<uint8_t> id;
    Elf64_Ehdr header{};
    // Only 64-bit ELF files whose program headers have the standard size are searched. Any other
    // file, or one that cannot be opened, gives an empty id.
    if (pread(fd, &header, sizeof header, 0) == sizeof header && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0
        && header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_phentsize == sizeof(Elf64_Phdr)) {
        for (unsigned i = 0; i < header.e_phnum && id.empty(); ++i) {
            Elf64_Phdr segment{};
            if (pread(fd, &segment, sizeof segment, static_cast<off_t>(header.e_phoff + i * sizeof segment))
                    != sizeof segment
                || segment.p_type != PT_NOTE || segment.p_filesz > (1u << 20)) {
                continue;
            }
            std::vector<uint8_t> notes(segment.p_filesz);
            if (pread(fd, notes.data(), notes.size(), static_cast<off_t>(segment.p_offset))
                != static_cast<ssize_t>(notes.size())) {
                continue;
            }
            auto align4 = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
            for (std::size_t at = 0; at + sizeof(Elf64_Nhdr) <= notes.size();) {
                Elf64_Nhdr note{};
                std::memcpy(&note, notes.data() + at, sizeof note);
                std::size_t name = at + sizeof note;
                std::size_t description = name + align4(note.n_namesz);
                // The name and description are padded to 4 bytes. For example, a 12-byte header,
                // "GNU\0" (4) and a 20-byte id give the name at 12, the id at 16 and the next note
                // at 36.
                std::size_t next = description + align4(note.n_descsz);
                // The last note's padding may run up to 3 bytes past the segment, but its
                // description must fit inside it.
                if (next > notes.size() + 3 || description + note.n_descsz > notes.size()) {
                    break;
                }
                if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4
                    && std::memcmp(notes.data() + name, "GNU", 4) == 0) {
                    id.assign(notes.begin() + static_cast<std::ptrdiff_t>(description),
                              notes.begin() + static_cast<std::ptrdiff_t>(description + note.n_descsz));
                    break;
                }
                at = next;
            }
        }
    }
    close(fd);
    return id;
}

// Reads in 16 KiB chunks until read returns 0, so it does not rely on a reported file size. A read
// error ends it with what was read so far.
std::string readWholeFile(const std::string& path)
{
    std::string content;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return content;
    }
    char buffer[16384];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    return content;
}

} // namespace winapi::detail
