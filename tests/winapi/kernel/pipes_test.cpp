/*
 * Checks that pipes, standard handles and handle inheritance in the windows.h layer behave as
 * Win32 callers expect. A read ends with ERROR_BROKEN_PIPE, a write with no reader fails with
 * ERROR_NO_DATA, and a started helper gets exactly the standard handles it was given. HandlePipe
 * owns both ends of an anonymous pipe and closes each end at most once, so a test can close a
 * write end early and let readPipeToEnd reach the end. The StandardHandles fixture starts the
 * helper through CreateProcessW with STARTF_USESTDHANDLES. It keeps the PROCESS_INFORMATION until
 * exitCode, or else TearDown, waits for the process and closes its handles.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "windows.h"

namespace {

using vx7::testing::readLines;
using ::testing::ElementsAre;

// Widens each byte to one char16_t, so it suits only ASCII paths and arguments; a multibyte UTF-8
// character would become several code units.
std::u16string utf16Of(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// Everything the pipe gives until its writers are gone, and the error that ended the reading.
std::pair<std::string, DWORD> readPipeToEnd(HANDLE pipe)
{
    std::string text;
    char buffer[256];
    DWORD read = 0;
    // Loops until the first failing ReadFile, appending exactly the byte count each successful
    // read reports.
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr)) {
        text.append(buffer, read);
    }
    // The last error is taken straight after the failing ReadFile, before any other call can
    // overwrite it.
    return {text, GetLastError()};
}

struct HandlePipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    // Inheritable by default; passing false gives null attributes, so neither end can be inherited
    // until SetHandleInformation changes that.
    explicit HandlePipe(bool inheritable = true)
    {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
        EXPECT_TRUE(CreatePipe(&read, &write, inheritable ? &attributes : nullptr, 0));
    }
    ~HandlePipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (read) {
            // std::exchange nulls the member before closing, so a second closeRead, or the
            // destructor, does nothing.
            CloseHandle(std::exchange(read, nullptr));
        }
    }
    void closeWrite()
    {
        if (write) {
            CloseHandle(std::exchange(write, nullptr));
        }
    }
};

TEST(Pipes, AReadEndsWithABrokenPipeOnceEveryWriterIsGone)
{
    HandlePipe pipe;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(pipe.write, "first ", 6, &written, nullptr));
    ASSERT_TRUE(WriteFile(pipe.write, "second", 6, &written, nullptr));
    // The only write end must be closed, otherwise readPipeToEnd would block instead of failing
    // with a broken pipe.
    pipe.closeWrite();
    auto [text, error] = readPipeToEnd(pipe.read);
    EXPECT_EQ(text, "first second");
    EXPECT_EQ(error, ERROR_BROKEN_PIPE);
}

TEST(Pipes, AWriteWithoutAReaderFails)
{
    // As every program of the stand-in does from its start.
    auto previous = signal(SIGPIPE, SIG_IGN);
    HandlePipe pipe;
    pipe.closeRead();
    // Starts at 7 so the test can see that the failing WriteFile resets the count to 0.
    DWORD written = 7;
    EXPECT_FALSE(WriteFile(pipe.write, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    EXPECT_EQ(written, 0u);
    // Puts back the SIGPIPE disposition that was in force before the test.
    signal(SIGPIPE, previous);
}

// Fixture that starts the helper with chosen standard handles and waits for it at the end of the
// test if the test did not.
class StandardHandles : public ::testing::Test {
protected:
    // Starts the helper with the given standard handles; false with the last error.
    bool start(const std::u16string& commandLine, HANDLE input, HANDLE output, HANDLE error,
               BOOL inheritHandles = TRUE)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = error;
        // CreateProcessW takes a writable command line, so the constant argument is copied.
        std::u16string line = commandLine;
        return CreateProcessW(helper.c_str(), line.data(), nullptr, nullptr, inheritHandles, 0, nullptr, nullptr,
                              &startup, &info);
    }
    DWORD exitCode()
    {
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
        // Starts at 1, so a failed GetExitCodeProcess cannot pass as a clean exit.
        DWORD code = 1;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        // Nulling hProcess keeps TearDown from waiting and closing a second time.
        CloseHandle(std::exchange(info.hProcess, nullptr));
        CloseHandle(info.hThread);
        return code;
    }
    void TearDown() override
    {
        // Only a process whose exit code nobody collected is still held here.
        if (info.hProcess) {
            exitCode();
        }
    }

    vx7::testing::TempDir folder;
    std::u16string helper = utf16Of(WINAPI_HELPER);
    PROCESS_INFORMATION info{};
};

// The output and error of a started program go to pipes of the starter's, which read them to
// their end once the program and the starter's own write ends are gone.
TEST_F(StandardHandles, TheProgramWritesIntoThePipesItWasGiven)
{
    HandlePipe output;
    HandlePipe error;
    // The test expects write-fds 1 2 to leave "1" in the output pipe and "2" in the error pipe.
    ASSERT_TRUE(start(u"helper write-fds 1 2", GetStdHandle(STD_INPUT_HANDLE), output.write, error.write));
    // The starter's own write ends are closed before reading; while they stay open, a writer
    // remains and the reads never end.
    output.closeWrite();
    error.closeWrite();
    EXPECT_EQ(readPipeToEnd(output.read), std::make_pair(std::string("1"), ERROR_BROKEN_PIPE));
    EXPECT_EQ(readPipeToEnd(error.read), std::make_pair(std::string("2"), ERROR_BROKEN_PIPE));
    EXPECT_EQ(exitCode(), 0u);
}

// Nothing but the three standard descriptors reaches the program: not the pipes' other ends,
// not its own inheritable handles. A missing handle gives the null device, so that the number
// stays taken.
TEST_F(StandardHandles, TheProgramGetsNoOtherDescriptor)
{
    HandlePipe output;
    HandlePipe other;
    auto file = folder.path() / "fds.txt";
    // The input is null and the error is INVALID_HANDLE_VALUE, yet the listing still holds 0, 1
    // and 2; the inheritable pipe named other is absent.
    ASSERT_TRUE(start(u"helper list-fds " + utf16Of(file.string()), nullptr, output.write, INVALID_HANDLE_VALUE));
    EXPECT_EQ(exitCode(), 0u);
    EXPECT_THAT(readLines(file), ElementsAre("0", "1", "2"));
}

TEST_F(StandardHandles, HandlesThatMayNotBeInheritedAreRefused)
{
    HandlePipe inheritable;
    HandlePipe own(false);
    SetLastError(0);
    // A handle without the inherit flag is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(start(u"helper exit 0", nullptr, own.write, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // With inheritHandles FALSE, even an inheritable standard handle is refused with the same
    // error.
    EXPECT_FALSE(start(u"helper exit 0", nullptr, inheritable.write, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A handle value this process never opened gives ERROR_INVALID_HANDLE rather than
    // ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(start(u"helper exit 0", nullptr, reinterpret_cast<HANDLE>(0x7ff0), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Made inheritable, and back.
    ASSERT_TRUE(SetHandleInformation(own.write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    // Once the inherit flag is set, the same handle is accepted.
    EXPECT_TRUE(start(u"helper exit 0", nullptr, own.write, nullptr));
    EXPECT_EQ(exitCode(), 0u);
    ASSERT_TRUE(SetHandleInformation(inheritable.write, HANDLE_FLAG_INHERIT, 0));
    // Clearing the flag makes the formerly inheritable handle refused too.
    EXPECT_FALSE(start(u"helper exit 0", nullptr, inheritable.write, nullptr));
    EXPECT_FALSE(SetHandleInformation(reinterpret_cast<HANDLE>(0x7ff0), HANDLE_FLAG_INHERIT, 0));
}

TEST(StandardHandle, IsTheProcesssOwnAndComparesAsTheSameObject)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), output);
    EXPECT_NE(GetStdHandle(STD_INPUT_HANDLE), output);
    EXPECT_NE(GetStdHandle(STD_ERROR_HANDLE), output);
    // 7 is none of the STD_*_HANDLE values, so the lookup fails.
    EXPECT_EQ(GetStdHandle(7), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CompareObjectHandles(output, output));

    HandlePipe pipe;
    EXPECT_TRUE(CompareObjectHandles(pipe.read, pipe.read));
    // The two ends of one pipe are different objects.
    EXPECT_FALSE(CompareObjectHandles(pipe.read, pipe.write));
    EXPECT_FALSE(CompareObjectHandles(pipe.read, reinterpret_cast<HANDLE>(0x7ff0)));
}

} // namespace
