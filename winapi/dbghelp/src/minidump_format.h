/*
 * Fixed records of a minidump, each with its exact size. The Header gives the Directory's offset
 * and entry count; each entry names a stream type and the Location (a byte count and a file
 * offset) of its data. Threads, modules and the exception reach their stacks, names, code-view
 * records and register contexts through further Locations, so a writer places the bytes first and
 * then fills in these offsets. The static asserts hold each record to its size in the format.
 */
#pragma once

// The records of the minidump file format, little-endian and packed to 4 bytes.

#include <cstdint>

#include "winapi/exception.h"

namespace winapi::detail::minidump {

constexpr uint32_t signature = 0x504D444D; // "MDMP"
constexpr uint32_t version = 0xA793;

enum StreamType : uint32_t {
    threadList = 3,
    moduleList = 4,
    memoryList = 5,
    exception = 6,
    systemInfo = 7,
    miscInfo = 15,
    linuxDumperInfo = 0x47670001,
    linuxCpuInfo = 0x47670003,
    linuxProcStatus = 0x47670004,
    linuxReleaseFile = 0x47670005,
    linuxCommandLine = 0x47670006,
    linuxMaps = 0x47670009,
};

#pragma pack(push, 4)

struct Location {
    uint32_t dataSize;
    uint32_t rva;
};

// With six 32-bit fields first, flags lands at offset 24 and the size comes to 32.
struct Header {
    uint32_t signature;
    uint32_t version;
    uint32_t numberOfStreams;
    uint32_t streamDirectoryRva;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint64_t flags;
};

struct Directory {
    uint32_t streamType;
    Location location;
};

struct MemoryDescriptor {
    uint64_t startOfMemoryRange;
    Location memory;
};

// 4*4 + 8 + 16 + 8 = 48, with teb at offset 16.
struct Thread {
    uint32_t threadId;
    uint32_t suspendCount;
    uint32_t priorityClass;
    uint32_t priority;
    uint64_t teb;
    MemoryDescriptor stack;
    Location threadContext;
};

struct FixedFileInfo {
    // Thirteen 32-bit fields take 52 bytes; with 24 bytes before them and 32 after, Module comes
    // to 108.
    uint32_t fields[13];
};

struct Module {
    uint64_t baseOfImage;
    uint32_t sizeOfImage;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint32_t moduleNameRva;
    FixedFileInfo versionInfo;
    Location cvRecord;
    Location miscRecord;
    uint64_t reserved0;
    uint64_t reserved1;
};

struct Exception {
    uint32_t exceptionCode;
    uint32_t exceptionFlags;
    uint64_t exceptionRecord;
    uint64_t exceptionAddress;
    uint32_t numberParameters;
    // Keeps exceptionInformation at offset 32. With its 15 slots the record is 152 bytes, and
    // ExceptionStream adds 8 bytes before and 8 after for 168.
    uint32_t unusedAlignment;
    uint64_t exceptionInformation[15];
};

struct ExceptionStream {
    uint32_t threadId;
    uint32_t alignment;
    Exception exceptionRecord;
    Location threadContext;
};

struct SystemInfo {
    uint16_t processorArchitecture;
    uint16_t processorLevel;
    uint16_t processorRevision;
    // Two single bytes after the three 16-bit fields keep majorVersion at offset 8.
    uint8_t numberOfProcessors;
    uint8_t productType;
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    uint32_t csdVersionRva;
    uint16_t suiteMask;
    uint16_t reserved2;
    uint32_t vendorId[3];
    uint32_t versionInformation;
    uint32_t featureInformation;
    uint32_t amdExtendedCpuFeatures;
};

struct MiscInfo {
    uint32_t sizeOfInfo;
    uint32_t flags1;
    uint32_t processId;
    uint32_t processCreateTime;
    uint32_t processUserTime;
    uint32_t processKernelTime;
};

struct DumperInfo {
    uint32_t validity;
    uint32_t dumpThreadId;
    uint32_t requestingThreadId;
};

#pragma pack(pop)

static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(MiscInfo) == 24);

// The register context is the crash filter's CONTEXT, which has the dump's layout.
using Context = CONTEXT;
// The assert stops the build if that CONTEXT ever differs from 1232 bytes.
static_assert(sizeof(Context) == 1232);

constexpr uint16_t processorArchitectureAmd64 = 9;
constexpr uint32_t platformLinux = 0x8201;
// "BpEL": a code-view record holding an ELF build id.
constexpr uint32_t cvSignatureElf = 0x4270454C;

} // namespace winapi::detail::minidump
