/*
 * Checks window classes and the window lifecycle: registration, creation message order, the
 * creation parameter, refused creation, user data, stale handles, thread ownership, `FindWindowW`
 * and destruction. `orderProc` appends every message to the global `minMaxSeen`. `creationProc`
 * keeps a `Creation` record per window, linking it through user data at `WM_NCCREATE`. Each test
 * gets its own runtime root because created windows are published beyond the process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/pump.h"
#include "windows.h"

namespace {

using ::testing::ElementsAre;

struct Creation {
    std::vector<UINT> messages;
    LPVOID createParam = nullptr;
    // These defaults let creation go ahead. `FALSE` here or -1 in `createAnswer` refuses it.
    LRESULT ncCreateAnswer = TRUE;
    LRESULT createAnswer = 0;
};

// The procedure finds its record through the creation parameter, as windows usually do.
LRESULT CALLBACK creationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // Stored before the lookup below, so `WM_NCCREATE` itself is recorded.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* creation = reinterpret_cast<Creation*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!creation) {
        // WM_GETMINMAXINFO comes before WM_NCCREATE: nothing is known yet.
        return DefWindowProcW(window, message, wParam, lParam);
    }
    creation->messages.push_back(message);
    if (message == WM_NCCREATE) {
        creation->createParam = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
        return creation->ncCreateAnswer;
    }
    if (message == WM_CREATE) {
        return creation->createAnswer;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Shared by every class using `orderProc`; tests clear it before each sequence they check.
std::vector<UINT> minMaxSeen;

LRESULT CALLBACK orderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    minMaxSeen.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerClass(const char16_t* name, WNDPROC proc)
{
    WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW)};
    windowClass.lpfnWndProc = proc;
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
}

// Windows are findable from other processes: each test keeps its own runtime folder.
class WindowTest : public ::testing::Test {
protected:
    vx7::testing::TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
};

TEST_F(WindowTest, RegisteringAClassTwiceFailsWith1410AndTheFirstStaysUsable)
{
    // A new name on every run of the test in this process.
    static int run = 0;
    // Classes stay registered for the process, so repeated runs need fresh names. Run 0 ends in
    // `a`; run 27 ends in `b`, since 27 % 26 is 1.
    auto name = u"window-test-twice-" + std::u16string(1, static_cast<char16_t>(u'a' + run++ % 26));
    WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW)};
    windowClass.lpfnWndProc = orderProc;
    windowClass.lpszClassName = name.c_str();
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    SetLastError(0);
    EXPECT_EQ(RegisterClassExW(&windowClass), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // Changing the first letter's case still names the registered class, which proves names match
    // case-insensitively.
    name[0] = u'W';
    HWND window = CreateWindowExW(0, name.c_str(), u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    DestroyWindow(window);
}

TEST_F(WindowTest, CreationSendsTheSystemsMessagesInOrder)
{
    registerClass(u"window-test-order", orderProc);
    minMaxSeen.clear();
    HWND window = CreateWindowExW(0, u"window-test-order", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // `WM_GETMINMAXINFO` comes first, before `WM_NCCREATE`.
    EXPECT_THAT(minMaxSeen, ElementsAre(WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE));

    minMaxSeen.clear();
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_THAT(minMaxSeen, ElementsAre(WM_DESTROY, WM_NCDESTROY));
}

TEST_F(WindowTest, TheCreationParameterReachesNcCreateAndCreate)
{
    registerClass(u"window-test-creation", creationProc);
    Creation creation;
    HWND window = CreateWindowExW(0, u"window-test-creation", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                  &creation);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(creation.createParam, &creation);
    // `WM_GETMINMAXINFO` is missing here because the record is unknown until `WM_NCCREATE`.
    EXPECT_THAT(creation.messages, ElementsAre(WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE));
    DestroyWindow(window);
}

TEST_F(WindowTest, ARefusedCreationGivesNoWindow)
{
    registerClass(u"window-test-refused", creationProc);
    Creation refusedEarly;
    refusedEarly.ncCreateAnswer = FALSE;
    EXPECT_EQ(CreateWindowExW(0, u"window-test-refused", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              &refusedEarly),
              nullptr);
    // Refusing at `WM_NCCREATE` skips straight to `WM_NCDESTROY`.
    EXPECT_THAT(refusedEarly.messages, ElementsAre(WM_NCCREATE, WM_NCDESTROY));

    Creation refusedLate;
    refusedLate.createAnswer = -1;
    EXPECT_EQ(CreateWindowExW(0, u"window-test-refused", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              &refusedLate),
              nullptr);
    // Refusing at `WM_CREATE` with -1 still sends both destroy messages.
    EXPECT_THAT(refusedLate.messages, ElementsAre(WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY, WM_NCDESTROY));
    EXPECT_EQ(FindWindowW(u"window-test-refused", nullptr), nullptr);
}

TEST_F(WindowTest, AnUnknownClassGivesNoWindow)
{
    SetLastError(0);
    EXPECT_EQ(CreateWindowExW(0, u"window-test-unknown", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, UserDataHoldsAValueAndAStaleHandleFailsWith1400)
{
    registerClass(u"window-test-stale", orderProc);
    HWND window = CreateWindowExW(0, u"window-test-stale", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Each set returns the previous value, which starts as 0.
    EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 99), 1234);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 99);
    ASSERT_TRUE(DestroyWindow(window));

    // The lambda resets the error after each check, so every check sees only its own call's error.
    auto expectStale = [](auto result, auto failed) {
        EXPECT_EQ(result, failed);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        SetLastError(0);
    };
    SetLastError(0);
    expectStale(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
    expectStale(SetWindowLongPtrW(window, GWLP_USERDATA, 5), 0);
    expectStale(SendMessageW(window, WM_USER, 0, 0), 0);
    expectStale(PostMessageW(window, WM_USER, 0, 0), FALSE);
    expectStale(DestroyWindow(window), FALSE);
}

TEST_F(WindowTest, OnlyTheOwnerThreadDestroysAWindow)
{
    registerClass(u"window-test-owner", orderProc);
    HWND window = CreateWindowExW(0, u"window-test-owner", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    BOOL destroyedElsewhere = TRUE;
    DWORD error = 0;
    std::thread([&] {
        // Destroying from a thread other than the creator's fails with `ERROR_ACCESS_DENIED`.
        destroyedElsewhere = DestroyWindow(window);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyedElsewhere);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowTest, FindWindowFindsTopLevelWindowsByClassAndTitle)
{
    registerClass(u"window-test-find", orderProc);
    // Message-only windows are not top-level, so `FindWindowW` skips them.
    HWND hidden = CreateWindowExW(0, u"window-test-find", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
    EXPECT_EQ(FindWindowW(u"window-test-find", nullptr), nullptr);

    HWND titled = CreateWindowExW(0, u"window-test-find", u"Titled", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr);
    HWND plain = CreateWindowExW(0, u"window-test-find", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // With no title given, both visible windows match; the one created later is returned.
    EXPECT_EQ(FindWindowW(u"Window-Test-Find", nullptr), plain);
    EXPECT_EQ(FindWindowW(u"window-test-find", u"Titled"), titled);
    EXPECT_EQ(FindWindowW(u"window-test-find", u"Other"), nullptr);

    DestroyWindow(plain);
    DestroyWindow(titled);
    DestroyWindow(hidden);
    EXPECT_EQ(FindWindowW(u"window-test-find", nullptr), nullptr);
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildren)
{
    registerClass(u"window-test-family", orderProc);
    HWND parent = CreateWindowExW(0, u"window-test-family", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"window-test-family", u"", 0, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    minMaxSeen.clear();
    DestroyWindow(parent);
    // Both windows get `WM_DESTROY` before either gets `WM_NCDESTROY`.
    EXPECT_THAT(minMaxSeen, ElementsAre(WM_DESTROY, WM_DESTROY, WM_NCDESTROY, WM_NCDESTROY));
    EXPECT_EQ(GetWindowLongPtrW(child, GWLP_USERDATA), 0);
    // The child's handle is stale after its parent's destruction.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, DefWindowProcDestroysAWindowOnClose)
{
    registerClass(u"window-test-close", orderProc);
    HWND window = CreateWindowExW(0, u"window-test-close", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // `orderProc` hands `WM_CLOSE` to `DefWindowProcW`, which destroys the window.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(FindWindowW(u"window-test-close", nullptr), nullptr);
}

TEST_F(WindowTest, WindowsOfAThreadThatEndsAreGone)
{
    registerClass(u"window-test-thread", orderProc);
    HWND window = nullptr;
    std::thread([&] {
        window = CreateWindowExW(0, u"window-test-thread", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }).join();
    ASSERT_NE(window, nullptr);
    // Windows of a thread are destroyed when the thread ends, so the handle no longer accepts
    // posts.
    EXPECT_EQ(FindWindowW(u"window-test-thread", nullptr), nullptr);
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
}

} // namespace
