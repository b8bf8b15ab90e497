#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/tumbleguard/minidump_reader.h"

namespace {

namespace fs = std::filesystem;

struct CrashCase;
void PrintTo(const CrashCase& crash, std::ostream* out);

// The build id of the file as readelf reports it.
std::string readelfBuildId(const fs::path& file)
{
    std::string command = "readelf -n '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        auto at = text.find("Build ID: ");
        if (at != std::string::npos) {
            auto id = text.substr(at + 10);
            return id.substr(0, id.find_first_of("\r\n "));
        }
    }
    return {};
}

std::vector<fs::path> dumpsIn(const fs::path& folder)
{
    std::vector<fs::path> dumps;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            dumps.push_back(entry.path());
        }
    }
    return dumps;
}

struct CrashCase {
    const char* name;
    // What the program does: crash on its own, or wait for the test to send the signal.
    const char* kind;
    uint32_t signal;
    bool sent;
};

void PrintTo(const CrashCase& crash, std::ostream* out)
{
    *out << crash.name;
}

class CrashReportTest : public ::testing::TestWithParam<CrashCase> {
protected:
    CrashReportTest()
    {
        fs::create_directories(appFolder);
        fs::copy_file(CRASHING_PROGRAM, program);
        fs::copy_file(TUMBLEGUARD, appFolder / "tumbleguard.exe");
    }

    vx7::testing::TempDir folder;
    fs::path appFolder = folder.path() / "app";
    fs::path program = appFolder / "vx7.exe";
    fs::path root = folder.path() / "root";
};

// Given to the crashing program in an argument and in the environment: neither may be in a dump.
constexpr std::string_view argumentSecret = "ArgSecret-5f1c0de";
constexpr std::string_view environmentSecret = "EnvSecret-9a2e7b1";

TEST_P(CrashReportTest, CrashWritesADumpOfTheProcessAndEndsIt)
{
    vx7::testing::ChildProcess crashing(program, {GetParam().kind, "vx7-sso:?code=" + std::string(argumentSecret)},
                                        {{"VX7_WINAPI_ROOT", root.string()},
                                         {"VX7_TEST_SECRET", std::string(environmentSecret)}});
    int threadId = 0;
    int tasks = 0;
    while (auto line = crashing.readLine()) {
        std::sscanf(line->c_str(), "thread %d", &threadId);
        std::sscanf(line->c_str(), "tasks %d", &tasks);
        if (GetParam().sent && line->starts_with("pointers")) {
            // To the thread that reported itself: a signal sent to the process may land on any thread.
            ::syscall(SYS_tgkill, crashing.pid(), threadId, static_cast<int>(GetParam().signal));
        }
    }
    auto status = crashing.wait();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGKILL);

    auto dumps = dumpsIn(root / "temp");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(dumps[0].filename().string().starts_with("vx7"));
    struct stat info {};
    ASSERT_EQ(stat(dumps[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto dump = vx7::testing::readMinidump(dumps[0]);
    EXPECT_EQ(dump.processorArchitecture, 9);
    EXPECT_EQ(dump.platformId, 0x8201u);
    EXPECT_EQ(dump.processId, static_cast<uint32_t>(crashing.pid()));
    EXPECT_EQ(dump.threads.size(), static_cast<std::size_t>(tasks));
    ASSERT_TRUE(dump.exception);
    EXPECT_EQ(dump.exception->threadId, static_cast<uint32_t>(threadId));
    EXPECT_EQ(dump.exception->code, GetParam().signal);
    bool nullDereference = GetParam().signal == SIGSEGV && !GetParam().sent;
    if (nullDereference) {
        EXPECT_EQ(dump.exception->address, 0u);
    }
    // The crashing thread's registers are those of the fault, inside a mapped file.
    const vx7::testing::DumpThread* crashed = nullptr;
    for (const auto& thread : dump.threads) {
        if (thread.id == static_cast<uint32_t>(threadId)) {
            crashed = &thread;
        }
        EXPECT_GT(thread.stackSize, 0u);
    }
    ASSERT_NE(crashed, nullptr);
    EXPECT_EQ(crashed->instructionPointer, dump.exception->instructionPointer);
    const vx7::testing::DumpModule* faultingModule = nullptr;
    const vx7::testing::DumpModule* programModule = nullptr;
    for (const auto& module : dump.modules) {
        if (crashed->instructionPointer >= module.base && crashed->instructionPointer < module.base + module.size) {
            faultingModule = &module;
        }
        if (module.path == program.string()) {
            programModule = &module;
        }
    }
    ASSERT_NE(programModule, nullptr);
    EXPECT_EQ(programModule->buildId, readelfBuildId(program));
    EXPECT_FALSE(programModule->buildId.empty());
    ASSERT_NE(faultingModule, nullptr);
    if (nullDereference) {
        EXPECT_EQ(faultingModule, programModule);
    }

    // The command line keeps the program and hides the rest; the environment is never written.
    using namespace std::string_literals;
    EXPECT_EQ(dump.texts[0x47670006], program.string() + "\0[redacted]\0[redacted]\0"s);
    EXPECT_EQ(dump.texts.count(0x47670007), 0u);
    // Nor is the auxiliary vector, nor any byte of the arguments or the environment, stacks included.
    EXPECT_EQ(dump.texts.count(0x47670008), 0u);
    std::ifstream in(dumps[0], std::ios::binary);
    std::string file{std::istreambuf_iterator<char>(in), {}};
    for (auto secret : {argumentSecret, environmentSecret, std::string_view("VX7_WINAPI_ROOT=")}) {
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    }
    for (uint32_t type : {0x47670003u, 0x47670004u, 0x47670005u, 0x47670009u}) {
        EXPECT_FALSE(dump.texts[type].empty()) << std::hex << type;
    }
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashReportTest,
                         ::testing::Values(CrashCase{"NullDereference", "segv", SIGSEGV, false},
                                           CrashCase{"Abort", "abort", SIGABRT, false},
                                           CrashCase{"UncaughtException", "throw", SIGABRT, false},
                                           CrashCase{"SegvSentToTheRunningProgram", "wait", SIGSEGV, true},
                                           CrashCase{"NullDereferenceOnAnotherThread", "thread-segv", SIGSEGV, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
