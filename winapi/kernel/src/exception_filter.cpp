// The unhandled-exception filter on the crash signals.

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "winapi/exception.h"
#include "winapi/src/crash_state.h"
#include "winapi/src/process_creation.h"

namespace {

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Room for the filter and for the process functions it calls.
constexpr std::size_t alternateStackSize = 256 * 1024;

// Atomic because SetUnhandledExceptionFilter may swap it on one thread while a crash on another
// reads it; null sends crashes straight to the default action.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> currentFilter{nullptr};
// Kept per thread, because each crashing thread runs the filter itself; it is read through
// insideExceptionFilter.
thread_local bool runningFilter = false;

// Maps a crash signal, and for SIGFPE its si_code, to the exception code the filter sees; SIGABRT
// and any other signal fall to STATUS_FATAL_APP_EXIT.
DWORD exceptionCode(int signal, int code)
{
    switch (signal) {
    case SIGSEGV:
        return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
        return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        return code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO : 0xC0000090; // float invalid operation
    case SIGTRAP:
        return EXCEPTION_BREAKPOINT;
    default:
        return STATUS_FATAL_APP_EXIT;
    }
}

// Fills the record and the register context from siginfo and the saved machine state. Registers
// are captured only on x86-64; elsewhere the record carries just the code and the fault
// parameters.
void describe(int signal, const siginfo_t* info, const ucontext_t* context, EXCEPTION_RECORD& record,
              CONTEXT& registers)
{
    record.ExceptionCode = exceptionCode(signal, info->si_code);
#if defined(__x86_64__)
    const auto* g = context->uc_mcontext.gregs;
    auto at = [g](int index) { return static_cast<ULONGLONG>(g[index]); };
    registers.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    registers.EFlags = static_cast<DWORD>(g[REG_EFL]);
    // cs, gs and fs share one slot, 16 bits each.
    registers.SegCs = static_cast<WORD>(at(REG_CSGSFS));
    // Each shift brings the next 16-bit field down and the WORD cast drops the rest: 0x2B00000033
    // gives SegCs 0x33, SegGs 0 and SegFs 0x2B.
    registers.SegGs = static_cast<WORD>(at(REG_CSGSFS) >> 16);
    registers.SegFs = static_cast<WORD>(at(REG_CSGSFS) >> 32);
    registers.Rax = at(REG_RAX), registers.Rcx = at(REG_RCX), registers.Rdx = at(REG_RDX);
    registers.Rbx = at(REG_RBX), registers.Rsp = at(REG_RSP), registers.Rbp = at(REG_RBP);
    registers.Rsi = at(REG_RSI), registers.Rdi = at(REG_RDI);
    registers.R8 = at(REG_R8), registers.R9 = at(REG_R9), registers.R10 = at(REG_R10);
    registers.R11 = at(REG_R11), registers.R12 = at(REG_R12), registers.R13 = at(REG_R13);
    registers.R14 = at(REG_R14), registers.R15 = at(REG_R15);
    registers.Rip = at(REG_RIP);
    // The saved state may hold no floating-point area, leaving fpregs null; FltSave then stays
    // zeroed and CONTEXT_FLOATING_POINT stays clear.
    if (const auto* fpu = context->uc_mcontext.fpregs) {
        static_assert(sizeof *fpu == sizeof registers.FltSave);
        std::memcpy(&registers.FltSave, fpu, sizeof registers.FltSave);
        registers.MxCsr = registers.FltSave.MxCsr;
        registers.ContextFlags |= CONTEXT_FLOATING_POINT;
    }
    record.ExceptionAddress = reinterpret_cast<PVOID>(g[REG_RIP]);
    // Bit 1 of the x86 page-fault error code is set for a write access.
    bool write = (g[REG_ERR] & 2) != 0;
#else
    (void)context;
    bool write = false;
#endif
    // Only memory faults carry parameters; off x86-64 the access is always reported as a read.
    if (signal == SIGSEGV || signal == SIGBUS) {
        // As for an access violation: read (0) or write (1), then the address.
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = write ? 1 : 0;
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }
}

// Runs on the crashing thread inside the signal handler: nothing here allocates or locks.
void onCrashSignal(int signal, siginfo_t* info, void* rawContext)
{
    // Saved because the calls below can change errno, which the interrupted code may be about to
    // read.
    int savedErrno = errno;
    if (auto filter = currentFilter.load()) {
        EXCEPTION_RECORD record{};
        CONTEXT registers{};
        describe(signal, info, static_cast<const ucontext_t*>(rawContext), record, registers);
        EXCEPTION_POINTERS pointers{&record, &registers};
        // Set around the call so that code the filter reaches can ask insideExceptionFilter
        // whether it runs inside a crash.
        runningFilter = true;
        LONG answer = filter(&pointers);
        runningFilter = false;
        // Any other answer falls to the default action. With this one the process ends at once,
        // without exit handlers, so SIGSEGV (11) exits with status 139.
        if (answer == EXCEPTION_EXECUTE_HANDLER) {
            _exit(128 + signal);
        }
    }
    // The default handling: the signal comes again, with its default action, once the handler
    // returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = savedErrno;
}

void installHandlers()
{
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    // SA_SIGINFO supplies siginfo and the machine context to describe, and SA_ONSTACK moves the
    // handler onto the thread's alternate stack when one is installed.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : crashSignals) {
        sigaction(signal, &action, nullptr);
    }
}

// An alternate signal stack for the calling thread, so that its stack overflow still reaches the
// filter; given back when the thread ends.
struct AlternateStack {
    void* memory = nullptr;

    // Repeat calls on a thread do nothing, and a thread that already has an enabled alternate
    // stack from other code keeps it.
    void install()
    {
        if (memory) {
            return;
        }
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
            return;
        }
        long page = sysconf(_SC_PAGESIZE);
        void* mapped = mmap(nullptr, alternateStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                            -1, 0);
        if (mapped == MAP_FAILED) {
            return;
        }
        // A guard page below the stack.
        mprotect(mapped, page, PROT_NONE);
        stack_t stack{};
        // The usable stack starts just past the guard page, so running off its bottom faults
        // instead of overwriting other memory.
        stack.ss_sp = static_cast<char*>(mapped) + page;
        stack.ss_size = alternateStackSize;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(mapped, alternateStackSize + page);
            return;
        }
        // Recorded only after the stack is in place; it is the start of the mapping, guard page
        // included, which the destructor unmaps.
        memory = mapped;
    }

    ~AlternateStack()
    {
        if (memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            munmap(memory, alternateStackSize + sysconf(_SC_PAGESIZE));
        }
    }
};

// Being thread-local, it is torn down as each thread ends; only threads that call
// SetUnhandledExceptionFilter get a stack.
thread_local AlternateStack threadAlternateStack;

} // namespace

namespace winapi::detail {

bool insideExceptionFilter()
{
    return runningFilter;
}

} // namespace winapi::detail

// Installs the signal handlers once per process and an alternate stack for the calling thread,
// then swaps in the new filter. It returns the previous filter, which is null on the first call.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    static std::once_flag installed;
    winapi::detail::prepareProcessCreation();
    std::call_once(installed, installHandlers);
    threadAlternateStack.install();
    return currentFilter.exchange(filter);
}

// Restores the default SIGABRT action before aborting, so the crash handler, and with it the
// filter, is skipped; the record, context and flags are not used.
void RaiseFailFastException(PEXCEPTION_RECORD, PCONTEXT, DWORD)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGABRT, &fallback, nullptr);
    std::abort();
}
