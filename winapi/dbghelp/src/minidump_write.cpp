/*
 * Writes a minidump of the Linux process that a process handle refers to. MiniDumpWriteDump stops
 * every thread through StoppedProcess, reads the exception pointers, the maps and the /proc stat
 * fields, then builds the whole dump in memory with DumpBuilder before writing it to the file in
 * pieces. The header and a fixed block of directory slots are reserved first at offset 0, and each
 * stream is appended after them. The header and directory are overwritten at the end, once the
 * stream count is known. Thread stacks are copied short of the range startupArea hides, and the
 * command line stream keeps only the program path.
 */
#include "winapi/dbghelp.h"

#include <cpuid.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "winapi/src/minidump_format.h"
#include "winapi/src/process_snapshot.h"
#include "winapi/files.h"
#include "winapi/process_access.h"
#include "winapi/src/handle_table.h"
#include "winapi/src/utf.h"

namespace winapi::detail {

namespace {

namespace md = minidump;

// Largest part of a thread's stack kept, from its stack pointer less the red zone upwards.
constexpr uint64_t stackLimit = 64 * 1024;
// The amd64 System V ABI lets a function use the 128 bytes below its stack pointer without moving
// it, so those bytes are copied with the stack.
constexpr uint64_t redZone = 128;

// The dump in memory: records appended at 4-byte aligned offsets.
class DumpBuilder {
public:
    // Returns the 32-bit offset (RVA) of the copied data. Padding goes only before the data, never
    // after it.
    uint32_t append(const void* data, std::size_t size)
    {
        // Zero bytes fill the gap to the next multiple of 4. For example, a size of 10 becomes 12,
        // and the data lands at RVA 12.
        bytes_.resize((bytes_.size() + 3) & ~std::size_t{3});
        auto rva = static_cast<uint32_t>(bytes_.size());
        const auto* p = static_cast<const char*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        return rva;
    }
    template <typename T>
    md::Location appendRecord(const T& record)
    {
        // The Location is {size, rva}, and the record is copied byte for byte as it lies in
        // memory.
        return {static_cast<uint32_t>(sizeof record), append(&record, sizeof record)};
    }
    // The raw bytes with no terminator; the Location's size is the text's length.
    md::Location appendText(const std::string& text) { return {static_cast<uint32_t>(text.size()), append(text.data(), text.size())}; }
    // A length-prefixed UTF-16 string with its NUL.
    uint32_t appendString(const std::string& text)
    {
        // The prefix counts bytes without the NUL. For example, "abc" gives a length of 6,
        // followed by 8 bytes of UTF-16. The returned RVA points at the length.
        auto wide = toUtf16(text);
        auto length = static_cast<uint32_t>(wide.size() * sizeof(char16_t));
        uint32_t rva = append(&length, sizeof length);
        append(wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
        return rva;
    }
    template <typename T>
    void overwrite(uint32_t rva, const T& record)
    {
        // Only for ranges already appended, such as the header and the directory slots reserved at
        // the start.
        std::memcpy(bytes_.data() + rva, &record, sizeof record);
    }
    const std::vector<char>& bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
};

// A thread that could not be stopped gets an all-zero context with no flags set. A stopped one
// gets its general, segment and control registers, MXCSR and the whole floating-point save area.
md::Context contextOf(const ThreadState& thread)
{
    md::Context context{};
    if (!thread.stopped) {
        return context;
    }
    const auto& r = thread.registers;
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS | CONTEXT_FLOATING_POINT;
    context.MxCsr = thread.floatingPoint.mxcsr;
    context.SegCs = static_cast<WORD>(r.cs);
    context.SegDs = static_cast<WORD>(r.ds);
    context.SegEs = static_cast<WORD>(r.es);
    context.SegFs = static_cast<WORD>(r.fs);
    context.SegGs = static_cast<WORD>(r.gs);
    context.SegSs = static_cast<WORD>(r.ss);
    context.EFlags = static_cast<DWORD>(r.eflags);
    context.Rax = r.rax, context.Rcx = r.rcx, context.Rdx = r.rdx, context.Rbx = r.rbx;
    context.Rsp = r.rsp, context.Rbp = r.rbp, context.Rsi = r.rsi, context.Rdi = r.rdi;
    context.R8 = r.r8, context.R9 = r.r9, context.R10 = r.r10, context.R11 = r.r11;
    context.R12 = r.r12, context.R13 = r.r13, context.R14 = r.r14, context.R15 = r.r15;
    context.Rip = r.rip;
    // Both areas must be the same size, so that the memcpy copies the ptrace floating-point
    // registers into FltSave byte for byte.
    static_assert(sizeof thread.floatingPoint == sizeof context.FltSave);
    std::memcpy(&context.FltSave, &thread.floatingPoint, sizeof context.FltSave);
    return context;
}

// The registers at the fault as the crashed process recorded them, taken as they are; the
// segments it could not see come from the stopped thread.
md::Context contextOf(const CONTEXT& fault, const ThreadState* thread)
{
    md::Context context = fault;
    // Segments are added only when the fault context lacks some of CONTEXT_SEGMENTS and the
    // thread's own registers are known. SegCs stays as the fault context gave it.
    if (thread && thread->stopped && (fault.ContextFlags & CONTEXT_SEGMENTS) != CONTEXT_SEGMENTS) {
        const auto& r = thread->registers;
        context.SegDs = static_cast<WORD>(r.ds);
        context.SegEs = static_cast<WORD>(r.es);
        context.SegFs = static_cast<WORD>(r.fs);
        context.SegGs = static_cast<WORD>(r.gs);
        context.SegSs = static_cast<WORD>(r.ss);
        context.ContextFlags |= CONTEXT_SEGMENTS;
    }
    return context;
}

// The exception stream records a Linux signal number instead of the exception code; any code not
// listed becomes SIGABRT.
uint32_t signalOf(DWORD exceptionCode)
{
    switch (exceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
        return SIGSEGV;
    case EXCEPTION_IN_PAGE_ERROR:
        return SIGBUS;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return SIGILL;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case 0xC0000090:
        return SIGFPE;
    case EXCEPTION_BREAKPOINT:
        return SIGTRAP;
    default:
        return SIGABRT;
    }
}

// The command line with the program path kept and every later argument replaced: arguments may
// carry sign-in tokens.
std::string redactedCommandLine(const std::string& cmdline)
{
    // The command line comes as NUL-separated arguments. For example, "prog\0--token=x\0" becomes
    // "prog\0[redacted]\0". An empty input gives an empty output, and a last argument without a
    // NUL still gets one.
    std::string kept;
    std::size_t index = 0;
    for (std::size_t at = 0; at < cmdline.size(); ++index) {
        auto end = cmdline.find('\0', at);
        if (end == std::string::npos) {
            end = cmdline.size();
        }
        kept += index == 0 ? cmdline.substr(at, end - at) : std::string("[redacted]");
        kept += '\0';
        at = end + 1;
    }
    return kept;
}

// Besides returning the record, this appends the uname text to the dump, so the record's
// csdVersionRva points into the same dump.
md::SystemInfo systemInfo(DumpBuilder& dump)
{
    md::SystemInfo info{};
    info.processorArchitecture = md::processorArchitectureAmd64;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        // CPUID leaf 0 returns the vendor text in EBX, EDX, ECX order.
        info.vendorId[0] = ebx, info.vendorId[1] = edx, info.vendorId[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        // Example: EAX 0x000906EA gives stepping 0xA, model 0xE and family 6. Family 6 takes the
        // extended model 9, giving model 0x9E, so processorRevision is 0x9E0A and processorLevel
        // is 6.
        unsigned family = (eax >> 8) & 0xF;
        unsigned model = (eax >> 4) & 0xF;
        if (family == 0xF) {
            family += (eax >> 20) & 0xFF;
        }
        if (family == 0x6 || family >= 0xF) {
            model |= ((eax >> 16) & 0xF) << 4;
        }
        info.processorLevel = static_cast<uint16_t>(family);
        info.processorRevision = static_cast<uint16_t>((model << 8) | (eax & 0xF));
        info.versionInformation = eax;
        info.featureInformation = edx;
    }
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) {
        info.amdExtendedCpuFeatures = ecx;
    }
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // The field holds 8 bits, so the count is clamped to 1 through 255. A failed sysconf (-1)
    // becomes 1.
    info.numberOfProcessors = static_cast<uint8_t>(processors > 255 ? 255 : processors < 1 ? 1 : processors);
    info.productType = 1;
    info.platformId = md::platformLinux;
    utsname name{};
    if (uname(&name) == 0) {
        char* rest = name.release;
        // The release "6.5.0-14-generic" parses as 6, 5 and 0. Each strtoul leaves rest after its
        // number, and a dot is skipped before the next one. A missing part gives 0.
        info.majorVersion = static_cast<uint32_t>(std::strtoul(rest, &rest, 10));
        info.minorVersion = static_cast<uint32_t>(std::strtoul(*rest == '.' ? rest + 1 : rest, &rest, 10));
        info.buildNumber = static_cast<uint32_t>(std::strtoul(*rest == '.' ? rest + 1 : rest, &rest, 10));
        // Joins the system name, host name, release, version and machine, separated by spaces.
        info.csdVersionRva = dump.appendString(std::string(name.sysname) + " " + name.nodename + " " + name.release
                                               + " " + name.version + " " + name.machine);
    }
    return info;
}

// The numeric fields of /proc/PID/stat from field 4 on (fields[0] is field 4); empty when it
// cannot be read.
std::vector<unsigned long long> statFields(pid_t pid)
{
    std::vector<unsigned long long> fields;
    std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // The name in field 2 is in parentheses and may itself hold spaces and ')', so parsing starts
    // after the last ')'. The +2 skips ") ". A missing or empty file returns no fields.
    auto afterName = stat.rfind(')');
    if (afterName == std::string::npos || afterName + 2 > stat.size()) {
        return fields;
    }
    char* rest = stat.data() + afterName + 2;
    // Field 3 (the state) is a letter.
    while (*rest && *rest != ' ') {
        ++rest;
    }
    // strtoull skips the spaces between fields. The loop ends at the first place where no digits
    // follow, such as the end of the text.
    for (;;) {
        char* end = rest;
        auto value = std::strtoull(rest, &end, 10);
        if (end == rest) {
            break;
        }
        fields.push_back(value);
        rest = end;
    }
    return fields;
}

unsigned long long statField(const std::vector<unsigned long long>& fields, std::size_t number)
{
    // The number is the 1-based field number of /proc/PID/stat, so field 28 is fields[24]. A field
    // below 4 or past the parsed ones gives 0.
    return number >= 4 && number - 4 < fields.size() ? fields[number - 4] : 0;
}

// Memory no stream may copy.
struct HiddenRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

// What the kernel wrote at the top of the main thread's stack when the program started: argc,
// the argument and environment pointers, the auxiliary vector, the argument and environment
// strings and the program's name, up to the end of that stack. Arguments may carry sign-in
// tokens and the environment anything; when the kernel does not say where they lie, the whole
// stack of the main thread is hidden.
HiddenRange startupArea(const std::vector<unsigned long long>& fields, const std::vector<Mapping>& mappings)
{
    // Fields 28, 48 and 51 are startstack, arg_start and env_end.
    uint64_t startStack = statField(fields, 28);
    uint64_t argStart = statField(fields, 48);
    uint64_t envEnd = statField(fields, 51);
    for (const auto& mapping : mappings) {
        bool holdsStrings = envEnd > mapping.start && envEnd <= mapping.end;
        // The chosen mapping holds env_end and starts at or below startstack, which lies at or
        // below arg_start. The hidden range then runs from startstack to that mapping's end.
        if (holdsStrings && startStack != 0 && startStack >= mapping.start && startStack <= argStart) {
            return {startStack, mapping.end};
        }
    }
    for (const auto& mapping : mappings) {
        if (mapping.path == "[stack]") {
            return {mapping.start, mapping.end};
        }
    }
    // With neither found, {0, 0} is returned, and that range overlaps no stack in appendStack.
    return {};
}

md::MiscInfo miscInfo(const std::vector<unsigned long long>& fields, pid_t pid)
{
    md::MiscInfo info{sizeof(md::MiscInfo), 0x1, static_cast<uint32_t>(pid), 0, 0, 0};
    // Fields 14 and 15 (user and system time) and 22 (start, since boot) are in clock ticks.
    long ticks = sysconf(_SC_CLK_TCK);
    std::string systemStat = readWholeFile("/proc/stat");
    auto boot = systemStat.find("btime ");
    // Field 22 is fields[18], hence at least 19 fields. Without them, the clock tick rate or
    // btime, only the process id is filled.
    if (fields.size() < 19 || ticks <= 0 || boot == std::string::npos) {
        return info;
    }
    // btime is the boot time in seconds since the epoch; +6 skips "btime ".
    unsigned long long bootTime = std::strtoull(systemStat.c_str() + boot + 6, nullptr, 10);
    info.flags1 |= 0x2;
    // The times are whole seconds. For example, 250 ticks at 100 ticks a second gives 2.
    info.processUserTime = static_cast<uint32_t>(fields[10] / static_cast<unsigned long long>(ticks));
    info.processKernelTime = static_cast<uint32_t>(fields[11] / static_cast<unsigned long long>(ticks));
    info.processCreateTime = static_cast<uint32_t>(bootTime + fields[18] / static_cast<unsigned long long>(ticks));
    return info;
}

template <typename T>
bool readFromProcess(HANDLE process, const void* address, T& into)
{
    return ReadProcessMemory(process, address, &into, sizeof into, nullptr);
}

struct ExceptionData {
    EXCEPTION_RECORD record{};
    CONTEXT context{};
};

// The exception record and registers that the pointers lead to; nothing (and the last error)
// when they cannot be read.
std::optional<ExceptionData> readException(HANDLE process, const MINIDUMP_EXCEPTION_INFORMATION& info)
{
    // With ClientPointers false, the pointers lie in this process and are read directly. Otherwise
    // they are addresses in the target: the EXCEPTION_POINTERS are read first, then the record and
    // the context they point at.
    ExceptionData data;
    if (!info.ClientPointers) {
        if (!info.ExceptionPointers || !info.ExceptionPointers->ExceptionRecord || !info.ExceptionPointers->ContextRecord) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return std::nullopt;
        }
        data.record = *info.ExceptionPointers->ExceptionRecord;
        data.context = *info.ExceptionPointers->ContextRecord;
        return data;
    }
    EXCEPTION_POINTERS pointers{};
    if (!readFromProcess(process, info.ExceptionPointers, pointers)
        || !readFromProcess(process, pointers.ExceptionRecord, data.record)
        || !readFromProcess(process, pointers.ContextRecord, data.context)) {
        return std::nullopt;
    }
    return data;
}

// Reads the range, dropping what lies past the first unreadable page.
std::vector<char> readRange(HANDLE process, uint64_t start, uint64_t size)
{
    // The return value of ReadProcessMemory is not checked; the reported count alone sets the
    // size, and 0 leaves the vector empty.
    std::vector<char> bytes(size);
    SIZE_T read = 0;
    ReadProcessMemory(process, reinterpret_cast<const void*>(start), bytes.data(), bytes.size(), &read);
    bytes.resize(read);
    return bytes;
}

// The stack from the pointer up, within its mapping, short of the hidden range.
md::MemoryDescriptor appendStack(DumpBuilder& dump, HANDLE process, const std::vector<Mapping>& mappings,
                                 const HiddenRange& hidden, uint64_t stackPointer)
{
    // Clamped at 0 so that a stack pointer below 128 cannot wrap around.
    uint64_t start = stackPointer >= redZone ? stackPointer - redZone : 0;
    for (const auto& mapping : mappings) {
        // Only the mapping that holds the start is used. With none, the descriptor keeps the start
        // address with an empty Location.
        if (start < mapping.start || start >= mapping.end) {
            continue;
        }
        // Example: a stack pointer of 0x7ffd1000 gives a start of 0x7ffd0f80. With the mapping
        // ending at 0x7ffd2000, the end is 0x7ffd2000, 4224 bytes up, which is below the 64 KiB
        // limit.
        uint64_t end = start + std::min(mapping.end - start, stackLimit);
        // A stack starting below the hidden range is cut at its start. One starting inside it
        // begins at its end, capped at end, which can leave nothing to read, as on the main
        // thread.
        if (start < hidden.end && end > hidden.start) {
            if (start < hidden.start) {
                end = hidden.start;
            } else {
                start = std::min(hidden.end, end);
            }
        }
        auto bytes = readRange(process, start, end - start);
        return {start, {static_cast<uint32_t>(bytes.size()), dump.append(bytes.data(), bytes.size())}};
    }
    return {start, {0, 0}};
}

} // namespace

} // namespace winapi::detail

// The dump type is ignored. User streams and callbacks are refused with ERROR_INVALID_PARAMETER,
// as is a process id that differs from the handle's.
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam, PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                       PMINIDUMP_CALLBACK_INFORMATION callbackParam)
{
    using namespace winapi::detail;
    namespace md = minidump;
    auto* slot = handleSlot(process, HandleKind::Process);
    if (!slot) {
        return FALSE;
    }
    if (slot->pid != static_cast<pid_t>(processId) || userStreamParam || callbackParam) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pid_t pid = slot->pid;
    std::string procFolder = "/proc/" + std::to_string(pid) + "/";

    // It lives until the function returns, so the threads stay stopped for every read below, and
    // its destructor lets them go on every return path.
    StoppedProcess stopped(pid);
    std::optional<ExceptionData> exception;
    if (exceptionParam) {
        exception = readException(process, *exceptionParam);
        if (!exception) {
            return FALSE;
        }
    }
    // The maps text is kept to be written unchanged as the linuxMaps stream.
    std::string maps = readWholeFile(procFolder + "maps");
    auto mappings = parseMappings(maps);
    auto stat = statFields(pid);
    auto hidden = startupArea(stat, mappings);

    DumpBuilder dump;
    std::vector<md::Directory> directory;
    // At most 12 entries are pushed below, 11 without an exception. Unused slots stay zero, and
    // the header counts only the filled ones.
    constexpr uint32_t mostStreams = 12;
    // The directory is placed right after the header, at RVA sizeof(md::Header); the stream count
    // is set at the end.
    md::Header header{md::signature, md::version, 0, sizeof(md::Header), 0, static_cast<uint32_t>(std::time(nullptr)), 0};
    dump.appendRecord(header);
    std::vector<md::Directory> reserved(mostStreams);
    dump.append(reserved.data(), reserved.size() * sizeof(md::Directory));

    // Threads: registers, then stacks.
    std::vector<md::Thread> threads;
    std::vector<md::MemoryDescriptor> memory;
    md::Location exceptionContext{};
    for (const auto& thread : stopped.threads()) {
        // A thread whose id matches ThreadId takes its registers from the exception context
        // instead of its own.
        bool faulted = exception && static_cast<DWORD>(thread.id) == exceptionParam->ThreadId;
        md::Context context = faulted ? contextOf(exception->context, &thread) : contextOf(thread);
        md::Thread entry{};
        entry.threadId = static_cast<uint32_t>(thread.id);
        // fs_base, the thread pointer on x86-64 Linux, goes into the teb field.
        entry.teb = thread.stopped ? thread.registers.fs_base : 0;
        entry.threadContext = dump.appendRecord(context);
        if (faulted) {
            exceptionContext = entry.threadContext;
        }
        // A faulted thread that could not be stopped still gets a stack, taken from the fault
        // context's Rsp.
        if (thread.stopped || faulted) {
            entry.stack = appendStack(dump, process, mappings, hidden, context.Rsp);
            // An empty stack stays in the thread entry but is left out of the memory list.
            if (entry.stack.memory.dataSize > 0) {
                memory.push_back(entry.stack);
            }
        }
        threads.push_back(entry);
    }
    // A list stream is a 32-bit count and then the items. The count sits at a 4-aligned RVA and is
    // 4 bytes long, so the items follow with no padding, and the size is 4 plus their bytes.
    auto appendList = [&](uint32_t type, const auto& items) {
        auto count = static_cast<uint32_t>(items.size());
        uint32_t rva = dump.append(&count, sizeof count);
        dump.append(items.data(), items.size() * sizeof(items[0]));
        auto size = static_cast<uint32_t>(sizeof count + items.size() * sizeof(items[0]));
        directory.push_back({type, {size, rva}});
    };
    appendList(md::threadList, threads);

    // Reads the first 4 bytes of a mapping from the target and tells whether they are the ELF
    // magic.
    auto modules = elfModules(mappings, [&](uint64_t address) {
        char magic[4]{};
        return ReadProcessMemory(process, reinterpret_cast<const void*>(address), magic, 4, nullptr)
               && std::memcmp(magic, "\177ELF", 4) == 0;
    });
    std::vector<md::Module> moduleRecords;
    for (const auto& module : modules) {
        md::Module record{};
        record.baseOfImage = module.base;
        // The size spans from the first mapping of the file to the end of its last one, truncated
        // to 32 bits.
        record.sizeOfImage = static_cast<uint32_t>(module.end - module.base);
        record.moduleNameRva = dump.appendString(module.path);
        if (!module.buildId.empty()) {
            // The CodeView record is the 4-byte ELF signature followed by the raw build id. A
            // module without a build id gets no record.
            std::vector<char> cv(sizeof(uint32_t) + module.buildId.size());
            std::memcpy(cv.data(), &md::cvSignatureElf, sizeof(uint32_t));
            std::memcpy(cv.data() + sizeof(uint32_t), module.buildId.data(), module.buildId.size());
            record.cvRecord = {static_cast<uint32_t>(cv.size()), dump.append(cv.data(), cv.size())};
        }
        moduleRecords.push_back(record);
    }
    appendList(md::moduleList, moduleRecords);
    // The memory list describes the same stack bytes that the thread entries point at; nothing is
    // copied twice.
    appendList(md::memoryList, memory);

    if (exception) {
        md::ExceptionStream exceptionStream{};
        const auto& record = exception->record;
        exceptionStream.threadId = exceptionParam->ThreadId;
        exceptionStream.exceptionRecord.exceptionCode = signalOf(record.ExceptionCode);
        bool fault = record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
        // For these two codes, ExceptionInformation[1] is the address that was accessed, and it is
        // recorded instead of the instruction address.
        exceptionStream.exceptionRecord.exceptionAddress =
            fault && record.NumberParameters >= 2 ? record.ExceptionInformation[1]
                                                  : reinterpret_cast<uint64_t>(record.ExceptionAddress);
        // Clamped so that the copy stays within both parameter arrays.
        exceptionStream.exceptionRecord.numberParameters =
            std::min<DWORD>(record.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
        for (DWORD i = 0; i < exceptionStream.exceptionRecord.numberParameters; ++i) {
            exceptionStream.exceptionRecord.exceptionInformation[i] = record.ExceptionInformation[i];
        }
        // Stays an empty Location when no listed thread had the exception's thread id.
        exceptionStream.threadContext = exceptionContext;
        directory.push_back({md::exception, dump.appendRecord(exceptionStream)});
    }
    md::SystemInfo system = systemInfo(dump);
    directory.push_back({md::systemInfo, dump.appendRecord(system)});
    directory.push_back({md::miscInfo, dump.appendRecord(miscInfo(stat, pid))});
    // Records the dumping thread's id and the requested exception thread's id (0 without an
    // exception).
    md::DumperInfo dumper{0x3, static_cast<uint32_t>(gettid()), exceptionParam ? exceptionParam->ThreadId : 0};
    directory.push_back({md::linuxDumperInfo, dump.appendRecord(dumper)});
    directory.push_back({md::linuxCpuInfo, dump.appendText(readWholeFile("/proc/cpuinfo"))});
    directory.push_back({md::linuxProcStatus, dump.appendText(readWholeFile(procFolder + "status"))});
    std::string release = readWholeFile("/etc/os-release");
    // When /etc/os-release is empty or cannot be read, /etc/lsb-release is used.
    directory.push_back({md::linuxReleaseFile, dump.appendText(release.empty() ? readWholeFile("/etc/lsb-release") : release)});
    directory.push_back({md::linuxCommandLine, dump.appendText(redactedCommandLine(readWholeFile(procFolder + "cmdline")))});
    directory.push_back({md::linuxMaps, dump.appendText(maps)});
    // Only now is the stream count known, so the header written at offset 0 is replaced.
    header.numberOfStreams = static_cast<uint32_t>(directory.size());
    dump.overwrite(0, header);
    // Each directory entry goes into its reserved slot right after the header.
    for (std::size_t i = 0; i < directory.size(); ++i) {
        dump.overwrite(static_cast<uint32_t>(sizeof(md::Header) + i * sizeof(md::Directory)), directory[i]);
    }

    const auto& bytes = dump.bytes();
    std::size_t written = 0;
    while (written < bytes.size()) {
        // The dump is written in pieces of at most 1 MiB, which fit in a DWORD. A short write
        // moves on by the count done. A failed write returns FALSE and leaves the file partly
        // written.
        DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
        DWORD done = 0;
        if (!WriteFile(file, bytes.data() + written, piece, &done, nullptr)) {
            return FALSE;
        }
        written += done;
    }
    return TRUE;
}
