#pragma once

// Creates a browser control from a browser folder, pumping the thread's loop until it is there;
// reads a request's address.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "winapi/testing/pump.h"
#include "winapi/webview2.h"
#include "winapi/winrt_base.h"

namespace vx7::testing {

// A controller's creation as it ended: S_FALSE when it did not end within the deadline.
struct ControllerStart {
    HRESULT outcome = S_FALSE;
    winrt::com_ptr<ICoreWebView2Controller> controller;
};

// Starts creating a controller and pumps until it ends; a failed outcome is the caller's to judge.
inline ControllerStart startController(const std::filesystem::path& browserFolder, const std::filesystem::path& profile,
                                       const std::u16string& arguments, std::chrono::milliseconds deadline)
{
    ControllerStart start;
    auto options = winrt::make_self<CoreWebView2EnvironmentOptions>();
    options->put_AdditionalBrowserArguments(arguments.c_str());
    const HRESULT created = CreateCoreWebView2EnvironmentWithOptions(
        browserFolder.u16string().c_str(), profile.u16string().c_str(), options.get(),
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT code, ICoreWebView2Environment* environment) {
                if (FAILED(code)) {
                    start.outcome = code;
                    return code;
                }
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
    if (FAILED(created)) {
        return start;
    }
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return start.outcome != S_FALSE; }, deadline));
    return start;
}

inline winrt::com_ptr<ICoreWebView2Controller> createController(const std::filesystem::path& browserFolder,
                                                                 const std::filesystem::path& profile,
                                                                 std::u16string arguments = {})
{
    ControllerStart start = startController(browserFolder, profile, arguments, std::chrono::seconds(30));
    EXPECT_EQ(start.outcome, S_OK);
    return start.controller;
}

inline winrt::com_ptr<ICoreWebView2> webViewOf(const winrt::com_ptr<ICoreWebView2Controller>& controller)
{
    winrt::com_ptr<ICoreWebView2> webView;
    controller->get_CoreWebView2(webView.put());
    return webView;
}

// The address an object names (event arguments, a request), freed after reading.
template <class Named>
    requires requires(Named* named, LPWSTR* uri) { named->get_Uri(uri); }
inline std::string uriOf(Named* named)
{
    LPWSTR uri = nullptr;
    named->get_Uri(&uri);
    std::string text = winrt::to_string(uri);
    CoTaskMemFree(uri);
    return text;
}

// The address of the request that raised the event.
inline std::string uriOf(ICoreWebView2WebResourceRequestedEventArgs* args)
{
    winrt::com_ptr<ICoreWebView2WebResourceRequest> request;
    args->get_Request(request.put());
    return uriOf(request.get());
}

} // namespace vx7::testing
