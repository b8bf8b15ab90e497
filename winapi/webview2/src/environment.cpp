/*
 * Implements the environment entry point and its options object. The entry point checks the
 * handler and reads the engine file of the given browser folder. It then makes sure a profile
 * folder exists and takes extra browser arguments from the options. Last, it hands the new
 * Environment to the handler as posted work on the calling thread's loop.
 */
#include <unistd.h>

#include <system_error>

#include "winapi/src/event_loop.h"
#include "winapi/src/utf.h"
#include "winapi/webview2.h"
#include "winapi/src/engine_config.h"
#include "winapi/src/resource_request.h"
#include "winapi/src/web_view.h"
#include "winapi/src/webview_failures.h"

using winapi::detail::fromWide;
using winapi::detail::injectedWebViewFailure;
using winapi::detail::WebViewCall;

HRESULT CoreWebView2EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR arguments)
{
    additionalBrowserArguments_ = fromWide(arguments);
    return S_OK;
}

HRESULT CoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* arguments)
{
    // Hands back a fresh task-memory copy for the caller to free, as the entry point below does
    // with CoTaskMemFree.
    return winapi::webview2::taskMemoryString(additionalBrowserArguments_, arguments);
}

HRESULT CoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* version)
{
    // The same fixed text whatever engine the config names.
    return winapi::webview2::taskMemoryString(u"139.0.3405.78", version);
}

HRESULT CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                 ICoreWebView2EnvironmentOptions* options,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    using namespace winapi::webview2;
    if (handler == nullptr) {
        return E_POINTER;
    }
    if (const HRESULT injected = injectedWebViewFailure(WebViewCall::CreateEnvironment); FAILED(injected)) {
        return injected;
    }
    const std::filesystem::path folder = winapi::detail::toUtf8(fromWide(browserExecutableFolder));
    std::optional<EngineConfig> config;
    if (!folder.empty()) {
        config = readEngineConfig(folder);
    }
    // No folder, no usable engine file, or a Chromium binary this process cannot execute all
    // report the file as not found.
    if (!config ||
        (config->kind == EngineConfig::Kind::Chromium && ::access(config->binary.c_str(), X_OK) != 0)) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    std::filesystem::path profile = winapi::detail::toUtf8(fromWide(userDataFolder));
    std::error_code error;
    // Without a user data folder the profile goes to "WebView2" under the current directory.
    if (profile.empty()) {
        profile = std::filesystem::current_path(error) / "WebView2";
    }
    std::filesystem::create_directories(profile, error);
    if (error) {
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    std::vector<std::string> arguments;
    if (options != nullptr) {
        LPWSTR text = nullptr;
        if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text)) && text != nullptr) {
            arguments = splitArguments(fromWide(text));
            CoTaskMemFree(text);
        }
    }
    auto loop = winapi::detail::EventLoop::current();
    auto environment = winrt::make_self<Environment>(std::move(*config), std::move(profile), std::move(arguments), loop);
    winrt::com_ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> kept;
    kept.copy_from(handler);
    // The handler is held by its own reference and invoked later from the loop, so the caller gets
    // S_OK back first. An injected completion failure shows only through Invoke, with a null
    // environment.
    loop->postWork([kept, environment] {
        const HRESULT injected = injectedWebViewFailure(WebViewCall::EnvironmentCompleted);
        if (FAILED(injected)) {
            kept->Invoke(injected, nullptr);
        } else {
            kept->Invoke(S_OK, environment.get());
        }
    });
    return S_OK;
}
