#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/frontend/win/web_view_fixture.h"
#include "tests/support/log_capture.h"
#include "winapi/testing/webview.h"

namespace {

using vx7::frontend::Response;
using vx7::frontend::Route;
using vx7::frontend::win::contentSecurityPolicy;
using vx7::frontend::win::formatFailureCode;
using vx7::frontend::win::loadingPageHtml;
using vx7::frontend::win::WebView;
using vx7::testing::LogCapture;
using winapi::testing::HeadlessWebView;
using winapi::testing::PageRequest;
using winapi::testing::ScopedWebViewFailure;
using winapi::testing::WebResourceOutcome;
using winapi::testing::WebViewFailure;
using Kind = WebResourceOutcome::Kind;

// A route that answers with a fixed reply or throws.
class FixedRoute : public Route {
public:
    // Calls reply anew on every routed request, so a reply that throws makes every request to this
    // route throw.
    explicit FixedRoute(std::function<Response()> reply) : reply(std::move(reply)) {}
    vx7::lazy<Response> route(std::string url) override
    {
        // Records each address exactly as the router hands it over; the search case shows that
        // this is the path with its query, without the origin.
        seen.push_back(url);
        co_return reply();
    }
    std::function<Response()> reply;
    std::vector<std::string> seen;
};

// Starts a real session in SetUp before creating the control, because create registers the
// session's routes and needs the platform.
class HeadlessHostTest : public vx7::testing::WebViewTest {
protected:
    void SetUp() override
    {
        // build must come first: create reads frontend->routes(), which exists only after the
        // session is built.
        build();
        webView = create();
        // A null control stops the test here, so no test body ever calls through a null webView.
        ASSERT_TRUE(webView);
    }
    // Destroys the control explicitly, before the members of the base fixture that it was created
    // against are torn down.
    void TearDown() override { webView.reset(); }

    // The main frame goes to the application's page, whose requests the bridge answers.
    void showApplication() { webView->navigateToApp(); }

    std::unique_ptr<WebView> webView;
};

TEST_F(HeadlessHostTest, SetsUpTheBrowserAndShowsTheLoadingPageThenTheApplication)
{
    // A page looked at after creation but before any navigation shows the settings that creation
    // applied, such as scripts on and default context menus off.
    HeadlessWebView page;
    EXPECT_TRUE(page.scriptEnabled());
    EXPECT_FALSE(page.defaultContextMenusEnabled());
    EXPECT_TRUE(page.devToolsEnabled());
    EXPECT_TRUE(std::filesystem::is_directory(platform->dataDirectory() / "webview2"));
    // Creation alone navigates nowhere; the program has to ask for the loading page explicitly.
    EXPECT_TRUE(page.navigations().empty());

    webView->showLoadingPage();
    webView->navigateToApp();
    // setBounds reports the browser's HRESULT, and the rectangle reaches the page unchanged, so
    // its bottom is 600.
    EXPECT_EQ(webView->setBounds(RECT{0, 0, 800, 600}), S_OK);
    ASSERT_EQ(page.navigations().size(), 2u);
    EXPECT_TRUE(page.navigations()[0].isHtml);
    // The loading page goes in as an HTML string, not as an address.
    EXPECT_EQ(page.navigations()[0].content, loadingPageHtml);
    EXPECT_EQ(page.navigations()[1].content, "http://vx7app/index.html");
    EXPECT_EQ(page.focusMoves(),
              (std::vector{COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC}));
    ASSERT_TRUE(page.bounds());
    EXPECT_EQ(page.bounds()->bottom, 600);

    webView->executeJavascript("window.dispatchEvent(new CustomEvent('state-changed'))");
    // The script text reaches the page unchanged, with no wrapping.
    EXPECT_EQ(page.scripts(), std::vector<std::string>{"window.dispatchEvent(new CustomEvent('state-changed'))"});
}

// Only the exact lower-case host vx7app with no port is served by the program; a host with a
// suffix, another port, an upper-case spelling or another site is passed on to the network
// untouched.
TEST_F(HeadlessHostTest, AnswersTheVirtualOriginFromTheRouterAndPassesEverythingElseOn)
{
    showApplication();
    // Raw pointers are kept so that the test can read seen after the router has taken ownership of
    // each route.
    auto* empty = new FixedRoute([] { return Response("text/plain", std::string_view()); });
    frontend->routes().addRoute("/empty", std::unique_ptr<Route>(empty));
    auto* search = new FixedRoute([] { return Response("application/json", std::string_view("{}")); });
    frontend->routes().addRoute("/search", std::unique_ptr<Route>(search));

    struct Case {
        std::string uri;
        Kind kind;
        int status;
        std::string reason;
        std::string headers;
    };
    const Case cases[] = {
        {"http://vx7app/index.html", Kind::Answered, 200, "OK", "Content-Type: text/html"},
        {"http://vx7app/empty", Kind::Answered, 200, "OK", "Content-Type: text/plain"},
        {"http://vx7app/no-such-page", Kind::Answered, 404, "Not Found", ""},
        {"http://vx7app/search?query=hus&method-ids=1,2", Kind::Answered, 200, "OK", "Content-Type: application/json"},
        {"http://vx7app?query=bil", Kind::Answered, 404, "Not Found", ""},
        {"http://vx7app.example/index.html", Kind::PassedOn, 0, "", ""},
        {"http://vx7app:8080/index.html", Kind::PassedOn, 0, "", ""},
        {"https://fonts.example.com/a.woff2", Kind::PassedOn, 0, "", ""},
        {"HTTP://VX7APP/index.html", Kind::PassedOn, 0, "", ""},
    };
    LogCapture log;
    HeadlessWebView page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto outcome = page.request(c.uri);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_TRUE(outcome.headers.starts_with(c.headers)) << outcome.headers;
        // Only the application's page has a body to look for; /empty answers 200 with an empty
        // body, and only the search route answers "{}".
        if (c.status == 200 && c.uri.ends_with("index.html")) {
            EXPECT_NE(outcome.body.find("<html"), std::string::npos);
        } else {
            EXPECT_EQ(outcome.body, c.uri.find("search") != std::string::npos ? "{}" : "");
        }
    }
    // Only the search route is checked; the router hands it the path and the full query, with the
    // comma-separated list intact.
    EXPECT_EQ(search->seen, std::vector<std::string>{"/search?query=hus&method-ids=1,2"});
    // An unknown path is logged as info, not as a warning.
    EXPECT_TRUE(log.contains("info: Failed routing uri: http://vx7app/no-such-page - error message: Not found"))
        << testing::PrintToString(log.lines());
}

// A route that throws leaves the request with no answer at all, not an error status; this holds
// whether or not the thrown value is a std::exception.
TEST_F(HeadlessHostTest, ARoutingExceptionLeavesTheRequestWithoutAnAnswerAndMasksPasswords)
{
    showApplication();
    // make_unique is passed straight in here, because this test never reads seen on these routes.
    frontend->routes().addRoute("/throws", std::make_unique<FixedRoute>([]() -> Response {
                                    throw std::runtime_error("boom");
                                }));
    frontend->routes().addRoute("/throws-other", std::make_unique<FixedRoute>([]() -> Response { throw 7; }));
    LogCapture log;
    HeadlessWebView page;
    // The log line keeps the user parameter but replaces the password's value with four asterisks.
    EXPECT_EQ(page.request("http://vx7app/throws?user=a&password=secret").kind, Kind::Abandoned);
    EXPECT_EQ(page.request("http://vx7app/throws-other").kind, Kind::Abandoned);
    EXPECT_TRUE(log.contains("warning: Failed routing path http://vx7app/throws?user=a&password=****: boom"))
        << testing::PrintToString(log.lines());
    // A thrown value that is not a std::exception is logged as "Unknown exception".
    EXPECT_TRUE(log.contains("warning: Failed routing path http://vx7app/throws-other: Unknown exception"));
    // The warning is attributed to the bridge that answers resource requests, whatever line of
    // that file it comes from.
    EXPECT_THAT(log.sourceOf("warning: Failed routing path"),
                ::testing::MatchesRegex("web_resource_bridge\\.cpp:[0-9]+"));
}

TEST_F(HeadlessHostTest, NoMemoryStreamGives500WithoutABody)
{
    showApplication();
    LogCapture log;
    // With stream creation failing, the reply keeps its status line and headers but turns into 500
    // with an empty body.
    ScopedWebViewFailure failure(WebViewFailure::CreateMemStream, E_OUTOFMEMORY);
    HeadlessWebView page;
    const auto outcome = page.request("http://vx7app/index.html");
    EXPECT_EQ(outcome.status, 500);
    EXPECT_EQ(outcome.reason, "Internal Server Error");
    EXPECT_TRUE(outcome.headers.starts_with("Content-Type: text/html"));
    EXPECT_EQ(outcome.body, "");
    // The failure code is printed through formatFailureCode, the same format that the FailureCode
    // test pins down.
    EXPECT_TRUE(log.contains("info: Could not create stream from route response. Error code: " +
                             formatFailureCode(E_OUTOFMEMORY)));
}

// openNewWindow returns true for all four addresses, those launched as well as those dropped. Only
// http, https and mailto reach the platform's launcher.
TEST_F(HeadlessHostTest, NewWindowsGoToTheDefaultBrowserOnlyForWebAndMailAddresses)
{
    LogCapture log;
    HeadlessWebView page;
    EXPECT_TRUE(page.openNewWindow("https://www.valmerik.com/tavimoro"));
    EXPECT_TRUE(page.openNewWindow("mailto:support@valmerik.com"));
    EXPECT_TRUE(page.openNewWindow("file:///etc/passwd"));
    EXPECT_TRUE(page.openNewWindow("javascript:alert(1)"));
    // Launches arrive through the platform's queue, so pumping runs until two are seen;
    // pumpPending then drains the rest, so a stray third launch would show up in the exact
    // comparison.
    ASSERT_TRUE(pumpAll([&] { return platform->launchedUrls().size() >= 2; }));
    platform->pumpPending();
    EXPECT_EQ(platform->launchedUrls(),
              (std::vector<std::string>{"https://www.valmerik.com/tavimoro", "mailto:support@valmerik.com"}));
    EXPECT_TRUE(log.contains(
        "warning: Dropped new window for an address that is not http, https or mailto: file:///etc/passwd"));
}

// navigate returns whether the main window's navigation was cancelled. Of the application's own
// addresses only its page stays, with any query or fragment. Web and mail addresses are cancelled
// and launched instead, and anything else is cancelled and logged.
TEST_F(HeadlessHostTest, TheMainWindowStaysOnTheApplicationAndSendsWebAndMailAddressesToTheBrowser)
{
    struct Case {
        std::string uri;
        bool cancelled;
        std::string logLine; // a warning, or empty
    };
    // The prefix that every dropped non-launchable address is logged with; the address itself is
    // added per case.
    const std::string notLaunchable = "warning: Dropped navigation of the main window to an address that is not "
                                      "http, https or mailto: ";
    const Case cases[] = {
        {"http://vx7app/index.html", false, ""},
        {"http://vx7app/index.html?view=search#top", false, ""},
        {"http://vx7app/set-setting?name=autoStart&value=true", true,
         "warning: Dropped navigation of the main window to an address of the application that is not its page: "
         "http://vx7app/set-setting?name=autoStart&value=true"},
        {"http://vx7app/assets/page.html", true, ""},
        {"https://www.valmerik.com/tavimoro", true, ""},
        {"http://127.0.0.1:9/other-page", true, ""},
        {"MAILTO:support@valmerik.com", true, ""},
        {"file:///etc/passwd", true, notLaunchable + "file:///etc/passwd"},
        {"data:text/html,<script>fetch('/state')</script>", true, notLaunchable + "data:text/html,<script>fetch('/state')</script>"},
        {"about:blank", true, notLaunchable + "about:blank"},
        {"javascript:fetch('/state')", true, notLaunchable + "javascript:fetch('/state')"},
        {"vx7-sso:token", true, notLaunchable + "vx7-sso:token"},
    };
    LogCapture log;
    HeadlessWebView page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(page.navigate(c.uri), c.cancelled);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << testing::PrintToString(log.lines());
        }
    }
    // Three launches are expected, in case order; pumpPending drains anything later, so the
    // comparison is exact.
    ASSERT_TRUE(pumpAll([&] { return platform->launchedUrls().size() >= 3; }));
    platform->pumpPending();
    EXPECT_EQ(platform->launchedUrls(), (std::vector<std::string>{"https://www.valmerik.com/tavimoro",
                                                                  "http://127.0.0.1:9/other-page",
                                                                  "MAILTO:support@valmerik.com"}));
    // The loading page is the one document from elsewhere, and only when the program shows it.
    webView->showLoadingPage();
    // The program's own call adds a third navigation, made as HTML; a data: address that the page
    // asks for is still cancelled afterwards.
    ASSERT_EQ(page.navigations().size(), 3u);
    EXPECT_TRUE(page.navigations()[2].isHtml);
    EXPECT_TRUE(page.navigate("data:text/html,<p>again"));
}

// Requests to the virtual origin are judged by who asks before any route runs: the resource
// context, the worker kind and an Origin header looked up without regard to case. A refusal is
// still an answer, 403 with no body, and it is logged.
TEST_F(HeadlessHostTest, RequestsOfAnotherFrameOrPageAreRefusedBeforeTheRouter)
{
    auto* state = new FixedRoute([] { return Response("application/json", std::string_view("{}")); });
    // state->seen later proves that no refused request ever reached this route.
    frontend->routes().addRoute("/state", std::unique_ptr<Route>(state));
    enum class Shows { Nothing, LoadingPage, Application };
    struct Case {
        Shows shows; // what the main frame shows when the request is made
        PageRequest request;
        int status;
    };
    const auto document = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    const auto image = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
    const auto fetch = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    const auto sharedWorker = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
    const auto serviceWorker = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
    const Case cases[] = {
        // Before the first document, only the main frame's navigation to the application's page.
        {Shows::Nothing, {"http://vx7app/state?a=1"}, 403},
        {Shows::Nothing, {"http://vx7app/state?a=2", {}, document}, 403},
        {Shows::Nothing, {"http://vx7app/index.html", {}, document}, 200},
        // The loading page is on no origin: what it asks with an Origin header is refused.
        {Shows::LoadingPage, {"http://vx7app/state?a=3", {}, image}, 200},
        {Shows::LoadingPage, {"http://vx7app/state?a=4", {{"Origin", "null"}}}, 403},
        {Shows::Application, {"http://vx7app/state?a=5"}, 200},
        {Shows::Application, {"http://vx7app/state?a=6", {{"origin", "http://vx7app"}}}, 200},
        {Shows::Application, {"http://vx7app/state?a=7", {}, image}, 200},
        {Shows::Application, {"http://vx7app/state?a=8", {}, document}, 403},
        {Shows::Application, {"http://vx7app/state?a=9", {}, fetch, sharedWorker}, 403},
        {Shows::Application, {"http://vx7app/state?a=10", {{"Origin", "http://vx7app"}}, fetch, serviceWorker}, 403},
        {Shows::Application, {"http://vx7app/state?a=11", {{"Origin", "http://127.0.0.1:9"}}}, 403},
        {Shows::Application, {"http://vx7app/state?a=12", {{"Origin", "null"}}}, 403},
        {Shows::Application, {"http://vx7app/state?a=13", {{"ORIGIN", "http://vx7app.example"}}}, 403},
    };
    LogCapture log;
    HeadlessWebView page;
    std::vector<std::string> answered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.uri);
        // The main frame advances lazily as the cases require: nothing, then the loading page,
        // then the application, so every case below finds the state it names.
        if (c.shows == Shows::LoadingPage && page.navigations().empty()) {
            webView->showLoadingPage();
        } else if (c.shows == Shows::Application && page.navigations().size() < 2) {
            showApplication();
        }
        // PageRequest is built from an address, headers, a resource context and request source
        // kinds; the cases leave the later fields out where they need no value.
        const auto outcome = page.request(c.request);
        // Refused requests are Answered with 403, never passed on to the network.
        EXPECT_EQ(outcome.kind, Kind::Answered);
        EXPECT_EQ(outcome.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(outcome.reason, "Forbidden");
            EXPECT_EQ(outcome.body, "");
            EXPECT_TRUE(log.contains("warning: Refused a request from another page or frame: " + c.request.uri))
                << testing::PrintToString(log.lines());
        } else if (c.request.uri.contains("state")) {
            // Strips the 13-character origin prefix to get the path and query that the route must
            // have seen, in the same order.
            answered.push_back(c.request.uri.substr(std::string_view("http://vx7app").size()));
        }
    }
    EXPECT_EQ(state->seen, answered);
    // Addresses of other origins are still passed on untouched, whoever asks.
    EXPECT_EQ(page.request(PageRequest{"https://www.valmerik.com/", {}, fetch, sharedWorker}).kind, Kind::PassedOn);
    // A child frame never goes anywhere: the page's one document is the main frame's.
    for (const char* address : {"http://vx7app/index.html", "https://www.valmerik.com/", "about:srcdoc"}) {
        // true means the frame's navigation was cancelled, including the application's own page
        // and about:srcdoc.
        EXPECT_TRUE(page.navigateFrame(address)) << address;
        EXPECT_TRUE(log.contains(std::string("warning: Dropped navigation of a frame: ") + address));
    }
}

// The policy header is expected on each kind of reply the program makes: 200, 404, a 403 refusal,
// and a 500 from a failed stream.
TEST_F(HeadlessHostTest, EveryReplyOfTheApplicationCarriesTheContentSecurityPolicy)
{
    showApplication();
    HeadlessWebView page;
    const std::string policy = "Content-Security-Policy: " + std::string(contentSecurityPolicy);
    const auto page200 = page.request("http://vx7app/index.html");
    const auto missing404 = page.request("http://vx7app/no-such-page");
    // A fetch from a shared worker is the refused case, so the 403 reply is checked too.
    const auto refused403 = page.request(PageRequest{"http://vx7app/state", {}, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
                                                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER});
    for (const auto* outcome : {&page200, &missing404, &refused403}) {
        SCOPED_TRACE(outcome->status);
        EXPECT_NE(outcome->headers.find(policy), std::string::npos) << outcome->headers;
    }
    // The failure is injected last, so the earlier replies in this test were built with working
    // streams.
    ScopedWebViewFailure failure(WebViewFailure::CreateMemStream, E_OUTOFMEMORY);
    const auto failed500 = page.request("http://vx7app/index.html");
    EXPECT_EQ(failed500.status, 500);
    EXPECT_NE(failed500.headers.find(policy), std::string::npos) << failed500.headers;
}

// Script failures are only logged: one is reported when the call is made, the other only through
// the completion callback.
TEST_F(HeadlessHostTest, ScriptFailuresAreLoggedAndNotThrown)
{
    LogCapture log;
    {
        ScopedWebViewFailure failure(WebViewFailure::ExecuteScript, E_FAIL);
        webView->executeJavascript("1");
    }
    // The call-time failure is logged at once, with no pumping needed.
    EXPECT_TRUE(log.contains("error: Failed invoking javascript with error code: " + formatFailureCode(E_FAIL)));
    ScopedWebViewFailure failure(WebViewFailure::ExecuteScriptCompleted, E_ACCESSDENIED);
    webView->executeJavascript("2");
    const std::string completionLine =
        "error: Failed invoking javascript with error code: " + formatFailureCode(E_ACCESSDENIED);
    // The completion result arrives through the message loop, so the log line appears only after
    // pumping.
    EXPECT_TRUE(pumpAll([&] { return log.contains(completionLine); }));
}

// Both failures are live together; showLoadingPage meets the NavigateToString failure and
// navigateToApp meets the Navigate failure, each thrown as hresult_error with its own code.
TEST_F(HeadlessHostTest, NavigationFailuresAreThrown)
{
    ScopedWebViewFailure html(WebViewFailure::NavigateToString, E_OUTOFMEMORY);
    ScopedWebViewFailure navigate(WebViewFailure::Navigate, E_ACCESSDENIED);
    try {
        webView->showLoadingPage();
        ADD_FAILURE();
    } catch (const winrt::hresult_error& error) {
        EXPECT_EQ(error.code(), E_OUTOFMEMORY);
    }
    try {
        webView->navigateToApp();
        ADD_FAILURE();
    } catch (const winrt::hresult_error& error) {
        EXPECT_EQ(error.code(), E_ACCESSDENIED);
    }
}

// Creates nothing in SetUp, so each case creates its own control under its own injected failure.
class HeadlessCreationTest : public vx7::testing::WebViewTest {};

// Environment and controller failures make create fail with a runtime_error and no control.
// Registration failures still give a control and only log an error line. The environment call
// failing outright is also logged, while its completion failing is not.
TEST_F(HeadlessCreationTest, FailuresOfEnvironmentControllerAndRegistrationsAreReported)
{
    build();
    const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    struct Case {
        WebViewFailure failure;
        HRESULT code;
        std::string error;   // what create fails with, or empty
        std::string logLine; // an error line, or empty
    };
    const Case cases[] = {
        {WebViewFailure::CreateEnvironment, notFound,
         "Failed to create WebView2 Environment with error code: " + formatFailureCode(notFound),
         "error: Failed to create WebView2 with error code: " + formatFailureCode(notFound)},
        {WebViewFailure::EnvironmentCompleted, E_ACCESSDENIED,
         "Failed to create WebView2 Environment with error code: " + formatFailureCode(E_ACCESSDENIED), ""},
        {WebViewFailure::ControllerCompleted, E_OUTOFMEMORY,
         "Failed to create WebView2 Controller with error code: " + formatFailureCode(E_OUTOFMEMORY), ""},
        {WebViewFailure::AddNewWindowRequested, E_FAIL, "",
         "error: Failed setting handler for event: NewWindowRequested with error code: " + formatFailureCode(E_FAIL)},
        {WebViewFailure::AddFilter, E_FAIL, "",
         "error: Failed to add WebResourceRequested filters with error code: " + formatFailureCode(E_FAIL)},
        {WebViewFailure::AddWebResourceRequested, E_FAIL, "",
         "error: Failed to add WebResourceRequested handler with error code: " + formatFailureCode(E_FAIL)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLine + c.error);
        // A new capture per case, so one case's lines cannot satisfy another case's check.
        LogCapture log;
        std::exception_ptr failure;
        std::unique_ptr<WebView> made;
        {
            // The failure is scoped to creation alone, so the requests that follow run without it.
            ScopedWebViewFailure injected(c.failure, c.code);
            // Passing a failure slot makes create store the exception rather than rethrow it.
            made = create(&failure);
        }
        if (!c.error.empty()) {
            EXPECT_FALSE(made);
            ASSERT_TRUE(failure);
            try {
                std::rethrow_exception(failure);
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(error.what(), c.error);
            }
        } else {
            ASSERT_TRUE(made);
            // Without its registrations the page gets no answer from the program.
            if (c.failure != WebViewFailure::AddNewWindowRequested) {
                // Each case's control is destroyed at the end of its iteration, so a fresh page
                // always refers to the control just made; without the resource handler or its
                // filter, requests go to the network.
                EXPECT_EQ(HeadlessWebView().request("http://vx7app/index.html").kind, Kind::PassedOn);
            }
        }
        if (!c.logLine.empty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << testing::PrintToString(log.lines());
        }
    }
}

TEST(FailureCode, IsTheCodeInHexadecimalAndTheSystemText)
{
    // The code is printed as eight hex digits with 0x, then the system's message text for that
    // code.
    EXPECT_EQ(formatFailureCode(E_OUTOFMEMORY),
              "0x8007000e - message: Not enough memory resources are available to complete this operation.");
}

TEST(ExecutableFilePath, IsTheRunningProgram)
{
    // The running program's path must equal the target of /proc/self/exe.
    EXPECT_EQ(vx7::frontend::win::executableFilePath(), std::filesystem::read_symlink("/proc/self/exe"));
}

} // namespace
