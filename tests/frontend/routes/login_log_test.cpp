// What a log-in and a password reset leave in the files of the program: while they run, no text
// of the service reaches the log, whatever form of what was typed it holds, in any line it can
// reach; the program's own words stay; every line is UTF-8.

#include <algorithm>
#include <functional>
#include <set>

#include "src/frontend/api_route.h"
#include "src/platform/win/windows_downloader.h"
#include "src/util/util.h"
#include "tests/support/echo_forms.h"
#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/program_log.h"

namespace vx7::testing {
namespace {

using nlohmann::json;

// A line that the service's texts can reach: the replies that carry them there, and the lines
// that the log then holds (the request's other lines name none of the watched starts).
using Replies = std::vector<std::pair<std::string, ServiceReply>>;

struct Reach {
    std::string name;
    std::function<Replies(const std::vector<std::string>& echoed)> replies;
    std::vector<std::string> logged;
    bool reset = false;
};

const std::string loginUrl = "/login?username=anne&password=";
const std::string loginLine = "info: Failed API route '/login?username=****&password=****&autoLogin=false' with ";
const std::string resetLine = "info: Failed API route '/reset?username=****' with ";

// The starts of every line that writes a text of the service while a log-in or reset runs.
const std::string_view watched[] = {"info: Login response",         "info: Error ",
                                    "info: Failed API route",       "warning: Getting packages failed",
                                    "error: Getting the offline", "warning: Varnel dictionary"};

std::string piece(const std::vector<std::string>& echoed, std::size_t index)
{
    return echoed[index % echoed.size()];
}

json account(const std::vector<std::string>& echoed)
{
    return {{"user", {{"id", 7}, {"username", piece(echoed, 0)}, {"name", piece(echoed, 1)}, {"email", "a@x.dk"}}}};
}

const Reach reaches[] = {
    {"the service's message",
     [](const auto& echoed) { return Replies{{"login", ServiceReply::error(1, joined(echoed))}}; },
     {R"(info: Login response: {"error":{"code":1,"message":"****"},"id":1,"jsonrpc":"2.0"})", "info: Error 1 ****",
      loginLine + "ApiException 2701 '****'"}},
    {"validation texts in six members",
     [](const auto& echoed) {
         json fields;
         const char* names[] = {"username", "password", "email", "name", "subject", "message"};
         for (std::size_t i = 0; i < std::size(names); ++i) {
             fields[names[i]] = {{"rule", piece(echoed, i)}};
         }
         return Replies{{"login", ServiceReply::error(20000, joined(echoed), {{"validationErrors", fields}})}};
     },
     {R"(info: Login response: {"error":{"code":20000,"data":{"validationErrors":{"email":{"****":"****"},)"
      R"("message":{"****":"****"},"name":{"****":"****"},"password":{"****":"****"},"subject":{"****":"****"},)"
      R"("username":{"****":"****"}}},"message":"****"},"id":1,"jsonrpc":"2.0"})",
      "info: Error 20000 ****", loginLine + "ApiException 2702 'Wrong username or password'"}},
    {"a validation text of another field",
     [](const auto& echoed) {
         json fields = {{"email", {{"format", joined(echoed)}}}};
         return Replies{{"login", ServiceReply::error(20000, "Invalid input", {{"validationErrors", fields}})}};
     },
     {R"(info: Login response: {"error":{"code":20000,"data":{"validationErrors":{"email":{"****":"****"}}},)"
      R"("message":"****"},"id":1,"jsonrpc":"2.0"})",
      "info: Error 20000 ****",
      loginLine + R"(ApiException 20000 '****' and data: {"data":{"validationErrors":{"email":{"****":"****"}}}})"}},
    // A user without a name: the log-in ends as soon as its reply is logged.
    {"the reply's values",
     [](const auto& echoed) {
         json result = {{"user", {{"id", 7}, {"username", piece(echoed, 0)}}},
                        {"networks", {{{"id", 3}, {"name", piece(echoed, 1)}}}}};
         return Replies{{"login", ServiceReply::result(result)}};
     },
     {R"(info: Login response: {"id":1,"jsonrpc":"2.0","result":{"networks":[{"id":"****","name":"****"}],)"
      R"("user":{"id":"****","username":"****"}}})",
      loginLine + "exception '[json.exception.out_of_range.403] key 'name' not found'"}},
    {"a reason phrase",
     [](const auto& echoed) { return Replies{{"login", ServiceReply::raw(502, joined(echoed), "")}}; },
     {loginLine + "exception 'HTTP Error - Reason: ****: Unknown error 502'"}},
    // The log-in goes on with the account's dictionaries.
    {"the package and offline list failures after the log-in",
     [](const auto& echoed) {
         return Replies{{"login", ServiceReply::result(account(echoed))},
                        {"getPackage", ServiceReply::error(1, joined(echoed))},
                        {"getDictionaries", ServiceReply::error(2, joined(echoed))}};
     },
     {R"(info: Login response: {"id":1,"jsonrpc":"2.0","result":{"user":{"email":"****","id":"****",)"
      R"("name":"****","username":"****"}}})",
      "warning: Getting packages failed: Varnel error 1 ****",
      "error: Getting the offline dictionary list failed: ****"}},
    {"the reset's message",
     [](const auto& echoed) {
         return Replies{{"resetPassword", ServiceReply::error(1, joined(echoed))}};
     },
     {"info: Error 1 ****", resetLine + "ApiException 2701 '****'"},
     true},
    {"the reset's reason phrase",
     [](const auto& echoed) {
         return Replies{{"resetPassword", ServiceReply::raw(503, joined(echoed), "")}};
     },
     {resetLine + "exception 'HTTP Error - Reason: ****: Unknown error 503'"},
     true},
};

class LoginLogTest : public LocalApiTest {
protected:
    // The request's lines: every line of the reach exactly, and no other line with a watched start.
    void expectLogged(const std::string& url, const std::vector<std::string>& echoed, const Reach& reach)
    {
        SCOPED_TRACE(reach.name);
        auto scripted = reach.replies ? reach.replies(echoed) : Replies{};
        for (auto& [name, reply] : scripted) {
            service.script(name, std::move(reply));
        }
        auto from = log.end();
        (void)body(url);
        for (const auto& [name, reply] : scripted) {
            service.clearScript(name);
        }
        auto lines = log.linesSince(from);
        for (const auto& expected : reach.logged) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
                << expected << "\n" << ::testing::PrintToString(lines);
        }
        const std::set<std::string> expected(reach.logged.begin(), reach.logged.end());
        for (const auto& line : lines) {
            auto isWatched = [&line](std::string_view start) { return line.starts_with(start); };
            if (std::any_of(std::begin(watched), std::end(watched), isWatched)) {
                EXPECT_TRUE(expected.contains(line)) << line;
            }
        }
    }
    // Every reach with the row's echo; with traces, no file of the program holds any of them.
    void expectNoTrace(const std::string& typed, const std::vector<std::string>& echoed,
                       const std::vector<std::string>& traces)
    {
        for (const auto& reach : reaches) {
            auto url = reach.reset ? "/reset?username=" + util::urlEncode(typed)
                                   : loginUrl + util::urlEncode(typed) + "&autoLogin=false";
            expectLogged(url, echoed, reach);
        }
        EXPECT_EQ(filesHolding(platform->dataDirectory(), traces), std::vector<std::string>{});
    }

    ProgramLog log{platform->dataDirectory() / "logs" / "vx7.log"};
};

TEST_F(LoginLogTest, NoTextOfTheServiceInAnyLineItCanReachWhateverFormOfWhatWasTypedItHolds)
{
    start();
    for (const auto& echo : encodedEchoes()) {
        SCOPED_TRACE(echo.name);
        expectNoTrace(echo.typed, echo.echoed, echo.traces);
    }
    // The forms that matching once looked for, too.
    for (const auto& typed : {std::string(" P4ss-pasted-7787 "), std::string("Stra\u00dfe-\u0130stanbul")}) {
        for (const auto& form : echoForms(typed)) {
            SCOPED_TRACE(form.name + ": " + form.text);
            expectNoTrace(typed, {form.text}, {typed, form.text});
        }
    }
    // The program's own words, typed and repeated by the service, stay in its lines.
    for (const auto& word : {"password", "route", "Error", "Login", "username"}) {
        SCOPED_TRACE(word);
        expectNoTrace(word, {word}, {});
    }
    EXPECT_FALSE(log.linesSince(0).empty());
}

// The page is told the service's texts as before: only the log leaves them out.
TEST_F(LoginLogTest, ThePageIsToldTheServicesTextsAsBefore)
{
    start();
    service.script("login", ServiceReply::error(1, "Ukendt bruger bl\u00e5b\u00e6r"));
    EXPECT_EQ(body(loginUrl + "x&autoLogin=false"),
              "{\"error\":{\"code\":2701,\"message\":\"Ukendt bruger bl\u00e5b\u00e6r\"}}");
    service.script("resetPassword", ServiceReply::error(20000, "Invalid input",
                                                        {{"validationErrors", {{"email", {{"format", "Not bob"}}}}}}));
    EXPECT_EQ(body("/reset?username=bob"), R"({"error":{"code":20000,"data":{"validationErrors":{"email":)"
                                           R"({"format":"Not bob"}}},"message":"Invalid input"}})");
}

// Outside a log-in or reset the service's texts are logged, escaped.
TEST_F(LoginLogTest, OutsideALogInTheServicesTextsAreLoggedEscaped)
{
    start();
    service.script("getAvailableNetworks", ServiceReply::error(1, "No networks for bob\n[info] x"));
    auto from = log.end();
    (void)body("/networks");
    auto lines = log.linesSince(from);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info: Error 1 No networks for bob\\n[info] x"), lines.end())
        << ::testing::PrintToString(lines);
    service.script("getAvailableNetworks", ServiceReply::raw(502, "Bl\xe5" "b\xe6r", ""));
    from = log.end();
    (void)body("/networks");
    lines = log.linesSince(from);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "info: Failed API route '/networks' with exception "
                        "'HTTP Error - Reason: Bl\\xE5b\\xE6r: Unknown error 502'"),
              lines.end())
        << ::testing::PrintToString(lines);
}

// The service names one of its dictionaries after what was typed: the log-in's line leaves it
// out. The program keeps the dictionary's id in its lists, as the service chose it.
TEST_F(LoginLogTest, ADictionaryIdOfTheServiceIsLeftOutWhileALogInRuns)
{
    start();
    const std::string typed = "p4ss-dict-7812";
    json method = {{"methodId", "m1"}, {"dictionaryId", typed}, {"title", "T"}, {"publisher", "P"}};
    json package = json::array({{{"title", "P"}, {"directions", {{{"title", "d"}, {"methods", {method}}}}}}});
    service.script("login", ServiceReply::result(account({"anne"})));
    service.script("getPackage", ServiceReply::result(package));
    auto from = log.end();
    EXPECT_EQ(body(loginUrl + typed + "&autoLogin=false"), R"({"result":true})");
    auto lines = log.linesSince(from);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "warning: Varnel dictionary **** has no tags"), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(filesHolding(platform->dataDirectory() / "logs", {typed}), std::vector<std::string>{});
}

// The service's lists hold records that cannot be read, keyed, named and addressed by what was
// typed: while the log-in runs a record is named by its place or as "****", and no file the
// program writes holds the typed text, nor does a setting. At other times the key is written
// escaped.
TEST_F(LoginLogTest, UnreadableRecordsOfTheListsNamedByWhatWasTypedLeaveNoTraceOfIt)
{
    const std::string typed = "p4ss-record-7851";
    auto unreadable = [](const std::string& text) {
        return json{{"dict-id", text}, {"url", "https://" + text + ".invalid/" + text}, {"revision", text}};
    };
    service.script("getDictionaries", ServiceReply::result({{"Bl\u00e5b\u00e6r\n[info] x", unreadable("x")}}));
    auto from = log.end();
    start();
    auto lines = log.linesSince(from);
    const std::string unreadableText = "[json.exception.type_error.302] type must be number, but is string";
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "warning: Skipped the record Bl\u00e5b\u00e6r\\n[info] x of the getDictionaries list "
                        "that cannot be read: " + unreadableText),
              lines.end())
        << ::testing::PrintToString(lines);

    json package = json::array({{{"title", typed}, {"directions", typed}}});
    service.script("login", ServiceReply::result(account({"anne"})));
    service.script("getPackage", ServiceReply::result(package));
    service.script("getDictionaries", ServiceReply::result({{typed, unreadable(typed)}, {"good", unreadable(typed)}}));
    from = log.end();
    EXPECT_EQ(body(loginUrl + typed + "&autoLogin=false"), R"({"result":true})");
    lines = log.linesSince(from);
    for (const auto& expected :
         {"warning: Skipped the record **** of the getDictionaries list that cannot be read: " + unreadableText,
          std::string("warning: Skipped the record 0 of the getPackage list that cannot be read: "
                      "[json.exception.type_error.302] type must be array, but is string")}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << expected << "\n" << ::testing::PrintToString(lines);
    }
    EXPECT_EQ(filesHolding(platform->dataDirectory(), {typed}), std::vector<std::string>{});
    for (const auto& [name, value] : platform->settings()) {
        EXPECT_EQ(name.find(typed), std::string::npos) << name;
        EXPECT_EQ(value.find(typed), std::string::npos) << name;
    }
}

// The log-in and the reset redirected by the service to a host made of what was typed, through
// the real HTTP client: the transfer's failure text names the host and is left out; the system's
// message for the failure stays. Such hosts fail on the machine itself (an empty label), and
// names under "localhost" are the machine's own, so no look-up leaves it.
TEST_F(LoginLogTest, ARedirectToAHostMadeOfWhatWasTypedLeavesNoTraceOfIt)
{
    start();
    platform::win::WindowsDownloader downloader;
    platform->setHttpTransport(
        [&downloader](const platform::HttpRequest& request) { return downloader.download(request); });
    struct Redirect {
        int status;
        std::string typed;
        std::string location;
        std::string failure;
    };
    const std::string unresolved = "The server name or address could not be resolved";
    const std::string refused = "A connection with the server could not be established";
    const Redirect redirects[] = {
        {302, "p4ss-port-7834", "https://p4ss-port-7834..invalid:1/x", unresolved},
        {303, "p4ss-port-7834", "https://P4SS-Port-7834..invalid:1/x", unresolved},
        {302, "p4ss-local-7843", "https://p4ss-local-7843.localhost:1/x", refused},
        {303, "p4ss-local-7843", "https://P4SS-Local-7843.localhost:1/x", refused},
    };
    for (const auto& redirect : redirects) {
        SCOPED_TRACE(redirect.location);
        const std::string host = redirect.location.substr(8, redirect.location.find(':', 8) - 8);
        service.script("login", ServiceReply::redirect(redirect.status, redirect.location));
        service.script("resetPassword", ServiceReply::redirect(redirect.status, redirect.location));
        const Reach redirected[] = {
            {"log-in", {}, {loginLine + "exception '****: " + redirect.failure + "'"}},
            {"reset", {}, {resetLine + "exception '****: " + redirect.failure + "'"}, true},
        };
        for (const auto& reach : redirected) {
            auto url = reach.reset ? "/reset?username=" + redirect.typed
                                   : loginUrl + redirect.typed + "&autoLogin=false";
            expectLogged(url, {}, reach);
        }
        EXPECT_EQ(filesHolding(platform->dataDirectory(), {redirect.typed, host}), std::vector<std::string>{});
    }
    // Outside a log-in the transfer's words stay.
    service.script("getAvailableNetworks", ServiceReply::redirect(302, "https://p4ss-port-7834..invalid:1/x"));
    auto from = log.end();
    (void)body("/networks");
    auto lines = log.linesSince(from);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "info: Failed API route '/networks' with exception 'Could not resolve host: "
                        "p4ss-port-7834..invalid: " + unresolved + "'"),
              lines.end())
        << ::testing::PrintToString(lines);
    sendHttpToLoopback(*platform, service.port());
}

} // namespace
} // namespace vx7::testing
