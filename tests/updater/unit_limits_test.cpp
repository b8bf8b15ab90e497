// The update service under the limits its systemd unit sets, as far as a sandbox can set them
// here (systemd does not run this machine): the system read-only apart from the unit's state
// folders, a private /tmp, /dev and user namespace, no capabilities and no new privileges, the
// unit's system-call filter and its memory and socket rules (as seccomp programs built from the
// unit), and a data limit the size of its MemoryMax=. It must still install an update, one
// larger than that limit too, without its memory ever reaching it.
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include "tests/support/child_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tar_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/notify_socket.h"
#include "updater/format.h"
#include "updater/sha256.h"
#include "winapi/locations.h"
#include "winapi/registry.h"
#include "winapi/testing/environment.h"

namespace {

namespace fs = std::filesystem;
using vx7::testing::ChildProcess;
using vx7::updater::format;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's run-time reserves and keeps memory of its own, and makes calls the program does not.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The [Service] settings of the unit's template; a setting given more than once keeps its last value.
std::map<std::string, std::string> serviceSettings()
{
    std::ifstream in(VX7_UPDATER_UNIT);
    std::map<std::string, std::string> settings;
    bool inService = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) {
            inService = line == "[Service]";
        } else if (inService && !line.starts_with('#') && line.find('=') != std::string::npos) {
            settings[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
    }
    return settings;
}

// MemoryMax= in bytes ("64M").
uint64_t memoryMax(const std::string& value)
{
    auto number = std::stoull(value);
    switch (value.back()) {
    case 'K': return number << 10;
    case 'M': return number << 20;
    case 'G': return number << 30;
    default: return number;
    }
}

bool sandboxWorks()
{
    ChildProcess probe("/usr/bin/bwrap", {"--ro-bind", "/", "/", "--unshare-user", "--cap-drop", "ALL", "/bin/true"});
    auto status = probe.wait();
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::string machineText(const char16_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Valmerik.com\\vx7\\bootstrapper", 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS) {
        return "absent";
    }
    std::u16string text(260, u'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(char16_t));
    auto status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(text.data()), &size);
    RegCloseKey(key);
    text.resize(status == ERROR_SUCCESS ? size / sizeof(char16_t) : 0);
    return std::string(text.begin(), text.end());
}

// A gzip stream of stored blocks: as long as what it holds, however plain that is.
std::vector<uint8_t> storedGzip(const std::vector<uint8_t>& bytes)
{
    z_stream stream{};
    deflateInit2(&stream, Z_NO_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> output(deflateBound(&stream, bytes.size()));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

// A status line of /proc/<pid>/status in bytes ("VmHWM").
uint64_t statusBytes(pid_t pid, const std::string& name)
{
    std::ifstream in(format("/proc/{}/status", pid));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + ":")) {
            return std::stoull(line.substr(name.size() + 1)) << 10;
        }
    }
    return 0;
}

class UpdaterUnderItsUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sandboxWorks()) {
            GTEST_SKIP() << "bubblewrap cannot make a sandbox on this machine";
        }
        // Checks one after another, so that the second shows the first done.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Valmerik.com\\vx7\\updater", 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        DWORD interval = 0;
        RegSetValueExW(key, u"interval", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&interval), sizeof interval);
        RegCloseKey(key);
    }

    void offer(std::vector<uint8_t> package)
    {
        std::string checksum;
        for (auto byte : vx7::updater::sha256(package, {})) {
            checksum += format("{:02x}", byte);
        }
        std::lock_guard lock(mutex_);
        manifest_ = format(R"({{"version":"1.25.999.0","url":"{}","size":{},"checksum":"{}"}})",
                           "https://packages.valmerik.com/vx7.tar.gz", package.size(), checksum);
        package_ = std::move(package);
    }

    // The service in the sandbox, under the unit's limits as far as they can be set here.
    std::unique_ptr<ChildProcess> start()
    {
        std::vector<std::string> sandbox{"--ro-bind", "/", "/", "--tmpfs", "/var/lib"};
        // The state folders, writable in a read-only /var/lib.
        std::istringstream stateFolders(settings_["StateDirectory"]);
        for (std::string name; stateFolders >> name;) {
            auto machineState = winapi::locations::machineStateFolder();
            auto source = name == machineState.filename() ? machineState : winapi::locations::programDataFolder() / name;
            fs::create_directories(source);
            sandbox.insert(sandbox.end(), {"--bind", source.string(), "/var/lib/" + name});
        }
        // The build may lie under /tmp, which the service sees empty.
        const auto programFolder = fs::path(VX7_UPDATER_EXE).parent_path().string();
        sandbox.insert(sandbox.end(),
                       {"--remount-ro", "/var/lib", "--tmpfs", "/tmp", "--ro-bind", programFolder, programFolder, "--dev",
                        "/dev", "--proc", "/proc", "--tmpfs", "/run", "--bind", notifyFolder_.string(), "/run/systemd",
                        "--unshare-uts", "--unshare-user", "--uid", "0", "--gid", "0", "--cap-drop", "ALL",
                        "--die-with-parent", "--clearenv", "--setenv", "PATH", "/usr/bin:/bin", "--setenv",
                        "NOTIFY_SOCKET", "/run/systemd/notify", "--setenv", "VX7_WINAPI_HOST_MAP",
                        "https://www.valmerik.com=" + server_.origin() + ",https://packages.valmerik.com=" + server_.origin()});
        std::string redirections;
#ifdef VX7_UNIT_FILTERS
        if (!sanitized) {
            // The unit's seccomp programs, which bubblewrap reads from descriptors 8 and 9.
            auto calls = temp_.path() / "system-calls.bpf";
            auto rules = temp_.path() / "memory-and-sockets.bpf";
            ChildProcess build(VX7_UNIT_FILTERS, {VX7_UPDATER_UNIT, calls.string(), rules.string()}, {}, true);
            auto status = build.wait();
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << build.readLine().value_or("");
            sandbox.insert(sandbox.end(), {"--add-seccomp-fd", "8", "--add-seccomp-fd", "9"});
            redirections = format(" 8<'{}' 9<'{}'", calls.string(), rules.string());
        }
#endif
        sandbox.push_back(VX7_UPDATER_EXE);
        // MemoryMax= has no cgroup here: the data limit is its rough stand-in.
        std::string limit = sanitized ? "" : format("ulimit -d {} && ", memoryMax(settings_["MemoryMax"]) >> 10);
        std::vector<std::string> command{"-c", limit + "exec /usr/bin/bwrap \"$@\"" + redirections, "sh"};
        command.insert(command.end(), sandbox.begin(), sandbox.end());
        return std::make_unique<ChildProcess>("/bin/sh", command);
    }

    // Waits for the second look at the manifest, which comes once the first check is done.
    bool waitForSecondCheck()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return checks_ >= 2; });
    }

    // The service itself: bubblewrap waits for it and passes no signal on.
    static pid_t serviceProcess(const ChildProcess& sandbox)
    {
        std::ifstream children(format("/proc/{0}/task/{0}/children", sandbox.pid()));
        pid_t updater = 0;
        children >> updater;
        return updater;
    }

    void stop(ChildProcess& sandbox)
    {
        ::kill(serviceProcess(sandbox), SIGTERM);
        EXPECT_EQ(notify_.receive(), "STOPPING=1");
        auto status = sandbox.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }

    // Installed where every user's launcher finds it, and logged without an error.
    void expectInstalled()
    {
        auto updates = winapi::locations::programDataFolder() / "Valmerik.com/vx7/updates";
        EXPECT_TRUE(fs::is_regular_file(updates / "1.25.999.0/vx7.exe"));
        EXPECT_EQ(machineText(u"version"), "1.25.999.0");
        EXPECT_EQ(machineText(u"path"), "/var/lib/Valmerik.com/vx7/updates/1.25.999.0/vx7.exe");
        std::ifstream log(winapi::locations::programDataFolder() / "Valmerik.com/vx7/logs/updater.log");
        std::string text{std::istreambuf_iterator<char>(log), {}};
        EXPECT_NE(text.find(" I Update installed\r\n"), std::string::npos) << text;
        // The stop may cut the next check short; nothing else fails.
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" E ") != std::string::npos) {
                EXPECT_TRUE(line.ends_with(" E Exception while checking for updates: Operation cancelled by user\r"))
                    << text;
            }
        }
        // Nothing is left beside the versions: the package's file went with its download.
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(updates)) {
            entries.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(entries, std::vector<std::string>{"1.25.999.0"});
    }

    std::map<std::string, std::string> settings_ = serviceSettings();
    vx7::testing::TempDir temp_;
    // The machine's folders as the stand-in finds them under this root are the sandbox's /var/lib.
    winapi::testing::ScopedWinapiRoot root_{temp_.path() / "root"};
    // systemd's notify socket, where the service says it is ready and stopping.
    fs::path notifyFolder_ = [this] {
        fs::create_directories(temp_.path() / "notify");
        return temp_.path() / "notify";
    }();
    vx7::testing::NotifySocket notify_{notifyFolder_ / "notify"};
    std::mutex mutex_;
    std::condition_variable changed_;
    int checks_ = 0;
    std::string manifest_;
    std::vector<uint8_t> package_;
    vx7::testing::LoopbackServer server_{[this](httplib::Server& server) {
        server.Get("/vx7/update.json", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            response.set_content(manifest_, "application/json");
            ++checks_;
            changed_.notify_all();
        });
        server.Get("/vx7.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            response.set_content_provider(package_.size(), "application/octet-stream",
                                          [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              auto piece = std::min<std::size_t>(length, 1 << 16);
                                              return sink.write(reinterpret_cast<const char*>(package_.data()) + offset,
                                                                piece);
                                          });
        });
    }};
};

TEST_F(UpdaterUnderItsUnit, InstallsAnUpdateWithTheSystemReadOnly)
{
    // The limits the sandbox sets (the others it cannot: ProtectProc=, ProcSubset=, ProtectClock=,
    // the kernel and control-group settings, RestrictNamespaces=, LockPersonality=, ...).
    for (const auto& [key, value] : std::map<std::string, std::string>{{"ProtectSystem", "strict"},
                                                                       {"ProtectHome", "read-only"},
                                                                       {"PrivateTmp", "yes"},
                                                                       {"PrivateDevices", "yes"},
                                                                       {"PrivateUsers", "yes"},
                                                                       {"NoNewPrivileges", "yes"},
                                                                       {"CapabilityBoundingSet", ""},
                                                                       {"ProtectHostname", "yes"},
                                                                       {"SystemCallErrorNumber", "EPERM"},
                                                                       {"MemoryDenyWriteExecute", "yes"},
                                                                       {"MemoryMax", "64M"}}) {
        EXPECT_EQ(settings_.count(key) ? settings_[key] : "absent", value) << key;
    }
    offer(vx7::testing::gzip(vx7::testing::tarArchive({{.name = "vx7.exe", .data = "#!/bin/sh\n", .mode = 0755}})));

    auto service = start();
    ASSERT_EQ(notify_.receive(), "READY=1");
    ASSERT_TRUE(waitForSecondCheck());
    stop(*service);
    expectInstalled();
}

TEST_F(UpdaterUnderItsUnit, InstallsAPackageLargerThanItsMemoryLimitWithinIt)
{
    if (sanitized) {
        GTEST_SKIP() << "a sanitizer's run-time keeps memory of its own";
    }
    auto limit = memoryMax(settings_["MemoryMax"]);
    // Plain bytes in stored blocks: the package is as large as what it unpacks to.
    std::string data(limit + (16 << 20), '\0');
    offer(storedGzip(vx7::testing::tarArchive(
        {{.name = "vx7.exe", .data = "#!/bin/sh\n", .mode = 0755}, {.name = "data.bin", .data = std::move(data)}})));
    ASSERT_GT(package_.size(), limit);

    auto service = start();
    ASSERT_EQ(notify_.receive(), "READY=1");
    ASSERT_TRUE(waitForSecondCheck());
    auto peak = statusBytes(serviceProcess(*service), "VmHWM");
    stop(*service);
    expectInstalled();
    EXPECT_EQ(fs::file_size(winapi::locations::programDataFolder() / "Valmerik.com/vx7/updates/1.25.999.0/data.bin"),
              limit + (16 << 20));
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, limit) << "peak resident memory";
}

} // namespace
