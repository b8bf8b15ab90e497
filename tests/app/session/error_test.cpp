/*
 * Tests how session::Error is built. From a bare code it takes a fixed text for the known codes
 * and an empty one otherwise. From a varnel error, HTTP failures, JSON-RPC errors and validation
 * errors are mapped onto session codes, and one info line naming the source error's code and
 * message is logged. While a HiddenFromLog object exists, the service's texts in that line are
 * replaced by asterisks, while the client's own texts are still written.
 */
#include "src/app/session/error.h"

#include <optional>

#include <gtest/gtest.h>

#include "src/app/varnel/error.h"
#include "src/app/varnel/jsonrpc_response.h"
#include "src/util/hidden_from_log.h"
#include "tests/support/log_capture.h"

namespace {

using vx7::app::session::Error;
namespace varnel = vx7::app::varnel;
namespace jsonrpc = vx7::app::varnel::jsonrpc;
using nlohmann::json;

// This builds a JSON-RPC error body with code 20000 whose data holds `fields` under
// "validationErrors", the shape the mapping inspects for credential fields.
json validation(json fields)
{
    return {{"code", 20000}, {"message", "Validation failed"}, {"data", {{"validationErrors", std::move(fields)}}}};
}

TEST(SessionError, FixedTextsOfTheCodes)
{
    struct Case {
        int code;
        std::string message;
    };
    // Codes 42 and 0 have no fixed text, so their message is empty. No bare code carries
    // validation errors.
    for (const auto& [code, message] : std::vector<Case>{{2700, "Internal error"},
                                                         {2701, "General varnel error"},
                                                         {2702, "Wrong username or password"},
                                                         {2704, "NETWORK_ERROR"},
                                                         {2705, "Invalid parameter"},
                                                         {42, ""},
                                                         {0, ""}}) {
        Error error(code);
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.message(), message) << code;
        EXPECT_FALSE(error.validationErrors()) << code;
    }
}

TEST(SessionError, ServiceErrorsMapOntoTheSessionCodes)
{
    struct Case {
        std::string name;
        varnel::Error from;
        int code;
        std::string message;
        std::optional<json> validationErrors;
        std::string logged;
    };
    // An HTTP failure becomes 2700 without the reason phrase, and another JSON-RPC error becomes
    // 2701 and keeps its message. A validation error on password or username becomes 2702, even
    // beside other fields. Any other field keeps 20000 and hands back the whole data object. An
    // empty validation object gives a present but null value rather than none. The logged line
    // always shows the source error's own code and message.
    const std::vector<Case> cases{
        {"network failure", varnel::Error(vx7::platform::HttpResponse(503, "Service Unavailable")), 2700,
         "Internal error", std::nullopt, "info: Error 503 Service Unavailable"},
        {"service error", varnel::Error(jsonrpc::Error(20001, "Nope", nullptr)), 2701, "Nope", std::nullopt,
         "info: Error 20001 Nope"},
        {"password", varnel::Error(jsonrpc::Error(20000, "Bad", validation({{"password", {{"wrong", "No"}}}}))), 2702,
         "Wrong username or password", std::nullopt, "info: Error 20000 Bad"},
        {"user name before password",
         varnel::Error(jsonrpc::Error(20000, "Bad", validation({{"username", {{"missing", "No"}}}, {"x", {{"y", "z"}}}}))),
         2702, "Wrong username or password", std::nullopt, "info: Error 20000 Bad"},
        {"other field", varnel::Error(jsonrpc::Error(20000, "Bad", validation({{"email", {{"format", "Not an address"}}}}))),
         20000, "Bad", json{{"data", {{"validationErrors", {{"email", {{"format", "Not an address"}}}}}}}},
         "info: Error 20000 Bad"},
        {"no message", varnel::Error(jsonrpc::Error(20000, "Bad", validation(json::object()))), 20000, "Bad",
         json(nullptr), "info: Error 20000 Bad"},
    };
    for (const auto& c : cases) {
        // A fresh capture per case makes each case see only the line its own Error wrote.
        vx7::testing::LogCapture log;
        Error error(c.from);
        EXPECT_EQ(error.code(), c.code) << c.name;
        EXPECT_EQ(error.message(), c.message) << c.name;
        EXPECT_EQ(error.validationErrors(), c.validationErrors) << c.name;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged}) << c.name;
    }
}

// While a log-in or reset runs, the service's message and a reason phrase are left out of the
// line whatever they hold; the client's own texts stay. Otherwise they are written escaped.
TEST(SessionError, WhileALogInRunsTheLineLeavesOutEveryTextOfTheService)
{
    // This is the client's own text, which is kept in the line even during a log-in.
    const std::string own = "Response is not a valid JSON object";
    struct Case {
        std::string name;
        varnel::Error from;
        std::string loggedInLogIn;
        std::string loggedOtherwise;
        bool fromService;
    };
    // Latin-1 bytes in a reason phrase are written as uppercase \x escapes when not masked. The
    // credential validation error is masked during a log-in, although it does not count as a
    // message from the service. Only the first case does.
    const std::vector<Case> cases{
        {"the service's message", varnel::Error(jsonrpc::Error(5, "No user", {{"code", 5}, {"message", "No user"}})),
         "info: Error 5 ****", "info: Error 5 No user", true},
        {"a reason phrase in Latin-1", varnel::Error(vx7::platform::HttpResponse(503, "Bl\xe5" "b\xe6" "r")),
         "info: Error 503 ****", "info: Error 503 Bl\\xE5b\\xE6r", false},
        {"the client's own rejection", varnel::Error(jsonrpc::Error(-32700, own, nullptr)), "info: Error -32700 " + own,
         "info: Error -32700 " + own, false},
        {"a validation error about the credentials",
         varnel::Error(jsonrpc::Error(20000, "Bad", validation({{"password", {{"wrong", "No"}}}}))),
         "info: Error 20000 ****", "info: Error 20000 Bad", false},
    };
    for (const auto& c : cases) {
        for (bool logIn : {true, false}) {
            // The optional holds the guard only in the log-in pass. It is destroyed at the end of
            // that iteration, so the second pass runs without it.
            std::optional<vx7::util::HiddenFromLog> loggingIn;
            if (logIn) {
                loggingIn.emplace();
            }
            vx7::testing::LogCapture log;
            Error error(c.from);
            EXPECT_EQ(log.lines(), std::vector<std::string>{logIn ? c.loggedInLogIn : c.loggedOtherwise}) << c.name;
            // Whether the message came from the service does not depend on the log-in state.
            EXPECT_EQ(error.messageFromService(), c.fromService) << c.name;
        }
    }
}

} // namespace
