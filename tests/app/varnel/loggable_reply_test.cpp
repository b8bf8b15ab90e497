#include "src/app/varnel/loggable_reply.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

using vx7::app::varnel::loggableReply;

TEST(LoggableReply, MasksTheValuesOfSecretMembersAtAnyDepth)
{
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":1,"jsonrpc":"2.0","result":{}})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"result":{"token":"t","accessToken":"a","user":{"name":"Jane","password":"p"}}})",
         R"({"result":{"accessToken":"****","token":"****","user":{"name":"Jane","password":"****"}}})"},
        {R"({"result":[{"sessionId":17},{"apiKey":"k","key_id":"x"},{"Secret":"s","AuthCode":"c"}]})",
         R"({"result":[{"sessionId":"****"},{"apiKey":"****","key_id":"x"},{"AuthCode":"****","Secret":"****"}]})"},
        // A refusal names the member that was wrong: its explanation stays readable.
        {R"({"error":{"code":20000,"data":{"password":{"credentials":"Wrong username or password"}}}})",
         R"({"error":{"code":20000,"data":{"password":{"credentials":"Wrong username or password"}}}})"},
        {R"({"result":{"token":null,"refreshToken":true}})", R"({"result":{"refreshToken":true,"token":null}})"},
        {"token=abc", "<9 bytes that are not JSON>"},
        {"", "<0 bytes that are not JSON>"},
        {std::string(200, '[') + std::string(200, ']'), "<400 bytes that are not JSON>"},
    };
    for (const auto& [body, shown] : cases) {
        EXPECT_EQ(loggableReply(body), shown) << body;
    }
}

} // namespace
