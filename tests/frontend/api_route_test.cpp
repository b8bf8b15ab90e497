/*
 * Tests that an API route turns whatever its invoke returns or throws into one JSON reply and, on
 * failure, a log line. ScriptedRoute lets each case supply invoke's outcome as a function.
 * answerWith registers that route at "/t", body() fetches a URL from it, and a LogCapture opened
 * just before the fetch collects the lines written during it. The cases cover plain values, the
 * route's own error codes, standard and HTTP exceptions, text that isn't valid UTF-8, malformed
 * queries, and the masking of log-in form values and of service texts in log lines. The last test
 * calls makeErrorResponse directly, without the fixture.
 */
#include "src/frontend/api_route.h"

#include <functional>
#include <memory>
#include <stdexcept>

#include "src/app/session/error.h"
#include "src/app/varnel/error.h"
#include "src/app/varnel/jsonrpc_response.h"
#include "src/platform/http.h"
#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/log_capture.h"

namespace vx7::testing {
namespace {

using frontend::ApiException;
using frontend::ApiRoute;

// A route whose invoke is the test's function.
class ScriptedRoute : public ApiRoute {
public:
    ScriptedRoute(app::session::Session& session, std::function<nlohmann::json(Parameters)> answer)
        : ApiRoute(session), answer(std::move(answer))
    {
    }
    // Whatever answer returns becomes the route's result. Anything it throws leaves invoke as its
    // failure, which is how the cases drive the error paths.
    lazy<nlohmann::json> invoke(Parameters parameters) override { co_return answer(std::move(parameters)); }

private:
    std::function<nlohmann::json(Parameters)> answer;
};

class ApiRouteTest : public LocalApiTest {
protected:
    void answerWith(std::function<nlohmann::json(ApiRoute::Parameters)> answer)
    {
        // Every case registers its own route under the same path "/t" just before fetching it.
        frontend->routes().addRoute("/t", std::make_unique<ScriptedRoute>(*session, std::move(answer)));
    }
};

TEST_F(ApiRouteTest, WritesValuesAndFailuresAsOneJsonReply)
{
    // build() comes first because answerWith dereferences the fixture's frontend and session.
    build();
    struct Case {
        std::string name;
        std::function<nlohmann::json(ApiRoute::Parameters)> answer;
        std::string body;
        std::string logLine;
    };
    // A success is wrapped as {"result":...} and a failure as {"error":{...}}, with members sorted
    // and non-ASCII text kept as raw UTF-8. An ApiException keeps its code and message, and any
    // other throw becomes code 42 "Internal error"; an HttpError also adds data.cause. "q=a+b"
    // decodes to "a b", and a missing parameter reads as empty. An invalid byte in a message is
    // replaced by U+FFFD, while an invalid result yields the generic error.
    const Case cases[] = {
        {"null", [](auto) { return nullptr; }, R"({"result":null})", ""},
        {"true", [](auto) { return true; }, R"({"result":true})", ""},
        {"sorted members, raw UTF-8",
         [](auto) { return nlohmann::json{{"b", "\xC3\xA6"}, {"a", {{"d", 1}, {"c", 2}}}}; },
         "{\"result\":{\"a\":{\"c\":2,\"d\":1},\"b\":\"\xC3\xA6\"}}", ""},
        {"parameters",
         [](ApiRoute::Parameters p) { return p["q"] + "|" + p["missing"]; },
         R"({"result":"a b|"})", ""},
        {"own code",
         [](auto) -> nlohmann::json { throw ApiException(314, "x not supported"); },
         R"({"error":{"code":314,"message":"x not supported"}})",
         "info: Failed API route '/t?q=a+b&password=****' with ApiException 314 'x not supported'"},
        {"standard exception",
         [](auto) -> nlohmann::json { throw std::out_of_range("key"); },
         R"({"error":{"code":42,"message":"Internal error"}})",
         "info: Failed API route '/t?q=a+b&password=****' with exception 'key'"},
        {"service not answering",
         [](auto) -> nlohmann::json {
             throw platform::HttpError(std::make_error_code(std::errc::timed_out), "silent",
                                       platform::HttpFailure::noAnswer);
         },
         R"({"error":{"code":42,"data":{"cause":"noAnswer"},"message":"Internal error"}})",
         "info: Failed API route '/t?q=a+b&password=****' with exception 'silent: Connection timed out'"},
        {"anything else",
         [](auto) -> nlohmann::json { throw 5; },
         R"({"error":{"code":42,"message":"Internal error"}})",
         "info: Failed API route '/t?q=a+b&password=****' with unknown exception"},
        {"result not UTF-8",
         [](auto) { return std::string("\xFF"); },
         R"({"error":{"code":42,"message":"Internal error"}})", ""},
        {"message not UTF-8",
         [](auto) -> nlohmann::json { throw ApiException(2705, "Invalid settings key: \xFF"); },
         "{\"error\":{\"code\":2705,\"message\":\"Invalid settings key: \xEF\xBF\xBD\"}}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(c.answer);
        LogCapture log;
        // The query holds a '+' for a space and a password, so every expected log line also checks
        // that the password value appears as ****.
        EXPECT_EQ(body("/t?q=a+b&password=secret"), c.body);
        // An empty logLine means the case checks only the reply body.
        if (!c.logLine.empty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << ::testing::PrintToString(log.lines());
        }
    }
}

TEST_F(ApiRouteTest, MalformedQueryNeverReachesInvoke)
{
    build();
    bool invoked = false;
    answerWith([&](auto) {
        invoked = true;
        return true;
    });
    LogCapture log;
    // The trailing "%4" is a cut percent escape, so parsing fails before invoke and the reply is
    // the generic error. The log line masks the value of the percent-encoded "p%61ssword" but
    // keeps the parser's own message.
    EXPECT_EQ(body("/t?p%61ssword=secret&q=%4"), R"({"error":{"code":42,"message":"Internal error"}})");
    EXPECT_FALSE(invoked);
    EXPECT_TRUE(log.contains("info: Failed API route '/t?p%61ssword=****&q=%4' with exception 'Invalid percent "
                             "encoding at position: [0] in [%4]'"))
        << ::testing::PrintToString(log.lines());
}

// An error of the service, as the session hands it to a route.
ApiException serviceError(int code, const std::string& message, const nlohmann::json& data = nlohmann::json::object())
{
    // The JSON-RPC error member repeats code and message alongside data, as a service error
    // carries them.
    nlohmann::json member{{"code", code}, {"message", message}, {"data", data}};
    // The error is wrapped through the jsonrpc, varnel and session error types. As a later test
    // shows, such an ApiException is logged with code 2701 rather than the service's own code.
    return ApiException(app::session::Error(app::varnel::Error(app::varnel::jsonrpc::Error(code, message, member))));
}

TEST_F(ApiRouteTest, NoLogLineHoldsWhatWasTypedIntoTheLogInFormWhateverFails)
{
    build();
    struct Case {
        std::string url;
        std::function<nlohmann::json(ApiRoute::Parameters)> answer;
    };
    // echo puts the typed password into the service's message, echoInData puts it deep inside
    // data, and echoName puts the username into the message next to an uppercase copy.
    auto echo = [](ApiRoute::Parameters p) -> nlohmann::json { throw serviceError(7, "Refused " + p["password"]); };
    auto echoInData = [](ApiRoute::Parameters p) -> nlohmann::json {
        throw serviceError(20000, "Invalid input",
                           {{"validationErrors", {{"email", {{"format", "Refused " + p["password"]}}}}}});
    };
    auto echoName = [](ApiRoute::Parameters p) -> nlohmann::json {
        throw serviceError(7, "Unknown user " + p["username"] + " (ANN)");
    };
    auto pass = [](auto) -> nlohmann::json { return true; };
    // The first three URLs fail to parse around a password value, and "s3%63r3t" is the
    // percent-encoded form of the same password. The last two put the username's value into
    // malformed parameters.
    const Case cases[] = {
        {"/t?username=ann&password=s3cr3t%ZZ42", pass},
        {"/t?username=ann&password=s3cr3t=42", pass},
        {"/t?p%61ssword=s3cr3t%4", pass},
        {"/t?username=ann&password=s3cr3t", echo},
        {"/t?username=ann&password=s3%63r3t", echo},
        {"/t?username=ann&password=s3cr3t", echoInData},
        {"/t?username=ann&password=s3cr3t", echoName},
        {"/t?username=ann=s3cr3t", pass},
        {"/t?username=ann%ZZ", pass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        answerWith(c.answer);
        LogCapture log;
        (void)body(c.url);
        // This must be an assertion, since with no log lines the loop below would pass without
        // checking anything.
        ASSERT_FALSE(log.lines().empty());
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
            EXPECT_EQ(line.find("s3%63r3t"), std::string::npos) << line;
            // Checking "ANN" as well as "ann" shows that the service's text is dropped whole, not
            // searched for the typed value.
            EXPECT_EQ(line.find("ann"), std::string::npos) << line;
            EXPECT_EQ(line.find("ANN"), std::string::npos) << line;
        }
    }
}

// Whatever was typed, the line's own words, the route's own messages and the program's exception
// texts are written as they are; only the form's values and, while the route carries the form,
// the service's texts are left out, each whole.
TEST_F(ApiRouteTest, TheProgramsOwnWordsAreNeverMaskedWhateverWasTyped)
{
    build();
    struct Case {
        std::string url;
        std::function<nlohmann::json(ApiRoute::Parameters)> answer;
        std::vector<std::string> logged;
    };
    // Values equal to the program's own words ("Failed", "key not found", "username", "password")
    // show that masking goes by form field, not by searching the log for typed text. Service
    // messages become **** whole, and the route logs code 2701.
    const Case cases[] = {
        {"/t?username=route&password=Failed",
         [](auto) -> nlohmann::json { throw ApiException(314, "x not supported"); },
         {"info: Failed API route '/t?username=****&password=****' with ApiException 314 'x not supported'"}},
        {"/t?username=exception&password=key+not+found",
         [](auto) -> nlohmann::json { throw std::out_of_range("key not found"); },
         {"info: Failed API route '/t?username=****&password=****' with exception 'key not found'"}},
        {"/t?username=username&password=password",
         [](auto) -> nlohmann::json { throw serviceError(2, "Wrong user name or password"); },
         {"info: Error 2 ****",
          "info: Failed API route '/t?username=****&password=****' with ApiException 2701 '****'"}},
        // Whatever it holds.
        {"/t?username=anne&password=Zq-90",
         [](auto) -> nlohmann::json { throw serviceError(2, "Wrong user name or password"); },
         {"info: Error 2 ****", "info: Failed API route '/t?username=****&password=****' with ApiException 2701 '****'"}},
        // The control: a route without the form writes the service's texts.
        {"/t?user=anne",
         [](auto) -> nlohmann::json { throw serviceError(2, "Wrong user name or password"); },
         {"info: Error 2 Wrong user name or password",
          "info: Failed API route '/t?user=anne' with ApiException 2701 'Wrong user name or password'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        answerWith(c.answer);
        LogCapture log;
        (void)body(c.url);
        // The whole list is compared, so any extra or missing line fails the case.
        EXPECT_EQ(log.lines(), c.logged);
    }
}

TEST(ApiRouteErrors, DataGoesInOnlyFromAnObjectHoldingData)
{
    // Copies the response body's bytes into a string for comparison.
    auto text = [](const frontend::Response& r) { return std::string(r.body().begin(), r.body().end()); };
    // Only the "data" member of the given object goes into the reply, and "other" is dropped. A
    // null JSON value or nullopt gives no data member at all.
    nlohmann::json data{{"data", {{"validationErrors", {{"email", {{"format", "Ugyldig"}}}}}}}, {"other", 1}};
    EXPECT_EQ(text(ApiRoute::makeErrorResponse(20000, "Validation", data)),
              R"({"error":{"code":20000,"data":{"validationErrors":{"email":{"format":"Ugyldig"}}},"message":"Validation"}})");
    EXPECT_EQ(text(ApiRoute::makeErrorResponse(20000, "Validation", nlohmann::json())),
              R"({"error":{"code":20000,"message":"Validation"}})");
    EXPECT_EQ(text(ApiRoute::makeErrorResponse(1, "m", std::nullopt)), R"({"error":{"code":1,"message":"m"}})");
}

} // namespace
} // namespace vx7::testing
