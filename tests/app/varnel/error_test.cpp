/*
 * Checks how a service failure becomes an Error, either from a JSON-RPC error's code, message and
 * error member or from an HTTP response. Only code 20000 reads the validationErrors object under
 * data. Each field becomes one entry in a map ordered by field name, keeping the first rule in key
 * order. Fields with no rules are dropped, and malformed data raises the JSON library's exception.
 * The formatted text of an Error gives category, code and message.
 */
#include "src/app/varnel/error.h"
#include "src/app/varnel/jsonrpc_response.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using vx7::app::varnel::Error;

// The message comes from the error member's "message", or is empty if that is absent; the whole
// member is passed along as the error's data.
Error serviceError(int code, const json& errorMember)
{
    return Error(vx7::app::varnel::jsonrpc::Error(code, errorMember.value("message", ""), errorMember));
}

// Wraps the fields in the error member shape the service uses for code 20000.
json withValidation(const json& fields)
{
    return {{"code", 20000}, {"message", "Invalid input"}, {"data", {{"validationErrors", fields}}}};
}

// Both fields and rules come out in key order: password before username, and "format" before
// "required", so "format" is the rule kept for username.
TEST(VarnelError, ValidationErrorsKeepTheFirstRuleOfEachFieldInKeyOrder)
{
    auto error = serviceError(20000, withValidation({
                                         {"username", {{"required", "Name missing"}, {"format", "Bad name"}}},
                                         {"password", {{"short", "Too short"}, {"weak", "Too weak"}}},
                                     }));
    EXPECT_EQ(error.category(), Error::Varnel);
    EXPECT_EQ(error.code(), 20000);
    EXPECT_EQ(error.message(), "Invalid input");
    ASSERT_EQ(error.validationErrors().size(), 2u);
    auto it = error.validationErrors().begin();
    EXPECT_EQ(it->first, "password");
    ASSERT_EQ(it->second.size(), 1u);
    EXPECT_EQ(it->second[0].key, "short");
    EXPECT_EQ(it->second[0].message, "Too short");
    ++it;
    EXPECT_EQ(it->first, "username");
    EXPECT_EQ(it->second[0].key, "format");
    EXPECT_EQ(it->second[0].message, "Bad name");
}

TEST(VarnelError, FieldEntriesOfOtherShapes)
{
    struct Case {
        json fields;
        std::map<std::string, std::pair<std::string, std::string>> expected;
    };
    // A plain string is kept under an empty rule key. An array keeps its first element under key
    // "0", and an array of fields names its field "0". Null validation data yields no fields.
    std::vector<Case> cases = {
        {json::object(), {}},
        {{{"email", "Plain text"}}, {{"email", {"", "Plain text"}}}},
        {{{"email", {"First", "Second"}}}, {{"email", {"0", "First"}}}},
        // A field without rules carries nothing to report.
        {{{"email", json::object()}, {"name", json::array()}, {"x", {{"r", "m"}}}}, {{"x", {"r", "m"}}}},
        {json::array({{{"r", "m"}}}), {{"0", {"r", "m"}}}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.dump());
        auto error = serviceError(20000, withValidation(c.fields));
        std::map<std::string, std::pair<std::string, std::string>> actual;
        for (const auto& [field, list] : error.validationErrors()) {
            ASSERT_EQ(list.size(), 1u);
            actual[field] = {list[0].key, list[0].message};
        }
        EXPECT_EQ(actual, c.expected);
    }
}

TEST(VarnelError, MalformedValidationDataRaisesTheJsonLibrarysError)
{
    struct Case {
        json errorMember;
        int id;
    };
    // Missing data or missing validationErrors raise 403, and data that is a string raises 304. A
    // null field or a non-string rule message raise the listed ids.
    std::vector<Case> cases = {
        {{{"code", 20000}, {"message", "m"}}, 403},
        {{{"code", 20000}, {"message", "m"}, {"data", json::object()}}, 403},
        {{{"code", 20000}, {"message", "m"}, {"data", "text"}}, 304},
        {withValidation({{"email", nullptr}}), 214},
        {withValidation({{"email", {{"rule", 5}}}}), 302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorMember.dump());
        try {
            serviceError(20000, c.errorMember);
            ADD_FAILURE() << "no exception";
        } catch (const json::exception& e) {
            EXPECT_EQ(e.id, c.id);
        }
    }
}

TEST(VarnelError, OnlyTheValidationCodeReadsTheData)
{
    // Code 20001 carries well-formed validation data, yet the list stays empty.
    auto error = serviceError(20001, withValidation({{"username", {{"r", "m"}}}}));
    EXPECT_TRUE(error.validationErrors().empty());
    // For a code other than 20000 even null data is never read, so nothing throws.
    EXPECT_NO_THROW(serviceError(-32700, {{"data", nullptr}}));
}

TEST(VarnelError, TextFormNamesCategoryCodeAndMessage)
{
    // The format is the category name, "error", the code and the message; the validation fields
    // are not shown.
    EXPECT_EQ(fmt::format("{}", serviceError(20000, withValidation(json::object()))), "Varnel error 20000 Invalid input");
    Error rejected(vx7::app::varnel::jsonrpc::Error(-32700, "Response is not JSON-RPC 2.0", nullptr));
    EXPECT_EQ(fmt::format("{}", rejected), "Varnel error -32700 Response is not JSON-RPC 2.0");

    // An HTTP response gives the Network category, with the status as code and the reason as
    // message.
    Error network(vx7::platform::HttpResponse(503, "Service Unavailable"));
    EXPECT_EQ(network.category(), Error::Network);
    EXPECT_EQ(network.code(), 503);
    EXPECT_EQ(network.message(), "Service Unavailable");
    EXPECT_TRUE(network.validationErrors().empty());
    EXPECT_EQ(fmt::format("{}", network), "Network error 503 Service Unavailable");
}

} // namespace
