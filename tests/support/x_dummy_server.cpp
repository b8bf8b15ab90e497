#include "tests/support/x_dummy_server.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/x_session.h"

namespace vx7::testing {

namespace {

// A mode of the size with ordinary blanking (the driver refuses reduced blanking), at 60 Hz or
// slower where the dummy card's clock would not reach that.
std::string modeline(const std::string& name, int width, int height)
{
    const long totalWidth = width + 320;
    const long totalHeight = height + 30;
    const long maxClock = 250'000'000;
    const long clock = std::min(totalWidth * totalHeight * 60, maxClock);
    std::ostringstream line;
    line << "  Modeline \"" << name << "\" " << clock / 1e6 << " " << width << " " << width + 64 << " " << width + 192
         << " " << totalWidth << " " << height << " " << height + 3 << " " << height + 9 << " " << totalHeight << "\n";
    return line.str();
}

// The input devices are "void" ones (no driver of that name, or one that reads nothing): without
// them Xorg would read the machine's keyboard and mouse (all of them through udev, or a default
// pair). The test's keys and clicks come through XTEST's own devices.
std::string configuration(int width, int height)
{
    std::ostringstream text;
    text << "Section \"ServerFlags\"\n"
            "  Option \"AutoAddDevices\" \"false\"\n"
            "  Option \"AutoAddGPU\" \"false\"\n"
            "  Option \"DontVTSwitch\" \"true\"\n"
            "  Option \"DontZap\" \"true\"\n"
            "EndSection\n"
            "Section \"InputDevice\"\n"
            "  Identifier \"no keyboard\"\n"
            "  Driver \"void\"\n"
            "EndSection\n"
            "Section \"InputDevice\"\n"
            "  Identifier \"no pointer\"\n"
            "  Driver \"void\"\n"
            "EndSection\n"
            "Section \"Device\"\n"
            "  Identifier \"card\"\n"
            "  Driver \"dummy\"\n"
            // Twice the screen, in KiB.
            "  VideoRam "
         << static_cast<long>(width) * height * 8 / 1024
         << "\n"
            "EndSection\n"
            "Section \"Monitor\"\n"
            "  Identifier \"monitor\"\n"
            "  HorizSync 5.0-1000.0\n"
            "  VertRefresh 5.0-200.0\n"
         << modeline("whole", width, height) << modeline("half", width / 2, height)
         << "EndSection\n"
            "Section \"Screen\"\n"
            "  Identifier \"screen\"\n"
            "  Device \"card\"\n"
            "  Monitor \"monitor\"\n"
            "  DefaultDepth 24\n"
            "  SubSection \"Display\"\n"
            "    Depth 24\n"
            "    Modes \"whole\"\n"
            "    Virtual "
         << width << " " << height
         << "\n"
            "  EndSubSection\n"
            "EndSection\n"
            "Section \"ServerLayout\"\n"
            "  Identifier \"layout\"\n"
            "  Screen \"screen\"\n"
            "  InputDevice \"no keyboard\" \"CoreKeyboard\"\n"
            "  InputDevice \"no pointer\" \"CorePointer\"\n"
            "EndSection\n";
    return text.str();
}

// The errors in Xorg's log, for the message of a failed start.
std::string errorsIn(const std::filesystem::path& log)
{
    std::ifstream in(log);
    std::string line;
    std::string errors;
    while (std::getline(in, line)) {
        if (line.find("(EE)") != std::string::npos) {
            errors += "\n" + line;
        }
    }
    return errors.empty() ? " (no errors in " + log.string() + ")" : errors;
}

} // namespace

std::optional<std::string> XDummyServer::unavailable()
{
    if (!findOnPath("Xorg")) {
        return "Xorg is not installed (scripts/install-deps.sh desktop)";
    }
    if (geteuid() != 0) {
        return "Xorg runs a test's own configuration only for root (two outputs need it)";
    }
    return std::nullopt;
}

std::unique_ptr<ChildProcess> XDummyServer::start(const std::filesystem::path& folder, int width, int height,
                                                  std::string& display)
{
    auto config = folder / "xorg.conf";
    std::ofstream(config) << configuration(width, height);
    // An empty folder instead of the machine's own settings (/etc/X11/xorg.conf.d).
    auto configFolder = folder / "xorg.conf.d";
    std::filesystem::create_directories(configFolder);
    auto log = folder / "Xorg.log";
    // Sharing the virtual terminal it was started from and never switching: no terminal of the
    // machine's is taken. Without GLX, as Xvfb.
    auto server = std::make_unique<ChildProcess>(*findOnPath("Xorg"),
        std::vector<std::string>{"-displayfd", "1", "-config", config.string(), "-configdir", configFolder.string(),
                                 "-logfile", log.string(), "-nolisten", "tcp", "-noreset", "-novtswitch", "-sharevts",
                                 "-dpi", "96", "-extension", "GLX"},
        XSession::serverEnvironment(), false, folder / "Xorg.errors");
    auto number = server->readLine(std::chrono::seconds(30));
    if (!number || number->empty()) {
        throw std::runtime_error("Xorg named no display:" + errorsIn(log));
    }
    display = ":" + *number;
    return server;
}

void XDummyServer::showOnTwoOutputs(const XSession& session, int width, bool primaryOnTheLeft)
{
    auto half = std::to_string(width / 2);
    std::vector<std::string> arguments{"--output", "DUMMY0", "--mode", "half", "--pos", "0x0",
                                       "--output", "DUMMY1", "--mode", "half", "--pos", half + "x0"};
    // After the output it is about.
    arguments.insert(primaryOnTheLeft ? arguments.begin() + 6 : arguments.end(), "--primary");
    if (!session.run("xrandr", {"--addmode", "DUMMY1", "half"}) || !session.run("xrandr", arguments)) {
        throw std::runtime_error("xrandr could not show the screen on two outputs of " + session.display());
    }
    // The output given a mode counts as connected once the server has looked at its outputs
    // again, as a full query has it do; until then GTK passes over its monitor.
    auto outputs = session.run("xrandr", {"--query"});
    if (!outputs || outputs->find("DUMMY1 connected") == std::string::npos) {
        throw std::runtime_error("the second output of " + session.display() + " is not connected: "
                                 + outputs.value_or("(no answer)"));
    }
}

} // namespace vx7::testing
