// What a log-in and a password reset leave in the log, when the service repeats what was typed in
// any form, in any line it can reach.

#include <algorithm>
#include <functional>
#include <set>

#include "src/util/util.h"
#include "tests/support/echo_forms.h"
#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/log_capture.h"

namespace vx7::testing {
namespace {

struct Typed {
    std::string username;
    std::string password;
    // What the service repeats.
    std::string echoed;
    // Whether it is made of the program's own words, which other lines hold too.
    bool ownWords = false;
};

// A line that the service's text can reach, the reply that carries it there, and the lines
// that the log then holds (every other line holds no form of it).
struct Reach {
    std::string name;
    std::function<ServiceReply(const std::string& text)> reply;
    std::vector<std::string> logged;
};

const std::string loginLine = "info: Failed API route '/login?username=****&password=****&autoLogin=false' with ";

const Reach loginReaches[] = {
    {"error message",
     [](const std::string& text) { return ServiceReply::error(1, "Unknown user " + text); },
     {R"(info: Login response: {"error":{"code":1,"message":"****"},"id":1,"jsonrpc":"2.0"})", "info: Error 1 ****",
      loginLine + "ApiException 2701 '****'"}},
    {"validation text",
     [](const std::string& text) {
         return ServiceReply::error(20000, "Invalid input",
                                    {{"validationErrors", {{"email", {{"format", text + " is no address"}}}}}});
     },
     {R"(info: Login response: {"error":{"code":20000,"data":{"validationErrors":{"email":{"****":"****"}}},)"
      R"("message":"Invalid input"},"id":1,"jsonrpc":"2.0"})",
      "info: Error 20000 Invalid input",
      loginLine + "ApiException 20000 'Invalid input' and data: "
                  R"({"data":{"validationErrors":{"email":{"****":"****"}}}})"}},
    // A user without a name: the log-in ends as soon as its reply is logged.
    {"reply's user name and network",
     [](const std::string& text) {
         return ServiceReply::result(
             {{"user", {{"id", 7}, {"username", text}}}, {"networks", {{{"id", 3}, {"name", "School " + text}}}}});
     },
     {R"(info: Login response: {"id":1,"jsonrpc":"2.0","result":{"networks":[{"id":3,"name":"****"}],)"
      R"("user":{"id":7,"username":"****"}}})",
      loginLine + "exception '[json.exception.out_of_range.403] key 'name' not found'"}},
    {"reason phrase",
     [](const std::string& text) { return ServiceReply::raw(502, "Bad " + text, ""); },
     {loginLine + "exception 'HTTP Error - Reason: ****: Unknown error 502'"}},
};

const Reach resetReach = {
    "password reset's error message",
    [](const std::string& text) { return ServiceReply::error(1, "Ukendt bruger " + text); },
    {"info: Error 1 ****", "info: Failed API route '/reset?username=****' with ApiException 2701 '****'"}};

class LoginLogTest : public LocalApiTest {
protected:
    // The lines of one request whose reply the service's script gives; checked against the reach.
    void expectLogged(const std::string& url, const std::string& echo, bool ownWords, const Reach& reach,
                      const std::string& method)
    {
        SCOPED_TRACE(reach.name);
        service.script(method, reach.reply(echo));
        LogCapture log;
        (void)body(url);
        auto lines = log.lines();
        for (const auto& expected : reach.logged) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
                << expected << "\n" << ::testing::PrintToString(lines);
        }
        // Every line the reach names is exactly as expected: the program's own words intact, and
        // no other line holds the text the service sent.
        const std::set<std::string> expected(reach.logged.begin(), reach.logged.end());
        for (const auto& line : lines) {
            bool named = line.starts_with("info: Login response") || line.starts_with("info: Error ")
                      || line.starts_with("info: Failed API route");
            if (named) {
                EXPECT_TRUE(expected.contains(line)) << line;
            } else if (!ownWords) {
                EXPECT_EQ(line.find(echo), std::string::npos) << line;
            }
        }
    }
};

TEST_F(LoginLogTest, NoFormOfWhatWasTypedAndNoMaskedWordInAnyLineItCanReach)
{
    const Typed typed[] = {
        {"anne.holm", " P4ss-pasted-7787 ", " P4ss-pasted-7787 "},
        // The program's own words: typed, and repeated by the service, they stay in its lines.
        {"username", "password", "password", true},
        {"Login", "route", "route", true},
        {"username", "Error", "Error", true},
        {"Cr\u00e8me-br\u00fbl\u00e9e", "x-1", "Cr\u00e8me-br\u00fbl\u00e9e"},
        {"Stra\u00dfe-\u0130stanbul", "x-1", "Stra\u00dfe-\u0130stanbul"},
        {"anne", "<pw>&\"x'%41", "<pw>&\"x'%41"},
        {"anne", "Correct-Horse-Battery-Staple", "Correct-Horse-Battery-Staple"},
    };
    start();
    for (const auto& t : typed) {
        SCOPED_TRACE(t.username + " / " + t.password);
        const auto url = "/login?username=" + util::urlEncode(t.username) + "&password=" + util::urlEncode(t.password)
                       + "&autoLogin=false";
        for (const auto& form : echoForms(t.echoed)) {
            SCOPED_TRACE(form.name + ": " + form.text);
            for (const auto& reach : loginReaches) {
                expectLogged(url, form.text, t.ownWords, reach, "login");
            }
            expectLogged("/reset?username=" + util::urlEncode(t.echoed), form.text, t.ownWords, resetReach,
                         "resetPassword");
        }
    }
}

// The control: a service that repeats nothing that was typed is logged as it answered.
TEST_F(LoginLogTest, TextsThatHoldNothingThatWasTypedAreLoggedWhole)
{
    start();
    const Reach reaches[] = {
        {"error message", loginReaches[0].reply,
         {R"(info: Login response: {"error":{"code":1,"message":"Unknown user bob"},"id":1,"jsonrpc":"2.0"})",
          "info: Error 1 Unknown user bob", loginLine + "ApiException 2701 'Unknown user bob'"}},
        {"validation text", loginReaches[1].reply,
         {loginLine + R"(ApiException 20000 'Invalid input' and data: )"
                      R"({"data":{"validationErrors":{"email":{"****":"bob is no address"}}}})"}},
        {"reply's user name and network", loginReaches[2].reply,
         {R"(info: Login response: {"id":1,"jsonrpc":"2.0","result":{"networks":[{"id":3,"name":"School bob"}],)"
          R"("user":{"id":7,"username":"bob"}}})"}},
        {"reason phrase", loginReaches[3].reply,
         {loginLine + "exception 'HTTP Error - Reason: Bad bob: Unknown error 502'"}},
    };
    for (const auto& reach : reaches) {
        SCOPED_TRACE(reach.name);
        service.script("login", reach.reply("bob"));
        LogCapture log;
        (void)body("/login?username=anne&password=Zq-90-unrelated&autoLogin=false");
        for (const auto& line : reach.logged) {
            EXPECT_TRUE(log.contains(line)) << line << "\n" << ::testing::PrintToString(log.lines());
        }
    }
}

} // namespace
} // namespace vx7::testing
