// The look-up in editors whose Ctrl+C is no copy: Emacs takes it as the start of a command of its
// own (the next key typed ends it), vim leaves insert mode or gives up its highlight. Both offer
// their highlight as PRIMARY from the window they draw their text in. Each editor writes its
// buffers to files after every command, so that every key typed after a look-up can be seen to
// arrive with its meaning; a highlight is searched exactly, one clicked away is not, and the first
// look-up after the editor's start, with nothing highlighted, sends it nothing. One Emacs and one
// gvim serve all the cases of a window manager, in turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
#include <X11/extensions/XTest.h>

namespace {

using namespace winapi::testing;
using vx7::testing::ChildProcess;
using vx7::testing::XSession;
using namespace std::chrono_literals;

// An editor on the session's display, in a folder of its own where it writes its buffers.
class RunningEditor {
public:
    RunningEditor(const std::string& program, const std::function<std::vector<std::string>(const std::filesystem::path&)>& arguments)
    {
        auto home = folder_.path() / "home";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(buffers());
        auto environment = xSession()->environment();
        environment.merge(ChildProcess::Environment{{"HOME", home.string()},
                                                    {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                    {"XDG_CACHE_HOME", (home / ".cache").string()},
                                                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_.path() / "no-bus").string()},
                                                    {"NO_AT_BRIDGE", "1"},
                                                    {"SHELL", "/bin/sh"},
                                                    {"PS1", "$ "}});
        process_.emplace(program, arguments(folder_.path()), environment);
    }

    ChildProcess& process() { return *process_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    std::filesystem::path buffers() const { return folder_.path() / "buffers"; }

    // Its window, once it shows one and has written its first buffer; empty when it did not.
    const std::string& window(const std::string& firstBuffer)
    {
        if (window_.empty()) {
            auto found = vx7::testing::waitForWindowOfProcess(*xSession(), process_->pid());
            if (!found.empty() && pumpUntil([&] { return std::filesystem::exists(buffers() / firstBuffer); }, 30s)) {
                window_ = found;
            }
        }
        return window_;
    }

    // Whether the buffer comes to hold the text.
    bool holds(const std::string& buffer, const std::string& text, std::chrono::milliseconds within = 10s)
    {
        return pumpUntil([&] { return vx7::testing::readFileText(buffers() / buffer).find(text) != std::string::npos; }, within);
    }

    std::string text(const std::string& buffer) const { return vx7::testing::readFileText(buffers() / buffer); }

    // Where the window draws its text (its largest inner window), once it has one.
    vx7::testing::WindowBox textArea() const
    {
        vx7::testing::WindowBox area;
        pumpUntil([&] { return (area = largestInnerWindow()).width > 100; });
        return area;
    }

    // A place in the text area below the text.
    POINT emptySpace() const
    {
        auto area = textArea();
        return POINT{area.x + area.width / 2, area.y + area.height * 3 / 4};
    }

private:
    vx7::testing::WindowBox largestInnerWindow() const
    {
        Display* display = xSession()->connection();
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        vx7::testing::WindowBox largest;
        if (!XQueryTree(display, std::stoul(window_), &root, &parent, &children, &count)) {
            return largest;
        }
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            int x = 0;
            int y = 0;
            ::Window child = 0;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
                && attributes.width * attributes.height > largest.width * largest.height
                && XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child)) {
                largest = {x, y, attributes.width, attributes.height};
            }
        }
        if (children) {
            XFree(children);
        }
        return largest;
    }

    vx7::testing::TempDir folder_{"vx7-editor-look-up"};
    std::optional<ChildProcess> process_;
    std::string window_;
};

// The tests' window manager, or another.
struct EditorDesktop {
    std::optional<XSession::WindowManager> manager;
};

void PrintTo(const EditorDesktop& desktop, std::ostream* out)
{
    *out << (desktop.manager ? XSession::name(*desktop.manager) : "the tests' window manager");
}

class XEditorLookUp : public ::testing::TestWithParam<EditorDesktop>, protected XLookUpListener {
protected:
    void SetUp() override
    {
        REQUIRE_X_SESSION(GetParam().manager);
        ASSERT_TRUE(winapi::detail::gtkReady());
        // A key held longer than the server's delay would repeat: a busy machine can keep the keys
        // typed here down that long.
        ASSERT_TRUE(xSession()->run("xset", {"r", "off"}));
        startListening(u"XEditorLookUp");
    }
    void TearDown() override { stopListening(); }

    static void type(const std::string& text) { xSession()->xdotool({"type", "--delay", "20", text}); }
    static void keys(const std::vector<std::string>& chords)
    {
        std::vector<std::string> arguments{"key", "--delay", "20"};
        arguments.insert(arguments.end(), chords.begin(), chords.end());
        xSession()->xdotool(arguments);
    }

    // A person's click, whose button stays down until the program has answered the press by
    // taking PRIMARY anew (as Emacs and vim do while their highlight goes).
    void clickHeld(POINT at)
    {
        vx7::testing::SelectionTakings takings(*xSession(), "PRIMARY");
        Display* display = xSession()->connection();
        XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(display, Button1, True, 700);
        XSync(display, False);
        EXPECT_TRUE(pumpUntil([&] { return takings.count() > 0; }, 10s)) << "the editor did not answer the press";
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        XSync(display, False);
        lastClick = std::chrono::steady_clock::now();
    }

    // A look-up that searches exactly the text.
    void searched(const std::u16string& text, const char* when)
    {
        int before = updates;
        EXPECT_TRUE(lookUp() && pumpUntil([&] { return updates > before; })) << when;
        EXPECT_EQ(updates, before + 1) << when;
        EXPECT_EQ(clipboardText(), text) << when;
    }

    // A look-up that searches nothing.
    void givenUp(const char* when)
    {
        int before = updates;
        EXPECT_TRUE(lookUp()) << when;
        EXPECT_EQ(updates, before) << when;
    }

    // Double-clicks the first line of the editor's text, so far from its left edge, until the
    // editor offers the word there (a busy one may still be placing its text); false when it did
    // not.
    bool doubleClickWord(const RunningEditor& editor, int x, const std::string& word)
    {
        return pumpUntil(
            [&] {
                auto area = editor.textArea();
                click(POINT{area.x + x, area.y + 8}, 2);
                // Once more only when the editor let it pass: on a busy machine it takes a while to
                // answer, and a second double click would come after its highlight, as one that
                // clicks it away.
                return pumpUntil([&] { return vx7::testing::selectionText(*xSession(), "PRIMARY") == word; }, 6s);
            },
            20s);
    }

    // Types the keys that highlight the text; true once the editor took PRIMARY for it.
    static bool highlightByKeys(const std::vector<std::string>& chords, const std::string& text)
    {
        vx7::testing::SelectionTakings takings(*xSession(), "PRIMARY");
        keys(chords);
        return pumpUntil(
            [&] { return takings.count() > 0 && vx7::testing::selectionText(*xSession(), "PRIMARY") == text; }, 10s);
    }

};

// `emacs -Q`: a plain buffer, then a shell in it (Emacs then holds a pseudo-terminal).
TEST_P(XEditorLookUp, EmacsKeepsEveryKeyAndOnlyItsHighlightIsSearched)
{
    auto program = vx7::testing::findOnPath("emacs");
    if (!program) {
        GTEST_SKIP() << "Emacs is not installed (scripts/install-deps.sh desktop)";
    }
    // Its buffers are written to files of their names after each command, and as the shell's
    // output comes.
    RunningEditor emacs(*program, [](const std::filesystem::path& folder) {
        auto buffers = (folder / "buffers/").string();
        return std::vector<std::string>{
            "-Q", "--eval",
            "(progn (setq native-comp-deferred-compilation nil inhibit-startup-screen t create-lockfiles nil)"
            " (switch-to-buffer \"plain\") (insert \"kat hund mus\\n\")"
            " (defun vx7-write () (dolist (name '(\"plain\" \"*shell*\")) (when (get-buffer name)"
            " (with-current-buffer name (write-region nil nil (concat \"" + buffers + "\" name) nil 0)))))"
            " (add-hook 'post-command-hook #'vx7-write) (run-with-timer 0 0.1 #'vx7-write))"};
    });
    const auto& window = emacs.window("plain");
    ASSERT_FALSE(window.empty()) << "Emacs showed no window";
    ASSERT_TRUE(vx7::testing::activateWindow(*xSession(), window));
    ASSERT_GT(emacs.textArea().width, 100);

    // The first look-up after its start, nothing highlighted: the next key typed is its own.
    type("xyz");
    ASSERT_TRUE(emacs.holds("plain", "xyz"));
    givenUp("with nothing highlighted after the start");
    type("abc");
    EXPECT_TRUE(emacs.holds("plain", "xyzabc")) << emacs.text("plain");

    // A word highlighted by a double click, then clicked away by a person's click.
    ASSERT_TRUE(doubleClickWord(emacs, 16, "kat"));
    searched(u"kat", "of a double-clicked word");
    searched(u"kat", "again: the hot key's own keys went to no program");
    type("1");
    EXPECT_TRUE(emacs.holds("plain", "1"));
    ASSERT_TRUE(doubleClickWord(emacs, 16, "kat1"));
    clickHeld(emacs.emptySpace());
    givenUp("once a click took the highlight away");
    type("2");
    EXPECT_TRUE(emacs.holds("plain", "xyzabc2")) << emacs.text("plain");

    // A highlight made by keys, and taken away by keys: by C-g, and by typing over it and on.
    ASSERT_TRUE(highlightByKeys({"alt+less", "ctrl+space", "alt+f"}, "kat1"));
    searched(u"kat1", "of a highlight made by keys");
    keys({"ctrl+g"});
    givenUp("once C-g took the highlight away");
    ASSERT_TRUE(highlightByKeys({"alt+less", "ctrl+space", "alt+f"}, "kat1"));
    keys({"alt+greater"});
    // Emacs offers the old text anew once the first key typed over the region ended it.
    {
        vx7::testing::SelectionTakings takings(*xSession(), "PRIMARY");
        type("3");
        EXPECT_TRUE(pumpUntil([&] { return takings.count() > 0; }));
    }
    type("4");
    EXPECT_TRUE(emacs.holds("plain", "xyzabc234")) << emacs.text("plain");
    givenUp("once typing took the highlight away");

    // A shell in it, running a command that copies the lines typed to a file.
    auto lines = emacs.folder() / "lines";
    keys({"alt+x"});
    type("shell\n");
    ASSERT_TRUE(emacs.holds("*shell*", "$"));
    type("echo kat; cat > " + lines.string());
    keys({"Return"});
    ASSERT_TRUE(emacs.holds("*shell*", "\nkat\n")) << emacs.text("*shell*");
    givenUp("in the shell with nothing highlighted");
    type("m1");
    keys({"Return"});
    EXPECT_TRUE(pumpUntil([&] { return vx7::testing::readFileText(lines) == "m1\n"; })) << "the command no longer runs";
    // The word of the command's output, highlighted by keys, then by a double click.
    keys({"ctrl+r"});
    type("kat");
    ASSERT_TRUE(highlightByKeys({"Return", "ctrl+space", "alt+f"}, "kat"));
    searched(u"kat", "of a highlight in the shell");
    clickHeld(emacs.emptySpace());
    givenUp("once a click took the shell's highlight away");
    keys({"alt+greater"});
    type("m2");
    keys({"Return"});
    EXPECT_TRUE(pumpUntil([&] { return vx7::testing::readFileText(lines) == "m1\nm2\n"; })) << "the command no longer runs";
    EXPECT_EQ(emacs.process().wait(0ms), std::nullopt);
}

// gvim in normal, insert and visual mode.
TEST_P(XEditorLookUp, GvimKeepsEveryKeyInEachModeAndOnlyItsHighlightIsSearched)
{
    auto program = vx7::testing::findOnPath("gvim");
    if (!program) {
        GTEST_SKIP() << "gvim is not installed (scripts/install-deps.sh desktop)";
    }
    // Each change writes the buffer to a file.
    RunningEditor gvim(*program, [](const std::filesystem::path& folder) {
        auto text = folder / "text";
        std::ofstream(text) << "kat hund mus\n";
        auto write = "call writefile(getline(1, '$'), '" + (folder / "buffers/text").string() + "')";
        return std::vector<std::string>{"-f", "--clean", "-c", "set noswapfile", "-c", "autocmd TextChanged,TextChangedI * " + write,
                                        "-c", write, text.string()};
    });
    const auto& window = gvim.window("text");
    ASSERT_FALSE(window.empty()) << "gvim showed no window";
    ASSERT_TRUE(vx7::testing::activateWindow(*xSession(), window));

    // The first look-up after its start, in normal mode with nothing highlighted.
    givenUp("in normal mode after the start");
    type("Gox1");
    keys({"Escape"});
    EXPECT_TRUE(gvim.holds("text", "\nx1\n")) << gvim.text("text");

    // In insert mode the keys typed after the look-up are still text.
    type("Gox2");
    ASSERT_TRUE(gvim.holds("text", "\nx2\n"));
    givenUp("in insert mode");
    type("y2");
    keys({"Escape"});
    EXPECT_TRUE(gvim.holds("text", "\nx2y2\n")) << gvim.text("text");

    // A highlight made in visual mode stays: the next key acts on it.
    type("gg0v");
    ASSERT_TRUE(highlightByKeys({"i", "w"}, "kat"));
    searched(u"kat", "of a highlight in visual mode");
    type("d");
    EXPECT_TRUE(gvim.holds("text", " hund mus\n")) << gvim.text("text");

    // A word highlighted by a double click, then clicked away.
    ASSERT_TRUE(doubleClickWord(gvim, 20, "hund"));
    searched(u"hund", "of a double-clicked word");
    clickHeld(gvim.emptySpace());
    givenUp("once a click took the highlight away");

    // A highlight that keys took away: visual mode left, and a key typed on.
    type("gg0wv");
    ASSERT_TRUE(highlightByKeys({"i", "w"}, "hund"));
    keys({"Escape"});
    type("l");
    givenUp("once keys took the highlight away");
    type("Gox3");
    keys({"Escape"});
    EXPECT_TRUE(gvim.holds("text", "\nx3\n")) << gvim.text("text");
    EXPECT_EQ(gvim.process().wait(0ms), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Desktops, XEditorLookUp,
                         ::testing::Values(EditorDesktop{}, EditorDesktop{XSession::WindowManager::icewm},
                                           EditorDesktop{XSession::WindowManager::xfwm4}),
                         [](const auto& info) {
                             return std::string(info.param.manager ? XSession::name(*info.param.manager) : "Default");
                         });

} // namespace
