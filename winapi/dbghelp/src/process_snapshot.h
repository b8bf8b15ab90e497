#pragma once

// What the minidump writer reads of a Linux process: its threads, stopped while it is read, with
// their registers; its memory mappings; its mapped ELF files with their build ids.

#include <sys/types.h>
#include <sys/user.h>

#include <cstdint>
#include <string>
#include <vector>

namespace winapi::detail {

struct Mapping {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t offset = 0;
    uint64_t inode = 0;
    std::string path;
};

struct ElfModule {
    std::string path;
    uint64_t base = 0;
    uint64_t end = 0;
    std::vector<uint8_t> buildId;
};

struct ThreadState {
    pid_t id = 0;
    // False when the thread could not be stopped: its registers are unknown.
    bool stopped = false;
    user_regs_struct registers{};
    user_fpregs_struct floatingPoint{};
};

// Stops every thread of the process (as its tracer) and lets them go again at the end.
class StoppedProcess {
public:
    explicit StoppedProcess(pid_t pid);
    ~StoppedProcess();
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

    const std::vector<ThreadState>& threads() const { return threads_; }

private:
    std::vector<ThreadState> threads_;
};

std::vector<Mapping> parseMappings(const std::string& mapsText);
// The mapped files that are ELF images (their first mapping starts with the ELF magic), by
// address; `readsElfMagic` tells whether the memory at an address starts with it.
template <typename ReadsElfMagic>
std::vector<ElfModule> elfModules(const std::vector<Mapping>& mappings, ReadsElfMagic readsElfMagic);
// The GNU build id from the file's notes; empty when it has none.
std::vector<uint8_t> elfBuildId(const std::string& path);
// The whole content of a file (such as one under /proc); empty when it cannot be read.
std::string readWholeFile(const std::string& path);

template <typename ReadsElfMagic>
std::vector<ElfModule> elfModules(const std::vector<Mapping>& mappings, ReadsElfMagic readsElfMagic)
{
    std::vector<ElfModule> modules;
    for (const auto& mapping : mappings) {
        if (mapping.path.empty() || mapping.path.front() != '/' || mapping.inode == 0) {
            continue;
        }
        ElfModule* module = nullptr;
        for (auto& known : modules) {
            if (known.path == mapping.path) {
                module = &known;
            }
        }
        if (!module) {
            if (mapping.offset != 0 || !readsElfMagic(mapping.start)) {
                continue;
            }
            modules.push_back({mapping.path, mapping.start, mapping.end, elfBuildId(mapping.path)});
            continue;
        }
        if (mapping.end > module->end) {
            module->end = mapping.end;
        }
    }
    return modules;
}

} // namespace winapi::detail
