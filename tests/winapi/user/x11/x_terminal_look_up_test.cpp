// The look-up in real terminals, whatever their window is called. Each runs a command that reads
// the keys typed into it, and every look-up leaves it running: a Ctrl+C would end it before the
// next line typed reaches it. A highlight made before this program watched counts as cleared,
// and so does another program's; a fresh one is taken exactly, without a key, also when the
// same window takes the selection anew; a click takes it away. The terminals start together, on
// one display, and are looked up in turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_actions.h"
#include "winapi/clipboard.h"
#include "winapi/keyboard.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/testing/clipboard.h"
#include "winapi/testing/pump.h"
#include "x_desktop_fixture.h"
#include "x_look_up_listener.h"
#include "x_person.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace {

using namespace winapi::testing;
using vx7::testing::ChildProcess;
using vx7::testing::XSession;
using namespace std::chrono_literals;

struct Terminal {
    const char* name;
    const char* program;
    // Its arguments to run the command (the shell and its arguments).
    std::function<std::vector<std::string>(const std::vector<std::string>& command)> arguments;
};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const Terminal xterm{"xterm", "xterm",
                     [](const auto& command) { return joined({"-fn", "fixed", "-geometry", "40x12", "-e"}, command); }};
// A drop-down or scratchpad set-up's class of its own.
const Terminal scratchpad{"xterm -class Scratchpad", "xterm", [](const auto& command) {
                              return joined({"-class", "Scratchpad", "-fn", "fixed", "-geometry", "40x12", "-e"}, command);
                          }};
const Terminal others[] = {
    {"urxvt", "urxvt", [](const auto& command) { return joined({"-geometry", "40x12", "-e"}, command); }},
    {"st", "stterm", [](const auto& command) { return joined({"-g", "40x12", "-e"}, command); }},
    {"GNOME Console", "kgx", [](const auto& command) { return joined({"--"}, command); }},
    // Owns its selection through a second connection of its own.
    {"Alacritty", "alacritty", [](const auto& command) { return joined({"-e"}, command); }},
    // An editor showing a terminal in its window.
    {"gvim :terminal", "gvim",
     [](const auto& command) {
         std::string list;
         for (const auto& word : command) {
             list += (list.empty() ? "'" : ", '") + word + "'";
         }
         return std::vector<std::string>{"-f", "-c", "call term_start([" + list + "], {'curwin': 1})"};
     }},
};

// Every terminal under the tests' window manager; the renamed one under each other one too.
struct Desktop {
    std::optional<XSession::WindowManager> manager;
    std::vector<Terminal> terminals;
};

void PrintTo(const Desktop& desktop, std::ostream* out)
{
    *out << (desktop.manager ? XSession::name(*desktop.manager) : "the tests' window manager");
}

std::vector<Desktop> desktops()
{
    std::vector<Desktop> all{Desktop{std::nullopt, {xterm, scratchpad}}};
    all[0].terminals.insert(all[0].terminals.end(), std::begin(others), std::end(others));
    for (auto manager : {XSession::WindowManager::icewm, XSession::WindowManager::xfwm4}) {
        all.push_back(Desktop{manager, {scratchpad}});
    }
    return all;
}

// A terminal on the session's display running a command that writes its process id, fills the
// screen with the word "kat" and then copies the lines typed to a file.
class RunningTerminal {
public:
    RunningTerminal(const Terminal& terminal, const std::string& program)
        : terminal_(terminal)
    {
        auto script = folder_.path() / "command.sh";
        std::ofstream(script) << "echo $$ > \"$1\"\n"
                                 "i=0; while [ $i -lt 200 ]; do echo kat; i=$((i + 1)); done\n"
                                 "exec cat > \"$2\"\n";
        std::vector<std::string> command{"sh", script.string(), (folder_.path() / "pid").string(), marks().string()};
        // Its settings apart from the user's, and no session bus to hand the window to another
        // instance on.
        auto home = folder_.path() / "home";
        std::filesystem::create_directories(home);
        // Where Alacritty puts its socket, which it leaves behind: here rather than in /tmp.
        auto runtime = folder_.path() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        auto environment = xSession()->environment();
        environment.merge(ChildProcess::Environment{{"HOME", home.string()},
                                                    {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                    {"XDG_CACHE_HOME", (home / ".cache").string()},
                                                    {"XDG_DATA_HOME", (home / ".local/share").string()},
                                                    {"XDG_STATE_HOME", (home / ".local/state").string()},
                                                    {"XDG_RUNTIME_DIR", runtime.string()},
                                                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_.path() / "no-bus").string()},
                                                    {"GSETTINGS_BACKEND", "memory"},
                                                    {"NO_AT_BRIDGE", "1"},
                                                    // GTK 4 draws without OpenGL: much less work in software.
                                                    {"GSK_RENDERER", "cairo"},
                                                    {"SHELL", "/bin/sh"}});
        process_.emplace(program, terminal.arguments(command), environment);
    }

    const char* name() const { return terminal_.name; }
    ChildProcess& process() { return *process_; }

    // Its window, once it shows one and the command runs; empty when it did not.
    const std::string& window()
    {
        if (window_.empty()) {
            auto found = vx7::testing::waitForWindowOfProcess(*xSession(), process_->pid());
            if (!found.empty() && pumpUntil([&] { return !vx7::testing::readFileText(folder_.path() / "pid").empty(); }, 20s)) {
                window_ = found;
            }
        }
        return window_;
    }

    // Where a word of the window's middle row is, and where that row is empty, as the window
    // lies now.
    POINT word() const { return pointAt(16); }
    POINT emptySpace() const { return pointAt(-1); }

    // Whether the screen shows something at the place: the terminal has drawn its command's
    // output there (a click before that highlights nothing, or confuses the terminal).
    static bool drawnAt(POINT at)
    {
        Display* display = xSession()->connection();
        XImage* image = XGetImage(display, DefaultRootWindow(display), at.x - 8, at.y - 4, 24, 8, AllPlanes, ZPixmap);
        if (!image) {
            return false;
        }
        bool drawn = false;
        for (int y = 0; y < image->height && !drawn; ++y) {
            for (int x = 0; x < image->width && !drawn; ++x) {
                drawn = XGetPixel(image, x, y) != XGetPixel(image, 0, 0);
            }
        }
        XDestroyImage(image);
        return drawn;
    }

    // Types a line into the terminal; true once its command has it: no Ctrl+C came before.
    bool commandRunsOn()
    {
        xSession()->xdotool({"type", "mark\n"});
        ++marksTyped_;
        return pumpUntil([&] {
            auto text = vx7::testing::readFileText(marks());
            return std::count(text.begin(), text.end(), '\n') == marksTyped_;
        });
    }

private:
    std::filesystem::path marks() const { return folder_.path() / "marks"; }

    // A point of the middle row, so far from the left edge; -1: three quarters of the way.
    POINT pointAt(int x) const
    {
        auto box = vx7::testing::windowBox(*xSession(), window_);
        return POINT{box.x + (x >= 0 ? x : box.width * 3 / 4), box.y + box.height / 2};
    }

    const Terminal& terminal_;
    vx7::testing::TempDir folder_{"vx7-terminal-look-up"};
    std::optional<ChildProcess> process_;
    std::string window_;
    int marksTyped_ = 0;
};

class XTerminalLookUp : public ::testing::TestWithParam<Desktop>, protected XLookUpListener {
protected:
    void SetUp() override
    {
        REQUIRE_X_SESSION(GetParam().manager);
        ASSERT_TRUE(winapi::detail::gtkReady());
    }
    void TearDown() override { stopListening(); }

    // The program starts watching the highlight, and takes the look-up hot key.
    void startWatching() { startListening(u"XTerminalLookUp"); }

    // Double-clicks the word until the terminal has taken PRIMARY anew for it. Once more only when
    // the terminal let a double click pass: a busy one answers late, and clicks sent meanwhile
    // would reach it after its highlight, counted with the clicks before (gvim's timer runs as it
    // handles them) or as one that highlights anew.
    bool highlightWord(RunningTerminal& terminal)
    {
        POINT word = terminal.word();
        if (!pumpUntil([&] { return RunningTerminal::drawnAt(word); }, 20s)) {
            return false;
        }
        return pumpUntil(
            [&] {
                vx7::testing::SelectionTakings takings(*xSession(), "PRIMARY");
                click(word, 2);
                return pumpUntil(
                    [&] { return takings.count() > 0 && vx7::testing::selectionText(*xSession(), "PRIMARY") == "kat"; },
                    6s);
            },
            20s);
    }

    // A look-up that searches the terminal's highlighted word, exactly, leaving its command
    // running; false when it did not.
    bool searched(RunningTerminal& terminal, const char* when)
    {
        int before = updates;
        bool answered = lookUp() && pumpUntil([&] { return updates > before; });
        EXPECT_TRUE(answered) << when;
        EXPECT_EQ(updates, before + 1) << when;
        EXPECT_EQ(clipboardText(), u"kat") << when;
        return commandRunsOn(terminal, when) && answered;
    }

    // A look-up that searches nothing, leaving the terminal's command running; false when it did
    // not.
    bool givenUp(RunningTerminal& terminal, const char* when)
    {
        int before = updates;
        bool answered = lookUp();
        EXPECT_TRUE(answered) << when;
        EXPECT_EQ(updates, before) << when;
        return commandRunsOn(terminal, when) && answered && updates == before;
    }

    static bool commandRunsOn(RunningTerminal& terminal, const char* when)
    {
        bool runs = terminal.commandRunsOn();
        EXPECT_TRUE(runs) << "the command no longer runs " << when;
        return runs;
    }

    // The steps in a terminal in front whose own highlight is not fresh; they stop at the first
    // that fails.
    void lookUpIn(RunningTerminal& terminal)
    {
        SCOPED_TRACE(terminal.name());
        if (givenUp(terminal, "after a look-up with no fresh highlight") && highlighted(terminal)
            && searched(terminal, "after a look-up of a fresh highlight")) {
            click(terminal.emptySpace(), 1);
            if (givenUp(terminal, "after a look-up once a click took the highlight away") && highlighted(terminal)) {
                searched(terminal, "after a look-up of a highlight taken anew");
            }
        }
    }

    bool highlighted(RunningTerminal& terminal)
    {
        bool done = highlightWord(terminal);
        EXPECT_TRUE(done) << "no word highlighted";
        return done;
    }

};

TEST_P(XTerminalLookUp, LeavesEveryCommandRunningAndTakesOnlyFreshHighlights)
{
    std::vector<std::unique_ptr<RunningTerminal>> running;
    for (const auto& terminal : GetParam().terminals) {
        if (auto program = vx7::testing::findOnPath(terminal.program)) {
            running.push_back(std::make_unique<RunningTerminal>(terminal, *program));
        } else {
            ADD_FAILURE() << terminal.program << " is not installed (scripts/install-deps.sh desktop)";
        }
    }
    for (auto& terminal : running) {
        EXPECT_FALSE(terminal->window().empty()) << terminal->name() << " showed no window running the command";
    }
    std::erase_if(running, [](auto& terminal) { return terminal->window().empty(); });
    ASSERT_FALSE(running.empty());

    // The first terminal's highlight is older than the watch.
    ASSERT_TRUE(vx7::testing::activateWindow(*xSession(), running.front()->window()));
    ASSERT_TRUE(highlightWord(*running.front()));
    startWatching();
    for (auto& terminal : running) {
        ASSERT_TRUE(vx7::testing::activateWindow(*xSession(), terminal->window())) << terminal->name();
        lookUpIn(*terminal);
    }
    for (auto& terminal : running) {
        EXPECT_EQ(terminal->process().wait(0ms), std::nullopt) << terminal->name();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, XTerminalLookUp, ::testing::ValuesIn(desktops()), [](const auto& info) {
    return std::string(info.param.manager ? XSession::name(*info.param.manager) : "Default");
});

} // namespace
