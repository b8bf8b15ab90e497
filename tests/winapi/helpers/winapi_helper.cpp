// A second process for the stand-in's tests. The first argument names what it does; it reports
// on standard output, one line per event.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/hex.h"
#include "winapi/src/remote_window.h"
#include "winapi/testing/pump.h"
#include "windows.h"

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::u16string wide(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

std::string toHex(const void* data, std::size_t size)
{
    return vx7::testing::toHex(std::string_view(static_cast<const char*>(data), size));
}

std::vector<char> fromHex(std::string_view hex)
{
    auto bytes = vx7::testing::fromHex(hex);
    return std::vector<char>(bytes.begin(), bytes.end());
}

LRESULT answer = 0;
int copyDataSeen = 0;

LRESULT CALLBACK serveProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        auto* data = reinterpret_cast<COPYDATASTRUCT*>(lParam);
        say("data " + std::to_string(wParam) + " " + std::to_string(data->dwData) + " "
            + std::to_string(data->cbData) + " " + toHex(data->lpData, data->cbData));
        ++copyDataSeen;
        return answer;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// serve CLASS ANSWER COUNT: a window of the class that answers WM_COPYDATA; ends after COUNT.
int serve(char** argv)
{
    auto className = wide(argv[0]);
    answer = std::atoll(argv[1]);
    int count = std::atoi(argv[2]);
    WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW)};
    windowClass.lpfnWndProc = serveProc;
    windowClass.lpszClassName = className.c_str();
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, className.c_str(), u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    say(window ? "ready" : "no-window");
    winapi::testing::pumpUntil([&] { return copyDataSeen >= count; }, std::chrono::seconds(30));
    DestroyWindow(window);
    say("done");
    return 0;
}

// send CLASS DATAWORD HEXBYTES [SIZE]: finds the window and sends it the bytes (or SIZE zero bytes).
int send(char** argv, int argc)
{
    auto className = wide(argv[0]);
    auto bytes = fromHex(argv[2]);
    if (argc > 3) {
        bytes.assign(std::strtoul(argv[3], nullptr, 10), '\0');
    }
    HWND window = FindWindowW(className.c_str(), nullptr);
    if (!window) {
        say("no-window");
        return 3;
    }
    COPYDATASTRUCT data{std::strtoull(argv[1], nullptr, 0), static_cast<DWORD>(bytes.size()),
                        bytes.empty() ? nullptr : bytes.data()};
    say("result " + std::to_string(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data))));
    return 0;
}

// raw-send SOCKET DATAWORD HEXBYTES [DECLARED]: speaks to a window's socket directly, past every
// check of the sending side; the header may declare another size than it sends.
int rawSend(char** argv, int argc)
{
    auto bytes = fromHex(argv[2]);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[0], sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        say("connect-failed");
        return 3;
    }
    winapi::detail::RemoteRequestHeader header{winapi::detail::remoteRequestMagic, WM_COPYDATA, 0,
                                               std::strtoull(argv[1], nullptr, 0),
                                               static_cast<uint32_t>(bytes.size()), 0};
    if (argc > 3) {
        header.cbData = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    }
    // The receiver may close before everything is written.
    [[maybe_unused]] auto sent = ::send(fd, &header, sizeof header, MSG_NOSIGNAL);
    sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    int64_t reply = 0;
    auto got = read(fd, &reply, sizeof reply);
    say(got == sizeof reply ? "result " + std::to_string(reply) : std::string("closed"));
    return 0;
}

// record-url FILE CODE URL: a stand-in for xdg-open that notes the address and ends with CODE.
int recordUrl(char** argv)
{
    if (FILE* file = std::fopen(argv[0], "a")) {
        std::fprintf(file, "%s\n", argv[2]);
        std::fclose(file);
    }
    return std::atoi(argv[1]);
}

// print-args FILE ...: writes each argument, in hexadecimal, on a line of its own.
int printArgs(char** argv, int argc)
{
    FILE* file = std::fopen(argv[0], "w");
    for (int i = 1; i < argc; ++i) {
        std::fprintf(file, "%s\n", toHex(argv[i], std::strlen(argv[i])).c_str());
    }
    std::fclose(file);
    return 0;
}

// list-fds FILE: writes the numbers of the open descriptors, one a line (not the one on which the
// program holds its own executable, which it opened itself).
int listFds(char** argv)
{
    FILE* file = std::fopen(argv[0], "w");
    DIR* folder = opendir("/proc/self/fd");
    auto executable = std::filesystem::read_symlink("/proc/self/exe");
    while (dirent* entry = readdir(folder)) {
        int fd = std::atoi(entry->d_name);
        std::error_code error;
        auto target = std::filesystem::read_symlink(std::string("/proc/self/fd/") + entry->d_name, error);
        if (entry->d_name[0] != '.' && fd != dirfd(folder) && fd != fileno(file) && target != executable) {
            std::fprintf(file, "%d\n", fd);
        }
    }
    closedir(folder);
    std::fclose(file);
    return 0;
}

// write-fds FD...: writes each descriptor's number into it.
int writeFds(char** argv, int argc)
{
    for (int i = 0; i < argc; ++i) {
        std::string text = argv[i];
        if (write(std::atoi(argv[i]), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return 3;
        }
    }
    return 0;
}

// signal-state FILE: writes the blocked and the ignored signals as the system reports them.
int signalState(char** argv)
{
    std::ifstream status("/proc/self/status");
    std::ofstream out(argv[0]);
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) {
            out << line << "\n";
        }
    }
    return 0;
}

// write-values GATE COUNT NAME: COUNT rounds, each let through by the test: it says "ready ROUND",
// waits for a shared lock on GATE.0 or GATE.1 (by turns; the test holds the next one until it
// has made that round ready), writes the value NAME<ROUND> under HKEY_LOCAL_MACHINE\SOFTWARE\Test
// and says "done ROUND STATUS".
int writeValues(char** argv)
{
    std::string gate = argv[0];
    int count = std::atoi(argv[1]);
    std::string name = argv[2];
    for (int round = 0; round < count; ++round) {
        int fd = ::open((gate + "." + std::to_string(round % 2)).c_str(), O_RDONLY | O_CLOEXEC);
        say("ready " + std::to_string(round));
        if (fd < 0 || ::flock(fd, LOCK_SH) != 0) {
            say("no-gate");
            return 3;
        }
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS) {
            auto valueName = wide(name + std::to_string(round));
            DWORD value = static_cast<DWORD>(round);
            status = RegSetValueExW(key, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                    sizeof value);
            RegCloseKey(key);
        }
        ::close(fd);
        say("done " + std::to_string(round) + " " + std::to_string(status));
    }
    return 0;
}

// hold-mutex NAME: takes the mutex, says how, and holds it until killed.
// take-mutex NAME: takes it, says how, lets go and ends.
int mutex(char** argv, bool hold)
{
    auto name = wide(argv[0]);
    HANDLE handle = CreateMutexExW(nullptr, name.c_str(), 0, MUTEX_ALL_ACCESS);
    DWORD result = WaitForSingleObjectEx(handle, 0, FALSE);
    say("wait " + std::to_string(result));
    if (hold) {
        for (;;) {
            pause();
        }
    }
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        ReleaseMutex(handle);
    }
    CloseHandle(handle);
    return 0;
}

// What the filter answers, and a line about what it saw, written without allocating.
LONG filterAnswer = EXCEPTION_CONTINUE_SEARCH;

void writeNumber(const char* label, unsigned long long value)
{
    char text[64];
    std::size_t length = 0;
    for (const char* c = label; *c; ++c) {
        text[length++] = *c;
    }
    char digits[20];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % 16];
        value /= 16;
    } while (value);
    while (count) {
        text[length++] = digits[--count];
    }
    [[maybe_unused]] auto written = write(STDOUT_FILENO, text, length);
}

// The registers in the 64-bit layout: control, integer and floating-point state all there.
bool contextComplete(const CONTEXT& context)
{
    constexpr DWORD expected = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT;
    return (context.ContextFlags & expected) == expected && context.Rip != 0 && context.Rsp != 0 && context.SegCs != 0
           && context.MxCsr != 0 && context.MxCsr == context.FltSave.MxCsr;
}

LONG recordingFilter(EXCEPTION_POINTERS* pointers)
{
    writeNumber("filter ", pointers->ExceptionRecord->ExceptionCode);
    writeNumber(" ", pointers->ExceptionRecord->NumberParameters);
    writeNumber(" ", pointers->ExceptionRecord->ExceptionInformation[1]);
    writeNumber(" ", contextComplete(*pointers->ContextRecord));
    writeNumber(" ", static_cast<unsigned long long>(gettid()));
    [[maybe_unused]] auto written = write(STDOUT_FILENO, "\n", 1);
    return filterAnswer;
}

volatile int* volatile nowhere = nullptr;

// Deep enough to run out of stack; the condition is never true, but the compiler cannot know.
int overflow(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) {
        return 0;
    }
    return overflow(depth + 1) + frame[0];
}

// crash KIND ANSWER: installs the filter, then meets an error of that kind (on purpose: the
// sanitizer is told not to report it).
__attribute__((no_sanitize("undefined"))) int crash(char** argv)
{
    std::string_view kind = argv[0];
    filterAnswer = std::atoi(argv[1]);
    SetUnhandledExceptionFilter(recordingFilter);
    say("thread " + std::to_string(gettid()));
    if (kind == "segv") {
        *nowhere = 1;
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "throw") {
        throw std::runtime_error("nobody catches this");
    } else if (kind == "divide") {
        volatile int numerator = 7;
        volatile int zero = 0;
        say(std::to_string(numerator / zero));
    } else if (kind == "trap") {
        raise(SIGTRAP);
    } else if (kind == "illegal") {
        __builtin_trap();
    } else if (kind == "bus") {
        // A mapped page whose file has gone shorter.
        FILE* file = std::tmpfile();
        [[maybe_unused]] auto grown = ftruncate(fileno(file), 4096);
        auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0));
        [[maybe_unused]] auto shrunk = ftruncate(fileno(file), 0);
        say(std::to_string(page[0]));
    } else if (kind == "overflow") {
        say(std::to_string(overflow(0)));
    } else if (kind == "fail-fast") {
        RaiseFailFastException(nullptr, nullptr, 0);
    }
    return 0;
}

} // namespace

// "keeps-open": a window that asks before it closes, and so stays.
static bool keepsOpen = false;

LRESULT CALLBACK closableProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        say("close");
        if (keepsOpen) {
            return 0;
        }
    } else if (message == WM_DESTROY) {
        PostQuitMessage(0);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A shown window that ends the program once it is closed.
int windowUntilClosed()
{
    WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW)};
    windowClass.lpfnWndProc = closableProc;
    windowClass.lpszClassName = u"helper-closable";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, u"helper-closable", u"Closable", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWDEFAULT);
    say("ready");
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        DispatchMessageW(&msg);
    }
    say("quit");
    return static_cast<int>(msg.wParam);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    std::string_view mode = argv[1];
    // "as UID MODE ...": the same, run as another user.
    if (mode == "as" && argc > 3) {
        if (setuid(static_cast<uid_t>(std::atoi(argv[2]))) != 0) {
            say("setuid-failed");
            return 4;
        }
        argv += 2;
        argc -= 2;
        mode = argv[1];
    }
    if (mode == "serve" && argc >= 5) {
        return serve(argv + 2);
    }
    // find CLASS: whether a window of the class answers.
    if (mode == "find" && argc >= 3) {
        std::string name(argv[2]);
        say(FindWindowW(std::u16string(name.begin(), name.end()).c_str(), nullptr) ? "found" : "none");
        return 0;
    }
    if (mode == "send" && argc >= 5) {
        return send(argv + 2, argc - 2);
    }
    if (mode == "record-url" && argc >= 5) {
        return recordUrl(argv + 2);
    }
    if (mode == "print-args" && argc >= 3) {
        return printArgs(argv + 2, argc - 2);
    }
    if (mode == "list-fds" && argc >= 3) {
        return listFds(argv + 2);
    }
    if (mode == "write-fds") {
        return writeFds(argv + 2, argc - 2);
    }
    if (mode == "signal-state" && argc >= 3) {
        return signalState(argv + 2);
    }
    if (mode == "exit" && argc >= 3) {
        return std::atoi(argv[2]);
    }
    if (mode == "wait-for-signal") {
        for (;;) {
            pause();
        }
    }
    if (mode == "write-values" && argc >= 5) {
        return writeValues(argv + 2);
    }
    if ((mode == "hold-mutex" || mode == "take-mutex") && argc >= 3) {
        return mutex(argv + 2, mode == "hold-mutex");
    }
    if (mode == "crash" && argc >= 4) {
        return crash(argv + 2);
    }
    if (mode == "window-until-closed") {
        // As a shell starts a program in the background: Ctrl+C is ignored from the start.
        if (argc >= 3 && std::string_view(argv[2]) == "sigint-ignored") {
            signal(SIGINT, SIG_IGN);
        }
        keepsOpen = argc >= 3 && std::string_view(argv[2]) == "keeps-open";
        return windowUntilClosed();
    }
    if (mode == "raw-send" && argc >= 5) {
        return rawSend(argv + 2, argc - 2);
    }
    // temp-path: the temporary folder.
    if (mode == "temp-path") {
        char16_t buffer[MAX_PATH + 1] = {};
        DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
        say(std::string(buffer, buffer + length));
        return 0;
    }
    return 2;
}
