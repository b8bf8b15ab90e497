#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/winapi/webview2/webview_controller.h"
#include "winapi/testing/webview.h"
#include "winapi/winrt_base.h"

namespace {

using vx7::testing::createController;
using vx7::testing::TempDir;
using vx7::testing::uriOf;
using vx7::testing::webViewOf;
using winapi::testing::pumpUntil;

constexpr auto deadline = std::chrono::seconds(20);

// The page reports what it saw by requesting "/report?<what>"; the test waits for the report.
constexpr const char* indexPage = R"(<!doctype html><html><body><script>
const report = (name, value) => fetch('/report?' + name + '=' + encodeURIComponent(value));
fetch('/data').then(r => r.text()).then(text => report('data', text + ' ' + document.contentType));
fetch('/dropped').then(() => 'answered', () => 'failed').then(outcome => report('dropped', outcome));
addEventListener('vx7-test', event => report('event', event.detail));
</script></body></html>)";

class ChromiumEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winapi::testing::makeChromiumBrowserFolder(folder.path() / "browser");
        controller = createController(folder.path() / "browser", folder.path() / "profile");
        ASSERT_TRUE(controller);
        webView = webViewOf(controller);
        vx7::testing::expectEveryRevision(webView);
        winrt::com_ptr<ICoreWebView2_2> second = webView.try_as<ICoreWebView2_2>();
        second->get_Environment(environment.put());
        ASSERT_EQ(webView.try_as<ICoreWebView2_22>()->AddWebResourceRequestedFilterWithRequestSourceKinds(
                      u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL),
                  S_OK);
        EventRegistrationToken token{};
        ASSERT_EQ(webView->add_WebResourceRequested(
                      Callback<ICoreWebView2WebResourceRequestedEventHandler>(
                          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                              answer(uriOf(args), args);
                              return S_OK;
                          })
                          .get(),
                      &token),
                  S_OK);
    }

    void answer(const std::string& uri, ICoreWebView2WebResourceRequestedEventArgs* args)
    {
        const std::string origin = "http://vx7app/";
        if (!uri.starts_with(origin)) {
            return;
        }
        const std::string path = uri.substr(origin.size() - 1);
        if (path.starts_with("/report?")) {
            const auto equals = path.find('=');
            const std::string name = path.substr(8, equals - 8);
            reports[name] = path.substr(equals + 1);
            noteSource(name, args);
            respond(args, "", "text/plain");
        } else if (path == "/index.html") {
            respond(args, indexPage, "text/html; charset=utf-8");
        } else if (path == "/data") {
            // Answered later, as a route that suspends would.
            winrt::com_ptr<ICoreWebView2Deferral> deferral;
            args->GetDeferral(deferral.put());
            respond(args, "from the handler", "text/plain");
            laterDeferrals.push_back(deferral);
        } else if (path == "/dropped") {
            winrt::com_ptr<ICoreWebView2Deferral> deferral;
            args->GetDeferral(deferral.put());
        } else if (path == "/worker.js") {
            respond(args, "fetch('/report?worker=1')", "text/javascript");
        } else if (path != "/favicon.ico") {
            reports["unexpected"] = path;
        }
    }

    void respond(ICoreWebView2WebResourceRequestedEventArgs* args, std::string_view body, std::string_view type)
    {
        winrt::com_ptr<IStream> stream;
        stream.attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
        winrt::com_ptr<ICoreWebView2WebResourceResponse> response;
        const std::u16string headers = u"Content-Type: " + winrt::to_hstring(type);
        environment->CreateWebResourceResponse(stream.get(), 200, u"OK", headers.c_str(), response.put());
        args->put_Response(response.get());
    }

    // Who made a report, what it loads and its Origin header.
    void noteSource(const std::string& name, ICoreWebView2WebResourceRequestedEventArgs* args)
    {
        winrt::com_ptr<ICoreWebView2WebResourceRequestedEventArgs> kept;
        kept.copy_from(args);
        auto kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE;
        if (const auto withKind = kept.try_as<ICoreWebView2WebResourceRequestedEventArgs2>()) {
            withKind->get_RequestedSourceKind(&kind);
        }
        kinds[name] = kind;
        args->get_ResourceContext(&contexts[name]);
        winrt::com_ptr<ICoreWebView2WebResourceRequest> request;
        args->get_Request(request.put());
        winrt::com_ptr<ICoreWebView2HttpRequestHeaders> headers;
        request->get_Headers(headers.put());
        BOOL hasOrigin = FALSE;
        headers->Contains(u"origin", &hasOrigin);
        LPWSTR origin = nullptr;
        if (hasOrigin && SUCCEEDED(headers->GetHeader(u"Origin", &origin))) {
            origins[name] = winrt::to_string(origin);
            CoTaskMemFree(origin);
        }
    }

    // The address of the main frame's document.
    std::string source()
    {
        LPWSTR uri = nullptr;
        EXPECT_EQ(webView->get_Source(&uri), S_OK);
        std::string text = winrt::to_string(uri);
        CoTaskMemFree(uri);
        return text;
    }

    // The script's value as JSON.
    std::string evaluate(std::u16string_view script)
    {
        std::optional<std::string> result;
        HRESULT code = S_FALSE;
        EXPECT_EQ(webView->ExecuteScript(std::u16string(script).c_str(),
                                         Callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT c, LPCWSTR json) {
                                             code = c;
                                             result = winrt::to_string(json);
                                             return S_OK;
                                         }).get()),
                  S_OK);
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }, deadline));
        EXPECT_EQ(code, S_OK);
        return result.value_or("");
    }

    TempDir folder;
    winrt::com_ptr<ICoreWebView2Controller> controller;
    winrt::com_ptr<ICoreWebView2> webView;
    winrt::com_ptr<ICoreWebView2Environment> environment;
    std::map<std::string, std::string> reports;
    std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> kinds;
    std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts;
    std::map<std::string, std::string> origins;
    std::vector<winrt::com_ptr<ICoreWebView2Deferral>> laterDeferrals;
};

TEST_F(ChromiumEngineTest, ThePageOnTheVirtualOriginIsAnsweredByTheHandler)
{
    EXPECT_EQ(source(), "about:blank");
    ASSERT_EQ(webView->NavigateToString(u"<!doctype html><title>loading</title><body>loading</body>"), S_OK);
    EXPECT_TRUE(pumpUntil([&] { return evaluate(u"document.title") == "\"loading\""; }, deadline));
    // The browser reports the new document apart from what the page says: its address follows.
    EXPECT_TRUE(pumpUntil([&] { return source().starts_with("data:text/html;charset=utf-8;base64,"); }, deadline))
        << source();

    ASSERT_EQ(webView->Navigate(u"http://vx7app/index.html"), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !laterDeferrals.empty(); }, deadline));
    for (auto& deferral : laterDeferrals) {
        deferral->Complete();
    }
    ASSERT_TRUE(pumpUntil([&] { return reports.contains("data") && reports.contains("dropped"); }, deadline));
    EXPECT_EQ(reports["data"], "from%20the%20handler%20text%2Fhtml");
    EXPECT_EQ(reports["dropped"], "failed") << "a deferral released without completing fails the request";
    EXPECT_EQ(source(), "http://vx7app/index.html");

    EXPECT_EQ(evaluate(u"dispatchEvent(new CustomEvent('vx7-test', {detail: 'hej'}))"), "true");
    ASSERT_TRUE(pumpUntil([&] { return reports.contains("event"); }, deadline));
    EXPECT_EQ(reports["event"], "hej");

    EXPECT_EQ(evaluate(u"({a: [1, 'to']})"), R"({"a":[1,"to"]})");
    EXPECT_EQ(evaluate(u"undefined"), "null");
    EXPECT_EQ(evaluate(u"throw new Error('no')"), "null");

    // The browser offers no saving or filling of what is typed into the page, and no translation.
    const auto preferences =
        nlohmann::json::parse(vx7::testing::readFileText(folder.path() / "profile/Default/Preferences"), nullptr, false);
    ASSERT_TRUE(preferences.is_object());
    EXPECT_EQ(preferences.value("credentials_enable_service", true), false);
    EXPECT_EQ(preferences["autofill"].value("profile_enabled", true), false);
    EXPECT_EQ(preferences["autofill"].value("credit_card_enabled", true), false);
    EXPECT_EQ(preferences["translate"].value("enabled", true), false);
}

// A script that a navigation overtakes before its document could run it (here a document that
// never gets to it again) runs in the new document, and is reported done.
TEST_F(ChromiumEngineTest, AScriptThatANavigationOvertakesRunsInTheNewDocument)
{
    ASSERT_EQ(webView->Navigate(u"http://vx7app/index.html"), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !laterDeferrals.empty(); }, deadline));
    EXPECT_EQ(evaluate(u"setTimeout(() => { for (;;) {} }); true"), "true");
    std::optional<HRESULT> code;
    std::string result;
    ASSERT_EQ(webView->ExecuteScript(u"window.ranIn = location.href",
                                     Callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT c, LPCWSTR json) {
                                         code = c;
                                         result = winrt::to_string(json);
                                         return S_OK;
                                     }).get()),
              S_OK);
    ASSERT_EQ(webView->NavigateToString(u"<!doctype html><title>next</title>"), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return code.has_value(); }, deadline));
    EXPECT_EQ(*code, S_OK);
    const std::string next = source();
    EXPECT_TRUE(next.starts_with("data:text/html;charset=utf-8;base64,")) << next;
    EXPECT_EQ(result, nlohmann::json(next).dump());
    ASSERT_TRUE(pumpUntil([&] { return evaluate(u"document.title") == R"("next")"; }, deadline));
    EXPECT_EQ(evaluate(u"window.ranIn === location.href"), "true");
}

TEST_F(ChromiumEngineTest, AWindowOpenedByThePageGoesToTheHandlerAndOpensNoWindow)
{
    std::vector<std::string> requested;
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_NewWindowRequested(Callback<ICoreWebView2NewWindowRequestedEventHandler>(
                                                  [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                                      requested.push_back(uriOf(args));
                                                      args->put_Handled(TRUE);
                                                      return S_OK;
                                                  })
                                                  .get(),
                                              &token),
              S_OK);
    ASSERT_EQ(webView->Navigate(u"http://vx7app/index.html"), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !laterDeferrals.empty(); }, deadline));
    // Windows to addresses of every kind, by script and by links (each with a gesture of its
    // own): each is closed before it loads.
    const std::vector<std::string> addresses = {"https://www.valmerik.com/tavimoro", "about:blank",
                                                "data:text/html,popup", "vx7-sso:token", "http://vx7app/report?popup=1"};
    evaluate(u"window.windows = []");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto address = winrt::to_hstring(nlohmann::json(addresses[i]).dump());
        evaluate(i < 2 ? u"windows.push(window.open(" + address + u"))"
                       : u"document.body.appendChild(Object.assign(document.createElement('a'), {href: " + address +
                             u", target: '_blank'})).click()");
    }
    ASSERT_TRUE(pumpUntil([&] { return requested.size() >= addresses.size(); }, deadline));
    EXPECT_EQ(requested, addresses);
    EXPECT_TRUE(pumpUntil([&] { return evaluate(u"windows.every(w => w.closed)") == "true"; }, deadline))
        << evaluate(u"windows.map(w => w && w.closed)");
    // The page still answers: the opener was not left waiting on the new windows.
    EXPECT_EQ(evaluate(u"1 + 1"), "2");
    EXPECT_FALSE(reports.contains("popup"));
}

TEST_F(ChromiumEngineTest, RequestsNameTheirSourceAndTheHandlersKeepEveryFrameWhereItIs)
{
    std::vector<std::string> navigations;
    std::vector<std::string> frameNavigations;
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_NavigationStarting(Callback<ICoreWebView2NavigationStartingEventHandler>(
                                                  [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                                      navigations.push_back(uriOf(args));
                                                      args->put_Cancel(!navigations.back().starts_with("http://vx7app/"));
                                                      return S_OK;
                                                  })
                                                  .get(),
                                              &token),
              S_OK);
    ASSERT_EQ(webView->add_FrameNavigationStarting(Callback<ICoreWebView2NavigationStartingEventHandler>(
                                                       [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                                           frameNavigations.push_back(uriOf(args));
                                                           args->put_Cancel(TRUE);
                                                           return S_OK;
                                                       })
                                                       .get(),
                                                   &token),
              S_OK);
    ASSERT_EQ(webView->Navigate(u"http://vx7app/index.html"), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !laterDeferrals.empty(); }, deadline));
    EXPECT_EQ(navigations, std::vector<std::string>{"http://vx7app/index.html"}) << "raised once";
    EXPECT_EQ(source(), "http://vx7app/index.html");

    // The page's own requests (a fetch and a beacon), a shared worker's, and none of a frame whose
    // document the handler did not let through: neither one it navigated over the network nor one
    // made in the page.
    evaluate(uR"(fetch('/report?main=1', {method: 'POST'});
        navigator.sendBeacon('/report?beacon=1');
        new SharedWorker('/worker.js');
        addEventListener('message', event => fetch('/report?framed=' + event.data));
        document.body.append(Object.assign(document.createElement('iframe'), {src: '/report?navigated=1'}));
        document.body.append(Object.assign(document.createElement('iframe'), {srcdoc: '<script>fetch("/report?frame=1")' +
          '.then(() => "answered", () => "failed").then(t => parent.postMessage(t, "*"))</script>'}));)");
    ASSERT_TRUE(pumpUntil(
        [&] {
            return reports.contains("main") && reports.contains("framed") && reports.contains("worker") &&
                   reports.contains("beacon");
        },
        deadline));
    EXPECT_EQ(kinds["main"], COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
    EXPECT_NE(contexts["main"], COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    EXPECT_EQ(contexts["beacon"], COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING);
    EXPECT_EQ(origins["main"], "http://vx7app");
    EXPECT_EQ(kinds["worker"], COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER);
    EXPECT_EQ(reports["framed"], "failed");
    EXPECT_FALSE(reports.contains("frame"));
    EXPECT_FALSE(reports.contains("navigated"));
    EXPECT_EQ(frameNavigations, std::vector<std::string>{"http://vx7app/report?navigated=1"});

    // The page's own navigations, over the network or not, reach the handler and stay cancelled.
    for (const char16_t* target : {u"http://127.0.0.1:9/other", u"mailto:a@example.dk", u"about:blank"}) {
        const auto before = navigations.size();
        evaluate(u"location.href = '" + std::u16string(target) + u"'");
        ASSERT_TRUE(pumpUntil([&] { return navigations.size() > before; }, deadline));
        EXPECT_EQ(navigations.back(), winrt::to_string(target));
    }
    EXPECT_EQ(evaluate(u"location.href"), R"("http://vx7app/index.html")");
    ASSERT_EQ(webView->NavigateToString(u"<!doctype html><title>loading</title>"), S_OK);
    EXPECT_TRUE(navigations.back().starts_with("data:text/html;charset=utf-8;base64,"));
    EXPECT_EQ(evaluate(u"location.href"), R"("http://vx7app/index.html")") << "the host's own navigation cancelled";
    EXPECT_EQ(source(), "http://vx7app/index.html");
    EXPECT_FALSE(reports.contains("unexpected")) << reports["unexpected"];

    // With the filter removed as it was added, the page's requests go past the handler.
    EXPECT_EQ(webView.try_as<ICoreWebView2_22>()->RemoveWebResourceRequestedFilterWithRequestSourceKinds(
                  u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL),
              S_OK);
    evaluate(u"fetch('/report?unfiltered=1').then(() => 'answered', () => 'failed').then(t => window.unfiltered = t)");
    EXPECT_TRUE(pumpUntil([&] { return evaluate(u"window.unfiltered") != "null"; }, deadline));
    EXPECT_EQ(evaluate(u"window.unfiltered"), R"("failed")");
    EXPECT_FALSE(reports.contains("unfiltered"));
}

} // namespace
