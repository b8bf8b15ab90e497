#pragma once

// A minimal reader of minidump files, written from the format's documentation for the tests:
// it takes the records it checks by their documented offsets, independently of the writer.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx7::testing {

struct DumpThread {
    uint32_t id;
    uint64_t instructionPointer;
    uint64_t stackStart;
    uint32_t stackSize;
};

struct DumpModule {
    std::string path;
    uint64_t base;
    uint32_t size;
    // The build id from an ELF code-view record ("BpEL"), as lower-case hex; empty without.
    std::string buildId;
};

struct DumpException {
    uint32_t threadId;
    uint32_t code;
    uint64_t address;
    uint64_t instructionPointer;
};

struct Minidump {
    std::vector<uint32_t> streamTypes;
    std::vector<DumpThread> threads;
    std::vector<DumpModule> modules;
    std::optional<DumpException> exception;
    uint16_t processorArchitecture = 0;
    uint32_t platformId = 0;
    uint32_t processId = 0;
    // Linux streams by type, as raw text.
    std::map<uint32_t, std::string> texts;
};

// Throws std::runtime_error when the file is no minidump or a record lies outside it.
Minidump readMinidump(const std::filesystem::path& file);

} // namespace vx7::testing
