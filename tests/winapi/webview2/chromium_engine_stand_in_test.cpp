// The DevTools engine against a stand-in browser that sends messages of unexpected shapes or ends
// in the middle of the exchange.

#include <gtest/gtest.h>

#include <signal.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/winapi/webview2/webview_controller.h"
#include "winapi/testing/pump.h"
#include "winapi/webview2.h"
#include "winapi/winrt_base.h"

namespace chromium_engine_stand_in {

using vx7::testing::TempDir;
using winapi::testing::pumpUntil;

constexpr auto deadline = std::chrono::seconds(20);

// As the program's entry does: a write to a browser that has gone fails with EPIPE.
const bool brokenPipesIgnored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

// The stand-in browsers that are children of this process, zombies included.
std::vector<pid_t> standInChildren()
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && comm.starts_with("stand_in_brow")) {
            found.push_back(std::stoi(line.substr(0, open)));
        }
    }
    return found;
}

class ChromiumEngineStandInTest : public ::testing::Test {
protected:
    ChromiumEngineStandInTest()
    {
        std::filesystem::create_directories(folder.path() / "browser");
        std::ofstream(folder.path() / "browser" / "webview2.conf")
            << "engine=chromium\nbinary=" << VX7_STAND_IN_BROWSER << "\ndisplay=headless\n";
    }

    // The controller's outcome, with the stand-in told the options.
    HRESULT start(const std::u16string& options)
    {
        std::filesystem::create_directories(folder.path() / "profile");
        auto started = vx7::testing::startController(folder.path() / "browser", folder.path() / "profile", options, deadline);
        controller = std::move(started.controller);
        if (controller) {
            controller->get_CoreWebView2(webView.put());
        }
        return started.outcome;
    }

    // The script's completion: its code and value.
    std::pair<HRESULT, std::string> evaluate(std::u16string_view script)
    {
        std::optional<std::pair<HRESULT, std::string>> result;
        EXPECT_EQ(webView->ExecuteScript(std::u16string(script).c_str(),
                                         Callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT c, LPCWSTR json) {
                                             result.emplace(c, winrt::to_string(json));
                                             return S_OK;
                                         }).get()),
                  S_OK);
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }, deadline));
        return result.value_or(std::pair<HRESULT, std::string>{S_FALSE, ""});
    }

    std::u16string garbageOption(const std::string& message)
    {
        const auto file = folder.path() / "garbage";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << message << "\n";
        return u"--stand-in-garbage=" + file.u16string();
    }

    // Counts the browser-ended events of the web view.
    void watchProcessFailures()
    {
        EventRegistrationToken token{};
        ASSERT_EQ(webView->add_ProcessFailed(Callback<ICoreWebView2ProcessFailedEventHandler>(
                                                 [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                                     COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                                     EXPECT_EQ(args->get_ProcessFailedKind(&kind), S_OK);
                                                     failures.push_back(kind);
                                                     return S_OK;
                                                 })
                                                 .get(),
                                             &token),
                  S_OK);
    }

    TempDir folder;
    winrt::com_ptr<ICoreWebView2Controller> controller;
    winrt::com_ptr<ICoreWebView2> webView;
    std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> failures;
};

struct Malformed {
    const char* what;
    std::string message; // "$ID": the id of the command the stand-in answers next
};

TEST_F(ChromiumEngineStandInTest, MessagesOfAnUnexpectedShapeAreLoggedAndDropped)
{
    ASSERT_TRUE(brokenPipesIgnored);
    const std::vector<Malformed> table = {
        {"not JSON", R"({"id":)"},
        {"not UTF-8", "{\"method\":\"\xff\"}"},
        {"an array", "[1,2,3]"},
        {"a string", R"("text")"},
        {"nested too deeply", std::string(100000, '[')},
        {"an id that is a string", R"({"id":"$ID","result":{}})"},
        {"an id that is a fraction", R"({"id":1.5,"result":{}})"},
        {"an id beyond int", R"({"id":99999999999,"result":{}})"},
        {"a result that is an array", R"({"id":$ID,"result":[]})"},
        {"a result that is a string", R"({"id":$ID,"result":"done"})"},
        {"an error that is a string", R"({"id":$ID,"error":"failed"})"},
        {"a session id that is a number", R"({"id":$ID,"sessionId":7,"result":{}})"},
        {"a method that is a number", R"({"method":42,"params":{}})"},
        {"neither id nor method", R"({"params":{}})"},
        {"params that are an array", R"({"method":"Fetch.requestPaused","params":[1]})"},
        {"a paused request with a numeric id",
         R"({"method":"Fetch.requestPaused","sessionId":"session-1","params":{"requestId":5,"request":{"url":"http://vx7app/"}}})"},
        {"a paused request whose request is a string",
         R"({"method":"Fetch.requestPaused","params":{"requestId":"r","request":"http://vx7app/"}})"},
        {"an attached target with a numeric session",
         R"({"method":"Target.attachedToTarget","params":{"sessionId":7,"targetInfo":{"targetId":"t","type":"page"},"waitingForDebugger":true}})"},
        {"an attached target whose info is a string",
         R"({"method":"Target.attachedToTarget","params":{"sessionId":"s","targetInfo":"page"}})"},
        {"a detached target with an array for its session",
         R"({"method":"Target.detachedFromTarget","params":{"sessionId":[]}})"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        controller = nullptr;
        webView = nullptr;
        ::testing::internal::CaptureStderr();
        const HRESULT started = start(garbageOption(row.message));
        const auto [code, value] = webView ? evaluate(u"'ignored'") : std::pair<HRESULT, std::string>{E_FAIL, ""};
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, S_OK);
        EXPECT_EQ(code, S_OK);
        EXPECT_EQ(value, "\"stand-in\"");
        EXPECT_NE(logged.find("webview2: dropped a browser message"), std::string::npos) << logged;
    }
}

TEST_F(ChromiumEngineStandInTest, RepliesThatNobodyWaitsForAreDroppedWhateverFollowsTheirId)
{
    // Read no further than the id: broken or not, nothing waits for them.
    for (const char* message : {R"({"id":424242,"result":[)", R"({"id":424242,"error":"failed"})",
                                R"({"id":-1})", "{\"id\":424243,\"result\":{\"x\":\"\xff\"}}"}) {
        SCOPED_TRACE(message);
        controller = nullptr;
        webView = nullptr;
        ASSERT_EQ(start(garbageOption(message)), S_OK);
        const auto [code, value] = evaluate(u"'ignored'");
        EXPECT_EQ(code, S_OK);
        EXPECT_EQ(value, "\"stand-in\"");
    }
}

TEST_F(ChromiumEngineStandInTest, ABrowserThatAnswersWithUnusableMembersFailsTheStart)
{
    // The right shape, but no page to attach to: the first reply ends the start.
    for (const char* message : {R"({"id":$ID,"result":{"targetInfos":"none"}})",
                                R"({"id":$ID,"result":{"targetInfos":[{"type":"page","targetId":5}]}})"}) {
        SCOPED_TRACE(message);
        controller = nullptr;
        EXPECT_EQ(start(garbageOption(message)), E_FAIL);
        EXPECT_FALSE(controller);
    }
}

TEST_F(ChromiumEngineStandInTest, ABrowserThatEndsWhileStartingFailsTheStartAndIsReaped)
{
    // It stops reading once it has listed its targets: the engine's next command finds no reader.
    EXPECT_EQ(start(u"--stand-in-end-at=Target.getTargets"), E_FAIL);
    EXPECT_FALSE(controller);
    EXPECT_TRUE(pumpUntil([] { return standInChildren().empty(); }, deadline)) << "the browser was not reaped";
}

TEST_F(ChromiumEngineStandInTest, ABrowserThatEndsLaterIsReportedOnceAndLaterCallsFail)
{
    ASSERT_EQ(start(u"--stand-in-end-at=Runtime.evaluate#2"), S_OK);
    watchProcessFailures();
    EXPECT_EQ(evaluate(u"1").second, "\"stand-in\"");
    // Answered, then gone.
    EXPECT_EQ(evaluate(u"2").second, "\"stand-in\"");
    ASSERT_TRUE(pumpUntil([&] { return !failures.empty(); }, deadline));
    EXPECT_EQ(failures, std::vector{COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED});
    EXPECT_TRUE(pumpUntil([] { return standInChildren().empty(); }, deadline)) << "the browser was not reaped";

    const auto [code, value] = evaluate(u"3");
    EXPECT_TRUE(FAILED(code));
    EXPECT_EQ(value, "null");
    EXPECT_EQ(webView->Navigate(u"http://vx7app/index.html"), S_OK);
    EXPECT_EQ(evaluate(u"4").first, code);
    EXPECT_EQ(failures.size(), 1u) << "reported once";
}

} // namespace chromium_engine_stand_in
