#include "winapi/src/chromium_engine.h"

#include <string_view>

namespace winapi::webview2 {

namespace {

// Chromium's answer to a script that a navigation overtook before its document ran it (the
// document was busy, or not yet running): the new document, in another renderer, has taken over.
constexpr std::string_view overtakenByNavigation = "Inspected target navigated or closed";

// A script that navigations keep overtaking fails after this many of them.
constexpr int navigationsAScriptWaitsFor = 3;

} // namespace

HRESULT ChromiumEngine::executeScript(const std::string& script, std::function<void(HRESULT, std::string)> done)
{
    evaluate(script, std::move(done), navigationsAScriptWaitsFor);
    return S_OK;
}

// A script that a navigation overtook runs in the new document, as one started during a
// navigation does.
void ChromiumEngine::evaluate(const std::string& script, std::function<void(HRESULT, std::string)> done,
                              int navigationsLeft)
{
    call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}, {"userGesture", true}}, pageSession_,
         [this, script, navigationsLeft, done = std::move(done)](const Json& result, const Json* error) mutable {
             if (error != nullptr) {
                 if (navigationsLeft > 0 && stringMember(*error, "message") == overtakenByNavigation) {
                     evaluate(script, std::move(done), navigationsLeft - 1);
                     return;
                 }
                 done(E_FAIL, "null");
                 return;
             }
             const Json* value = objectMember(result, "result");
             if (result.contains("exceptionDetails") || value == nullptr || !value->contains("value")) {
                 done(S_OK, "null");
                 return;
             }
             done(S_OK, value->at("value").dump(-1, ' ', false, Json::error_handler_t::replace));
         });
}

} // namespace winapi::webview2
