#include "src/app/varnel/loggable_reply.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/util/hidden_from_log.h"

namespace {

using vx7::app::varnel::loggableReply;

TEST(LoggableReply, ShowsTheShapeOnlyTheKnownNamesAndOnlyTheListedValuesAtAnyDepth)
{
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":1,"jsonrpc":"2.0","result":{}})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"result":{"user":{"id":7,"username":"jane","name":"Jane","email":"j@x.dk","password":"p"},)"
         R"("networks":[{"id":3,"name":"School","key":"k"}],)"
         R"("azure":{"id":"a1","companies":[{"id":4,"name":"Firm"}]}}})",
         R"({"result":{"azure":{"companies":[{"id":4,"name":"Firm"}],"id":"****"},"networks":[{"id":3,"****":"****",)"
         R"("name":"School"}],"user":{"email":"****","id":7,"name":"****","****":"****","username":"jane"}}})"},
        // Whatever a member is called and however deep it lies: below a name that is not known,
        // every name and value is masked, a known one too.
        {R"({"result":{"jwt":"j","sid":17,"credentials":["c",{"user":{"username":"u"}}],"token":{"value":"v"},)"
         R"("secrets":[{"name":"n","id":2}],"user":{"id":1,"session":{"id":"s"}}}})",
         R"({"result":{"****":["****",{"****":{"****":"****"}}],"****":"****","****":[{"****":"****","****":"****"}],)"
         R"("****":"****","****":{"****":"****"},"user":{"id":1,"****":{"****":"****"}}}})"},
        // Maps keyed by a session or a token, in objects and arrays, at the top and deep down.
        {R"({"result":{"sessions":{"tok-1a2b":{"user":{"id":1}}},"bearer":{"tok-3c4d":true}}})",
         R"({"result":{"****":{"****":true},"****":{"****":{"****":{"****":"****"}}}}})"},
        {R"({"result":{"user":{"id":1,"devices":[{"tok-5e6f":{"id":2}},["tok-7a8b"]]}}})",
         R"({"result":{"user":{"****":[{"****":{"****":"****"}},["****"]],"id":1}}})"},
        {R"({"id":1,"tok-9c0d":{"a":1},"jsonrpc":"2.0"})", R"({"id":1,"jsonrpc":"2.0","****":{"****":"****"}})"},
        {R"({"result":{"wayf":{"id":"w","companies":[{"id":5,"name":"Skole","tok-1e2f":"x"}]},)"
         R"("tok-3a4b":{"companies":[{"id":6}]}}})",
         R"({"result":{"****":{"****":[{"****":"****"}]},"wayf":{"companies":[{"id":5,"name":"Skole","****":"****"}],)"
         R"("id":"****"}}})"},
        // A refusal names the field of the form that was wrong: its explanation stays readable,
        // but not the name of the rule it is filed under, nor a field of no form of the program.
        {R"({"error":{"code":20000,"message":"Invalid input",)"
         R"("data":{"validationErrors":{"password":{"credentials":"Wrong username or password"}}}}})",
         R"({"error":{"code":20000,"data":{"validationErrors":{"password":)"
         R"({"****":"Wrong username or password"}}},"message":"Invalid input"}})"},
        {R"({"error":{"code":20000,"message":"Invalid input","data":{"validationErrors":{)"
         R"("email":{"TOKENKEY-104":"x","format":["y",{"TOKENKEY-105":"z"}]},"name":"Required",)"
         R"("subject":["Too long"],"message":{"a":"b","c":"d"},"username":{"u":{"TOKENKEY-106":"t"}},)"
         R"("TOKENKEY-107":{"TOKENKEY-108":"w"},"deviceType":{"enum":"v"}}}}})",
         R"({"error":{"code":20000,"data":{"validationErrors":{"****":{"****":"****"},"****":{"****":"****"},)"
         R"("email":{"****":"x","****":["y",{"****":"****"}]},"message":{"****":"b","****":"d"},"name":"Required",)"
         R"("subject":["Too long"],"username":{"****":{"****":"****"}}}},"message":"Invalid input"}})"},
        {R"({"error":{"code":1,"message":"No","data":{"token":"t","validationErrors":{"a":"b"}}}})",
         R"({"error":{"code":1,"data":{"****":"****","validationErrors":{"****":"****"}},"message":"No"}})"},
        {R"({"result":"tok"})", R"({"result":"****"})"},
        {R"({"result":{"token":null,"refreshToken":true}})", R"({"result":{"****":true,"****":null}})"},
        {R"(["tok",{"id":1}])", R"(["****",{"id":1}])"},
        {"token=abc", "<9 bytes that are not JSON>"},
        {"", "<0 bytes that are not JSON>"},
        {std::string(200, '[') + std::string(200, ']'), "<400 bytes that are not JSON>"},
    };
    for (const auto& [body, shown] : cases) {
        EXPECT_EQ(loggableReply(body), shown) << body;
    }
}

// While a log-in or reset runs, every shown value is withheld whole, whatever it holds, but an
// error code that is an integer and the frame's values that the program sent; every name is
// shown as before.
TEST(LoggableReply, WithholdsEveryValueButTheErrorCodeWhileALogInRuns)
{
    const std::string body = R"({"error":{"code":20000,"message":"No user J\u00c4NE.doe","data":{"validationErrors":)"
                             R"({"username":{"exists":"Unknown: jane.doe"},"email":{"format":"Not an address"}}}},)"
                             R"("id":1,"jsonrpc":"2.0","result":{"user":{"id":4711,"username":"someone"}}})";
    {
        vx7::util::HiddenFromLog loggingIn;
        EXPECT_EQ(loggableReply(body),
                  R"({"error":{"code":20000,"data":{"validationErrors":{"email":{"****":"****"},)"
                  R"("username":{"****":"****"}}},"message":"****"},"id":1,"jsonrpc":"2.0",)"
                  R"("result":{"user":{"id":"****","username":"****"}}})");
        EXPECT_EQ(loggableReply(R"({"error":{"code":"p4ss","message":"x"}})"),
                  R"({"error":{"code":"****","message":"****"}})");
        EXPECT_EQ(loggableReply(R"({"error":{"code":4.5,"message":"x"}})"),
                  R"({"error":{"code":"****","message":"****"}})");
        EXPECT_EQ(loggableReply(R"({"id":4711,"jsonrpc":"p4ss"})"), R"({"id":"****","jsonrpc":"****"})");
        EXPECT_EQ(loggableReply(R"({"id":1.0,"jsonrpc":" 2.0"})"), R"({"id":"****","jsonrpc":"****"})");
    }
    EXPECT_EQ(loggableReply(body), R"({"error":{"code":20000,"data":{"validationErrors":{"email":)"
                                   R"({"****":"Not an address"},"username":{"****":"Unknown: jane.doe"}}},)"
                                   "\"message\":\"No user J\u00c4NE.doe\"},\"id\":1,\"jsonrpc\":\"2.0\","
                                   R"("result":{"user":{"id":4711,"username":"someone"}}})");
    EXPECT_EQ(loggableReply(R"({"error":{"code":"p4ss","message":"x"}})"), R"({"error":{"code":"p4ss","message":"x"}})");
}

// The data a service error carries to the local API's failure line, as the reply shows it.
TEST(LoggableErrorData, ShowsTheFormsFieldsAndTheirMessagesOnly)
{
    const std::pair<nlohmann::json, std::string> cases[] = {
        {nullptr, "null"},
        {nlohmann::json::parse(R"({"data":{"validationErrors":{"email":{"TOKENKEY-104":"x"},"tok":{"a":"b"}}}})"),
         R"({"data":{"validationErrors":{"email":{"****":"x"},"****":{"****":"****"}}}})"},
        {nlohmann::json::parse(R"({"data":{"validationErrors":{"email":{"f":"x"}},"token":"t"},"other":1})"),
         R"({"data":{"****":"****","validationErrors":{"email":{"****":"x"}}},"****":"****"})"},
    };
    for (const auto& [data, shown] : cases) {
        EXPECT_EQ(vx7::app::varnel::loggableErrorData(data), shown) << data.dump();
    }
}

} // namespace
