/*
 * Tests a headless implementation of the WebView2 COM interfaces. Each fixture test creates a
 * controller over a temporary browser folder, registers handlers through the ordinary WebView2
 * calls, then drives requests, navigations, new windows and frame navigations from the page side
 * through HeadlessWebView, and checks what the handlers saw and how each request ended.
 * Completions are delivered from the message loop, so tests pump with pumpUntil after starting
 * work. ScopedWebViewFailure makes one named call fail with a chosen HRESULT for its lifetime, so
 * tests can check whether each failure is returned or handed to a completion handler. The last
 * tests cover environment creation, interface IDs and SHCreateMemStream.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>
#include <string>

#include "tests/support/temp_dir.h"
#include "winapi/winrt_base.h"
#include "tests/winapi/webview2/webview_controller.h"
#include "winapi/testing/webview.h"

namespace {

using vx7::testing::createController;
using vx7::testing::TempDir;
using vx7::testing::uriOf;
using vx7::testing::webViewOf;
using winapi::testing::HeadlessWebView;
using winapi::testing::ScopedWebViewFailure;
using winapi::testing::WebResourceOutcome;
using winapi::testing::WebViewFailure;

// Builds a 200 OK text/plain response whose body is a memory stream holding body, created through
// the environment reached from the web view's ICoreWebView2_2 revision.
winrt::com_ptr<ICoreWebView2WebResourceResponse> makeResponse(ICoreWebView2* webView, std::string_view body)
{
    // The lambda copies the borrowed pointer into an owning com_ptr (an AddRef), so try_as can
    // query it without consuming the caller's reference.
    winrt::com_ptr<ICoreWebView2_2> webView2 = winrt::com_ptr<ICoreWebView2>([&] {
                                                   winrt::com_ptr<ICoreWebView2> held;
                                                   held.copy_from(webView);
                                                   return held;
                                               }()).try_as<ICoreWebView2_2>();
    winrt::com_ptr<ICoreWebView2Environment> environment;
    webView2->get_Environment(environment.put());
    winrt::com_ptr<IStream> stream;
    // attach adopts the reference SHCreateMemStream returns without adding another, so the stream
    // is released when this function returns, after the response has been created with it.
    stream.attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    winrt::com_ptr<ICoreWebView2WebResourceResponse> response;
    // The status, reason and header set here are the exact values the Answered checks in the first
    // request test compare against.
    environment->CreateWebResourceResponse(stream.get(), 200, u"OK", u"Content-Type: text/plain", response.put());
    return response;
}

// Gives each test a fresh temporary folder with a prepared browser subfolder and a separate
// profile subfolder, plus the controller and web view created over them.
class HeadlessWebViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winapi::testing::makeHeadlessBrowserFolder(folder.path() / "browser");
        controller = createController(folder.path() / "browser", folder.path() / "profile");
        // A fatal failure in SetUp stops googletest from running the test body, so no test uses a
        // null controller.
        ASSERT_TRUE(controller);
        webView = webViewOf(controller);
    }

    // Declared before the COM pointers, so it is destroyed after them and the folder outlives the
    // controller and web view.
    TempDir folder;
    winrt::com_ptr<ICoreWebView2Controller> controller;
    winrt::com_ptr<ICoreWebView2> webView;
};

// How a handler treats one request, and what the browser then does with it.
struct RequestCase {
    // Shown by SCOPED_TRACE so a failure names its case.
    const char* name;
    // Runs inside the one registered event handler; a case that takes a deferral stores it in
    // kept, which the test loop then completes.
    std::function<void(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*,
                       winrt::com_ptr<ICoreWebView2Deferral>& kept)>
        handle;
    // When true, the loop waits for the handler to fill kept, checks the request is still
    // unresolved, and only then completes the deferral.
    bool completeLater;
    // How the browser is expected to end the request once the handler and any deferral are done.
    WebResourceOutcome::Kind expected;
};

TEST_F(HeadlessWebViewTest, RequestsEndAsTheHandlerLeavesThem)
{
    // A response set synchronously is Answered; setting nothing passes the request on; a deferral
    // kept and completed later still delivers the response set in the handler; completing a
    // deferral without a response passes on; a deferral held only in a local com_ptr is released
    // without Complete when the lambda returns, and the request is Abandoned even though a
    // response was set.
    const RequestCase cases[] = {
        {"response at once", [](auto* sender, auto* args, auto&) { args->put_Response(makeResponse(sender, "hej").get()); },
         false, WebResourceOutcome::Kind::Answered},
        {"nothing set", [](auto*, auto*, auto&) {}, false, WebResourceOutcome::Kind::PassedOn},
        {"deferral completed later",
         [](auto* sender, auto* args, auto& kept) {
             // The deferral goes into the shared kept slot, so the test loop, not the handler,
             // decides when the request resumes.
             args->GetDeferral(kept.put());
             args->put_Response(makeResponse(sender, "hej").get());
         },
         true, WebResourceOutcome::Kind::Answered},
        {"deferral completed without a response", [](auto*, auto* args, auto& kept) { args->GetDeferral(kept.put()); },
         true, WebResourceOutcome::Kind::PassedOn},
        {"deferral released without completing",
         [](auto* sender, auto* args, auto&) {
             // This local owns the deferral's only reference held by the handler and releases it
             // at the closing brace without Complete.
             winrt::com_ptr<ICoreWebView2Deferral> deferral;
             args->GetDeferral(deferral.put());
             args->put_Response(makeResponse(sender, "hej").get());
         },
         false, WebResourceOutcome::Kind::Abandoned},
    };
    // Matches every address and context; without a filter the event is never raised, as the next
    // test shows.
    ASSERT_EQ(webView->AddWebResourceRequestedFilter(u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL), S_OK);
    // One handler serves every case, so this pointer is set before each request to pick that
    // case's behaviour.
    const RequestCase* current = nullptr;
    winrt::com_ptr<ICoreWebView2Deferral> kept;
    std::string seenUri;
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_WebResourceRequested(
                  Callback<ICoreWebView2WebResourceRequestedEventHandler>(
                      [&](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
                          // Recorded before the case runs so every case, including those that set
                          // nothing, checks the address the handler was given.
                          seenUri = uriOf(args);
                          current->handle(sender, args, kept);
                          return S_OK;
                      })
                      .get(),
                  &token),
              S_OK);
    // The page side that starts requests into the control and reports how each one ended.
    HeadlessWebView page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        // Returns a handle to an optional outcome that stays empty until the browser has finished
        // the request.
        auto pending = page.startRequest("http://vx7app/x?y=1");
        if (c.completeLater) {
            // Waits until the handler has stored its deferral; the request must still be
            // unresolved at that point, proving the deferral holds it.
            ASSERT_TRUE(winapi::testing::pumpUntil([&] { return static_cast<bool>(kept); }));
            EXPECT_FALSE(pending->has_value());
            kept->Complete();
            // Clearing kept is needed because the next deferred case waits for kept to become set,
            // which would otherwise succeed at once.
            kept = nullptr;
        }
        // Waits for the outcome, which arrives from the loop rather than inside startRequest.
        ASSERT_TRUE(winapi::testing::pumpUntil([&] { return pending->has_value(); }));
        const WebResourceOutcome& outcome = **pending;
        EXPECT_EQ(seenUri, "http://vx7app/x?y=1");
        EXPECT_EQ(outcome.kind, c.expected);
        // Only Answered outcomes carry the response's status, reason, headers and body.
        if (c.expected == WebResourceOutcome::Kind::Answered) {
            EXPECT_EQ(outcome.status, 200);
            EXPECT_EQ(outcome.reason, "OK");
            EXPECT_EQ(outcome.headers, "Content-Type: text/plain");
            EXPECT_EQ(outcome.body, "hej");
        }
    }
}

// Shows that a registered handler alone is never raised, and that registrations and filters whose
// calls fail have no effect.
TEST_F(HeadlessWebViewTest, RequestsPassOnWithoutAFilterAndFailedRegistrationsAddNothing)
{
    int calls = 0;
    EventRegistrationToken token{};
    auto handler = Callback<ICoreWebView2WebResourceRequestedEventHandler>([&](ICoreWebView2*, auto*) {
        ++calls;
        return S_OK;
    });
    {
        // The injected failure lives only inside this block, so it affects just the first
        // registration.
        ScopedWebViewFailure failure(WebViewFailure::AddWebResourceRequested, E_OUTOFMEMORY);
        EXPECT_EQ(webView->add_WebResourceRequested(handler.get(), &token), E_OUTOFMEMORY);
    }
    // The same handler is registered again; the final count of one call per filtered request shows
    // that only this registration took effect.
    ASSERT_EQ(webView->add_WebResourceRequested(handler.get(), &token), S_OK);
    HeadlessWebView page;
    // A handler with no filter is not raised, and the request is passed on.
    EXPECT_EQ(page.request("http://vx7app/").kind, WebResourceOutcome::Kind::PassedOn);
    {
        // A filter whose addition fails must add nothing, so the next request still raises no
        // event.
        ScopedWebViewFailure failure(WebViewFailure::AddFilter, E_FAIL);
        EXPECT_EQ(webView->AddWebResourceRequestedFilter(u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL), E_FAIL);
    }
    EXPECT_EQ(page.request("http://vx7app/").kind, WebResourceOutcome::Kind::PassedOn);
    // Neither earlier request reached the handler.
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(webView->AddWebResourceRequestedFilter(u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL), S_OK);
    // With a real filter in place one request raises the handler exactly once.
    page.request("http://vx7app/");
    EXPECT_EQ(calls, 1);
}

// The address of the page's main frame.
std::string sourceOf(const winrt::com_ptr<ICoreWebView2>& webView)
{
    // get_Source allocates the string with the COM task allocator, so it is converted to UTF-8 and
    // then freed with CoTaskMemFree.
    LPWSTR uri = nullptr;
    EXPECT_EQ(webView->get_Source(&uri), S_OK);
    std::string text = winrt::to_string(uri);
    CoTaskMemFree(uri);
    return text;
}

// Each case gets its own control and folder so filters from earlier cases cannot match its
// request; the fixture's control is used only at the end.
TEST_F(HeadlessWebViewTest, FiltersChooseRequestsByAddressContextAndSource)
{
    using winapi::testing::PageRequest;
    const auto document = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    const auto sharedWorker = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
    const auto serviceWorker = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
    const auto image = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
    const auto fetch = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    struct Case {
        std::function<HRESULT(ICoreWebView2_22*)> filter;
        PageRequest request;
        bool raised;
    };
    // A filter added without source kinds covers documents only: the case below with an image
    // request from a shared worker is not raised.
    const auto allFromDocuments = [](ICoreWebView2_22* w) {
        return w->AddWebResourceRequestedFilter(u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    };
    // Image context from shared or service workers: an image from a document, or a fetch from a
    // shared worker, is not raised.
    const auto imagesFromWorkers = [=](ICoreWebView2_22* w) {
        return w->AddWebResourceRequestedFilterWithRequestSourceKinds(
            u"*", image, static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(sharedWorker | serviceWorker));
    };
    // An exact address across every context and kind: the request to /b does not match it.
    const auto oneAddressFromAll = [](ICoreWebView2_22* w) {
        return w->AddWebResourceRequestedFilterWithRequestSourceKinds(
            u"http://vx7app/a", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    };
    const Case cases[] = {
        {allFromDocuments, {"http://vx7app/a", {}, fetch, document}, true},
        {allFromDocuments, {"http://vx7app/a", {}, image, sharedWorker}, false},
        {imagesFromWorkers, {"http://vx7app/a", {}, image, serviceWorker}, true},
        {imagesFromWorkers, {"http://vx7app/a", {}, image, document}, false},
        {imagesFromWorkers, {"http://vx7app/a", {}, fetch, sharedWorker}, false},
        {oneAddressFromAll, {"http://vx7app/a", {}, fetch, serviceWorker}, true},
        {oneAddressFromAll, {"http://vx7app/b", {}, fetch, document}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.uri);
        // Kept for the whole iteration so the fresh control's folders exist while its request
        // runs.
        TempDir another;
        winapi::testing::makeHeadlessBrowserFolder(another.path() / "browser");
        auto fresh = webViewOf(createController(another.path() / "browser", another.path() / "profile"));
        // The fresh control's ICoreWebView2_22 revision is where filters with source kinds are
        // added.
        ASSERT_EQ(c.filter(fresh.try_as<ICoreWebView2_22>().get()), S_OK);
        std::optional<std::pair<COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>> seen;
        EventRegistrationToken token{};
        fresh->add_WebResourceRequested(Callback<ICoreWebView2WebResourceRequestedEventHandler>(
                                            [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                                // An owning copy lets try_as reach the Args2
                                                // revision without consuming the borrowed args
                                                // reference.
                                                winrt::com_ptr<ICoreWebView2WebResourceRequestedEventArgs> kept;
                                                kept.copy_from(args);
                                                // Emplaced before the reads so that any raised event
                                                // is recorded even if a getter fails.
                                                seen.emplace();
                                                args->get_ResourceContext(&seen->first);
                                                kept.try_as<ICoreWebView2WebResourceRequestedEventArgs2>()
                                                    ->get_RequestedSourceKind(&seen->second);
                                                return S_OK;
                                            })
                                            .get(),
                                        &token);
        // A temporary page sends the case's request; the handler above has run by the time the
        // check follows.
        HeadlessWebView().request(c.request);
        EXPECT_EQ(seen.has_value(), c.raised);
        if (seen) {
            // A raised event must report the context and source kind the request was sent with.
            EXPECT_EQ(seen->first, c.request.context);
            EXPECT_EQ(seen->second, c.request.sourceKind);
        }
    }
    // A filter with no source kinds is refused with E_INVALIDARG.
    EXPECT_EQ(webView.try_as<ICoreWebView2_22>()->AddWebResourceRequestedFilterWithRequestSourceKinds(
                  u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE),
              E_INVALIDARG);
}

// Filters come off by their address, context and kinds, one addition at a time.
TEST_F(HeadlessWebViewTest, FiltersAreRemovedByAddressContextAndSource)
{
    using winapi::testing::PageRequest;
    // Every step adds or removes filters for the image context and probes with image requests to
    // address a.
    const auto image = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
    const auto document = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    const auto sharedWorker = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
    const auto serviceWorker = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
    // Combines two source kinds and casts the bitwise result back to the enum type the API takes.
    const auto both = [](auto a, auto b) { return static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(a | b); };
    // Returns a deferred call so each step's action runs inside the loop after its SCOPED_TRACE.
    const auto add = [](const char16_t* uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, auto kinds) {
        return [=](ICoreWebView2_22* w) { return w->AddWebResourceRequestedFilterWithRequestSourceKinds(uri, context, kinds); };
    };
    const auto remove = [](const char16_t* uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, auto kinds) {
        return [=](ICoreWebView2_22* w) {
            return w->RemoveWebResourceRequestedFilterWithRequestSourceKinds(uri, context, kinds);
        };
    };
    const char16_t* a = u"http://vx7app/a";
    // The two flags say whether, after the step, an image request to a from a document and one
    // from a shared worker each raise the event.
    struct Step {
        const char* what;
        std::function<HRESULT(ICoreWebView2_22*)> call;
        HRESULT expected;
        bool documentRaised;
        bool sharedWorkerRaised;
    };
    // Removal must match address, context and every kind exactly; a partial match removes nothing
    // and fails. Additions are counted: after document is added a second time, the first removal
    // leaves one, the second clears it, and a third fails with none left. A plain filter without
    // kinds comes off as a document's, and ALL is added and removed as a whole.
    const Step steps[] = {
        {"added for a document and a shared worker", add(a, image, both(document, sharedWorker)), S_OK, true, true},
        {"a kind it was not added for", remove(a, image, serviceWorker), E_INVALIDARG, true, true},
        {"another address", remove(u"http://vx7app/b", image, document), E_INVALIDARG, true, true},
        {"another context", remove(a, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, document), E_INVALIDARG, true, true},
        {"one kind held, one not: nothing comes off", remove(a, image, both(document, serviceWorker)), E_INVALIDARG,
         true, true},
        {"no kind", remove(a, image, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE), E_INVALIDARG, true, true},
        {"the shared worker off, the document stays", remove(a, image, sharedWorker), S_OK, true, false},
        {"the document added a second time", add(a, image, document), S_OK, true, false},
        {"one of the two additions off", remove(a, image, document), S_OK, true, false},
        {"the other off", remove(a, image, document), S_OK, false, false},
        {"none left", remove(a, image, document), E_INVALIDARG, false, false},
        {"added without kinds: for documents",
         [&](ICoreWebView2_22* w) { return w->AddWebResourceRequestedFilter(a, image); }, S_OK, true, false},
        {"off as a document's", remove(a, image, document), S_OK, false, false},
        {"added for every kind", add(a, image, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL), S_OK, true, true},
        {"off for every kind", remove(a, image, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL), S_OK, false, false},
    };
    // Each raised event appends its source kind, so both the order and the number of events are
    // compared.
    std::vector<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> raised;
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_WebResourceRequested(Callback<ICoreWebView2WebResourceRequestedEventHandler>(
                                                    [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                                        winrt::com_ptr<ICoreWebView2WebResourceRequestedEventArgs> kept;
                                                        kept.copy_from(args);
                                                        // Stays NONE if the getter leaves it unset, which
                                                        // would not match any expected kind.
                                                        auto kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE;
                                                        kept.try_as<ICoreWebView2WebResourceRequestedEventArgs2>()
                                                            ->get_RequestedSourceKind(&kind);
                                                        raised.push_back(kind);
                                                        return S_OK;
                                                    })
                                                    .get(),
                                                &token),
              S_OK);
    const auto withKinds = webView.try_as<ICoreWebView2_22>();
    HeadlessWebView page;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The return code is checked, then two probe requests show which kinds the filters still
        // cover.
        EXPECT_EQ(step.call(withKinds.get()), step.expected);
        // Cleared after the step's call so only the two probes are compared.
        raised.clear();
        // Sent document first, then shared worker, matching the order in which the expected list
        // is built.
        page.request(PageRequest{"http://vx7app/a", {}, image, document});
        page.request(PageRequest{"http://vx7app/a", {}, image, sharedWorker});
        std::vector<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> expected;
        if (step.documentRaised) {
            expected.push_back(document);
        }
        if (step.sharedWorkerRaised) {
            expected.push_back(sharedWorker);
        }
        EXPECT_EQ(raised, expected);
    }
}

TEST_F(HeadlessWebViewTest, ANewWindowOpensUnlessTheHandlerMarksItHandled)
{
    HeadlessWebView page;
    // With no handler registered, openNewWindow reports false.
    EXPECT_FALSE(page.openNewWindow("https://www.valmerik.com/"));
    std::vector<std::string> seen;
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_NewWindowRequested(
                  Callback<ICoreWebView2NewWindowRequestedEventHandler>(
                      [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                          seen.push_back(uriOf(args));
                          // Only the first request is marked handled, so the two calls below show
                          // openNewWindow returning the handler's Handled value.
                          args->put_Handled(seen.size() == 1);
                          return S_OK;
                      })
                      .get(),
                  &token),
              S_OK);
    EXPECT_TRUE(page.openNewWindow("https://www.valmerik.com/"));
    EXPECT_FALSE(page.openNewWindow("mailto:a@b.dk"));
    // Both requests reached the handler, including the unhandled one.
    EXPECT_EQ(seen, (std::vector<std::string>{"https://www.valmerik.com/", "mailto:a@b.dk"}));
}

TEST_F(HeadlessWebViewTest, RecordsWhatThePageIsTold)
{
    winrt::com_ptr<ICoreWebView2Settings> settings;
    ASSERT_EQ(webView->get_Settings(settings.put()), S_OK);
    // These settings are read back from the page side at the end of the test.
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(TRUE);
    // A new control starts at about:blank.
    EXPECT_EQ(sourceOf(webView), "about:blank");
    EXPECT_EQ(webView->NavigateToString(u"<p>hej</p>"), S_OK);
    // NavigateToString makes the source a base64 data URL built from the markup, while the page
    // records the markup itself.
    EXPECT_EQ(sourceOf(webView), "data:text/html;charset=utf-8;base64,PHA+aGVqPC9wPg==");
    EXPECT_EQ(webView->Navigate(u"http://vx7app/index.html"), S_OK);
    EXPECT_EQ(sourceOf(webView), "http://vx7app/index.html");
    EXPECT_EQ(controller->put_Bounds(RECT{1, 2, 300, 400}), S_OK);
    EXPECT_EQ(controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC), S_OK);
    std::string result;
    // S_FALSE marks "not yet completed", since the completion is only expected to report S_OK or a
    // failure code.
    HRESULT completion = S_FALSE;
    EXPECT_EQ(webView->ExecuteScript(u"1 + 1", Callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                                   [&](HRESULT code, LPCWSTR json) {
                                                       completion = code;
                                                       result = winrt::to_string(json);
                                                       return S_OK;
                                                   })
                                                   .get()),
              S_OK);
    // The completion has not run yet when ExecuteScript returns.
    EXPECT_EQ(completion, S_FALSE) << "completions run from the loop, never inside the call";
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return completion != S_FALSE; }));
    EXPECT_EQ(completion, S_OK);
    // The completion receives the JSON text null rather than the expression's value.
    EXPECT_EQ(result, "null");

    HeadlessWebView page;
    // Both navigations are recorded in order; isHtml tells NavigateToString content from a
    // Navigate address.
    ASSERT_EQ(page.navigations().size(), 2u);
    EXPECT_TRUE(page.navigations()[0].isHtml);
    EXPECT_EQ(page.navigations()[0].content, "<p>hej</p>");
    EXPECT_FALSE(page.navigations()[1].isHtml);
    EXPECT_EQ(page.navigations()[1].content, "http://vx7app/index.html");
    // Scripts are recorded as the text passed to ExecuteScript.
    EXPECT_EQ(page.scripts(), std::vector<std::string>{"1 + 1"});
    // The page's own navigations, of the main frame and of a child frame, as the handlers leave them.
    std::vector<std::string> frameNavigations;
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_FrameNavigationStarting(Callback<ICoreWebView2NavigationStartingEventHandler>(
                                                       [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                                           frameNavigations.push_back(uriOf(args));
                                                           // Cancels only the first frame navigation, so the
                                                           // two calls below show navigateFrame returning
                                                           // whether the handler cancelled it.
                                                           args->put_Cancel(frameNavigations.size() == 1);
                                                           return S_OK;
                                                       })
                                                       .get(),
                                                   &token),
              S_OK);
    EXPECT_TRUE(page.navigateFrame("about:srcdoc"));
    EXPECT_FALSE(page.navigateFrame("http://vx7app/frame.html"));
    EXPECT_EQ(frameNavigations, (std::vector<std::string>{"about:srcdoc", "http://vx7app/frame.html"}));
    // Not cancelled, and the control's source then follows the page's own navigation.
    EXPECT_FALSE(page.navigate("http://vx7app/index.html?view=help"));
    EXPECT_EQ(sourceOf(webView), "http://vx7app/index.html?view=help");
    ASSERT_TRUE(page.bounds());
    // The bounds set through the controller are what the page sees.
    EXPECT_EQ(page.bounds()->right, 300);
    // The one programmatic MoveFocus call above.
    EXPECT_EQ(page.focusMoves().size(), 1u);
    // Never set in this test, so this is the default.
    EXPECT_TRUE(page.scriptEnabled());
    EXPECT_FALSE(page.defaultContextMenusEnabled());
    EXPECT_TRUE(page.devToolsEnabled());

    winrt::com_ptr<ICoreWebView2_2> second = webView.try_as<ICoreWebView2_2>();
    ASSERT_TRUE(second);
    winrt::com_ptr<ICoreWebView2Environment> environment;
    // The environment is reachable through the ICoreWebView2_2 revision.
    EXPECT_EQ(second->get_Environment(environment.put()), S_OK);
    EXPECT_TRUE(environment);
    vx7::testing::expectEveryRevision(webView);
}

TEST_F(HeadlessWebViewTest, InjectedCallFailuresAreReturnedOrHandedToTheCompletion)
{
    {
        // Three failures are active together, each affecting only its own call.
        ScopedWebViewFailure navigate(WebViewFailure::Navigate, E_INVALIDARG);
        ScopedWebViewFailure navigateToString(WebViewFailure::NavigateToString, E_OUTOFMEMORY);
        ScopedWebViewFailure script(WebViewFailure::ExecuteScript, E_FAIL);
        EXPECT_EQ(webView->Navigate(u"http://vx7app/index.html"), E_INVALIDARG);
        EXPECT_EQ(webView->NavigateToString(u"<p></p>"), E_OUTOFMEMORY);
        // The failure is returned from the call itself, with no completion handler given.
        EXPECT_EQ(webView->ExecuteScript(u"1", nullptr), E_FAIL);
    }
    // This failure targets the completion, so ExecuteScript itself still returns S_OK.
    ScopedWebViewFailure completion(WebViewFailure::ExecuteScriptCompleted, E_ACCESSDENIED);
    HRESULT code = S_FALSE;
    EXPECT_EQ(webView->ExecuteScript(u"1", Callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT c, LPCWSTR) {
                                               code = c;
                                               return S_OK;
                                           }).get()),
              S_OK);
    // The injected code arrives later, in the completion, from the loop.
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return code != S_FALSE; }));
    EXPECT_EQ(code, E_ACCESSDENIED);
}

TEST(WebViewEnvironment, CreationFailuresAreReturnedOrHandedToTheHandlers)
{
    // Returned is the synchronous result; the two codes are what each completion handler receives,
    // with S_FALSE meaning the handler must not run.
    struct Case {
        const char* name;
        bool engineFile;
        std::optional<WebViewFailure> failure;
        HRESULT returned;
        HRESULT environmentCode;
        HRESULT controllerCode;
    };
    const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // A missing engine file and a failing call return at once with no handler run; an environment
    // failure reaches only its handler, so no controller is requested; a controller failure leaves
    // the environment at S_OK and gives no controller.
    const Case cases[] = {
        {"no engine file", false, std::nullopt, notFound, S_FALSE, S_FALSE},
        {"the call fails", true, WebViewFailure::CreateEnvironment, E_ACCESSDENIED, S_FALSE, S_FALSE},
        {"the environment fails", true, WebViewFailure::EnvironmentCompleted, S_OK, E_ACCESSDENIED, S_FALSE},
        {"the controller fails", true, WebViewFailure::ControllerCompleted, S_OK, S_OK, E_ACCESSDENIED},
        {"all is well", true, std::nullopt, S_OK, S_OK, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        if (c.engineFile) {
            winapi::testing::makeHeadlessBrowserFolder(folder.path() / "browser");
        }
        std::optional<ScopedWebViewFailure> failure;
        if (c.failure) {
            // Every injected failure uses E_ACCESSDENIED, the code the cases expect.
            failure.emplace(*c.failure, E_ACCESSDENIED);
        }
        // Both codes start at the S_FALSE sentinel so a handler that never runs leaves it
        // unchanged.
        HRESULT environmentCode = S_FALSE;
        HRESULT controllerCode = S_FALSE;
        bool controllerGiven = false;
        const HRESULT returned = CreateCoreWebView2EnvironmentWithOptions(
            (folder.path() / "browser").u16string().c_str(), (folder.path() / "profile").u16string().c_str(), nullptr,
            Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                [&](HRESULT code, ICoreWebView2Environment* environment) {
                    environmentCode = code;
                    if (SUCCEEDED(code)) {
                        // A controller is requested only after the environment succeeded, with no
                        // parent window.
                        environment->CreateCoreWebView2Controller(
                            nullptr, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                         [&](HRESULT code, ICoreWebView2Controller* controller) {
                                             controllerCode = code;
                                             controllerGiven = controller != nullptr;
                                             return S_OK;
                                         })
                                         .get());
                    }
                    return S_OK;
                })
                .get());
        EXPECT_EQ(returned, c.returned);
        // The code of the last handler expected to run: the controller's if it should run, else
        // the environment's. For the environment failure case this is E_ACCESSDENIED.
        const HRESULT last = c.controllerCode != S_FALSE ? c.controllerCode : c.environmentCode;
        if (last != S_FALSE) {
            // Waits for that handler's variable to leave S_FALSE; no wait is needed when no
            // handler should run.
            ASSERT_TRUE(winapi::testing::pumpUntil([&] {
                return (c.controllerCode != S_FALSE ? controllerCode : environmentCode) != S_FALSE;
            }));
        }
        // Drains remaining queued work so a handler that must not run has had its chance, which
        // makes the S_FALSE checks meaningful.
        winapi::testing::pumpPending();
        EXPECT_EQ(environmentCode, c.environmentCode);
        EXPECT_EQ(controllerCode, c.controllerCode);
        // A controller pointer is given exactly when the controller completion reports S_OK.
        EXPECT_EQ(controllerGiven, c.controllerCode == S_OK);
        // Whenever the call succeeded, the profile folder must exist after the loop has run.
        EXPECT_TRUE(c.returned != S_OK || std::filesystem::is_directory(folder.path() / "profile"));
    }
}

// Every interface of the browser control, with its id: QueryInterface tells them apart by it.
TEST(WebView2Interfaces, EachHasAnIdOfItsOwn)
{
    // Each entry pairs a printable name with the interface's iid, so a clash can name both
    // interfaces.
    std::vector<std::pair<const char*, IID>> interfaces = {
        {"IUnknown", IUnknown::iid},
        {"IStream", IStream::iid},
        {"ICoreWebView2Settings", ICoreWebView2Settings::iid},
        {"ICoreWebView2Deferral", ICoreWebView2Deferral::iid},
        {"ICoreWebView2HttpRequestHeaders", ICoreWebView2HttpRequestHeaders::iid},
        {"ICoreWebView2WebResourceRequest", ICoreWebView2WebResourceRequest::iid},
        {"ICoreWebView2WebResourceResponse", ICoreWebView2WebResourceResponse::iid},
        {"ICoreWebView2WebResourceRequestedEventArgs", ICoreWebView2WebResourceRequestedEventArgs::iid},
        {"ICoreWebView2WebResourceRequestedEventArgs2", ICoreWebView2WebResourceRequestedEventArgs2::iid},
        {"ICoreWebView2NavigationStartingEventArgs", ICoreWebView2NavigationStartingEventArgs::iid},
        {"ICoreWebView2NavigationStartingEventHandler", ICoreWebView2NavigationStartingEventHandler::iid},
        {"ICoreWebView2NewWindowRequestedEventArgs", ICoreWebView2NewWindowRequestedEventArgs::iid},
        {"ICoreWebView2ProcessFailedEventArgs", ICoreWebView2ProcessFailedEventArgs::iid},
        {"ICoreWebView2ProcessFailedEventHandler", ICoreWebView2ProcessFailedEventHandler::iid},
        {"ICoreWebView2WebResourceRequestedEventHandler", ICoreWebView2WebResourceRequestedEventHandler::iid},
        {"ICoreWebView2NewWindowRequestedEventHandler", ICoreWebView2NewWindowRequestedEventHandler::iid},
        {"ICoreWebView2ExecuteScriptCompletedHandler", ICoreWebView2ExecuteScriptCompletedHandler::iid},
        {"ICoreWebView2Controller", ICoreWebView2Controller::iid},
        {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::iid},
        {"ICoreWebView2Environment", ICoreWebView2Environment::iid},
        {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid},
        {"ICoreWebView2EnvironmentOptions", ICoreWebView2EnvironmentOptions::iid},
    };
    // The web view's revisions come from a shared helper and are appended so they are checked
    // against all other interfaces too.
    interfaces.insert(interfaces.end(), vx7::testing::webViewRevisions().begin(), vx7::testing::webViewRevisions().end());
    // Compares each unordered pair once: j starts after i.
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        for (std::size_t j = i + 1; j < interfaces.size(); ++j) {
            EXPECT_FALSE(interfaces[i].second == interfaces[j].second)
                << interfaces[i].first << " and " << interfaces[j].first;
        }
    }
    // The list holds every interface the headers declare.
    std::size_t declared = 0;
    // Counts the iid declarations in the headers; if an interface is declared there but left out
    // of the list, the count no longer matches the list size.
    for (const char* header : {"unknown.h", "stream.h", "webview2.h"}) {
        std::ifstream in(std::filesystem::path(VX7_WEBVIEW2_HEADERS) / header);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A header that cannot be opened reads as empty, so this stops the count from silently
        // dropping it.
        ASSERT_FALSE(text.empty()) << header;
        for (auto at = text.find("static constexpr IID iid"); at != std::string::npos;
             at = text.find("static constexpr IID iid", at + 1)) {
            ++declared;
        }
    }
    EXPECT_EQ(declared, interfaces.size());
}

TEST(SHCreateMemStream, HoldsACopyOrFailsWithNull)
{
    std::string bytes = "hej";
    winrt::com_ptr<IStream> stream;
    // The stream is created over the three bytes of "hej".
    stream.attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), 3));
    ASSERT_TRUE(stream);
    // Overwriting the source after creation shows the stream holds its own copy, since it still
    // reads "hej".
    bytes = "xxx";
    char buffer[8] = {};
    ULONG read = 0;
    // Asking for 8 bytes when only 3 remain gives S_FALSE, with read set to 3.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_FALSE);
    EXPECT_EQ(std::string(buffer, read), "hej");

    winrt::com_ptr<IStream> empty;
    // A null buffer of length zero still yields a valid stream, one that reads no bytes.
    empty.attach(SHCreateMemStream(nullptr, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Read(buffer, sizeof buffer, &read), S_FALSE);
    EXPECT_EQ(read, 0u);

    ScopedWebViewFailure failure(WebViewFailure::CreateMemStream, E_OUTOFMEMORY);
    // With the injected failure the function returns null, so nothing is attached or needs
    // releasing.
    EXPECT_EQ(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), 3), nullptr);
}

} // namespace
