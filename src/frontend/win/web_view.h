#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <windows.h>

#include "src/frontend/router.h"
#include "src/util/lazy.h"
#include "winapi/webview2.h"

namespace vx7::frontend::win {

// The origin of the web application; requests to it are answered by the Router.
inline constexpr std::string_view virtualOrigin = "http://vx7app";

// Sent with every reply on the virtual origin: scripts run only from the folder of the
// application's own files ("/app/", whose names carry a hash of their content), style sheets come
// from there and from the articles' assets, fonts only from the assets; article markup may style
// its elements and show the program's pictures and sounds; the page talks only to its own origin,
// and nothing frames, embeds or submits. A style sheet, font or script request reaches the Router
// like any other, so no source names a route of the local API.
inline constexpr std::string_view contentSecurityPolicy =
    "default-src 'none'; script-src http://vx7app/app/; style-src http://vx7app/app/ http://vx7app/assets/; "
    "style-src-attr 'unsafe-inline'; font-src http://vx7app/assets/; img-src http://vx7app/img/ http://vx7app/assets/; "
    "media-src http://vx7app/assets/; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Shown while the session starts: a spinner, no script, nothing loaded.
extern const std::string_view loadingPageHtml;

// The browser control in the main window, with the bridge that answers the page's requests on
// the virtual origin from the Router.
class WebView {
public:
    // Completes with the browser control, or fails with std::runtime_error (the environment or
    // the controller could not be made) or std::system_error (the executable's path).
    static lazy<std::unique_ptr<WebView>> create(HWND parent, Router& router);

    WebView(winrt::com_ptr<ICoreWebView2Controller> controller, Router& router);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Both throw winrt::hresult_error when the navigation call fails.
    void showLoadingPage();
    void navigateToApp();
    // Failures are logged; the script's result is not returned.
    void executeJavascript(std::string_view script);
    HRESULT setBounds(RECT bounds);
    void moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason);

    void setNewWindowRequestedEventHandler();
    // browserExited runs once the browser has ended (closed, crashed or killed): this control
    // cannot show anything any more.
    void setProcessFailedEventHandler(std::function<void()> browserExited);
    void setNavigationStartingEventHandler();
    void setFrameNavigationStartingEventHandler();
    void setWebResourceRequestedEventHandler();
    // Empty when the browser made none. The reply carries the content security policy.
    winrt::com_ptr<ICoreWebView2WebResourceResponse> createWebResourceResponse(std::span<const uint8_t> body,
                                                                               int statusCode,
                                                                               std::string_view reasonPhrase,
                                                                               std::string_view headers);

private:
    void handleWebResourceRequest(ICoreWebView2WebResourceRequestedEventArgs* args);
    // True for a request of the application's page, as the browser reports it: a document's (no
    // worker's), that is the main frame's (child frames get none, see
    // setFrameNavigationStartingEventHandler), while the main frame shows the application's page
    // or the loading page asked for, or the main frame's navigation to the application's page;
    // with no Origin header or the virtual origin's.
    bool isFromApplicationPage(ICoreWebView2WebResourceRequestedEventArgs* args,
                               ICoreWebView2WebResourceRequest* request, std::string_view uri);
    // The main frame shows the application's page or the loading page.
    bool showsApplicationPage();
    void handleNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);

    // Released in the order webview, controller, environment.
    winrt::com_ptr<ICoreWebView2Environment> environment;
    winrt::com_ptr<ICoreWebView2Controller> controller;
    winrt::com_ptr<ICoreWebView2_2> webview;
    Router& router;
    EventRegistrationToken webResourceRequestedToken{};
    EventRegistrationToken newWindowRequestedToken{};
    EventRegistrationToken processFailedToken{};
    EventRegistrationToken navigationStartingToken{};
    EventRegistrationToken frameNavigationStartingToken{};
    // The loading page's navigations asked for and not yet started: the only navigations away
    // from the virtual origin that the main window makes.
    int loadingPagesExpected = 0;
    // The address of the last loading page shown.
    std::string loadingPage;
};

// The full path of the running program; throws std::system_error.
std::filesystem::path executableFilePath();

// "0x{:08x} - message: {}": the code and its text.
std::string formatFailureCode(const winrt::hresult_error& error);
std::string formatFailureCode(HRESULT code);

// The path (with query and fragment) of an address on the virtual origin; empty for any other
// address, also for one whose host merely begins with the virtual host or carries a port.
std::string virtualOriginPath(std::string_view uri);

// True for the application's page on the virtual origin (with any query or fragment): the only
// document the main window shows from there.
bool isApplicationPage(std::string_view uri);

} // namespace vx7::frontend::win
