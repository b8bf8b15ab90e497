/*
 * Keeps one process-wide table of injected failures, keyed by WebView call and guarded by one
 * mutex. A call with no entry reads as S_OK, and setting S_OK erases the entry rather than storing
 * it.
 */
#include "winapi/src/webview_failures.h"

#include <map>
#include <mutex>

namespace winapi::detail {

namespace {

std::mutex failuresMutex;
std::map<WebViewCall, HRESULT> failures;

} // namespace

HRESULT injectedWebViewFailure(WebViewCall call)
{
    std::lock_guard lock(failuresMutex);
    const auto found = failures.find(call);
    return found == failures.end() ? S_OK : found->second;
}

void setWebViewFailure(WebViewCall call, HRESULT code)
{
    std::lock_guard lock(failuresMutex);
    if (code == S_OK) {
        failures.erase(call);
    } else {
        failures[call] = code;
    }
}

void clearWebViewFailures()
{
    std::lock_guard lock(failuresMutex);
    failures.clear();
}

} // namespace winapi::detail
