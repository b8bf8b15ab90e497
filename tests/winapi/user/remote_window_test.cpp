/*
 * Checks window handover between processes. A published window is a Unix socket under the root's
 * `runtime/windows`, and a `WINAPI_HELPER` child sends, serves, finds or speaks raw to such
 * sockets. In this process, `receivingProc` stores every `WM_COPYDATA` in the global `received`
 * and answers 77. While a child talks to a window of this process, the test reads the child's
 * output on another thread and keeps pumping here. Without that pumping the window never answers
 * and both sides wait. The tests also cover cleanup of sockets left by dead processes, size
 * limits, idle connections, peer identity and timeouts.
 */
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/opening_watch.h"
#include "tests/support/temp_dir.h"
#include "winapi/src/remote_window.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/pump.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using vx7::testing::ChildProcess;

struct Received {
    WPARAM wParam;
    ULONG_PTR dataWord;
    std::string bytes;
};
// Shared by all tests and emptied in `SetUp`.
std::vector<Received> received;

LRESULT CALLBACK receivingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        auto* data = reinterpret_cast<COPYDATASTRUCT*>(lParam);
        received.push_back({wParam, data->dwData, std::string(static_cast<const char*>(data->lpData), data->cbData)});
        // The sender reports this answer as `result 77`.
        return 77;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class RemoteWindowTest : public ::testing::Test {
protected:
    void SetUp() override { received.clear(); }

    HWND createReceiver()
    {
        WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW)};
        windowClass.lpfnWndProc = receivingProc;
        windowClass.lpszClassName = u"remote-test-receiver";
        RegisterClassExW(&windowClass);
        return CreateWindowExW(0, u"remote-test-receiver", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }

    // Sockets of published windows, all classes.
    std::vector<fs::path> sockets() const
    {
        std::vector<fs::path> found;
        std::error_code error;
        // With an error code, a missing folder gives an empty list rather than throwing.
        for (const auto& entry : fs::recursive_directory_iterator(root.path() / "runtime" / "windows", error)) {
            if (entry.is_socket()) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // Reads the helper's next line while this thread pumps.
    std::optional<std::string> lineWhilePumping(ChildProcess& child)
    {
        // `readLine` blocks, so it runs on another thread while this one pumps for the window to
        // answer.
        auto line = std::async(std::launch::async, [&] { return child.readLine(); });
        EXPECT_TRUE(winapi::testing::pumpUntil(
            [&] { return line.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return line.get();
    }

    vx7::testing::TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
};

TEST_F(RemoteWindowTest, AnotherProcessFindsTheWindowAndHandsOverBytesWithNuls)
{
    HWND window = createReceiver();
    ASSERT_NE(window, nullptr);
    // The helper sends `dwData` in hex and the payload in hex. These six bytes, NULs included, are
    // the ones checked below.
    ChildProcess sender(WINAPI_HELPER, {"send", "remote-test-receiver", "0x56583700", "610000620063"}, winapi::testing::winapiEnvironment());
    auto result = lineWhilePumping(sender);
    EXPECT_EQ(result, "result 77");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].wParam, 0u);
    EXPECT_EQ(received[0].dataWord, 0x56583700u);
    EXPECT_EQ(received[0].bytes, std::string("a\0\0b\0c", 6));
    EXPECT_EQ(sender.wait(), 0);
    DestroyWindow(window);
    // Destroying the window removes its socket.
    EXPECT_TRUE(sockets().empty());
}

TEST_F(RemoteWindowTest, ThisProcessSendsToAnotherProcesssWindowAndGetsItsAnswer)
{
    // Once more under a folder so deep that the socket's path is longer than an address holds.
    for (bool deep : {false, true}) {
        SCOPED_TRACE(deep);
        std::optional<winapi::testing::ScopedWinapiRoot> deepRoot;
        if (deep) {
            // The extra root lives in the optional and is destroyed at the end of each pass, so
            // the second pass alone runs under the deep folder.
            deepRoot.emplace(root.path() / std::string(100, 'd'));
        }
        // `serve` answers 5 to each hand-over. It takes the given count of them, printing a `data`
        // line for each, then prints `done` and exits.
        ChildProcess server(WINAPI_HELPER, {"serve", "remote-test-server", "5", "2"},
                            winapi::testing::winapiEnvironment());
        ASSERT_EQ(server.readLine(), "ready");
        // Class names match case-insensitively.
        HWND found = FindWindowW(u"REMOTE-test-server", nullptr);
        ASSERT_NE(found, nullptr);

        char bytes[] = "abc";
        COPYDATASTRUCT data{1234, 3, bytes};
        EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 5);
        // The line holds `wParam`, `dwData`, byte count and the bytes in hex.
        EXPECT_EQ(server.readLine(), "data 0 1234 3 616263");

        COPYDATASTRUCT empty{9, 0, nullptr};
        EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), 5);
        // With no bytes, the hex field is empty and the line ends in a space.
        EXPECT_EQ(server.readLine(), "data 0 9 0 ");
        EXPECT_EQ(server.readLine(), "done");
        EXPECT_EQ(server.wait(), 0);
    }
}

TEST_F(RemoteWindowTest, AWindowOfAKilledProcessIsNotFoundAndItsSocketIsRemoved)
{
    ChildProcess server(WINAPI_HELPER, {"serve", "remote-test-killed", "5", "1"}, winapi::testing::winapiEnvironment());
    ASSERT_EQ(server.readLine(), "ready");
    HWND found = FindWindowW(u"remote-test-killed", nullptr);
    ASSERT_NE(found, nullptr);
    server.kill(SIGKILL);
    server.wait();
    // A killed process leaves its socket behind.
    ASSERT_EQ(sockets().size(), 1u);

    COPYDATASTRUCT data{1, 0, nullptr};
    // The send fails and returns 0, and the failed connection removes the dead socket.
    // `FindWindowW` then finds nothing.
    EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
    EXPECT_EQ(FindWindowW(u"remote-test-killed", nullptr), nullptr);
    EXPECT_TRUE(sockets().empty());
}

TEST_F(RemoteWindowTest, SocketsOfKilledProcessesAreRemovedWhenTheNextWindowOfTheClassIsPublished)
{
    for (int i = 0; i < 3; ++i) {
        ChildProcess server(WINAPI_HELPER, {"serve", "remote-test-receiver", "5", "1"},
                            winapi::testing::winapiEnvironment());
        ASSERT_EQ(server.readLine(), "ready");
        server.kill(SIGKILL);
        server.wait();
    }
    ChildProcess alive(WINAPI_HELPER, {"serve", "remote-test-receiver", "5", "1"}, winapi::testing::winapiEnvironment());
    ASSERT_EQ(alive.readLine(), "ready");
    // The live window's publication took the three left behind; a new one keeps the live one.
    ASSERT_EQ(sockets().size(), 1u);
    HWND window = createReceiver();
    ASSERT_NE(window, nullptr);
    // Publishing another window of the class keeps the live socket.
    EXPECT_EQ(sockets().size(), 2u);
    DestroyWindow(window);
    alive.kill(SIGKILL);
    alive.wait();
}

TEST_F(RemoteWindowTest, ASocketWhoseOwnerIsBetweenBindingAndListeningIsNeverRemoved)
{
    ChildProcess server(WINAPI_HELPER, {"serve", "remote-test-race", "5", "1"}, winapi::testing::winapiEnvironment());
    ASSERT_EQ(server.readLine(), "ready");
    ASSERT_EQ(sockets().size(), 1u);
    auto folder = sockets().front().parent_path();
    // Only the class's folder is wanted: the finder below is to meet no other socket first.
    server.kill(SIGKILL);
    server.wait();
    fs::remove(sockets().front());

    // Another instance publishing right now: it holds the folder's lock and has bound, not listened.
    int lock = open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    auto path = (folder / "999999-1").string();
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{AF_UNIX, {}};
    // Copies the terminator too; the path has to fit in `sun_path`.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // A second process looks for the class, is refused by the new socket and opens the lock to
    // wait for it.
    vx7::testing::OpeningWatch openings(folder);
    ChildProcess finder(WINAPI_HELPER, {"find", "remote-test-race"}, winapi::testing::winapiEnvironment());
    // The finder has been refused and is now opening the lock, where it waits. Only then does the
    // socket listen and the lock get released.
    ASSERT_TRUE(openings.waitFor(".lock"));
    ASSERT_EQ(listen(fd, 4), 0);
    close(lock);

    EXPECT_EQ(finder.readLine(), "found");
    // The refused socket was not removed while its owner held the lock.
    EXPECT_TRUE(fs::is_socket(path));
    close(fd);
}

TEST_F(RemoteWindowTest, DataAboveTheLimitIsNotSent)
{
    ChildProcess server(WINAPI_HELPER, {"serve", "remote-test-limit", "5", "1"}, winapi::testing::winapiEnvironment());
    ASSERT_EQ(server.readLine(), "ready");
    HWND found = FindWindowW(u"remote-test-limit", nullptr);
    std::vector<char> large(winapi::detail::maxRemoteCopyDataBytes + 1, 'x');
    COPYDATASTRUCT tooLarge{1, static_cast<DWORD>(large.size()), large.data()};
    // One byte over the limit is refused on the sending side with a 0 answer, and the server
    // prints nothing for it.
    EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&tooLarge)), 0);

    COPYDATASTRUCT small{2, 1, large.data()};
    EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&small)), 5);
    // The next `data` line belongs to the small send, so the large one never reached the server.
    // The single `x` appears in hex.
    EXPECT_EQ(server.readLine(), "data 0 2 1 78");
}

TEST_F(RemoteWindowTest, ARequestAboveTheLimitIsRefusedByTheReceiver)
{
    HWND window = createReceiver();
    auto socket = sockets().at(0);
    auto oversized = std::to_string(winapi::detail::maxRemoteCopyDataBytes + 1);
    // `raw-send` declares a length over the limit itself, bypassing the sender's check. The
    // receiver closes the connection without delivering.
    ChildProcess sender(WINAPI_HELPER, {"raw-send", socket.string(), "1", "6162", oversized}, winapi::testing::winapiEnvironment());
    EXPECT_EQ(lineWhilePumping(sender), "closed");
    EXPECT_TRUE(received.empty());
    DestroyWindow(window);
}

TEST_F(RemoteWindowTest, APeerRunningAsAnotherUserIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs to start a process as another user";
    }
    HWND window = createReceiver();
    auto socket = sockets().at(0);
    // Open the way to the socket, so that only the peer check stands between.
    for (auto folder = socket.parent_path(); folder != root.path().parent_path(); folder = folder.parent_path()) {
        chmod(folder.c_str(), 0711);
    }
    chmod(socket.c_str(), 0777);
    // `as` runs the rest of the helper's arguments under the given user id.
    ChildProcess sender(WINAPI_HELPER, {"as", "65534", "raw-send", socket.string(), "1", "6162"}, winapi::testing::winapiEnvironment());
    EXPECT_EQ(lineWhilePumping(sender), "closed");
    EXPECT_TRUE(received.empty());

    ChildProcess sameUser(WINAPI_HELPER, {"raw-send", socket.string(), "1", "6162"}, winapi::testing::winapiEnvironment());
    EXPECT_EQ(lineWhilePumping(sameUser), "result 77");
    EXPECT_EQ(received.size(), 1u);
    DestroyWindow(window);
}

} // namespace

namespace {

// A connection to the socket that sends nothing; -1 while the listener's queue is full.
int idleConnection(const fs::path& socketPath)
{
    // Non-blocking, so that `connect` fails instead of waiting when the listener's queue is full.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{AF_UNIX, {}};
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.string().size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool closedByPeer(int fd)
{
    char next = 0;
    // A peeked `recv` returns 0 only once the peer has closed. With `MSG_DONTWAIT` it returns -1
    // while the connection is still open and nothing has been sent.
    return recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

TEST_F(RemoteWindowTest, AWindowHoldsAFewConnectionsAndDropsThoseThatSendNothing)
{
    HWND window = createReceiver();
    auto socket = sockets().at(0);
    std::vector<int> connections;
    // This opens three times the limit and pumps after each attempt so the window can accept.
    while (connections.size() < 3 * winapi::detail::maxRemoteConnections) {
        int fd = idleConnection(socket);
        if (fd >= 0) {
            connections.push_back(fd);
        }
        winapi::testing::pumpPending();
    }
    auto closed = [&] { return std::ranges::count_if(connections, closedByPeer); };
    // Those beyond the limit at once, and the others once they have been idle too long.
    ASSERT_TRUE(winapi::testing::pumpUntil(
        [&] { return closed() >= static_cast<long>(connections.size() - winapi::detail::maxRemoteConnections); }));
    EXPECT_LE(static_cast<long>(connections.size()) - closed(), static_cast<long>(winapi::detail::maxRemoteConnections));
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return closed() == static_cast<long>(connections.size()); }));
    for (int fd : connections) {
        close(fd);
    }

    // A sender that speaks is still answered.
    ChildProcess sender(WINAPI_HELPER, {"send", "remote-test-receiver", "1", "61"}, winapi::testing::winapiEnvironment());
    EXPECT_EQ(lineWhilePumping(sender), "result 77");
    DestroyWindow(window);
}

TEST_F(RemoteWindowTest, ASendToAStoppedProcessGivesUpAtItsTimeout)
{
    ChildProcess server(WINAPI_HELPER, {"serve", "remote-test-stopped", "5", "1"}, winapi::testing::winapiEnvironment());
    ASSERT_EQ(server.readLine(), "ready");
    // `SIGSTOP` freezes the server while its process still exists.
    server.kill(SIGSTOP);
    // Found though it does not answer: it lives.
    HWND found = FindWindowW(u"remote-test-stopped", nullptr);
    ASSERT_NE(found, nullptr);
    COPYDATASTRUCT data{1, 1, const_cast<char*>("x")};
    DWORD_PTR answer = 0;
    EXPECT_EQ(SendMessageTimeoutW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 200,
                                  &answer),
              0);
    // A timed-out send returns 0 and sets `ERROR_TIMEOUT`.
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    server.kill(SIGCONT);

    // Answered once it runs again; the hand-over it was too late for is not acted on.
    EXPECT_EQ(SendMessageTimeoutW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000,
                                  &answer),
              1);
    EXPECT_EQ(answer, 5u);
    // The server takes one hand-over and then prints `done`. The data seen is therefore the second
    // send's; the late first one was not counted.
    EXPECT_EQ(server.readLine(), "data 0 1 1 78");
    EXPECT_EQ(server.readLine(), "done");
}

} // namespace
