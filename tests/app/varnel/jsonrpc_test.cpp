/*
 * Checks the JSON-RPC 2.0 client layer. parseResponse turns a reply body into a Response holding
 * either a result or an Error, and keeps the raw body. A reply that is JSON but not a proper frame
 * becomes an error response with code -32700 and no data. A body that does not parse, or whose
 * required members are missing or of the wrong type, raises the JSON library's exception. call()
 * posts one compact request and parses the reply. A status other than 200 or a parameter that is
 * not UTF-8 raises instead, the latter before anything is sent.
 */
#include "src/app/varnel/jsonrpc.h"

#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"
#include "tests/support/run_lazy.h"

namespace {

using nlohmann::json;
using vx7::app::varnel::jsonrpc::call;
using vx7::app::varnel::jsonrpc::parseResponse;
using vx7::app::varnel::jsonrpc::Response;
using vx7::platform::HttpResponse;
using vx7::testing::runLazy;
using vx7::testing::ScopedFakePlatform;

// Presents the string's bytes as the uint8 span that parseResponse takes.
Response parse(std::string_view body)
{
    return parseResponse(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

TEST(JsonRpc, RepliesThatAreResults)
{
    struct Case {
        std::string body;
        json result;
    };
    // A result wins when an error is also present, and id 1.0 is accepted as 1.
    std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":1,"result":{"a":[1,2]}})", {{"a", {1, 2}}}},
        {R"({"jsonrpc":"2.0","id":1,"result":null})", nullptr},
        {R"({"jsonrpc":"2.0","id":1,"result":5,"error":{"code":1,"message":"m"}})", 5},
        {R"({"jsonrpc":"2.0","id":1.0,"result":true})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto response = parse(c.body);
        EXPECT_FALSE(response.isError());
        EXPECT_EQ(response.result(), c.result);
        EXPECT_EQ(response.body(), c.body);
    }
}

TEST(JsonRpc, RepliesThatAreErrors)
{
    struct Case {
        std::string body;
        int code;
        std::string message;
        bool dataIsErrorMember;
    };
    // Code 4294967298 is 2^32 + 2 and comes out as 2, and a code of true reads as 1. Frame faults
    // such as a non-object body, a jsonrpc other than "2.0", or an id that is not the number 1
    // give -32700 with null data.
    std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":20000,"message":"Invalid input","data":{"validationErrors":{}}}})",
         20000, "Invalid input", true},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":4294967298,"message":"m"}})", 2, "m", true},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":true,"message":"m"}})", 1, "m", true},
        {"[1,2]", -32700, "Response is not a valid JSON object", false},
        {R"("text")", -32700, "Response is not a valid JSON object", false},
        {R"({"jsonrpc":"1.0","id":1,"result":1})", -32700, "Response is not JSON-RPC 2.0", false},
        {R"({"jsonrpc":"2.0","id":2,"result":1})", -32700, "Missing field 'id' in response", false},
        {R"({"jsonrpc":"2.0","id":"1","result":1})", -32700, "Missing field 'id' in response", false},
        {R"({"jsonrpc":"2.0","id":1})", -32700, "Missing field 'result' or 'error' in response", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto response = parse(c.body);
        ASSERT_TRUE(response.isError());
        EXPECT_EQ(response.error().code(), c.code);
        EXPECT_EQ(response.error().message(), c.message);
        EXPECT_EQ(response.error().data(), c.dataIsErrorMember ? json::parse(c.body)["error"] : json());
        EXPECT_TRUE(response.result().is_null());
        EXPECT_EQ(response.body(), c.body);
    }
}

TEST(JsonRpc, RepliesThatRaiseTheJsonLibrarysError)
{
    struct Case {
        std::string body;
        int id;
    };
    // Unparsable bodies raise 101 and a missing jsonrpc or id raises 403. This differs from a
    // wrong value, which gave a -32700 response above.
    std::vector<Case> cases = {
        {"", 101},
        {"not json", 101},
        {R"({"id":1,"result":1})", 403},
        {R"({"jsonrpc":"2.0","result":1})", 403},
        {R"({"jsonrpc":"2.0","id":1,"error":"text"})", 304},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})", 403},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":5}})", 302},
        {R"({"jsonrpc":"2.0","id":1,"error":{"message":"m"}})", 403},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":"1","message":"m"}})", 302},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":2.9,"message":"m"}})", 302},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":1e+300,"message":"m"}})", 302},
        // Nesting beyond the limit is refused while parsing, never copied.
        {R"({"jsonrpc":"2.0","id":1,"result":)" + std::string(10'000, '[') + std::string(10'000, ']') + "}", 101},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m","data":)" + std::string(200'000, '[')
             + std::string(200'000, ']') + "}}",
         101},
        // The message is read first.
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":"1","message":null}})", 302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            parse(c.body);
            ADD_FAILURE() << "no exception";
        } catch (const json::exception& e) {
            EXPECT_EQ(e.id, c.id) << e.what();
        }
    }
}

TEST(JsonRpc, CallPostsOneCompactRequestWithTheParamsInOrder)
{
    ScopedFakePlatform platform;
    // Every request gets the same reply with an empty array as its result.
    platform->setHttpHandler([](const auto&) {
        return HttpResponse(200, "OK", "application/json", R"({"jsonrpc":"2.0","id":1,"result":[]})");
    });
    auto response = runLazy(call("https://service/api", "getAvailableNetworks", {}), *platform);
    EXPECT_EQ(response.result(), json::array());

    // The non-ASCII parameter is sent as UTF-8 unescaped, and each param keeps its type and
    // position.
    std::vector<json> params{"søg", true, json::array({"a", json::array()}), json::object(), 5};
    runLazy(call("https://service/api", "search", std::move(params)), *platform);

    auto requests = platform->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "https://service/api");
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].contentType, "application/json");
    // Every request uses id 1 with keys in sorted order, and an empty parameter list is sent as
    // [].
    EXPECT_EQ(requests[0].body, R"({"id":1,"jsonrpc":"2.0","method":"getAvailableNetworks","params":[]})");
    EXPECT_EQ(requests[1].body, R"({"id":1,"jsonrpc":"2.0","method":"search","params":["søg",true,["a",[]],{},5]})");
}

TEST(JsonRpc, AStatusOtherThan200IsAnExceptionAndTheBodyIsNotRead)
{
    ScopedFakePlatform platform;
    platform->setHttpHandler([](const auto&) { return HttpResponse(404, "Not Found", "text/plain", "not json"); });
    try {
        runLazy(call("https://service/api", "login", {}), *platform);
        ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
        // The HTTP status becomes the error's value in the system category, and the message begins
        // with the reason phrase.
        EXPECT_EQ(e.code().value(), 404);
        EXPECT_EQ(e.code().category(), std::system_category());
        EXPECT_EQ(std::string(e.what()).rfind("HTTP Error - Reason: Not Found", 0), 0u) << e.what();
    }
}

TEST(JsonRpc, AParameterThatIsNotUtf8FailsBeforeSendingAndIsNotQuoted)
{
    ScopedFakePlatform platform;
    try {
        // The bytes 0xFE and 0xFF are invalid UTF-8, so serialising the request raises type_error
        // 316 before any request is made.
        runLazy(call("https://service/api", "login", {"user", "pass\xfe\xff"}), *platform);
        ADD_FAILURE() << "no exception";
    } catch (const json::type_error& e) {
        EXPECT_EQ(e.id, 316);
        // The message must not repeat the offending bytes.
        EXPECT_EQ(std::string(e.what()).find("0xFE"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(platform->requests().empty());
}

} // namespace
