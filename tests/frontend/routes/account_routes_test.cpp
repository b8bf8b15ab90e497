/*
 * Tests the account routes (login, logout, password reset, networks and single sign-on) against
 * the fixture's scripted service. The tests check the JSON handed to the page, the settings and
 * scripts the routes leave behind, and what reaches the log. A failing route is logged with its
 * query values replaced by '****'. While a log-in or reset runs, the service's texts, the keys
 * that are not form fields and the values of a logged reply are masked as well. LogFile points the
 * program's logger at a temporary file for one test and restores the previous logger afterwards,
 * so the file can be searched for leaked text.
 */
#include "src/frontend/routes/account_routes.h"

#include <algorithm>
#include <cctype>

#include <spdlog/spdlog.h>

#include "src/util/logging.h"
#include "tests/support/file_text.h"
#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace vx7::testing {
namespace {

// The login result the fixture's service returns for anne.
const nlohmann::json annesAccount{{"user", {{"id", 7}, {"username", "anne"}, {"name", "Anne"}, {"email", "a@x.dk"}}}};

class AccountRoutesTest : public LocalApiTest {};

// Only the exact lowercase value 'true' sets stayLoggedIn to 'true'; other spellings, '1' and a
// missing parameter all store 'false'. Every case still logs in and queues the state-changed
// script.
TEST_F(AccountRoutesTest, LoginStaysLoggedInOnlyForExactlyTrue)
{
    service.addUser("anne", "s3cret&", annesAccount);
    start();
    const std::pair<std::string, std::string> cases[] = {
        {"&autoLogin=true", "true"},
        {"&autoLogin=TRUE", "false"},
        {"&autoLogin=1", "false"},
        {"", "false"},
    };
    for (const auto& [autoLogin, stay] : cases) {
        // Clearing first ensures that the script found by the check below came from this log-in
        // and not from an earlier case.
        clearScripts();
        // '%26' decodes to '&', so the service must receive the password with its ampersand, as
        // checked at the end.
        EXPECT_EQ(body("/login?username=anne&password=s3cret%26" + autoLogin), R"({"result":true})") << autoLogin;
        EXPECT_EQ(platform->getSettingsValue("stayLoggedIn"), stay) << autoLogin;
        EXPECT_TRUE(session->account().isLoggedIn());
        EXPECT_NE(std::find(scripts().begin(), scripts().end(), stateChangedScript), scripts().end());
    }
    // In the service's login call, the fourth and fifth parameters carry the user name and the
    // password.
    auto login = service.requests("login").back().params;
    EXPECT_EQ(login[3], "anne");
    EXPECT_EQ(login[4], "s3cret&");
}

// A wrong password becomes code 2702, and the logged route shows '****' in place of each query
// value.
TEST_F(AccountRoutesTest, FailedLoginsGiveTheSessionErrorAndMaskWhatWasTyped)
{
    service.addUser("anne", "right", annesAccount);
    start();
    LogCapture log;
    EXPECT_EQ(body("/login?username=anne&password=Wr0ngPass"), R"({"error":{"code":2702,"message":"Wrong username or password"}})");
    EXPECT_TRUE(log.contains("info: Failed API route '/login?username=****&password=****' with ApiException 2702 "
                             "'Wrong username or password'"))
        << ::testing::PrintToString(log.lines());
    // Without parameters the route still calls the service, sending an empty user name.
    EXPECT_EQ(body("/login"), R"({"error":{"code":2702,"message":"Wrong username or password"}})");
    EXPECT_EQ(service.requests("login").back().params[3], "");

    // A validation failure keeps its code and data in the reply to the page; in the log only the
    // key 'validationErrors' survives, and the field, the rule and the message are masked.
    service.script("login", ServiceReply::error(20000, "Invalid input",
                                                {{"validationErrors", {{"deviceType", {{"enum", "Ugyldig enhed"}}}}}}));
    EXPECT_EQ(body("/login?username=anne&password=Xq-7"),
              R"({"error":{"code":20000,"data":{"validationErrors":{"deviceType":{"enum":"Ugyldig enhed"}}},)"
              R"("message":"Invalid input"}})");
    // A field that is not one of the form's, and the rule's name, are not logged; nor the
    // service's message while the log-in runs.
    EXPECT_TRUE(log.contains("info: Failed API route '/login?username=****&password=****' with ApiException 20000 "
                             "'****' and data: "
                             R"({"data":{"validationErrors":{"****":{"****":"****"}}}})"));
    // An empty validationErrors object is left out of the page's reply, and the log writes the
    // data as null.
    service.script("login", ServiceReply::error(20000, "Invalid input", {{"validationErrors", nlohmann::json::object()}}));
    EXPECT_EQ(body("/login?username=anne&password=Xq-7"), R"({"error":{"code":20000,"message":"Invalid input"}})");
    EXPECT_TRUE(log.contains("info: Failed API route '/login?username=****&password=****' with ApiException 20000 "
                             "'****' and data: null"));
}

// The parser's message is logged: it names the place and the kind of error, never the text.
TEST_F(AccountRoutesTest, AReplyBrokenOffInsideAStringIsLoggedWithoutItsText)
{
    // The reply is cut off inside the token string, so the parser fails and the page gets code 42.
    // Both the route's line and the periodic autologin's line carry only the parser's message.
    const auto broken = ServiceReply::raw(200, "", R"({"jsonrpc":"2.0","id":1,"result":{"token":"tok-0451)",
                                          "application/json");
    const std::string error = "[json.exception.parse_error.101] parse error at byte 52: syntax error while parsing "
                              "value - invalid string: missing closing quote";
    start();
    LogCapture log;
    service.script("login", broken);
    EXPECT_EQ(body("/login?username=anne&password=pw"), R"({"error":{"code":42,"message":"Internal error"}})");
    EXPECT_TRUE(log.contains("info: Failed API route '/login?username=****&password=****' with exception '" + error +
                             "'"))
        << ::testing::PrintToString(log.lines());
    service.script("autologin", broken);
    // Advancing the timers by ten minutes makes the periodic autologin run against the same broken
    // reply.
    platform->tickTimers(std::chrono::seconds(600));
    const auto periodic = "error: Periodic autologin failed with exception: " + error;
    EXPECT_TRUE(platform->pumpUntil([&] { return log.contains(periodic); })) << ::testing::PrintToString(log.lines());
    // No log line may contain the token's digits.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("0451"), std::string::npos) << line;
    }
}

// The program's own log file for the scope, as the program writes it.
class LogFile {
public:
    // The previous default logger is saved before initializeLogging replaces it. Members are built
    // in declaration order, so dir_ and path_ are ready when the body runs.
    LogFile() : previous_(spdlog::default_logger()) { util::initializeLogging(path_); }
    ~LogFile()
    {
        // Restores the earlier logger, drops the logger registered as 'Global' and puts back
        // spdlog's default pattern, so later tests log as before; all of this happens before dir_
        // is destroyed.
        spdlog::set_default_logger(previous_);
        spdlog::drop("Global");
        spdlog::set_pattern("%+");
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Reads the whole file on each call, so each check sees every line written so far.
    std::string text() const { return readFileText(path_); }

private:
    TempDir dir_{"vx7-log-file"};
    std::filesystem::path path_ = dir_.path() / "vx7.log";
    std::shared_ptr<spdlog::logger> previous_;
};

// Passing each char as unsigned char keeps std::tolower defined for bytes above 127. In the
// default C locale only ASCII letters change, so UTF-8 sequences such as Æ are left as they are.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Tokens that a reply keys its maps by, at any depth, and what the person typed into the log-in
// form, repeated by the service in its messages in another letter case, in validation messages
// and in the reply's user name: none of it reaches the log, the route's own lines included. While
// the log-in runs every text of the service is withheld whole.
TEST_F(AccountRoutesTest, NeitherTokensNorWhatWasTypedReachTheLogFile)
{
    // The service's echoes differ from the typed text in letter case, including the non-ASCII pair
    // Æ and æ, yet none of them may reach the file.
    const std::string typedName = "Jane.Doe@x.dk";
    const std::string typedPassword = "pa\"ss-\xC3\x86" "0451"; // pa"ss-Æ0451
    const std::string echoedPassword = "pa\"ss-\xC3\xA6" "0451"; // pa"ss-æ0451
    // The query carries the same texts URL-encoded: '%40' is '@', '%22' is the quote, and '%C3%86'
    // is the two UTF-8 bytes of Æ.
    const std::string query = "/login?username=Jane.Doe%40x.dk&password=pa%22ss-%C3%860451";
    start();
    // Tokens appear as keys of maps, as a key of a map inside an array, and as a string inside an
    // array; the logged form must mask every one of them.
    const auto tokenKeyed = nlohmann::json::parse(R"({"user":{"id":7,"username":"jane.doe@x.dk","name":"Jane",)"
                                                  R"("email":"j@x.dk"},"sessions":{"tok-AAAA1111":{"expires":1}},)"
                                                  R"("bearer":{"tok-BBBB2222":true},)"
                                                  R"("devices":[{"tok-CCCC3333":{"id":2}},["tok-DDDD4444"]]})");
    // An empty answer leaves the page's reply unchecked. Service codes 1 and 2 both reach the page
    // as 2701. A validation error on username gives 2702 instead, and its logged reply keeps the
    // key 'username' but masks the rule and the message. Keys in the logged reply are sorted, so
    // the masked bearer, devices and sessions entries come before user.
    const struct {
        ServiceReply reply;
        std::string answer;
        std::string logged;
    } cases[] = {
        {ServiceReply::result(tokenKeyed), R"({"result":true})",
         R"(Login response: {"id":1,"jsonrpc":"2.0","result":{"****":{"****":true},"****":[{"****":{"****":"****"}},)"
         R"(["****"]],"****":{"****":{"****":"****"}},"user":{"email":"****","id":"****","name":"****",)"
         R"("username":"****"}}})"},
        {ServiceReply::error(1, "Unknown user " + lowerCase(typedName) + " or JANE.DOE@X.DK"),
         R"({"error":{"code":2701,"message":"Unknown user )" + lowerCase(typedName) + R"( or JANE.DOE@X.DK"}})",
         "Failed API route '/login?username=****&password=****' with ApiException 2701 '****'"},
        {ServiceReply::error(2, "Wrong password " + echoedPassword), "",
         "Failed API route '/login?username=****&password=****' with ApiException 2701 '****'"},
        {ServiceReply::error(20000, "Invalid input",
                             {{"validationErrors", {{"deviceType", {{"enum", typedPassword + " is no device"}}}}},
                              {"tok-EEEE5555", "x"}}),
         "",
         "Failed API route '/login?username=****&password=****' with ApiException 20000 '****' and data: "
         R"({"data":{"validationErrors":{"****":{"****":"****"}}}})"},
        {ServiceReply::error(20000, "Invalid input",
                             {{"validationErrors", {{"username", {{"exists", "No user " + typedName}}}}}}),
         R"({"error":{"code":2702,"message":"Wrong username or password"}})",
         R"(Login response: {"error":{"code":20000,"data":{"validationErrors":{"username":{"****":"****"}}},)"
         R"("message":"****"},"id":1,"jsonrpc":"2.0"})"},
    };
    // The file receives log lines only from here on, after start has already run.
    LogFile log;
    for (const auto& c : cases) {
        service.script("login", c.reply);
        auto answer = body(query);
        if (!c.answer.empty()) {
            EXPECT_EQ(answer, c.answer);
        }
        // The expected line only has to appear somewhere in the file.
        EXPECT_TRUE(log.text().contains(c.logged)) << c.logged << "\n" << log.text();
    }
    // A password reset carries the typed user name as well.
    service.script("resetPassword", ServiceReply::error(20001, "Ukendt bruger " + typedName));
    // The service's message naming the user reaches the page unmasked under code 2701; only the
    // log masks it.
    EXPECT_EQ(body("/reset?username=Jane.Doe%40x.dk"),
              R"({"error":{"code":2701,"message":"Ukendt bruger )" + typedName + R"("}})");
    EXPECT_TRUE(log.text().contains("Failed API route '/reset?username=****' with ApiException 2701 '****'"))
        << log.text();

    const auto text = log.text();
    const auto lower = lowerCase(text);
    // Both sides are lowercased, so a secret in any letter case is caught. The list covers the
    // raw, URL-encoded and JSON-escaped forms of the quote in the password.
    for (const std::string secret : {"tok-", "jane", "0451", "%40x", "pa\"ss", "pa\\\"ss", "pa%22"}) {
        EXPECT_FALSE(lower.contains(lowerCase(secret))) << secret << "\n" << text;
    }
}

// A reset that the service answers with false still reports true to the page, and error 20001
// becomes 2701 with the service's message. The networks route reports false with no network and
// true once one exists.
TEST_F(AccountRoutesTest, LogoutResetAndNetworks)
{
    service.addUser("anne", "pw", annesAccount);
    start();
    ASSERT_EQ(body("/login?username=anne&password=pw"), R"({"result":true})");
    EXPECT_EQ(body("/logout"), R"({"result":true})");
    EXPECT_FALSE(session->account().isLoggedIn());

    service.script("resetPassword", ServiceReply::result(false));
    EXPECT_EQ(body("/reset?username=anne"), R"({"result":true})");
    // The reset call's second parameter is the user name.
    EXPECT_EQ(service.requests("resetPassword").back().params[1], "anne");
    service.script("resetPassword", ServiceReply::error(20001, "Ukendt bruger"));
    EXPECT_EQ(body("/reset"), R"({"error":{"code":2701,"message":"Ukendt bruger"}})");

    EXPECT_EQ(body("/networks"), R"({"result":false})");
    service.setNetworks({{{"id", 1}, {"name", "Skolen"}}});
    EXPECT_EQ(body("/networks"), R"({"result":true})");

    destroy();
    // After a restart with start(false), logout fails with code 2704 and the message
    // NETWORK_ERROR.
    start(false);
    EXPECT_EQ(body("/logout"), R"({"error":{"code":2704,"message":"NETWORK_ERROR"}})");
}

// Each supported flavour launches a URL that contains its own path, and stores stayLoggedIn as
// 'false' even when it was 'true' before.
TEST_F(AccountRoutesTest, SingleSignOnFlavours)
{
    start();
    const std::pair<std::string, std::string> cases[] = {
        {"uni-login", "/uni-login?"},
        {"wayf", "/wayf?"},
        {"azure", "/sso/oidc/azure?"},
        {"google", "/sso/oidc/workspace?"},
    };
    for (const auto& [flavor, page] : cases) {
        platform->setSettingsValue("stayLoggedIn", "true");
        EXPECT_EQ(body("/initiate-sso?flavor=" + flavor), R"({"result":true})") << flavor;
        ASSERT_FALSE(platform->launchedUrls().empty());
        EXPECT_NE(platform->launchedUrls().back().find(page), std::string::npos) << platform->launchedUrls().back();
        EXPECT_EQ(platform->getSettingsValue("stayLoggedIn"), "false");
    }
    auto launched = platform->launchedUrls().size();
    // Flavour names are case-sensitive. An unknown or missing flavour gives code 314, with the
    // name placed before ' not supported', and launches nothing.
    EXPECT_EQ(body("/initiate-sso?flavor=Google"), R"({"error":{"code":314,"message":"Google not supported"}})");
    EXPECT_EQ(body("/initiate-sso"), R"({"error":{"code":314,"message":" not supported"}})");
    // '%FF' is not valid UTF-8, so the name comes back as the replacement character U+FFFD, whose
    // bytes are EF BF BD.
    EXPECT_EQ(body("/initiate-sso?flavor=%FF"), "{\"error\":{\"code\":314,\"message\":\"\xEF\xBF\xBD not supported\"}}");
    EXPECT_EQ(platform->launchedUrls().size(), launched);
}

} // namespace
} // namespace vx7::testing
