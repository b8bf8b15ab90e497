// The update service under the limits its systemd unit sets, as far as a sandbox can set them
// here: the system read-only apart from the unit's state folders, a private /tmp and /dev, no
// capabilities and no new privileges. It must still install an update.
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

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

// The [Service] settings of the unit's template.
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

bool sandboxWorks()
{
    ChildProcess probe("/usr/bin/bwrap", {"--ro-bind", "/", "/", "--cap-drop", "ALL", "/bin/true"});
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

class UpdaterUnderItsUnit : public ::testing::Test {
protected:
    std::string packageText()
    {
        auto archive =
            vx7::testing::gzip(vx7::testing::tarArchive({{.name = "vx7.exe", .data = "#!/bin/sh\n", .mode = 0755}}));
        return {archive.begin(), archive.end()};
    }

    // Waits for the second look at the manifest, which comes once the first check is done.
    bool waitForSecondCheck()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return checks_ >= 2; });
    }

    vx7::testing::TempDir temp_;
    // The machine's folders as the stand-in finds them under this root are the sandbox's /var/lib.
    winapi::testing::ScopedWinapiRoot root_{temp_.path() / "root"};
    std::string package_ = packageText();
    std::mutex mutex_;
    std::condition_variable changed_;
    int checks_ = 0;
    vx7::testing::LoopbackServer server_{[this](httplib::Server& server) {
        server.Get("/vx7/update.json", [this](const httplib::Request&, httplib::Response& response) {
            std::vector<uint8_t> bytes(package_.begin(), package_.end());
            std::string checksum;
            for (auto byte : vx7::updater::sha256(bytes, {})) {
                checksum += vx7::updater::format("{:02x}", byte);
            }
            auto manifest = vx7::updater::format(R"({{"version":"1.25.999.0","url":"{}","size":{},"checksum":"{}"}})",
                                                 "https://packages.valmerik.com/vx7.tar.gz", package_.size(), checksum);
            response.set_content(manifest, "application/json");
            std::lock_guard lock(mutex_);
            ++checks_;
            changed_.notify_all();
        });
        server.Get("/vx7.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(package_, "application/octet-stream");
        });
    }};
};

TEST_F(UpdaterUnderItsUnit, InstallsAnUpdateWithTheSystemReadOnly)
{
    auto settings = serviceSettings();
    // The limits the sandbox below sets; the unit's others are system-call filters it cannot.
    for (const auto& [key, value] : std::map<std::string, std::string>{{"ProtectSystem", "strict"},
                                                                       {"ProtectHome", "read-only"},
                                                                       {"PrivateTmp", "yes"},
                                                                       {"PrivateDevices", "yes"},
                                                                       {"NoNewPrivileges", "yes"},
                                                                       {"CapabilityBoundingSet", ""},
                                                                       {"ProtectHostname", "yes"}}) {
        EXPECT_EQ(settings.count(key) ? settings[key] : "absent", value) << key;
    }
    if (!sandboxWorks()) {
        GTEST_SKIP() << "bubblewrap cannot make a sandbox on this machine";
    }

    // The state folders, writable in a read-only /var/lib.
    std::vector<std::string> sandbox{"--ro-bind", "/", "/", "--tmpfs", "/var/lib"};
    std::istringstream stateFolders(settings["StateDirectory"]);
    for (std::string name; stateFolders >> name;) {
        auto machineState = winapi::locations::machineStateFolder();
        auto source = name == machineState.filename() ? machineState : winapi::locations::programDataFolder() / name;
        fs::create_directories(source);
        sandbox.insert(sandbox.end(), {"--bind", source.string(), "/var/lib/" + name});
    }
    // systemd's notify socket, where the service says it is ready and stopping.
    auto notifyFolder = temp_.path() / "notify";
    fs::create_directories(notifyFolder);
    vx7::testing::NotifySocket notify(notifyFolder / "notify");
    // Checks one after another, so that the second shows the first done.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Valmerik.com\\vx7\\updater", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD interval = 0;
    RegSetValueExW(key, u"interval", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&interval), sizeof interval);
    RegCloseKey(key);

    // The build may lie under /tmp, which the service sees empty.
    const auto programFolder = fs::path(VX7_UPDATER_EXE).parent_path().string();
    sandbox.insert(sandbox.end(),
                   {"--remount-ro", "/var/lib", "--tmpfs", "/tmp", "--ro-bind", programFolder, programFolder, "--dev",
                    "/dev", "--proc", "/proc", "--tmpfs", "/run", "--bind", notifyFolder.string(), "/run/systemd",
                    "--unshare-uts", "--cap-drop", "ALL",
                    "--die-with-parent", "--clearenv", "--setenv", "PATH", "/usr/bin:/bin", "--setenv",
                    "NOTIFY_SOCKET", "/run/systemd/notify", "--setenv", "VX7_WINAPI_HOST_MAP",
                    "https://www.valmerik.com=" + server_.origin() + ",https://packages.valmerik.com=" + server_.origin(),
                    VX7_UPDATER_EXE});
    ChildProcess service("/usr/bin/bwrap", sandbox);
    EXPECT_EQ(notify.receive(), "READY=1");
    ASSERT_TRUE(waitForSecondCheck());
    // bwrap waits for the service and passes no signal on: the service itself is told to stop.
    std::ifstream children(vx7::updater::format("/proc/{0}/task/{0}/children", service.pid()));
    pid_t updater = 0;
    ASSERT_TRUE(children >> updater);
    ::kill(updater, SIGTERM);
    EXPECT_EQ(notify.receive(), "STOPPING=1");
    auto status = service.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    // Installed where every user's launcher finds it, and logged without an error.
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
}

} // namespace
