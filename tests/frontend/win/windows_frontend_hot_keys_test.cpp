/*
 * Checks the global hot keys of the Windows frontend: the Ctrl+C keystroke it sends to the program
 * in front, the Ctrl+Alt+C look-up that copies that program's selection and searches it, the
 * Ctrl+Alt+S show/hide key, and the hot keys' registration and release. Each RunningFrontendTest
 * case runs the frontend inside runProgram. OtherProgram plays the foreground program and the
 * clipboard's other users, and pressHotKey delivers a hot key. pump processes messages until a
 * condition holds, while pumpPending only drains what is queued. Afterwards the keyboard input,
 * the search scripts, the window's state and the captured log are compared with what each case
 * expects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "running_frontend.h"
#include "src/frontend/win/windows_frontend.h"
#include "src/frontend/win/windows_frontend_hot_keys.h"
#include "winapi/testing/desktop.h"
#include "winapi/testing/other_program.h"
#include "winapi/testing/pump.h"

namespace vx7::testing {

namespace {

using ::testing::ElementsAre;
using winapi::testing::OtherProgram;
using winapi::testing::pressHotKey;
using frontend::win::lookUpWaitMs;

// One sent keyboard event, reduced to its virtual key and whether it releases the key. The
// defaulted == lets whole sequences be compared with EXPECT_EQ and ElementsAre.
struct Key {
    WORD vk;
    bool up;
    bool operator==(const Key&) const = default;
};

// Converts the recorded keyboard input, in the order it was sent, into Key values. Any input
// carrying KEYEVENTF_KEYUP counts as a release, and every other flag is ignored.
std::vector<Key> sentKeys()
{
    std::vector<Key> keys;
    for (const auto& input : winapi::testing::sentKeyboardInput()) {
        keys.push_back(Key{input.wVk, (input.dwFlags & KEYEVENTF_KEYUP) != 0});
    }
    return keys;
}

// The table runs from nothing held to Ctrl+Alt+Shift held. With nothing held, Ctrl is pressed
// around C. With the hot key's own Ctrl and Alt held, only Alt is released and Ctrl is reused.
// Shift is released before Alt. A held left Shift is released as VK_SHIFT and Ctrl is still added.
TEST(SimulateCopyKeystroke, TheForegroundProgramSeesCtrlCWhateverTheUserHolds)
{
    struct Case {
        std::vector<int> held;
        std::vector<Key> sent;
    };
    const Case cases[] = {
        {{}, {{VK_CONTROL, false}, {'C', false}, {'C', true}, {VK_CONTROL, true}}},
        {{VK_CONTROL, VK_MENU}, {{VK_MENU, true}, {'C', false}, {'C', true}}},
        {{VK_CONTROL, VK_MENU, VK_SHIFT}, {{VK_SHIFT, true}, {VK_MENU, true}, {'C', false}, {'C', true}}},
        {{VK_LSHIFT}, {{VK_SHIFT, true}, {VK_CONTROL, false}, {'C', false}, {'C', true}, {VK_CONTROL, true}}},
    };
    for (const auto& c : cases) {
        // Built inside the loop, so each case gets its own keyboard scope before its keys are
        // held.
        winapi::testing::ScopedKeyboard keyboard;
        for (int key : c.held) {
            winapi::testing::holdKeys({key});
        }
        frontend::win::simulateCopyKeystroke();
        // The streamed count of held keys tells apart the cases that fail.
        EXPECT_EQ(sentKeys(), c.sent) << c.held.size() << " keys held";
        // Released modifiers stay released.
        EXPECT_FALSE(frontend::win::isKeyDown(VK_SHIFT));
        EXPECT_FALSE(frontend::win::isKeyDown(VK_MENU));
    }
}

using HotKeyTest = RunningFrontendTest;

// Ctrl+Alt+C with another program active must send it exactly one Ctrl+C. Only Alt is released,
// because Ctrl is already down. It must run one new search for the copied text without its
// surrounding spaces and bring the main window to the front.
TEST_F(HotKeyTest, LookUpSearchesTheSelectionOfTheProgramInFrontAndBringsTheWindowForward)
{
    runProgram([&] {
        ASSERT_TRUE(waitForApp());
        OtherProgram program;
        program.copiesTextOnCtrlC(u"  hjemmeværn ");
        program.activate();
        ASSERT_FALSE(mainWindowInFront());
        // Counted first, so that the check below is about exactly one search added by the hot key.
        auto searchesBefore = searchScripts().size();

        ASSERT_TRUE(pressHotKey(MOD_CONTROL | MOD_ALT, 'C'));
        ASSERT_TRUE(pump([&] { return mainWindowInFront(); }));
        EXPECT_EQ(program.ctrlCCount(), 1);
        EXPECT_THAT(sentKeys(), ElementsAre(Key{VK_MENU, true}, Key{'C', false}, Key{'C', true}));
        auto searches = searchScripts();
        ASSERT_EQ(searches.size(), searchesBefore + 1);
        EXPECT_EQ(searches.back(), frontend::externalSearchScript("hjemmeværn"));
    });
    // The text stays out of the log; its length goes in.
    EXPECT_TRUE(log.contains("info: Clipboard text: 13 characters"));
    // The prefix is searched in every line, so neither the trimmed nor the untrimmed text may
    // appear anywhere in the log.
    for (const auto& line : log.lines()) {
        EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("hjemmev")));
    }
}

// A look-up waits two seconds for its text: a copy in that time is searched; after it the
// look-up is given up, and a later copy (of anything, by any program) is not searched.
TEST_F(HotKeyTest, ALookUpWithNothingCopiedIsGivenUpAfterTwoSecondsAndALaterCopyIsNotSearched)
{
    // A manual clock lets the look-up's wait be crossed to the millisecond without real waiting.
    winapi::testing::ScopedManualWindowClock clock;
    runProgram([&] {
        ASSERT_TRUE(waitForApp());
        OtherProgram program;
        program.copiesNothingOnCtrlC();
        program.activate();
        auto searchesBefore = searchScripts().size();
        ASSERT_TRUE(pressHotKey(MOD_CONTROL | MOD_ALT, 'C'));
        // Waiting until the Ctrl+C has arrived ensures that the look-up's wait has started before
        // the clock moves.
        ASSERT_TRUE(pump([&] { return program.ctrlCCount() == 1; }));
        // One millisecond short of lookUpWaitMs the look-up is still open. The text is then copied
        // by a different program than the one that got Ctrl+C, and it is searched all the same.
        clock.advance(std::chrono::milliseconds(lookUpWaitMs - 1));
        winapi::testing::pumpPending();
        OtherProgram inTime;
        inTime.copyText(u"bil");
        ASSERT_TRUE(pump([&] { return mainWindowInFront(); }));
        ASSERT_EQ(searchScripts().size(), searchesBefore + 1);
        EXPECT_EQ(searchScripts().back(), frontend::externalSearchScript("bil"));

        // In the second round the full lookUpWaitMs passes, which the log reports as 2 seconds.
        program.activate();
        ASSERT_TRUE(pressHotKey(MOD_CONTROL | MOD_ALT, 'C'));
        ASSERT_TRUE(pump([&] { return program.ctrlCCount() == 2; }));
        clock.advance(std::chrono::milliseconds(lookUpWaitMs));
        // The give-up line is awaited before the next copy, so that the copy lands after the
        // look-up has ended.
        ASSERT_TRUE(pump([&] { return log.contains("info: Clipboard look-up given up: nothing was copied within 2 seconds"); }));
        OtherProgram later;
        later.copyText(u"hemmelighed");
        winapi::testing::pumpPending();
        // The count is still searchesBefore + 1, the in-time search only, and the window stays
        // behind.
        EXPECT_EQ(searchScripts().size(), searchesBefore + 1);
        EXPECT_FALSE(mainWindowInFront());
    });
}

// The foreground program copies an image, so there is no text to read. In one case the data cannot
// be read; in the other the holder keeps the clipboard open, so opening it fails. Either way the
// failure is logged, the window comes forward and nothing is searched.
TEST_F(HotKeyTest, AClipboardWithoutReadableTextIsLoggedAndTheWindowStillComesForward)
{
    struct Case {
        bool heldOpen;
        std::string line;
    };
    const Case cases[] = {
        {false, "info: Failed getting clipboard text: Failed getting clipboard data"},
        {true, "info: Failed getting clipboard text: Failed opening clipboard"},
    };
    // Listening from before the program starts, the holder hears of a change first.
    OtherProgram holder;
    runProgram([&] {
        ASSERT_TRUE(waitForApp());
        for (const auto& c : cases) {
            OtherProgram program;
            program.copiesImageOnCtrlC();
            program.activate();
            if (c.heldOpen) {
                // The holder takes the clipboard when it is next told of a change. Because it is
                // notified before the frontend, the frontend finds the clipboard already open.
                holder.holdClipboardOnNextChange();
            }
            auto searchesBefore = searchScripts().size();
            ASSERT_TRUE(pressHotKey(MOD_CONTROL | MOD_ALT, 'C'));
            ASSERT_TRUE(pump([&] { return log.contains(c.line); })) << c.line;
            EXPECT_TRUE(mainWindowInFront());
            EXPECT_EQ(searchScripts().size(), searchesBefore);
            // Released at the end of each case, so the next case starts with the clipboard free.
            holder.releaseClipboard();
        }
    });
}

// A copy made while no look-up is waiting neither searches nor brings the window forward.
TEST_F(HotKeyTest, OrdinaryCopyingDoesNothing)
{
    runProgram([&] {
        ASSERT_TRUE(waitForApp());
        OtherProgram program;
        program.activate();
        auto searchesBefore = searchScripts().size();
        program.copyText(u"hus");
        // The clipboard's notice is already queued.
        winapi::testing::pumpPending();
        EXPECT_EQ(searchScripts().size(), searchesBefore);
        EXPECT_FALSE(mainWindowInFront());
    });
}

// Brought forward, the page is asked for its search view ("show-search"); minimised, it is not.
TEST_F(HotKeyTest, ShowHideMinimisesTheWindowInFrontAndBringsItBackOtherwise)
{
    // pageEvents counts cumulatively, so the totals below run 0, 1, 2, 2. Minimising adds no
    // event, and each hot-key return to the front adds one. This includes the case where the
    // window was only behind another program and not minimised.
    runProgram([&] {
        ASSERT_TRUE(waitForApp());
        ASSERT_TRUE(pump([&] { return mainWindowInFront(); }));
        ASSERT_TRUE(pressHotKey(MOD_CONTROL | MOD_ALT, 'S'));
        ASSERT_TRUE(pump([&] { return mainWindowMinimized(); }));
        EXPECT_EQ(pageEvents("show-search"), 0u);

        ASSERT_TRUE(pressHotKey(MOD_CONTROL | MOD_ALT, 'S'));
        ASSERT_TRUE(pump([&] { return mainWindowInFront(); }));
        EXPECT_EQ(pageEvents("show-search"), 1u);

        OtherProgram program;
        program.activate();
        ASSERT_FALSE(mainWindowInFront());
        ASSERT_FALSE(mainWindowMinimized());
        ASSERT_TRUE(pressHotKey(MOD_CONTROL | MOD_ALT, 'S'));
        ASSERT_TRUE(pump([&] { return mainWindowInFront(); }));
        EXPECT_EQ(pageEvents("show-search"), 2u);
        // The person going back to the window another way asks for nothing.
        program.activate();
        winapi::testing::userActivate(mainWindow());
        ASSERT_TRUE(pump([&] { return mainWindowInFront(); }));
        EXPECT_EQ(pageEvents("show-search"), 2u);
    });
}

// Before the frontend starts, another program takes Ctrl+Alt+C under id 9. The frontend's search
// hot key then fails to register, while Ctrl+Alt+S still works.
TEST_F(HotKeyTest, HotKeysOwnedByAnotherProgramAreLoggedAndTheOthersStillWork)
{
    OtherProgram program;
    ASSERT_TRUE(RegisterHotKey(program.window(), 9, MOD_CONTROL | MOD_ALT, 'C'));
    runProgram([&] {
        ASSERT_TRUE(pump([&] { return mainWindowInFront(); }));
        ASSERT_TRUE(pressHotKey(MOD_CONTROL | MOD_ALT, 'S'));
        ASSERT_TRUE(pump([&] { return mainWindowMinimized(); }));
    });
    // Exactly one failure line means only one of the two registrations failed.
    EXPECT_EQ(std::ranges::count(log.lines(), std::string("error: Failed registering hot key")), 1);
    endProgram();
    // The one we never had cannot be unregistered; the other program keeps it.
    EXPECT_TRUE(log.contains("error: Failed unregistering search hot key"));
    EXPECT_FALSE(log.contains("error: Failed unregistering show/hide hot key"));
    // After the frontend has ended, the combination is still registered by the other program, so a
    // new registration of it fails.
    EXPECT_FALSE(RegisterHotKey(program.window(), 10, MOD_CONTROL | MOD_ALT, 'C'));
}

// In both ways of ending, neither unregistration may log an error, and afterwards another program
// must be able to register both combinations.
TEST_F(HotKeyTest, TheHotKeysGoWithTheWindowWhetherClosedOrLeftToTheEnd)
{
    // Closing destroys the window first; the icon's Exit leaves it to the frontend's end.
    for (bool closeBox : {true, false}) {
        int exitCode = runProgram([&] {
            ASSERT_TRUE(pump([&] { return mainWindowInFront(); }));
            if (closeBox) {
                winapi::testing::userClose(mainWindow());
                ASSERT_TRUE(pump([&] { return mainWindow() == nullptr; }));
            }
        });
        // The exit code is 0 whether or not the close box was used.
        EXPECT_EQ(exitCode, 0);
        endProgram();
        EXPECT_FALSE(log.contains("error: Failed unregistering search hot key"));
        EXPECT_FALSE(log.contains("error: Failed unregistering show/hide hot key"));
        OtherProgram program;
        // Streaming closeBox names the way of ending that failed.
        EXPECT_TRUE(RegisterHotKey(program.window(), 1, MOD_CONTROL | MOD_ALT, 'C')) << closeBox;
        EXPECT_TRUE(RegisterHotKey(program.window(), 2, MOD_CONTROL | MOD_ALT, 'S')) << closeBox;
    }
}

} // namespace

} // namespace vx7::testing
