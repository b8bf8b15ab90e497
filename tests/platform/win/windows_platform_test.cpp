/*
 * Tests the WindowsPlatform object installed as the process-wide platform, mostly through the free
 * platform functions that forward to it. They cover settings, autostart, time, folders, language,
 * single instance, main-thread dispatch, periodic timers and URL launching, plus one scenario that
 * mixes them. SetUp swaps a new platform in and TearDown puts the previous one back. SetUp also
 * creates the main-thread dispatcher queue on the test thread, so queued work and coroutine hops
 * resume there. Lazy tasks finish through run(), which pumps this thread's messages. Everything
 * the platform writes lands under a temporary root.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "src/platform/win/windows_platform.h"
#include "src/platform/win/windows_single_instance.h"
#include "src/util/thread_pool.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_lazy.h"
#include "tests/support/temp_dir.h"
#include "winapi/com.h"
#include "winapi/testing/dispatcher_queue.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/pump.h"
#include "winapi/testing/timer_clock.h"
#include "winapi/testing/url_opener.h"

namespace {

namespace platform = vx7::platform;
using namespace std::chrono_literals;
using platform::win::WindowsPlatform;
using vx7::testing::readFileText;
using winapi::testing::ScopedEnvironmentVariable;

// Pumps this thread's messages until the condition holds; returns false once ten seconds pass
// first, so callers wrap it in ASSERT or EXPECT.
bool pump(const std::function<bool()>& condition)
{
    return winapi::testing::pumpUntil(condition, 10s);
}

template <typename T>
T run(vx7::lazy<T> task)
{
    // Completes a lazy task by pumping this thread's messages, returning its value or letting its
    // exception out to the test.
    return vx7::testing::runLazy(std::move(task), [](auto condition) { return pump(condition); });
}

// The real platform object as the process-wide platform, everything under a test folder.
class WindowsPlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = std::make_unique<WindowsPlatform>();
        // windows keeps a raw pointer for calls the free functions do not offer; ownership goes to
        // the process-wide slot until TearDown swaps the previous instance back.
        windows = made.get();
        previous = platform::replaceInstance(std::move(made));
        // As the user interface does first of all: this thread runs the loop.
        platform::win::mainThreadDispatcherQueue();
    }
    void TearDown() override { platform::replaceInstance(std::move(previous)); }

    vx7::testing::TempDir root;
    // Roots the system locations the platform uses at the temp folder, so folders such as the
    // roaming data folder appear under root.
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
    // Unsets the bootstrapper path, so autostart goes through the startup task instead of the Run
    // key.
    ScopedEnvironmentVariable noLauncher{"VX7_BOOTSTRAPPER_PATH", std::nullopt};
    WindowsPlatform* windows = nullptr;
    std::unique_ptr<platform::Platform> previous;
    // Thread id of the test thread, taken when the fixture is built, against which every
    // continuation and callback is checked.
    pid_t mainThread = gettid();
};

TEST_F(WindowsPlatformTest, SettingsAndProtectedSettingsGoToTheRegistry)
{
    platform::setSettingsValue("group/name", "value");
    EXPECT_EQ(platform::getSettingsValue("group/name"), "value");
    platform::deleteSetting("group/name");
    EXPECT_EQ(platform::getSettingsValue("group/name"), std::nullopt);

    // A protected value sits in the same store but not as its plain text; only the protected
    // getter turns it back.
    platform::setProtectedSettingsValue("password", "secret");
    auto stored = platform::getSettingsValue("password");
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, "secret");
    EXPECT_EQ(platform::getProtectedSettingsValue("password"), "secret");
    // A plain value written under the same name cannot be unprotected, so the protected getter
    // yields nullopt rather than the raw text.
    platform::setSettingsValue("password", "bm12NPZke5UdG0ZrJX==");
    EXPECT_EQ(platform::getProtectedSettingsValue("password"), std::nullopt);
    // Called directly on arbitrary bytes, unprotectData throws runtime_error, while the getter
    // turns that failure into nullopt.
    EXPECT_THROW(windows->unprotectData(std::vector<uint8_t>{1, 2, 3}), std::runtime_error);

    EXPECT_FALSE(platform::isAlwaysOnTop());
    EXPECT_TRUE(platform::setAlwaysOnTop(true).success());
    EXPECT_TRUE(platform::isAlwaysOnTop());
}

TEST_F(WindowsPlatformTest, AutostartGoesThroughTheStartupTask)
{
    // Autostart starts off, and each enable or disable through the startup task is seen by the
    // next state query.
    EXPECT_FALSE(run(platform::getAutoStartState()));
    EXPECT_TRUE(run(platform::setAutoStart(true)).success());
    EXPECT_TRUE(run(platform::getAutoStartState()));
    EXPECT_TRUE(run(platform::setAutoStart(false)).success());
    EXPECT_FALSE(run(platform::getAutoStartState()));
}

TEST_F(WindowsPlatformTest, NowIsTheUtcTimeInSeconds)
{
    auto now = static_cast<int64_t>(platform::now());
    // Two seconds of leeway allow for a second boundary falling between the two readings.
    EXPECT_LE(std::abs(now - static_cast<int64_t>(time(nullptr))), 2);
}

TEST_F(WindowsPlatformTest, TheDataDirectoryIsMadeInTheRoamingFolderOnEveryCall)
{
    auto expected = root.path() / "user" / "data" / "Valmerik.com" / "vx7";
    EXPECT_FALSE(std::filesystem::exists(expected));
    EXPECT_EQ(platform::dataDirectory(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // After the folder is removed, appDataDirectory makes it again, so it is created on every call
    // rather than once.
    std::filesystem::remove(expected);
    EXPECT_EQ(platform::win::appDataDirectory(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST_F(WindowsPlatformTest, AFolderThatCannotBeMadeIsReportedAndThrown)
{
    auto roaming = root.path() / "user" / "data";
    std::filesystem::create_directories(roaming);
    // A plain file where the first folder of the path should be blocks creating the directories
    // beneath it.
    std::ofstream(roaming / "Valmerik.com") << "a file in the way";
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(platform::dataDirectory(), std::filesystem::filesystem_error);
    auto text = ::testing::internal::GetCapturedStderr();
    // The message reaches stderr before the filesystem_error propagates; it starts with the full
    // path and the generic error category.
    EXPECT_THAT(text, ::testing::StartsWith("Filesystem error while attempting to create path: " + roaming.string()
                                            + "/Valmerik.com/vx7 Error code: generic:"));
    EXPECT_THAT(text, ::testing::HasSubstr("Explanatory string: "));
}

TEST_F(WindowsPlatformTest, TheLanguageIsDanishOnlyForDanish)
{
    struct Case {
        const char* locale;
        std::string_view language;
    };
    // Only locales with a da language part give "da"; the other Nordic locales and English all
    // fall back to "en".
    for (auto [locale, language] : {Case{"da_DK.UTF-8", "da"}, Case{"da", "da"}, Case{"nb_NO.UTF-8", "en"},
                                    Case{"sv_SE.UTF-8", "en"}, Case{"en_US.UTF-8", "en"}}) {
        ScopedEnvironmentVariable variable("LANGUAGE", std::string(locale));
        EXPECT_EQ(platform::language(), language) << locale;
    }
}

TEST_F(WindowsPlatformTest, TheAccessibilityMonitorAlwaysHasTheRights)
{
    bool called = false;
    // The monitor reports rights at once, and asking for them changes nothing and never calls the
    // callback.
    auto monitor = platform::createAccessibilityMonitor([&] { called = true; });
    EXPECT_TRUE(monitor->hasAccessibilityRights());
    monitor->requestAccessibilityRights();
    EXPECT_TRUE(monitor->hasAccessibilityRights());
    EXPECT_FALSE(called);
}

TEST_F(WindowsPlatformTest, TheSingleInstanceIsTheWindowsOne)
{
    std::vector<std::string_view> arguments{"vx7"};
    auto instance = platform::createSingleInstance(arguments);
    // With no other instance running, the created object is the Windows single instance and is
    // primary.
    EXPECT_NE(dynamic_cast<platform::win::WindowsSingleInstance*>(instance.get()), nullptr);
    EXPECT_TRUE(instance->isPrimary());
}

TEST_F(WindowsPlatformTest, MissingSystemFunctionsAreRefused)
{
    try {
        // A name missing from a loaded module makes loadFunction throw runtime_error with fixed
        // text.
        platform::win::loadFunction(LoadLibraryA("kernel32.dll"), "NoSuchFunction");
        FAIL() << "found";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed loading function");
    }
}

TEST_F(WindowsPlatformTest, AThreadInTheOtherApartmentCannotMakeThePlatform)
{
    std::thread([] {
        // The thread joins the multithreaded apartment first, so building the platform there fails
        // with RPC_E_CHANGED_MODE.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        try {
            WindowsPlatform made;
            ADD_FAILURE() << "made";
        } catch (const winrt::hresult_error& error) {
            EXPECT_EQ(error.code(), RPC_E_CHANGED_MODE);
        }
    }).join();
    // Made again on a thread that is a single-threaded apartment already: fine.
    WindowsPlatform again;
}

TEST_F(WindowsPlatformTest, WorkFromAPoolThreadRunsOnTheMainThreadLater)
{
    std::atomic<pid_t> ranOn{0};
    // The job is posted from another thread that is joined before any pumping, so ranOn is still 0
    // until this thread pumps.
    std::thread([&] { platform::runOnMainThread([&] { ranOn = gettid(); }); }).join();
    EXPECT_EQ(ranOn, 0);
    ASSERT_TRUE(pump([&] { return ranOn != 0; }));
    EXPECT_EQ(ranOn, mainThread);

    bool later = false;
    // A job that throws is dropped; the job queued after it still runs, so one failure does not
    // stop the queue.
    platform::runOnMainThread([] { throw std::runtime_error("dropped by the queue"); });
    platform::runOnMainThread([&] { later = true; });
    EXPECT_TRUE(pump([&] { return later; }));
}

TEST_F(WindowsPlatformTest, TheHopToTheMainThreadNeverCompletesInline)
{
    bool resumed = false;
    // The flag comes in as a parameter, not a capture: the lambda object ends with the detach
    // statement while its coroutine still waits.
    auto hop = [](bool& flag) -> vx7::lazy<void> {
        co_await vx7::util::resumeOnMainThread();
        flag = true;
    };
    valmerik::_lazy::detach(hop(resumed));
    // resumeOnMainThread queues the rest even when already on the main thread, so nothing has run
    // before pumping.
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(pump([&] { return resumed; }));
}

TEST_F(WindowsPlatformTest, AShutDownMainQueueRefusesWork)
{
    // In a process of its own (started afresh: this one has threads): the queue stays shut down.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            winapi::testing::shutdownDispatcherQueue(platform::win::mainThreadDispatcherQueue());
            int result = 1;
            try {
                platform::runOnMainThread([] {});
            } catch (const std::runtime_error& error) {
                // The exit code is 0 only for a runtime_error with this exact text, 2 for other
                // text and 1 if nothing was thrown.
                result = std::string_view(error.what()) == "Unable to queue function in main thread dispatcher queue"
                    ? 0
                    : 2;
            }
            // Ends without the fixture's clean-up: leave nothing behind.
            std::filesystem::remove_all(root.path());
            std::exit(result);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowsPlatformTest, APeriodicTimerCallsBackOnTheMainThreadOnePeriodAfterItsCreation)
{
    // The manual clock fires timers only when advanced, and advance returns how many ticks it
    // fired.
    winapi::testing::ScopedManualTimerClock clock;
    std::vector<pid_t> ticks;
    auto timer = platform::createPeriodicTimer(60s, [&] {
        ticks.push_back(gettid());
        if (ticks.size() == 1) {
            // Only the first callback throws; the second tick still arrives, so an exception ends
            // just that call, not the timer.
            throw std::runtime_error("ends only this tick");
        }
    });
    // 59 s after creation nothing fires; one more second reaches the 60 s period and fires one
    // tick, and each further 60 s fires one more.
    EXPECT_EQ(clock.advance(59s), 0u);
    EXPECT_EQ(clock.advance(1s), 1u);
    ASSERT_TRUE(pump([&] { return ticks.size() == 1; }));
    EXPECT_EQ(clock.advance(60s), 1u);
    ASSERT_TRUE(pump([&] { return ticks.size() == 2; }));
    EXPECT_THAT(ticks, ::testing::Each(mainThread));
}

TEST_F(WindowsPlatformTest, NoCallbackAfterTheTimerIsGoneEvenForATickOnItsWay)
{
    winapi::testing::ScopedManualTimerClock clock;
    int ticks = 0;
    auto timer = platform::createPeriodicTimer(1s, [&] { ++ticks; });
    ASSERT_EQ(clock.advance(1s), 1u);
    // Wait until the tick has reached the main thread's queue, without running it.
    MSG msg{};
    bool queued = false;
    // Peeks without removing for up to ten seconds, so the tick is queued but not yet run when the
    // timer is dropped.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; !queued && std::chrono::steady_clock::now() < deadline;) {
        queued = PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    ASSERT_TRUE(queued) << "the tick never reached the main thread's queue";
    // Dropping the timer must also disarm the tick already queued: pumping runs nothing and later
    // advances fire nothing.
    timer.reset();
    winapi::testing::pumpPending();
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(clock.advance(5s), 0u);
}

TEST_F(WindowsPlatformTest, LaunchingOpensWebAddressesWithTheOpener)
{
    auto record = root.path() / "opened.txt";
    auto script = root.path() / "opener.sh";
    // The opener is a shell script that appends its first argument as a line to the record file,
    // so the record shows exactly what reached it.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    // owner_all makes the script executable for the opener.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    winapi::testing::ScopedUrlOpener opener({script.string()});
    vx7::testing::LogCapture log;

    // A web address is passed on unchanged, query included; the other two are refused before the
    // opener runs, leaving one recorded line and one logged error for each refusal.
    EXPECT_TRUE(run(platform::launchUrlInBrowser("https://varnel.valmerik.com/sso?x=1&y=2")));
    EXPECT_FALSE(run(platform::launchUrlInBrowser("not an address")));
    EXPECT_FALSE(run(platform::launchUrlInBrowser("file:///etc/passwd")));
    EXPECT_EQ(readFileText(record), "https://varnel.valmerik.com/sso?x=1&y=2\n");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("error: Failed launching url 'not an address' with error: '"));
    EXPECT_THAT(lines[1], ::testing::StartsWith("error: Failed launching url 'file:///etc/passwd' with error: '"));
}

// The server outlives the platform, whose HTTP client keeps its connection open.
class FoundationTest : public WindowsPlatformTest {
protected:
    vx7::testing::LoopbackServer server;
};

// Subsystem 1 on the real platform object: settings, HTTP to loopback, a pool hop and a timer,
// every continuation back on the main thread.
TEST_F(FoundationTest, RunsOnTheRealPlatform)
{
    // The static pool must exist before the scenario hops onto it; it is destroyed at the end of
    // the test.
    vx7::util::createStaticThreadPool();
    server.server().Get("/poll.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ONLINE\n", "text/plain");
    });

    struct Seen {
        pid_t afterSettings = 0;
        pid_t afterHttp = 0;
        pid_t onPool = 0;
        pid_t afterPool = 0;
        int status = 0;
        std::string body;
        std::optional<std::string> secret;
    } seen;
    // url and seen come in as parameters so they live in the coroutine frame rather than in a
    // capture that ends with the statement.
    auto scenario = [](std::string url, Seen& seen) -> vx7::lazy<void> {
        platform::setProtectedSettingsValue("offline/secret", "s3cr3t");
        seen.secret = platform::getProtectedSettingsValue("offline/secret");
        // The settings calls run synchronously; this autostart call is the scenario's first
        // suspension.
        co_await platform::setAutoStart(false);
        seen.afterSettings = gettid();
        platform::HttpRequest request(url, "GET");
        auto response = co_await platform::sendHttpRequest(request);
        seen.afterHttp = gettid();
        seen.status = response.statusCode();
        seen.body.assign(response.data().begin(), response.data().end());
        // The hop to a pool thread and back shows up as onPool differing from mainThread while
        // afterPool equals it.
        co_await vx7::util::resumeOnThreadPool();
        seen.onPool = gettid();
        co_await vx7::util::resumeOnMainThread();
        seen.afterPool = gettid();
    };
    run(scenario(server.url("/poll.txt"), seen));
    EXPECT_EQ(seen.secret, "s3cr3t");
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.body, "ONLINE\n");
    EXPECT_EQ(seen.afterSettings, mainThread);
    EXPECT_EQ(seen.afterHttp, mainThread);
    EXPECT_NE(seen.onPool, mainThread);
    EXPECT_EQ(seen.afterPool, mainThread);

    winapi::testing::ScopedManualTimerClock clock;
    std::vector<pid_t> ticks;
    auto timer = platform::createPeriodicTimer(1s, [&] { ticks.push_back(gettid()); });
    // Two advances by the one-second period queue two ticks, which both run on the main thread
    // once pumped.
    clock.advance(1s);
    clock.advance(1s);
    ASSERT_TRUE(pump([&] { return ticks.size() == 2; }));
    timer->cancel();
    EXPECT_THAT(ticks, ::testing::Each(mainThread));
    vx7::util::destroyStaticThreadPool();
}

} // namespace
