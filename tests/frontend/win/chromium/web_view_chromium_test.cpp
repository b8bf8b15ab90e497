#include <gtest/gtest.h>

#include <map>
#include <string>

#include "src/frontend/request_url.h"
#include "tests/frontend/win/web_view_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using vx7::frontend::Response;
using vx7::frontend::Route;
using vx7::frontend::win::WebView;

// The page tells the test what it sees by requesting "/report?<name>=<value>".
class ReportRoute : public Route {
public:
    explicit ReportRoute(std::map<std::string, std::string>& reports) : reports(reports) {}
    vx7::lazy<Response> route(std::string url) override
    {
        const auto question = url.find('?');
        const auto equals = url.find('=', question);
        if (question != std::string::npos && equals != std::string::npos) {
            reports[url.substr(question + 1, equals - question - 1)] = vx7::frontend::percentDecode(url.substr(equals + 1));
        }
        co_return Response("text/plain", std::string_view());
    }
    std::map<std::string, std::string>& reports;
};

class ChromiumHostTest : public vx7::testing::WebViewTest {
protected:
    void SetUp() override
    {
        start();
        frontend->routes().addRoute("/report", std::make_unique<ReportRoute>(reports));
        webView = create();
        ASSERT_TRUE(webView);
        webView->setBounds(RECT{0, 0, 800, 600});
    }
    void TearDown() override { webView.reset(); }

    // Runs the script until the page reports the name with the expected value (the page may
    // still be on the previous document the first times); the last value reported.
    std::string reportedBy(std::string_view script, const std::string& name, const std::string& expected)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            reports.erase(name);
            webView->executeJavascript(script);
            if (pumpAll([&] { return reports.contains(name); }, std::chrono::milliseconds(300)) && reports[name] == expected) {
                break;
            }
        }
        return reports[name];
    }

    void loadApplication()
    {
        webView->navigateToApp();
        EXPECT_EQ(reportedBy("fetch('/report?app=' + encodeURIComponent(location.href))", "app",
                             "http://vx7app/index.html"),
                  "http://vx7app/index.html");
    }

    std::map<std::string, std::string> reports;
    std::unique_ptr<WebView> webView;
};

TEST_F(ChromiumHostTest, ShowsTheLoadingPageThenTheApplicationWhichReachesTheLocalApi)
{
    vx7::testing::LogCapture log;
    webView->showLoadingPage();
    // The loading page is on no origin: its request is refused before the router, and the
    // refusal names what the page saw.
    const std::string refusal = "warning: Refused a request from another page or frame: "
                                "http://vx7app/report?loading=rgb(223%2C%20236%2C%20234)";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!log.contains(refusal) && std::chrono::steady_clock::now() < end) {
        webView->executeJavascript("fetch('http://vx7app/report?loading=' + "
                                   "encodeURIComponent(getComputedStyle(document.body).backgroundColor))");
        pumpAll([&] { return log.contains(refusal); }, std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(log.contains(refusal)) << testing::PrintToString(log.lines());
    EXPECT_FALSE(reports.contains("loading"));

    loadApplication();
    // The application's own page, from the embedded archive, in the language of the program's
    // state (English here); the page's own first title, before the state arrives, is Danish.
    EXPECT_EQ(reportedBy("fetch('/report?title=' + encodeURIComponent(document.title))", "title", "Tavimoro 5 – Search"),
              "Tavimoro 5 – Search");

    const std::string state = body("/state");
    EXPECT_EQ(reportedBy("fetch('/state').then(r => r.text()).then(t => fetch('/report?state=' + "
                         "encodeURIComponent(t)))",
                         "state", state),
              state);
    EXPECT_EQ(state.front(), '{');

    webView->executeJavascript("addEventListener('vx7-test', e => fetch('/report?event=' + e.detail))");
    EXPECT_EQ(reportedBy("dispatchEvent(new CustomEvent('vx7-test', {detail: 'hej'}))", "event", "hej"), "hej");
}

TEST_F(ChromiumHostTest, AWindowOpenedByThePageGoesToTheLauncherAndOpensNoWindow)
{
    loadApplication();
    webView->executeJavascript("const opened = window.open('https://www.valmerik.com/tavimoro');"
                               "const watch = setInterval(() => { if (opened.closed) {"
                               " clearInterval(watch); fetch('/report?closed=yes'); } }, 10);");
    ASSERT_TRUE(pumpAll([&] { return !platform->launchedUrls().empty() && reports.contains("closed"); }));
    EXPECT_EQ(platform->launchedUrls(), std::vector<std::string>{"https://www.valmerik.com/tavimoro"});
}

} // namespace

