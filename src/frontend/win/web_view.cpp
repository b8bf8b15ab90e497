#include "src/frontend/win/web_view.h"

#include <algorithm>
#include <coroutine>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/frontend/request_url.h"
#include "src/platform/platform.h"
#include "src/platform/win/conversions.h"

namespace vx7::frontend::win {

using platform::win::toUtf8String;
using platform::win::toWideString;

const std::string_view loadingPageHtml = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<style>
body {
  margin: 0;
  width: 100vw;
  height: 100vh;
  background-color: #dfecea;
  display: grid;
  place-items: center;
}
.spinner {
  display: inline-block;
  width: 2em;
  height: 2em;
  border-radius: 50%;
  border: 0.4em solid rgba(0, 0, 0, 0.2);
  border-left-color: #202b21;
  animation: spin 700ms ease-in-out infinite;
}
@keyframes spin {
  from {
    transform: rotate(0deg);
  }
  to {
    transform: rotate(360deg);
  }
}
</style>
</head>
<body>
<div class="spinner"></div>
</body>
</html>
)";

namespace {

// The one-shot completion that create waits on.
class Creation {
public:
    struct State {
        std::coroutine_handle<> waiting;
        std::unique_ptr<WebView> value;
        std::exception_ptr error;
        bool done = false;
        bool starting = false;
    };

    // Completion handle held by the browser's handlers; only the first completion counts.
    class Completion {
    public:
        explicit Completion(std::shared_ptr<State> state) : state(std::move(state)) {}
        void complete(std::unique_ptr<WebView> value)
        {
            if (!state->done) {
                state->value = std::move(value);
                finish();
            }
        }
        void fail(std::exception_ptr error)
        {
            if (!state->done) {
                state->error = std::move(error);
                finish();
            }
        }

    private:
        void finish()
        {
            state->done = true;
            // Completing inside the start function goes on without suspending at all.
            if (!state->starting) {
                state->waiting.resume();
            }
        }
        std::shared_ptr<State> state;
    };

    explicit Creation(std::function<void(Completion)> start) : start(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        auto kept = state;
        kept->waiting = handle;
        kept->starting = true;
        try {
            start(Completion(kept));
        } catch (...) {
            kept->starting = false;
            throw;
        }
        kept->starting = false;
        return !kept->done;
    }
    std::unique_ptr<WebView> await_resume()
    {
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        return std::move(state->value);
    }

private:
    std::shared_ptr<State> state = std::make_shared<State>();
    std::function<void(Completion)> start;
};

std::exception_ptr creationError(std::string_view text, HRESULT code)
{
    return std::make_exception_ptr(std::runtime_error(fmt::format("{} {}", text, formatFailureCode(code))));
}

void startCreation(HWND parent, Router& router, Creation::Completion completion)
{
    const auto browserFolder = executableFilePath().parent_path() / "runtimes" / "webview2";
    // No additional browser arguments: the page talks only to its own origin, so the browser's
    // web security stays on.
    auto options = winrt::make_self<CoreWebView2EnvironmentOptions>();
    const auto profileFolder = platform::dataDirectory() / "webview2";

    auto controllerCompleted = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [&router, completion](HRESULT code, ICoreWebView2Controller* made) mutable {
            if (FAILED(code) || made == nullptr) {
                completion.fail(
                    creationError("Failed to create WebView2 Controller with error code:", FAILED(code) ? code : E_POINTER));
                return code;
            }
            try {
                winrt::com_ptr<ICoreWebView2Controller> controller;
                controller.copy_from(made);
                completion.complete(std::make_unique<WebView>(std::move(controller), router));
            } catch (...) {
                completion.fail(std::current_exception());
            }
            return code;
        });
    auto environmentCompleted = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [parent, completion, controllerCompleted](HRESULT code, ICoreWebView2Environment* environment) mutable {
            if (FAILED(code) || environment == nullptr) {
                completion.fail(creationError("Failed to create WebView2 Environment with error code:",
                                              FAILED(code) ? code : E_POINTER));
                return code;
            }
            const HRESULT started = environment->CreateCoreWebView2Controller(parent, controllerCompleted.get());
            // A controller that fails at once never calls its handler.
            if (FAILED(started)) {
                completion.fail(creationError("Failed to create WebView2 Controller with error code:", started));
            }
            return code;
        });

    const HRESULT started =
        CreateCoreWebView2EnvironmentWithOptions(browserFolder.u16string().c_str(), profileFolder.u16string().c_str(),
                                                 options.get(), environmentCompleted.get());
    if (FAILED(started)) {
        SPDLOG_ERROR("Failed to create WebView2 with error code: {}", formatFailureCode(started));
        // An environment that fails at once never calls its handler.
        completion.fail(creationError("Failed to create WebView2 Environment with error code:", started));
    }
}

bool isLaunchableAddress(std::string_view uri)
{
    auto startsWith = [&](std::string_view prefix) {
        if (uri.size() < prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = uri[i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            if (c != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://") || startsWith("mailto:");
}

} // namespace

lazy<std::unique_ptr<WebView>> WebView::create(HWND parent, Router& router)
{
    co_return co_await Creation([parent, &router](Creation::Completion completion) {
        startCreation(parent, router, std::move(completion));
    });
}

WebView::WebView(winrt::com_ptr<ICoreWebView2Controller> controller, Router& router)
    : controller(std::move(controller)), router(router)
{
    winrt::com_ptr<ICoreWebView2> core;
    winrt::check_hresult(this->controller->get_CoreWebView2(core.put()));
    webview = core.try_as<ICoreWebView2_2>();
    if (!webview) {
        winrt::throw_hresult(E_NOINTERFACE);
    }
    winrt::check_hresult(webview->get_Environment(environment.put()));
    winrt::com_ptr<ICoreWebView2Settings> settings;
    winrt::check_hresult(webview->get_Settings(settings.put()));
    settings->put_IsScriptEnabled(TRUE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(TRUE);
    setNewWindowRequestedEventHandler();
    setNavigationStartingEventHandler();
    setFrameNavigationStartingEventHandler();
    setWebResourceRequestedEventHandler();
}

void WebView::setNewWindowRequestedEventHandler()
{
    const HRESULT added = webview->add_NewWindowRequested(
        Callback<ICoreWebView2NewWindowRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                LPWSTR uri = nullptr;
                if (SUCCEEDED(args->get_Uri(&uri)) && uri != nullptr) {
                    std::string address = toUtf8String(uri);
                    CoTaskMemFree(uri);
                    // Only web and mail addresses go to the system; a page must not start other handlers.
                    if (isLaunchableAddress(address)) {
                        detach(platform::launchUrlInBrowser(std::move(address)));
                    } else {
                        SPDLOG_WARN("Dropped new window for an address that is not http, https or mailto: {}",
                                    maskPasswords(address));
                    }
                }
                args->put_Handled(TRUE);
                return S_OK;
            })
            .get(),
        &newWindowRequestedToken);
    if (FAILED(added)) {
        SPDLOG_ERROR("Failed setting handler for event: NewWindowRequested with error code: {}",
                     formatFailureCode(added));
    }
}

void WebView::setProcessFailedEventHandler(std::function<void()> browserExited)
{
    const HRESULT added = webview->add_ProcessFailed(
        Callback<ICoreWebView2ProcessFailedEventHandler>(
            [browserExited = std::move(browserExited)](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                if (SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                    kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                    browserExited();
                }
                return S_OK;
            })
            .get(),
        &processFailedToken);
    if (FAILED(added)) {
        SPDLOG_ERROR("Failed setting handler for event: ProcessFailed with error code: {}", formatFailureCode(added));
    }
}

void WebView::setNavigationStartingEventHandler()
{
    const HRESULT added = webview->add_NavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                try {
                    handleNavigationStarting(args);
                } catch (const std::exception& exception) {
                    args->put_Cancel(TRUE);
                    SPDLOG_WARN("Failed handling navigation: {}", exception.what());
                }
                return S_OK;
            })
            .get(),
        &navigationStartingToken);
    if (FAILED(added)) {
        SPDLOG_ERROR("Failed setting handler for event: NavigationStarting with error code: {}",
                      formatFailureCode(added));
    }
}

// The application's page has no frames of its own: a child frame never gets a document, so the
// main frame's is the only one that can make a request.
void WebView::setFrameNavigationStartingEventHandler()
{
    const HRESULT added = webview->add_FrameNavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                args->put_Cancel(TRUE);
                LPWSTR uri = nullptr;
                if (SUCCEEDED(args->get_Uri(&uri)) && uri != nullptr) {
                    SPDLOG_WARN("Dropped navigation of a frame: {}", maskPasswords(toUtf8String(uri)));
                    CoTaskMemFree(uri);
                }
                return S_OK;
            })
            .get(),
        &frameNavigationStartingToken);
    if (FAILED(added)) {
        SPDLOG_ERROR("Failed setting handler for event: FrameNavigationStarting with error code: {}",
                     formatFailureCode(added));
    }
}

// The main window shows the application and the loading page only. Web and mail addresses go
// to the system's browser, as new windows do; everything else is dropped.
void WebView::handleNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args)
{
    LPWSTR wideUri = nullptr;
    if (FAILED(args->get_Uri(&wideUri)) || wideUri == nullptr) {
        args->put_Cancel(TRUE);
        return;
    }
    std::string uri = toUtf8String(wideUri);
    CoTaskMemFree(wideUri);
    if (isApplicationPage(uri)) {
        return;
    }
    if (loadingPagesExpected > 0 && uri.starts_with("data:")) {
        --loadingPagesExpected;
        loadingPage = std::move(uri);
        return;
    }
    args->put_Cancel(TRUE);
    if (!virtualOriginPath(uri).empty()) {
        SPDLOG_WARN("Dropped navigation of the main window to an address of the application that is not its page: {}",
                     maskPasswords(uri));
    } else if (isLaunchableAddress(uri)) {
        detach(platform::launchUrlInBrowser(std::move(uri)));
    } else {
        SPDLOG_WARN("Dropped navigation of the main window to an address that is not http, https or mailto: {}",
                     maskPasswords(uri));
    }
}

void WebView::showLoadingPage()
{
    ++loadingPagesExpected;
    const HRESULT navigated = webview->NavigateToString(toWideString(loadingPageHtml).c_str());
    if (FAILED(navigated)) {
        loadingPagesExpected = std::max(loadingPagesExpected - 1, 0);
        winrt::throw_hresult(navigated);
    }
    moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::navigateToApp()
{
    const std::string index = fmt::format("{}/index.html", virtualOrigin);
    winrt::check_hresult(webview->Navigate(toWideString(index).c_str()));
    moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::executeJavascript(std::string_view script)
{
    const HRESULT started = webview->ExecuteScript(
        toWideString(script).c_str(), Callback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT code, LPCWSTR) {
                                          if (FAILED(code)) {
                                              SPDLOG_ERROR("Failed invoking javascript with error code: {}",
                                                           formatFailureCode(code));
                                          }
                                          return code;
                                      })
                                          .get());
    if (FAILED(started)) {
        SPDLOG_ERROR("Failed invoking javascript with error code: {}", formatFailureCode(started));
    }
}

HRESULT WebView::setBounds(RECT bounds)
{
    return controller->put_Bounds(bounds);
}

void WebView::moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason)
{
    controller->MoveFocus(reason);
}

std::filesystem::path executableFilePath()
{
    std::u16string buffer(260, u'\0');
    for (;;) {
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        const DWORD error = GetLastError();
        if (error == ERROR_SUCCESS) {
            return std::filesystem::path(buffer.substr(0, buffer.find(u'\0')));
        }
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            throw std::system_error(static_cast<int>(error), winapi::win32_category(),
                                    "Error extracting executable file name");
        }
        buffer.resize(buffer.size() + 260);
    }
}

std::string formatFailureCode(const winrt::hresult_error& error)
{
    std::string message = toUtf8String(error.message());
    while (!message.empty() && (message.back() == ' ' || message.back() == '\t' || message.back() == '\r' ||
                                message.back() == '\n')) {
        message.pop_back();
    }
    return fmt::format("0x{:08x} - message: {}", static_cast<uint32_t>(error.code().value), message);
}

std::string formatFailureCode(HRESULT code)
{
    return formatFailureCode(winrt::hresult_error(code));
}

} // namespace vx7::frontend::win
