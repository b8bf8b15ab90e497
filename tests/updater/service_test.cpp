/*
 * Tests the service host under the winapi testing service control manager and console, then runs
 * the updater executable as a child process against a loopback server mapped to its fixed address.
 * The child runs in console mode, under systemd notify, while another process holds the machine
 * hive's lock, while it waits for something, and with package addresses it must refuse. The
 * UpdaterProgram server's handlers share mutex_ and changed_ with the test: offer() sets manifest_
 * and package_, checked_ and packageAsked_ record requests, and holdPackage_ parks the package
 * handler until it is cleared.
 */
#include "updater/service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/lock_holder.h"
#include "tests/support/loopback_server.h"
#include "tests/support/opening_watch.h"
#include "tests/support/tar_builder.h"
#include "tests/support/temp_dir.h"
#include "updater/sha256.h"
#include "updater/updater.h"
#include "winapi/locations.h"
#include "winapi/registry.h"
#include "tests/updater/notify_socket.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/service_manager.h"

namespace {

using vx7::updater::Logger;
using vx7::updater::Service;

// A worker that reports its start and returns 0 once stopped.
struct WaitingWorker {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool started = false;
    Logger* logger = nullptr;

    Service::Worker worker()
    {
        // Records that it started and which logger it got, then waits with the stop token; the
        // predicate is always false, so only a stop ends the wait, and the worker then returns 0.
        return [this](Logger* given, std::stop_token stop) {
            std::unique_lock lock(mutex);
            started = true;
            logger = given;
            changed.notify_all();
            changed.wait(lock, stop, [] { return false; });
            return 0;
        };
    }

    bool waitForStart()
    {
        std::unique_lock lock(mutex);
        // Gives the host up to 10 seconds to start the worker.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return started; });
    }
};

class ServiceHost : public ::testing::Test {
protected:
    vx7::testing::TempDir temp_;
    // Declared after temp_, so the directory exists before the root points at it.
    winapi::testing::ScopedWinapiRoot root_{temp_.path()};
};

TEST_F(ServiceHost, ReportsItsStatesAndAnswersControls)
{
    winapi::testing::ServiceControlManager manager;
    WaitingWorker work;
    int exitCode = -1;
    // run() blocks until the service is stopped, so it runs on its own thread.
    std::thread host([&] { exitCode = Service::get().run(u"Vx7Updater", work.worker()); });
    ASSERT_TRUE(manager.waitForState(SERVICE_RUNNING));
    ASSERT_TRUE(work.waitForStart());
    // Under the service manager the worker gets the file logger.
    EXPECT_NE(dynamic_cast<vx7::updater::FileLogger*>(work.logger), nullptr);

    EXPECT_EQ(manager.control(SERVICE_CONTROL_INTERROGATE), NO_ERROR);
    // Only stop is among the accepted controls, so pause is refused.
    EXPECT_EQ(manager.control(SERVICE_CONTROL_PAUSE), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(manager.control(SERVICE_CONTROL_STOP), NO_ERROR);
    host.join();
    EXPECT_EQ(exitCode, 0);

    auto statuses = manager.statuses();
    std::vector<DWORD> states;
    // Every report must carry the same type, accepted controls, zero exit codes, zero check point
    // and a 1000 ms wait hint; only the state may change.
    for (const auto& status : statuses) {
        states.push_back(status.dwCurrentState);
        EXPECT_EQ(status.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
        EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP);
        EXPECT_EQ(status.dwWin32ExitCode, 0u);
        EXPECT_EQ(status.dwServiceSpecificExitCode, 0u);
        EXPECT_EQ(status.dwCheckPoint, 0u);
        EXPECT_EQ(status.dwWaitHint, 1000u);
    }
    EXPECT_EQ(states, (std::vector<DWORD>{SERVICE_RUNNING, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
}

TEST_F(ServiceHost, RunsInTheConsoleUntilCtrlC)
{
    WaitingWorker work;
    int exitCode = -1;
    std::thread host([&] { exitCode = Service::get().run(u"Vx7Updater", work.worker()); });
    ASSERT_TRUE(work.waitForStart());
    // With no service manager the host falls back to the console logger.
    EXPECT_NE(dynamic_cast<vx7::updater::ConsoleLogger*>(work.logger), nullptr);
    // The handler answers Ctrl+C only; Ctrl+Break is reported as not handled.
    EXPECT_FALSE(winapi::testing::raiseConsoleEvent(CTRL_BREAK_EVENT));
    EXPECT_TRUE(winapi::testing::raiseConsoleEvent(CTRL_C_EVENT));
    host.join();
    EXPECT_EQ(exitCode, 0);
    // A second Ctrl+C while stopping is still answered.
    EXPECT_TRUE(winapi::testing::raiseConsoleEvent(CTRL_C_EVENT));
}

// The program itself, with a manifest that offers nothing new unless a test serves another.
class UpdaterProgram : public ::testing::Test {
protected:
    // Runs before any member is destroyed, so a handler parked on holdPackage_ wakes and answers
    // while server_ still exists.
    ~UpdaterProgram() override
    {
        // A package that was held back goes now, so that the server can stop.
        std::lock_guard lock(mutex_);
        holdPackage_ = false;
        changed_.notify_all();
    }

    vx7::testing::ChildProcess::Environment environment() const
    {
        // The child gets the same redirected root and a host map that sends the fixed https origin
        // to the loopback server.
        return {{"VX7_WINAPI_ROOT", temp_.path().string()},
                {"VX7_WINAPI_HOST_MAP", "https://www.valmerik.com=" + server_.origin()}};
    }

    std::filesystem::path logFile() const
    {
        return temp_.path() / "machine" / "ProgramData" / "Valmerik.com" / "vx7" / "logs" / "updater.log";
    }

    static std::filesystem::path hiveLock()
    {
        // The lock file that sits beside the machine hive's state.
        return winapi::locations::machineStateFolder() / "HKEY_LOCAL_MACHINE.hive.lock";
    }

    bool waitForCheck()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return checked_; });
    }

    bool waitForPackageRequest()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return packageAsked_; });
    }

    // Offers the version with a package of one executable at the address.
    void offer(const std::string& version, const std::string& url = "https://www.valmerik.com/packages/vx7.tar.gz")
    {
        // A gzipped tar holding one executable of 1 byte with mode 0755.
        auto package = vx7::testing::gzip(vx7::testing::tarArchive({{.name = "vx7.exe", .data = "x", .mode = 0755}}));
        std::string checksum;
        for (auto byte : vx7::updater::sha256(package, {})) {
            // Lowercase hex of the SHA-256 of the gzip bytes; {:02x} pads each byte to two digits,
            // so 0x0a becomes "0a".
            checksum += fmt::format("{:02x}", byte);
        }
        nlohmann::json manifest{
            {"version", version}, {"url", url}, {"size", package.size()}, {"checksum", checksum}};
        // The handlers read these on server threads, so they change only under the lock.
        std::lock_guard lock(mutex_);
        manifest_ = manifest.dump();
        package_.assign(package.begin(), package.end());
    }

    bool packageFetched() const
    {
        auto requests = server_.requests();
        // Any request whose target is under /packages/ counts as a fetch.
        return std::ranges::any_of(requests, [](const auto& request) { return request.target.starts_with("/packages/"); });
    }

    vx7::testing::TempDir temp_;
    winapi::testing::ScopedWinapiRoot root_{temp_.path()};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool checked_ = false;
    std::string manifest_ = R"({"version":"1.0.0.0","url":"u","size":0,"checksum":""})";
    std::string package_;
    bool holdPackage_ = false;
    bool packageAsked_ = false;
    // Its handlers are in place before its threads start.
    vx7::testing::LoopbackServer server_{[this](httplib::Server& server) {
        server.Get("/vx7/update.json", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            response.set_content(manifest_, "application/json");
            checked_ = true;
            changed_.notify_all();
        });
        server.Get("/packages/vx7.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            packageAsked_ = true;
            changed_.notify_all();
            // The handler blocks while holdPackage_ is set; a test or the destructor clears it.
            changed_.wait(lock, [this] { return !holdPackage_; });
            response.set_content(package_, "application/octet-stream");
        });
    }};
};

TEST_F(UpdaterProgram, RunsInTheConsoleAndEndsOnCtrlC)
{
    vx7::testing::ChildProcess program(VX7_UPDATER_EXE, {}, environment());
    // In console mode the program prints its result on standard output.
    EXPECT_EQ(program.readLine(), "No new update found");
    // SIGINT is what Ctrl+C sends on this platform.
    program.kill(SIGINT);
    auto status = program.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // Console mode writes no log file.
    EXPECT_FALSE(std::filesystem::exists(logFile()));
}

TEST_F(UpdaterProgram, UnderSystemdReportsReadyAndStopsOnSigterm)
{
    auto socketPath = temp_.path() / "notify";
    // Bound before the child starts, so its first message cannot be lost.
    vx7::testing::NotifySocket notify(socketPath);

    auto environment = this->environment();
    environment["NOTIFY_SOCKET"] = socketPath.string();
    vx7::testing::ChildProcess program(VX7_UPDATER_EXE, {}, environment);
    EXPECT_EQ(notify.receive(), "READY=1");
    // SIGTERM comes only after the manifest was requested, so the stop falls during or after the
    // check.
    ASSERT_TRUE(waitForCheck());
    program.kill(SIGTERM);
    EXPECT_EQ(notify.receive(), "STOPPING=1");
    auto status = program.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::ifstream log(logFile(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(log), {}};
    // As a service it logs to the file (the stop may have cut the check short).
    EXPECT_TRUE(text.ends_with(" I No new update found\r\n")
                || text.ends_with(" E Exception while checking for updates: Operation cancelled by user\r\n"))
        << text;
}

// Records the version as installed in the machine's hive, which makes the hive and its lock.
void recordInstalled(const std::u16string& version)
{
    HKEY key = nullptr;
    // ASSERT in a void function only returns from this function; the calling test goes on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Valmerik.com\\vx7\\bootstrapper", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.data()),
                   static_cast<DWORD>(version.size() * sizeof(char16_t)));
    RegCloseKey(key);
}

// Ctrl+C: the program ends with 0 within a second, whatever it was waiting for.
void stopWithinASecond(vx7::testing::ChildProcess& program)
{
    program.kill(SIGINT);
    // Waits at most one second; no status means the program is still running.
    auto status = program.wait(std::chrono::seconds(1));
    ASSERT_TRUE(status.has_value()) << "still running a second after Ctrl+C";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(UpdaterProgram, InstallsWhileAnotherUserHoldsTheMachineHivesLock)
{
    // The lock file open to all, as an earlier version left it; the other process holds it as
    // the earlier version's readers (shared) and writers (exclusive) did.
    const struct {
        int operation;
        const char* version;
    } cases[] = {{LOCK_SH, "2.0.0.0"}, {LOCK_EX, "3.0.0.0"}};
    recordInstalled(u"1.0.0.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        std::filesystem::permissions(hiveLock(), std::filesystem::perms(0644));
        // The other process takes the lock in the way the case gives and keeps it for the whole
        // case.
        vx7::testing::LockHolder other(hiveLock(), c.operation, temp_.path());
        ASSERT_TRUE(other.holds());
        offer(c.version);
        vx7::testing::ChildProcess program(VX7_UPDATER_EXE, {}, environment());
        EXPECT_EQ(program.readLine(), "Downloading https://www.valmerik.com/packages/vx7.tar.gz");
        EXPECT_TRUE(program.readLine().value_or("").starts_with("Downloaded "));
        EXPECT_EQ(program.readLine(), "Update installed");
        stopWithinASecond(program);
        // Read from the hive after the program ended, so it shows what the run wrote.
        EXPECT_EQ(vx7::updater::Updater::installedVersion().toString(), c.version);
    }
}

TEST_F(UpdaterProgram, StopsWithinASecondWhateverItWaitsFor)
{
    // The package's bytes, which the server holds back; or the hive's writers' lock, which
    // another process of its user holds (no other user can open it).
    const struct {
        const char* what;
        bool holdPackage;
    } cases[] = {{"a package that does not come", true}, {"the writers' lock", false}};
    recordInstalled(u"1.0.0.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        offer("2.0.0.0");
        {
            std::lock_guard lock(mutex_);
            holdPackage_ = c.holdPackage;
            changed_.notify_all();
        }
        int lockFile = -1;
        if (!c.holdPackage) {
            // The test itself holds the exclusive lock, so the program's attempt to write must
            // wait on it.
            lockFile = ::open(hiveLock().c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(::flock(lockFile, LOCK_EX), 0);
        }
        // The watch starts before the child does, so the program's opening of the lock file cannot
        // be missed.
        vx7::testing::OpeningWatch openings(hiveLock().parent_path());
        // With its standard error, where the stand-in reports a call with a closed handle.
        vx7::testing::ChildProcess program(VX7_UPDATER_EXE, {}, environment(), true);
        EXPECT_EQ(program.readLine(), "Downloading https://www.valmerik.com/packages/vx7.tar.gz");
        if (c.holdPackage) {
            // Stop only once the handler is parked, so the program is surely waiting for the
            // package's bytes.
            EXPECT_TRUE(waitForPackageRequest());
        } else {
            EXPECT_TRUE(openings.waitFor(hiveLock().filename().string()));
        }
        stopWithinASecond(program);
        // The rest of the output is read to its end; a line from the winapi layer would mean a
        // call with a closed handle.
        while (auto line = program.readLine()) {
            EXPECT_FALSE(line->starts_with("winapi:")) << *line;
        }
        if (lockFile >= 0) {
            ::close(lockFile);
        }
        // A stop during either wait leaves the installed version unchanged.
        EXPECT_EQ(vx7::updater::Updater::installedVersion().toString(), "1.0.0.0");
    }
}

TEST_F(UpdaterProgram, RefusesAPackageAddressWithBlanksOrControlCharactersInOneLineAndFetchesNothing)
{
    // In each case the refusal line shows the address escaped as a log line would escape it,
    // followed by the reason.
    const std::string address = "https://www.valmerik.com/packages/vx7.tar.gz";
    const std::string reason = ": it holds blanks or control characters";
    const struct {
        std::string url;
        std::string line;
    } cases[] = {
        {address + "\n2025-09-26 10:57:03.1234567 I Update installed",
         "Refused the package address " + address + "\\n2025-09-26 10:57:03.1234567 I Update installed" + reason},
        {address + "\u0085x", "Refused the package address " + address + "\\u0085x" + reason},
        {address + "\u2028x", "Refused the package address " + address + "\\u2028x" + reason},
        // Blanks stay as they are: they break no line.
        {address + "\u00a0x", "Refused the package address " + address + "\u00a0x" + reason},
        {address + " x", "Refused the package address " + address + " x" + reason},
    };
    // U+0085 and U+2028 break lines and are escaped; a no-break space or a plain blank stays raw
    // but still causes the refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        offer("2.0.0.0", c.url);
        vx7::testing::ChildProcess program(VX7_UPDATER_EXE, {}, environment());
        EXPECT_EQ(program.readLine(), c.line);
        stopWithinASecond(program);
        // After the stop nothing more is printed, so the refusal is the only output.
        EXPECT_EQ(program.readLine(), std::nullopt);
        // The server never saw a package request, so the refusal came before any fetch.
        EXPECT_FALSE(packageFetched());
    }
}

} // namespace
