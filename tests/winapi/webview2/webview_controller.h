/*
 * Helpers for WebView2 tests that build a controller by chaining two completion callbacks,
 * environment creation first and then controller creation, into one ControllerStart. They then
 * pump the calling thread until its outcome leaves S_FALSE or the deadline passes.
 * createController wraps this with a 30-second deadline and expects S_OK. The other helpers read
 * the web view out of a controller and read addresses out of requests and event arguments.
 * webViewRevisions and expectEveryRevision check that one object answers for every interface
 * revision under a single pointer.
 */
#pragma once

// Creates a browser control from a browser folder, pumping the thread's loop until it is there;
// reads a request's address.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "winapi/testing/pump.h"
#include "winapi/webview2.h"
#include "winapi/winrt_base.h"

namespace vx7::testing {

// A controller's creation as it ended: S_FALSE when it did not end within the deadline.
struct ControllerStart {
    // S_FALSE marks the creation as not yet ended, so startController's pump loop keeps going only
    // while this value is unchanged.
    HRESULT outcome = S_FALSE;
    // Stays null unless the controller callback runs. That callback copies its pointer in, taking
    // a reference of its own.
    winrt::com_ptr<ICoreWebView2Controller> controller;
};

// Starts creating a controller and pumps until it ends; a failed outcome is the caller's to judge.
inline ControllerStart startController(const std::filesystem::path& browserFolder, const std::filesystem::path& profile,
                                       const std::u16string& arguments, std::chrono::milliseconds deadline)
{
    // Both callbacks capture this by reference and write into it while pumpUntil pumps this
    // thread.
    ControllerStart start;
    auto options = winrt::make_self<CoreWebView2EnvironmentOptions>();
    options->put_AdditionalBrowserArguments(arguments.c_str());
    const HRESULT created = CreateCoreWebView2EnvironmentWithOptions(
        browserFolder.u16string().c_str(), profile.u16string().c_str(), options.get(),
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT code, ICoreWebView2Environment* environment) {
                // On a failed environment the code is recorded and controller creation is never
                // started, so controller stays null.
                if (FAILED(code)) {
                    start.outcome = code;
                    return code;
                }
                // No parent window is passed. The inner handler records any outcome, failed or
                // not, and always reports S_OK back.
                return environment->CreateCoreWebView2Controller(
                    nullptr, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                 [&](HRESULT code, ICoreWebView2Controller* made) {
                                     start.controller.copy_from(made);
                                     start.outcome = code;
                                     return S_OK;
                                 })
                                 .get());
            })
            .get());
    EXPECT_EQ(created, S_OK);
    // If the creation call itself fails, no callback is awaited and outcome is left at S_FALSE.
    if (FAILED(created)) {
        return start;
    }
    // The predicate turns true on the first outcome other than S_FALSE, so a failure code also
    // ends the wait early.
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return start.outcome != S_FALSE; }, deadline));
    return start;
}

inline winrt::com_ptr<ICoreWebView2Controller> createController(const std::filesystem::path& browserFolder,
                                                                 const std::filesystem::path& profile,
                                                                 std::u16string arguments = {})
{
    // A failed start still returns, with a null controller and a recorded non-fatal expectation
    // failure.
    ControllerStart start = startController(browserFolder, profile, arguments, std::chrono::seconds(30));
    EXPECT_EQ(start.outcome, S_OK);
    return start.controller;
}

inline winrt::com_ptr<ICoreWebView2> webViewOf(const winrt::com_ptr<ICoreWebView2Controller>& controller)
{
    winrt::com_ptr<ICoreWebView2> webView;
    // put() clears webView first, so the result is empty if the getter leaves it unset.
    controller->get_CoreWebView2(webView.put());
    return webView;
}

// The address an object names (event arguments, a request), freed after reading.
template <class Named>
    requires requires(Named* named, LPWSTR* uri) { named->get_Uri(uri); }
// The requires clause admits any type with get_Uri taking an LPWSTR*, such as a request object.
inline std::string uriOf(Named* named)
{
    LPWSTR uri = nullptr;
    named->get_Uri(&uri);
    // The callee allocates the wide string, so it is converted to UTF-8 here and then released
    // with CoTaskMemFree.
    std::string text = winrt::to_string(uri);
    CoTaskMemFree(uri);
    return text;
}

// The address of the request that raised the event.
inline std::string uriOf(ICoreWebView2WebResourceRequestedEventArgs* args)
{
    winrt::com_ptr<ICoreWebView2WebResourceRequest> request;
    args->get_Request(request.put());
    // For an event-arguments pointer this non-template overload is an exact match and is preferred
    // over the template. It passes the request on to the template.
    return uriOf(request.get());
}

// Every revision of the browser object's interface with its id, oldest first.
inline const std::vector<std::pair<const char*, IID>>& webViewRevisions()
{
    // The static local is built once, on the first call. The names serve only as labels on failed
    // expectations.
    static const std::vector<std::pair<const char*, IID>> revisions = {
        {"ICoreWebView2", ICoreWebView2::iid},
        {"ICoreWebView2_2", ICoreWebView2_2::iid},
        {"ICoreWebView2_3", ICoreWebView2_3::iid},
        {"ICoreWebView2_4", ICoreWebView2_4::iid},
        {"ICoreWebView2_5", ICoreWebView2_5::iid},
        {"ICoreWebView2_6", ICoreWebView2_6::iid},
        {"ICoreWebView2_7", ICoreWebView2_7::iid},
        {"ICoreWebView2_8", ICoreWebView2_8::iid},
        {"ICoreWebView2_9", ICoreWebView2_9::iid},
        {"ICoreWebView2_10", ICoreWebView2_10::iid},
        {"ICoreWebView2_11", ICoreWebView2_11::iid},
        {"ICoreWebView2_12", ICoreWebView2_12::iid},
        {"ICoreWebView2_13", ICoreWebView2_13::iid},
        {"ICoreWebView2_14", ICoreWebView2_14::iid},
        {"ICoreWebView2_15", ICoreWebView2_15::iid},
        {"ICoreWebView2_16", ICoreWebView2_16::iid},
        {"ICoreWebView2_17", ICoreWebView2_17::iid},
        {"ICoreWebView2_18", ICoreWebView2_18::iid},
        {"ICoreWebView2_19", ICoreWebView2_19::iid},
        {"ICoreWebView2_20", ICoreWebView2_20::iid},
        {"ICoreWebView2_21", ICoreWebView2_21::iid},
        {"ICoreWebView2_22", ICoreWebView2_22::iid},
    };
    return revisions;
}

// Asks the browser object for every revision of its interface.
inline void expectEveryRevision(const winrt::com_ptr<ICoreWebView2>& webView)
{
    for (const auto& [name, iid] : webViewRevisions()) {
        void* answered = nullptr;
        // QueryInterface adds a reference on success, which the Release below balances.
        EXPECT_EQ(webView->QueryInterface(iid, &answered), S_OK) << name;
        // Every revision must come back as the very same pointer, so one object implements them
        // all.
        EXPECT_EQ(answered, static_cast<void*>(webView.get())) << name;
        if (answered != nullptr) {
            static_cast<IUnknown*>(answered)->Release();
        }
    }
    void* controller = nullptr;
    // The web view must not also answer as its controller: the query returns E_NOINTERFACE and the
    // output stays null.
    EXPECT_EQ(webView->QueryInterface(ICoreWebView2Controller::iid, &controller), E_NOINTERFACE);
    EXPECT_EQ(controller, nullptr);
}

} // namespace vx7::testing
