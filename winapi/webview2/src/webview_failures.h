#pragma once

// Failures that tests inject into the browser control and the memory stream (setters in
// winapi/testing). S_OK means no failure.

#include "winapi/base.h"

namespace winapi::detail {

enum class WebViewCall {
    CreateEnvironment,     // the creation call's own result
    EnvironmentCompleted,  // the code given to the environment handler
    ControllerCompleted,   // the code given to the controller handler
    AddFilter,
    AddNewWindowRequested,
    AddWebResourceRequested,
    Navigate,
    NavigateToString,
    ExecuteScript,          // the call's own result
    ExecuteScriptCompleted, // the code given to the completion handler
    CreateMemStream,        // any failure makes SHCreateMemStream return null
};

HRESULT injectedWebViewFailure(WebViewCall call);
void setWebViewFailure(WebViewCall call, HRESULT code);
void clearWebViewFailures();

} // namespace winapi::detail
