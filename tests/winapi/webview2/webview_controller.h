#pragma once

// Creates a browser control from a browser folder, pumping the thread's loop until it is there;
// reads a request's address.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "winapi/testing/pump.h"
#include "winapi/webview2.h"
#include "winapi/winrt_base.h"

namespace vx7::testing {

inline winrt::com_ptr<ICoreWebView2Controller> createController(const std::filesystem::path& browserFolder,
                                                                 const std::filesystem::path& profile,
                                                                 std::u16string arguments = {})
{
    HRESULT outcome = S_FALSE;
    winrt::com_ptr<ICoreWebView2Controller> controller;
    auto options = winrt::make_self<CoreWebView2EnvironmentOptions>();
    options->put_AdditionalBrowserArguments(arguments.c_str());
    const HRESULT created = CreateCoreWebView2EnvironmentWithOptions(
        browserFolder.u16string().c_str(), profile.u16string().c_str(), options.get(),
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT code, ICoreWebView2Environment* environment) {
                if (FAILED(code)) {
                    outcome = code;
                    return code;
                }
                return environment->CreateCoreWebView2Controller(
                    nullptr, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                 [&](HRESULT code, ICoreWebView2Controller* made) {
                                     controller.copy_from(made);
                                     outcome = code;
                                     return S_OK;
                                 })
                                 .get());
            })
            .get());
    EXPECT_EQ(created, S_OK);
    if (FAILED(created)) {
        return nullptr;
    }
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return outcome != S_FALSE; }, std::chrono::seconds(30)));
    EXPECT_EQ(outcome, S_OK);
    return controller;
}

inline winrt::com_ptr<ICoreWebView2> webViewOf(const winrt::com_ptr<ICoreWebView2Controller>& controller)
{
    winrt::com_ptr<ICoreWebView2> webView;
    controller->get_CoreWebView2(webView.put());
    return webView;
}

// The address of the request that raised the event.
inline std::string uriOf(ICoreWebView2WebResourceRequestedEventArgs* args)
{
    winrt::com_ptr<ICoreWebView2WebResourceRequest> request;
    args->get_Request(request.put());
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    std::string text = winrt::to_string(uri);
    CoTaskMemFree(uri);
    return text;
}

} // namespace vx7::testing
