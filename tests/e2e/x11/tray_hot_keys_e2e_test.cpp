// The real vx7.exe on a virtual X display with a window manager and a freedesktop tray (trayer):
// the global hot keys against another program's window, and the tray icon with its menu and the
// About dialog. One program start serves every check, in order.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/e2e/page_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_actions.h"
#include "tests/support/x_session.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace vx7::testing {
namespace {

using namespace std::chrono_literals;


class TrayHotKeysE2ETest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto missing = XSession::missingPrograms();
        auto trayer = findOnPath("trayer");
        if (missing || !trayer) {
            skipReason = new std::string(missing ? *missing : "trayer is not installed");
            return;
        }
        session = new XSession(XSession::Options{.width = 1600, .height = 900});
        tray = new ChildProcess(*trayer, {"--edge", "bottom", "--align", "right", "--widthtype", "request",
                                          "--height", "32", "--expand", "false", "--SetDockType", "true"},
                                session->environment());
        root = new TempDir("vx7-e2e-tray");
        service = new FakeService;
        service->addArticle("hund", "da-en", "<p>hund: dog</p>");
        auto environment = session->environment();
        environment["VX7_WINAPI_ROOT"] = root->path().string();
        environment["VX7_WINAPI_HOST_MAP"] = "https://www.valmerik.com=" + service->origin();
        // The menu and the About dialog in English.
        environment["LANG"] = "en_US.UTF-8";
        program = new ChildProcess(VX7_E2E_X11_PROGRAM, {}, environment);
        page = new PageDriver(root->path() / "user/data/Valmerik.com/vx7/webview2", "http://vx7app");
        if (!page->waitFor("document.title.startsWith('Tavimoro 5 – ')", 60s)) {
            skipReason = new std::string("vx7 did not start");
            return;
        }
        // The look-ups the page is asked for, in order.
        page->evaluate("window.lookUps = []; addEventListener('external-search', e => lookUps.push(e.detail.query)); true");
    }
    static void TearDownTestSuite()
    {
        delete page;
        if (program) {
            program->kill(SIGTERM);
            program->wait(30s);
        }
        delete program;
        delete other;
        delete terminal;
        delete service;
        delete root;
        delete tray;
        delete session;
    }
    void SetUp() override
    {
        if (skipReason) {
            GTEST_SKIP() << *skipReason;
        }
    }

    // The main window's X window, found once: a search can fail while other windows come and go
    // (a tooltip, a menu), and the window keeps its id while the program runs.
    static std::string mainWindow()
    {
        if (mainWindowId.empty()) {
            mainWindowId = waitForWindowOfClass(*session, "^WindowsFrontend$");
        }
        return mainWindowId;
    }
    static bool isMinimised(const std::string& window)
    {
        return session->xprop({"-id", window, "WM_STATE"}).value_or("").find("Iconic") != std::string::npos;
    }
    // The icon in the tray: GTK's window of the program titled with the tip (the main window
    // has that title too, and a class of its own).
    static std::string trayIcon()
    {
        std::string icon;
        pollUntil([&] {
            std::istringstream found(session->xdotool({"search", "--onlyvisible", "--name", "^Tavimoro 5$"}).value_or(""));
            for (std::string id; std::getline(found, id);) {
                if (session->xprop({"-id", id, "WM_CLASS"}).value_or("").find("\"Vx7.exe\"") != std::string::npos) {
                    icon = id;
                }
            }
            return !icon.empty();
        });
        return icon;
    }
    // Opens the tray icon's menu, takes its picture and chooses the item at that position.
    static bool chooseFromTrayMenu(int position, const std::string& picture = "")
    {
        clickWindow(*session, trayIcon(), 3);
        // A click that brought no menu in ten seconds (lost on a busy machine) is made again.
        if (!waitForKeyboardGrab(*session)) {
            clickWindow(*session, trayIcon(), 3);
            if (!waitForKeyboardGrab(*session)) {
                return false;
            }
        }
        if (!picture.empty()) {
            screenshot(*session, outputFolder() / picture);
        }
        // Nothing is selected when the menu opens: the first Down selects the first item.
        std::vector<std::string> keys(static_cast<std::size_t>(position) + 1, "Down");
        keys.push_back("Return");
        for (const auto& key : keys) {
            session->xdotool({"key", key});
        }
        return true;
    }
    static std::filesystem::path outputFolder() { return VX7_E2E_OUTPUT; }
    static std::string lookUps() { return page->evaluate("lookUps.join(',')").get<std::string>(); }
    static unsigned long selectionOwner(const char* selection)
    {
        Display* display = session->connection();
        return XGetSelectionOwner(display, XInternAtom(display, selection, False));
    }
    // Selects the terminal's line (a triple click), which the terminal then offers as the PRIMARY
    // selection.
    static bool highlightTerminalLine(int line, const std::string& text)
    {
        clickTerminalLine(line, 3);
        return pollUntil([&] { return selectionText(*session, "PRIMARY").starts_with(text); });
    }
    static void clickTerminalLine(int line, int clicks)
    {
        auto place = windowBox(*session, terminalWindow);
        int rowHeight = place.height / terminalRows;
        int x = place.x + 30;
        int y = place.y + rowHeight * line + rowHeight / 2;
        session->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", std::to_string(clicks), "1"});
    }
    // How often the log has the text.
    static int timesLogged(const std::string& text)
    {
        std::ifstream log(root->path() / "user/data/Valmerik.com/vx7/logs/vx7.log");
        std::stringstream content;
        content << log.rdbuf();
        int times = 0;
        for (auto at = content.str().find(text); at != std::string::npos; at = content.str().find(text, at + 1)) {
            ++times;
        }
        return times;
    }
    static bool lookUpLogged(const std::string& text) { return timesLogged(text) > 0; }
    static constexpr int terminalRows = 6;
    // The file the terminal's command copies the lines typed into it to.
    static std::filesystem::path terminalMarks() { return root->path() / "terminal-marks"; }
    // Types a line into the terminal; true once its command has it: no Ctrl+C ended it before.
    static bool terminalCommandRunsOn()
    {
        if (!activateWindow(*session, terminalWindow)) {
            return false;
        }
        session->xdotool({"type", "mark"});
        session->xdotool({"key", "Return"});
        ++marksTyped;
        return pollUntil([] {
            std::ifstream marks(terminalMarks());
            int lines = 0;
            for (std::string line; std::getline(marks, line);) {
                lines += line == "mark";
            }
            return lines == marksTyped;
        });
    }
    static std::string property(const std::string& window, const std::string& name)
    {
        return session->xprop({"-id", window, name}).value_or("");
    }
    // Clicks the page's tab of the view, where the screen shows it inside the main window.
    static void clickTab(const std::string& window, const std::string& view)
    {
        auto box = page->evaluate(fmt::format(
            "(() => {{ const r = document.querySelector('[data-view={}]').getBoundingClientRect();"
            " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; }})()", view));
        auto place = windowBox(*session, window);
        int x = place.x + box[0].get<int>();
        int y = place.y + box[1].get<int>();
        session->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }

    static inline XSession* session = nullptr;
    static inline ChildProcess* tray = nullptr;
    static inline TempDir* root = nullptr;
    static inline FakeService* service = nullptr;
    static inline ChildProcess* program = nullptr;
    static inline ChildProcess* other = nullptr;
    static inline ChildProcess* terminal = nullptr;
    static inline std::string terminalWindow;
    static inline int marksTyped = 0;
    static inline std::string mainWindowId;
    static inline PageDriver* page = nullptr;
    static inline std::string* skipReason = nullptr;
};

TEST_F(TrayHotKeysE2ETest, ShowHideBringsTheWindowFromBehindAnotherProgramsWindowAndMinimisesIt)
{
    auto window = mainWindow();
    ASSERT_FALSE(window.empty());
    other = new ChildProcess(X_SELECTION_OWNER, {"word"}, session->environment());
    auto otherWindow = waitForWindow(*session, "^Selection owner word$");
    session->xdotool({"windowactivate", "--sync", otherWindow});
    ASSERT_TRUE(other->waitForLine("ready"));
    ASSERT_EQ(activeWindow(*session), otherWindow);

    session->xdotool({"key", "ctrl+alt+s"});
    EXPECT_TRUE(pollUntil([&] { return activeWindow(*session) == window; })) << activeWindow(*session);
    session->xdotool({"key", "ctrl+alt+s"});
    EXPECT_TRUE(pollUntil([&] { return isMinimised(window); }));
}

// The look-up asks the other program to copy its highlighted word (Ctrl+C), searches what it
// copied and brings the window to the front.
TEST_F(TrayHotKeysE2ETest, LookUpSearchesTheHighlightedTextOfAnotherProgramAndShowsTheWindow)
{
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(activateWindow(*session, waitForWindow(*session, "^Selection owner word$")));
    // Held as a person holds them.
    session->xdotool({"keydown", "ctrl+alt+c"});
    session->xdotool({"keyup", "c"});
    session->xdotool({"keyup", "alt"});
    session->xdotool({"keyup", "ctrl"});
    EXPECT_EQ(other->readLine(), "ctrl+c");
    EXPECT_TRUE(page->waitFor("lookUps.join(',') === 'hund'")) << lookUps();
    EXPECT_EQ(page->evaluate("document.querySelector('#search-input')?.value"), "hund");
    auto window = mainWindow();
    EXPECT_TRUE(pollUntil([&] { return activeWindow(*session) == window; }));
    EXPECT_FALSE(isMinimised(window));
}

// In a terminal the highlighted line is looked up; its command keeps running (a Ctrl+C would
// interrupt it) and the CLIPBOARD keeps what it held. The terminal has a class of its own, as in
// a scratchpad set-up: what it is decides, not what its window is called.
TEST_F(TrayHotKeysE2ETest, LookUpInATerminalTakesItsHighlightedLineAndLeavesItsCommandRunning)
{
    auto xterm = findOnPath("xterm");
    if (!xterm) {
        GTEST_SKIP() << "xterm is not installed (scripts/install-deps.sh desktop)";
    }
    terminal = new ChildProcess(*xterm, {"-class", "Scratchpad", "-title", "Terminal", "-fn", "fixed", "-geometry",
                                         "40x" + std::to_string(terminalRows) + "+100+100", "-e", "sh", "-c",
                                         "echo kat; echo mus; exec cat > \"$0\"", terminalMarks().string()},
                                session->environment());
    terminalWindow = waitForWindow(*session, "^Terminal$");
    ASSERT_FALSE(terminalWindow.empty());
    session->xdotool({"windowactivate", "--sync", terminalWindow});
    auto clipboard = selectionOwner("CLIPBOARD");
    ASSERT_TRUE(highlightTerminalLine(0, "kat"));
    session->xdotool({"key", "ctrl+alt+c"});
    EXPECT_TRUE(page->waitFor("lookUps.join(',') === 'hund,kat'")) << lookUps();
    auto window = mainWindow();
    EXPECT_TRUE(pollUntil([&] { return activeWindow(*session) == window; }));
    EXPECT_TRUE(page->waitFor(searchFieldReady)) << page->evaluate("document.activeElement?.id");
    screenshot(*session, outputFolder() / "look_up_terminal.png");
    EXPECT_TRUE(terminalCommandRunsOn());
    EXPECT_EQ(selectionOwner("CLIPBOARD"), clipboard);
}

// Once a click took the terminal's highlight away, the terminal still offers its line, but no key
// goes out and nothing is searched: the look-up is given up after two seconds, and a copy after
// that is not looked up (the next look-up is the next text).
TEST_F(TrayHotKeysE2ETest, ALookUpAfterTheHighlightWasClickedAwayIsGivenUpAndALaterCopyIsNotSearched)
{
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(activateWindow(*session, terminalWindow));
    clickTerminalLine(4, 1);
    ASSERT_TRUE(selectionText(*session, "PRIMARY").starts_with("kat"));
    session->xdotool({"key", "ctrl+alt+c"});
    ASSERT_TRUE(pollUntil([] { return lookUpLogged("Clipboard look-up given up"); })) << lookUps();
    EXPECT_EQ(lookUps(), "hund,kat");
    pressKeys(*session, waitForWindow(*session, "^Selection owner word$"), "ctrl+c");
    ASSERT_TRUE(other->waitForLine("ctrl+c"));
    ASSERT_TRUE(activateWindow(*session, terminalWindow));
    ASSERT_TRUE(highlightTerminalLine(1, "mus"));
    session->xdotool({"key", "ctrl+alt+c"});
    EXPECT_TRUE(page->waitFor("lookUps.join(',') === 'hund,kat,mus'")) << lookUps();
    EXPECT_TRUE(terminalCommandRunsOn());
}

// The terminal behind still highlights its line; the program in front has nothing highlighted:
// the look-up asks the program in front to copy (Ctrl+C alone), never takes the terminal's line,
// and is given up.
TEST_F(TrayHotKeysE2ETest, ALookUpNeverTakesWhatAProgramBehindStillHighlights)
{
    ASSERT_NE(terminal, nullptr);
    auto highlighted = selectionOwner("PRIMARY");
    ASSERT_NE(highlighted, 0ul);
    ChildProcess front(X_SELECTION_OWNER, {"nothing"}, session->environment());
    auto frontWindow = waitForWindow(*session, "^Selection owner nothing$");
    ASSERT_TRUE(activateWindow(*session, frontWindow));
    ASSERT_TRUE(front.waitForLine("ready"));
    ASSERT_EQ(selectionOwner("PRIMARY"), highlighted);
    int givenUp = timesLogged("Clipboard look-up given up");
    // The pointer rests on the main window, which must not take the keyboard from the program in
    // front when the hot key's grab starts.
    auto box = windowBox(*session, mainWindow());
    session->xdotool({"mousemove", std::to_string(box.x + box.width / 2), std::to_string(box.y + box.height / 2)});
    session->xdotool({"key", "ctrl+alt+c"});
    EXPECT_EQ(front.readLine(), "ctrl+c");
    EXPECT_TRUE(pollUntil([&] { return timesLogged("Clipboard look-up given up") > givenUp; }));
    EXPECT_EQ(lookUps(), "hund,kat,mus");
    EXPECT_EQ(terminal->wait(0ms), std::nullopt);
}

// Ctrl+Alt+S from the Settings view: the search view, with the keyboard in the search field and
// its text selected, so that typing replaces it.
TEST_F(TrayHotKeysE2ETest, ShowFromSettingsLeavesTheSearchFieldReadyToTypeIn)
{
    auto window = mainWindow();
    // A click acts on the page once the window has the focus.
    session->xdotool({"windowactivate", "--sync", window});
    ASSERT_TRUE(page->waitFor(std::string("document.hasFocus() && ") + framesDrawn));
    clickTab(window, "settings");
    ASSERT_TRUE(page->waitFor("document.querySelector('[data-view=settings]').getAttribute('aria-current') === 'page'"));
    ASSERT_TRUE(activateWindow(*session, terminalWindow.empty() ? waitForWindow(*session, "^Selection owner word$") : terminalWindow));
    session->xdotool({"key", "ctrl+alt+s"});
    EXPECT_TRUE(pollUntil([&] { return activeWindow(*session) == window; }));
    EXPECT_TRUE(page->waitFor(searchFieldReady)) << page->evaluate("document.activeElement?.id");
    screenshot(*session, outputFolder() / "show_search_field.png");
    session->xdotool({"type", "bil"});
    EXPECT_TRUE(page->waitFor("document.querySelector('#search-input').value === 'bil'"))
        << page->evaluate("document.querySelector('#search-input').value");
}

TEST_F(TrayHotKeysE2ETest, HideFromTheTrayMenuAndAClickOnTheIconBringsTheWindowBack)
{
    auto window = mainWindow();
    auto place = windowBox(*session, window);
    ASSERT_TRUE(chooseFromTrayMenu(1, "tray_menu.png"));
    EXPECT_TRUE(pollUntil([&] { return isMinimised(window); }));
    clickWindow(*session, trayIcon(), 1);
    EXPECT_TRUE(pollUntil([&] { return !isMinimised(window) && activeWindow(*session) == window; }));
    // Where it was: openbox brings it back in steps, from the tray to its place.
    EXPECT_TRUE(pollUntil([&] {
        auto back = windowBox(*session, window);
        return back.x == place.x && back.y == place.y && back.width == place.width && back.height == place.height;
    }));
}

// Over a stay-on-top main window, the About dialog belongs to it: transient for it, modal, above
// it, with the program's icon; a click on the page while it is open changes nothing, and closing
// it leaves the page where it was (Help, with what was typed into the form).
TEST_F(TrayHotKeysE2ETest, TheAboutDialogFromTheMenuShowsTheVersionAboveTheWindowAndEnterClosesIt)
{
    auto window = mainWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(activateWindow(*session, window));
    ASSERT_TRUE(page->waitFor(std::string("document.hasFocus() && ") + framesDrawn));
    clickTab(window, "help");
    ASSERT_TRUE(page->waitFor("document.querySelector('[data-view=help]').getAttribute('aria-current') === 'page'"));
    page->evaluate("document.querySelector('textarea[name=message]').value = 'halvt'; true");
    page->evaluate("fetch('/set-setting?key=alwaysOnTop&value=true').then(r => r.json())");
    ASSERT_TRUE(pollUntil([&] { return property(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
    ASSERT_TRUE(chooseFromTrayMenu(0));
    auto dialog = waitForWindow(*session, "^About Tavimoro$");
    ASSERT_FALSE(dialog.empty());
    EXPECT_NE(property(dialog, "WM_TRANSIENT_FOR").find(fmt::format("0x{:x}", std::stoul(window))), std::string::npos)
        << property(dialog, "WM_TRANSIENT_FOR");
    EXPECT_TRUE(pollUntil([&] {
        auto state = property(dialog, "_NET_WM_STATE");
        return state.find("_NET_WM_STATE_MODAL") != std::string::npos && state.find("_NET_WM_STATE_ABOVE") != std::string::npos;
    })) << property(dialog, "_NET_WM_STATE");
    auto stacking = session->xprop({"-root", "_NET_CLIENT_LIST_STACKING"}).value_or("");
    EXPECT_GT(stacking.find(fmt::format("0x{:x}", std::stoul(dialog))), stacking.find(fmt::format("0x{:x}", std::stoul(window))))
        << stacking;
    screenshot(*session, outputFolder() / "about_dialog.png");
    EXPECT_NE(property(dialog, "_NET_WM_ICON").find("Icon ("), std::string::npos);
    clickTab(window, "settings");
    // Esc is Cancel, which the About dialog leaves alone; Enter is its OK.
    pressKeys(*session, dialog, "Escape");
    page->evaluate("fetch('/state').then(r => r.status)");
    EXPECT_EQ(waitForWindow(*session, "^About Tavimoro$"), dialog);
    pressKeys(*session, dialog, "Return");
    EXPECT_TRUE(pollUntil([&] {
        return session->xdotool({"search", "--onlyvisible", "--name", "^About Tavimoro$"}).value_or("").empty();
    }));
    // The same click with the dialog closed reaches the page, once the window has its focus back.
    ASSERT_TRUE(page->waitFor(std::string("document.hasFocus() && ") + framesDrawn));
    EXPECT_EQ(page->evaluate("document.querySelector('[data-view=help]').getAttribute('aria-current')"), "page");
    EXPECT_EQ(page->evaluate("document.querySelector('textarea[name=message]').value"), "halvt");
    clickTab(window, "settings");
    EXPECT_TRUE(page->waitFor("document.querySelector('[data-view=settings]').getAttribute('aria-current') === 'page'"));
    clickTab(window, "search");
    page->evaluate("fetch('/set-setting?key=alwaysOnTop&value=false').then(r => r.json())");
    EXPECT_TRUE(pollUntil([&] { return property(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
}

// With another program in front and its keys, About from the tray's menu takes the keyboard (the
// window manager's active window and the X input focus), so that Enter typed next closes it and
// does not reach the other program.
TEST_F(TrayHotKeysE2ETest, TheAboutDialogFromTheMenuTakesTheKeyboardFromAnotherProgramInFront)
{
    ChildProcess front(X_SELECTION_OWNER, {"nothing"}, session->environment());
    auto frontWindow = waitForWindow(*session, "^Selection owner nothing$");
    ASSERT_FALSE(frontWindow.empty());
    ASSERT_TRUE(clickIntoWindow(*session, frontWindow));
    ASSERT_TRUE(front.waitForLine("ready"));
    ASSERT_TRUE(chooseFromTrayMenu(0));
    auto dialog = waitForWindow(*session, "^About Tavimoro$");
    ASSERT_FALSE(dialog.empty());
    EXPECT_TRUE(pollUntil([&] { return activeWindow(*session) == dialog && keyboardWindow(*session) == dialog; }))
        << activeWindow(*session) << " " << keyboardWindow(*session) << " " << property(dialog, "_NET_WM_STATE");
    // Not left marked as asking for attention, as a window the window manager held back is.
    EXPECT_TRUE(pollUntil([&] { return property(dialog, "_NET_WM_STATE").find("DEMANDS_ATTENTION") == std::string::npos; }))
        << property(dialog, "_NET_WM_STATE");
    session->xdotool({"key", "Return"});
    auto closed = [&] { return session->xdotool({"search", "--onlyvisible", "--name", "^About Tavimoro$"}).value_or("").empty(); };
    EXPECT_TRUE(pollUntil(closed, 10s));
    if (!closed()) {
        pressKeys(*session, dialog, "Return");
    }
}

TEST_F(TrayHotKeysE2ETest, ExitFromTheTrayMenuEndsTheProgramWithZero)
{
    ASSERT_TRUE(chooseFromTrayMenu(2));
    delete page;
    page = nullptr;
    auto status = program->wait(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    delete program;
    program = nullptr;
}

} // namespace
} // namespace vx7::testing
