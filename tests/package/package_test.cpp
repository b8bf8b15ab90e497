// The programs as a person installs them: the build's install into a prefix of its own, and the
// Debian package of the same tree, checked by the tools a distribution checks them with.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/e2e/page_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "src/util/unicode.h"
#include "winapi/registry.h"
#include "winapi/testing/environment.h"

namespace vx7::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Run {
    int exitCode = -1;
    std::vector<std::string> lines; // standard output and error
};

// Runs the command to its end; a command that outlives the deadline is killed and fails.
Run run(const std::vector<std::string>& command, const ChildProcess::Environment& environment = {})
{
    constexpr auto timeout = 180s;
    std::vector<std::string> arguments{"-c", "exec \"$@\" 2>&1", "sh"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    ChildProcess process("/bin/sh", arguments, environment);
    Run result;
    while (auto line = process.readLine(timeout)) {
        result.lines.push_back(*line);
    }
    auto status = process.wait(timeout);
    if (status && WIFEXITED(*status)) {
        result.exitCode = WEXITSTATUS(*status);
    }
    return result;
}

std::string joined(const std::vector<std::string>& lines)
{
    return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string text(const fs::path& file)
{
    return readFileText(file);
}

// Ends every process that runs the program (which its launcher started), as the system asks
// a program to end at shutdown, and waits until they are gone.
void terminateProcessesOf(const fs::path& program)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) != program) {
            continue;
        }
        auto pid = static_cast<pid_t>(std::stoi(entry.path().filename().string()));
        int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (process < 0) {
            continue;
        }
        ::kill(pid, SIGTERM);
        pollfd ended{process, POLLIN, 0};
        EXPECT_EQ(::poll(&ended, 1, 30000), 1) << "still running: " << program;
        ::close(process);
    }
}

// The build tree installed into a temporary prefix, once for the tests of one program.
class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefixFolder = new TempDir("vx7-prefix");
        auto installed = run({VX7_CMAKE, "--install", VX7_BUILD_DIR, "--prefix", prefix().string()});
        installFailure = installed.exitCode == 0 ? "" : joined(installed.lines);
    }
    static void TearDownTestSuite()
    {
        delete prefixFolder;
        prefixFolder = nullptr;
    }
    void SetUp() override { ASSERT_EQ(installFailure, ""); }

    static fs::path prefix() { return prefixFolder->path() / "usr"; }

    static inline TempDir* prefixFolder = nullptr;
    static inline std::string installFailure;
};

TEST_F(InstalledTree, TheUnitStartsTheInstalledUpdaterAfterTheNetworkAndVerifies)
{
    auto unit = prefix() / "lib/systemd/system/vx7-updater.service";
    auto content = text(unit);
    for (const auto& line : {"ExecStart=" + (prefix() / "bin/vx7-updater").string(),
                             std::string("Wants=network-online.target"), std::string("After=network-online.target")}) {
        EXPECT_NE(content.find("\n" + line + "\n"), std::string::npos) << line << "\n" << content;
    }
    // Nothing is enabled here: the unit file alone is checked, its command and manual page included.
    auto verified = run({"systemd-analyze", "verify", unit.string()}, {{"MANPATH", (prefix() / "share/man").string()}});
    EXPECT_EQ(verified.exitCode, 0);
    EXPECT_EQ(joined(verified.lines), "");
    // The exposure that systemd rates it at stays at 2.0 or below (the README gives the figure).
    auto rated = run({"systemd-analyze", "security", "--offline=true", "--threshold=20", unit.string()});
    EXPECT_EQ(rated.exitCode, 0) << joined(rated.lines);
}

TEST_F(InstalledTree, TheMenuShowsOneNameAndIconThatTheWindowShares)
{
    auto entry = prefix() / "share/applications/vx7.desktop";
    auto validated = run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(validated.exitCode, 0);
    EXPECT_EQ(joined(validated.lines), "");
    auto content = text(entry);
    for (const auto& line : {"Name=Tavimoro 5", "Icon=vx7", "StartupWMClass=WindowsFrontend",
                             "Categories=Office;Dictionary;", "MimeType=x-scheme-handler/vx7-sso;"}) {
        EXPECT_NE(content.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << content;
    }
    EXPECT_NE(content.find("\nExec=" + (prefix() / "bin/vx7").string() + " %u\n"), std::string::npos) << content;
    for (const char* icon : {"16x16/apps/vx7.png", "24x24/apps/vx7.png", "32x32/apps/vx7.png", "48x48/apps/vx7.png",
                             "scalable/apps/vx7.svg"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix() / "share/icons/hicolor" / icon)) << icon;
    }
}

// "vx7 --version" names the version that the launcher would start: the installed program's, then
// an update's once the update service has pointed the launcher at one. Nothing else starts.
TEST_F(InstalledTree, TheVersionIsThatOfTheProgramTheLauncherWouldStart)
{
    TempDir root("vx7-installed");
    winapi::testing::ScopedWinapiRoot scopedRoot(root.path());
    const std::vector<std::string> query{(prefix() / "bin/vx7").string(), "--version"};
    auto version = run(query, winapi::testing::winapiEnvironment());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.lines, std::vector<std::string>{"vx7 2025.926.1057 (1.25.926.1057)"});
    EXPECT_FALSE(fs::exists(root.path() / "user/data/Valmerik.com")) << "the program set itself up";

    // An update's program, unpacked into its version folder, names its own version.
    auto update = root.path() / "updates/1.26.1.2/vx7.exe";
    writeFileText(update, "#!/bin/sh\necho \"vx7 2026.1.2 (1.26.1.2), asked: $*\"\n");
    fs::permissions(update, fs::perms::owner_all);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Valmerik.com\\vx7\\bootstrapper", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string path = util::toUtf16(update.string());
    ASSERT_EQ(RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    version = run(query, winapi::testing::winapiEnvironment());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.lines, std::vector<std::string>{"vx7 2026.1.2 (1.26.1.2), asked: --version"});
}

// "Start with the computer", chosen in the installed program started through its launcher.
TEST_F(InstalledTree, StartingWithTheComputerWritesAnEntryThatStartsTheInstalledLauncher)
{
    // The installed browser settings, with the tests' headless browser and debugging port.
    writeFileText(prefix() / "lib/vx7/runtimes/webview2/webview2.conf",
                  "engine=chromium\nbinary=/usr/lib/chromium/chromium\ndisplay=headless\n"
                  "arguments=\"--remote-debugging-port=0\" "
                  "\"--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE localhost , EXCLUDE 127.0.0.1\"\n");
    TempDir root("vx7-installed");
    FakeService service;
    // The launcher ends at once; the program it started runs until the test has done.
    struct Ending {
        fs::path program;
        ~Ending() { terminateProcessesOf(program); }
    } ending{prefix() / "lib/vx7/vx7.exe"};
    ChildProcess launcher(prefix() / "bin/vx7", {},
                          {{"VX7_WINAPI_ROOT", root.path().string()},
                           {"VX7_WINAPI_HOST_MAP", "https://www.valmerik.com=" + service.origin()}});
    {
        PageDriver page(root.path() / "user/data/Valmerik.com/vx7/webview2", "http://vx7app");
        ASSERT_TRUE(page.waitFor("document.readyState === 'complete'"));
        auto setting = [&](const char* value) {
            return page.evaluate(fmt::format(
                "fetch('/set-setting?key=autoStart&value={}').then(r => r.json()).then(j => j.result)", value));
        };

        ASSERT_EQ(setting("true"), true);
        auto entry = root.path() / "user/config/autostart/vx7.desktop";
        auto content = text(entry);
        for (const auto& line : {"Exec=\"" + (prefix() / "lib/vx7/bootstrapper.exe").string() + "\"",
                                 "TryExec=" + (prefix() / "lib/vx7/bootstrapper.exe").string(),
                                 std::string("Name=Tavimoro 5"), std::string("Icon=vx7"),
                                 std::string("StartupWMClass=WindowsFrontend")}) {
            EXPECT_NE(content.find("\n" + line + "\n"), std::string::npos) << line << "\n" << content;
        }
        auto validated = run({"desktop-file-validate", entry.string()});
        EXPECT_EQ(validated.exitCode, 0);
        EXPECT_EQ(joined(validated.lines), "");

        ASSERT_EQ(setting("false"), true);
        EXPECT_FALSE(fs::exists(entry));
    }
}

// The Debian package of the tree the build made, stripped as it is packed.
TEST(DebianPackage, LintianReportsNoErrorOrWarning)
{
    TempDir folder("vx7-package");
    auto packed = run({VX7_CPACK, "-G", "DEB", "--config", fs::path(VX7_BUILD_DIR) / "CPackConfig.cmake", "-B",
                       folder.path().string()});
    ASSERT_EQ(packed.exitCode, 0) << joined(packed.lines);
    auto package = folder.path() / "vx7_1.25.926.1057_amd64.deb";
    ASSERT_TRUE(fs::exists(package)) << joined(packed.lines);

    auto checked = run({"lintian", "--tag-display-limit", "0", package.string()});
    std::vector<std::string> reported;
    for (const auto& line : checked.lines) {
        if (line.starts_with("E: ") || line.starts_with("W: ")) {
            reported.push_back(line);
        }
    }
    EXPECT_EQ(joined(reported), "");
    EXPECT_EQ(checked.exitCode, 0) << joined(checked.lines);

    auto depends = run({"dpkg-deb", "--field", package.string(), "Depends"});
    ASSERT_EQ(depends.lines.size(), 1u);
    EXPECT_NE(depends.lines[0].find("desktop-file-utils"), std::string::npos) << depends.lines[0];
    auto unpacked = folder.path() / "unpacked";
    ASSERT_EQ(run({"dpkg-deb", "--extract", package.string(), unpacked.string()}).exitCode, 0);
    auto validated = run({"desktop-file-validate", (unpacked / "usr/share/applications/vx7.desktop").string()});
    EXPECT_EQ(validated.exitCode, 0);
    EXPECT_EQ(joined(validated.lines), "");
    EXPECT_NE(text(unpacked / "usr/lib/systemd/system/vx7-updater.service").find("\nExecStart=/usr/bin/vx7-updater\n"),
              std::string::npos);
    auto control = folder.path() / "control";
    ASSERT_EQ(run({"dpkg-deb", "--control", package.string(), control.string()}).exitCode, 0);
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        EXPECT_EQ(text(control / script), text(fs::path(VX7_MAINTAINER_SCRIPTS) / script)) << script;
    }
}

// The maintainer scripts on a machine that runs systemd, with its commands replaced by ones that
// note how they are called; "was-enabled" answers as an administrator left the service.
TEST(DebianPackage, MaintainerScriptsEnableStartRestartAndStopTheService)
{
    TempDir folder("vx7-scripts");
    auto calls = folder.path() / "calls";
    writeFileText(folder.path() / "bin/note",
                  fmt::format("#!/bin/sh\necho \"${{0##*/}} $*\" >> '{}'\n"
                              "[ \"$1 $2\" = \"--quiet was-enabled\" ] && exit \"$WAS_ENABLED\"\nexit 0\n",
                              calls.string()));
    fs::permissions(folder.path() / "bin/note", fs::perms::owner_all);
    for (const char* command : {"deb-systemd-helper", "deb-systemd-invoke", "systemctl"}) {
        fs::create_symlink("note", folder.path() / "bin" / command);
    }
    if (run({"bwrap", "--bind", "/", "/", "/bin/true"}).exitCode != 0) {
        GTEST_SKIP() << "bubblewrap cannot make a sandbox on this machine";
    }

    const std::string unit = " vx7-updater.service";
    struct Case {
        std::vector<std::string> call;
        const char* wasEnabled;
        std::vector<std::string> expected;
    };
    const Case cases[]{
        {{"postinst", "configure"}, "0",
         {"deb-systemd-helper unmask" + unit, "deb-systemd-helper --quiet was-enabled" + unit,
          "deb-systemd-helper enable" + unit, "systemctl --system daemon-reload", "deb-systemd-invoke start" + unit}},
        {{"postinst", "configure", "1.25.926.1000"}, "0",
         {"deb-systemd-helper unmask" + unit, "deb-systemd-helper --quiet was-enabled" + unit,
          "deb-systemd-helper enable" + unit, "systemctl --system daemon-reload", "deb-systemd-invoke restart" + unit}},
        // Disabled by the administrator: it stays so.
        {{"postinst", "configure", "1.25.926.1000"}, "1",
         {"deb-systemd-helper unmask" + unit, "deb-systemd-helper --quiet was-enabled" + unit,
          "deb-systemd-helper update-state" + unit, "systemctl --system daemon-reload",
          "deb-systemd-invoke restart" + unit}},
        {{"prerm", "remove"}, "0", {"deb-systemd-invoke stop" + unit}},
        {{"prerm", "upgrade", "1.25.999.0"}, "0", {}},
        {{"postrm", "remove"}, "0", {"deb-systemd-helper mask" + unit, "systemctl --system daemon-reload"}},
        {{"postrm", "purge"}, "0",
         {"deb-systemd-helper purge" + unit, "deb-systemd-helper unmask" + unit, "systemctl --system daemon-reload"}},
        {{"postrm", "upgrade", "1.25.999.0"}, "0", {"systemctl --system daemon-reload"}},
    };
    for (const auto& c : cases) {
        fs::remove(calls);
        // /run/systemd/system says that systemd runs the machine; a purge finds an empty /var/lib.
        std::vector<std::string> command{"bwrap", "--bind", "/", "/", "--dev", "/dev", "--tmpfs", "/run", "--dir",
                                         "/run/systemd/system", "--tmpfs", "/var/lib", "--setenv", "PATH",
                                         (folder.path() / "bin").string() + ":/usr/bin:/bin", "--setenv",
                                         "WAS_ENABLED", c.wasEnabled, "/bin/sh",
                                         (fs::path(VX7_MAINTAINER_SCRIPTS) / c.call[0]).string()};
        command.insert(command.end(), c.call.begin() + 1, c.call.end());
        auto ran = run(command);
        EXPECT_EQ(ran.exitCode, 0) << joined(ran.lines);
        auto noted = text(calls);
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < noted.size();) {
            auto end = noted.find('\n', start);
            lines.push_back(noted.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_EQ(lines, c.expected) << joined(c.call);
    }
}

// A purge removes what the update service wrote as root, so that a reinstall starts the packaged
// program: the launcher, which started the installed update before, starts the program beside it
// after. What others keep in /var/lib and everything in the home folders stays.
TEST(DebianPackage, APurgeRemovesWhatTheServiceWroteAsRoot)
{
    TempDir folder("vx7-purge");
    auto varLib = folder.path() / "var-lib";
    auto home = folder.path() / "home";
    const std::string update = "/var/lib/Valmerik.com/vx7/updates/1.25.999.0/vx7.exe";
    {
        // The machine registry as the service leaves it, naming the update for the launcher.
        winapi::testing::ScopedWinapiRoot root(folder.path() / "made");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Valmerik.com\\vx7\\bootstrapper", 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path(update.begin(), update.end());
        RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.data()),
                       static_cast<DWORD>(path.size() * sizeof(char16_t)));
        RegCloseKey(key);
    }
    fs::create_directories(varLib);
    fs::copy(folder.path() / "made/machine/vx7-winapi", varLib / "vx7-winapi", fs::copy_options::recursive);
    // What else the service writes there: a version being unpacked, a write's temporary and the
    // lock's replacement that a killed writer left, a damaged hive kept aside, its log.
    auto versions = varLib / "Valmerik.com/vx7/updates";
    fs::create_directories(versions / ".1.25.1000.0.partial");
    fs::create_directories(versions / "1.25.999.0");
    fs::copy_file("/bin/echo", versions / "1.25.999.0/vx7.exe");
    writeFileText(varLib / "vx7-winapi/HKEY_LOCAL_MACHINE.hive.4242.new", "");
    writeFileText(varLib / "vx7-winapi/HKEY_LOCAL_MACHINE.hive.lock.upgrade", "");
    writeFileText(varLib / "vx7-winapi/HKEY_LOCAL_MACHINE.hive.damaged-20250926T105700Z", "");
    writeFileText(varLib / "Valmerik.com/vx7/logs/updater.log", "2025-09-26 10:57:03.1234567 I Update installed\r\n");
    writeFileText(varLib / "other-package/state", "kept");
    // The user's own files of the program and the stand-in.
    writeFileText(home / "anna/.config/vx7-winapi/HKEY_CURRENT_USER.hive", "kept");
    writeFileText(home / "anna/.local/share/Valmerik.com/vx7/settings.json", "kept");
    // The packaged program, beside its launcher.
    auto packaged = folder.path() / "usr-lib-vx7";
    fs::create_directories(packaged);
    fs::copy_file(VX7_BOOTSTRAPPER_EXE, packaged / "bootstrapper.exe");
    writeFileText(packaged / "vx7.exe", "#!/bin/sh\necho packaged \"$@\"\n");
    fs::permissions(packaged / "vx7.exe", fs::perms::owner_all);
    // dpkg's helper, which answers only dpkg.
    writeFileText(folder.path() / "bin/deb-systemd-helper", "#!/bin/sh\nexit 0\n");
    fs::permissions(folder.path() / "bin/deb-systemd-helper", fs::perms::owner_all);
    if (run({"bwrap", "--bind", "/", "/", "/bin/true"}).exitCode != 0) {
        GTEST_SKIP() << "bubblewrap cannot make a sandbox on this machine";
    }

    auto launcher = (packaged / "bootstrapper.exe").string();
    auto ran = run({"bwrap", "--bind", "/", "/", "--dev", "/dev", "--tmpfs", "/run", "--bind", varLib.string(), "/var/lib",
                    "--bind", home.string(), "/home", "--clearenv", "--setenv", "PATH", (folder.path() / "bin").string() + ":/usr/bin:/bin",
                    "--setenv", "HOME", "/home/anna", "--setenv", "VX7_WINAPI_DESKTOP", "model", "/bin/sh", "-c",
                    "\"$0\" before && /bin/sh \"$1\" purge && \"$0\" after", launcher,
                    (fs::path(VX7_MAINTAINER_SCRIPTS) / "postrm").string()});
    EXPECT_EQ(ran.exitCode, 0) << joined(ran.lines);
    auto lines = ran.lines;
    std::ranges::sort(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"before", "packaged after"}));

    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        auto path = entry.path().string();
        if ((path.starts_with(varLib.string()) || path.starts_with(home.string())) && !entry.is_directory()) {
            left.push_back(fs::relative(entry.path(), folder.path()).string());
        }
    }
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"home/anna/.config/vx7-winapi/HKEY_CURRENT_USER.hive",
                                              "home/anna/.local/share/Valmerik.com/vx7/settings.json",
                                              "var-lib/other-package/state"}));
    EXPECT_FALSE(fs::exists(varLib / "Valmerik.com"));
    EXPECT_FALSE(fs::exists(varLib / "vx7-winapi"));
}

} // namespace
} // namespace vx7::testing
