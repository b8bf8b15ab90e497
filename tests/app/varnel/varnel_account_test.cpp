/*
 * Drives the account calls of a Varnel client against the fixture's scripted service and checks
 * what goes over the wire, what comes back and what reaches the log. Each test fills the service
 * through addUser, script or setNetworks, runs a Varnel operation to completion with run(), and
 * then reads service.requests(), platform state or a LogCapture. A JSON-RPC error or an ill-formed
 * envelope comes back as an Error value, while a failed transfer or an unreadable body is thrown.
 * The service keeps login state under the installation's client id, so it lasts across Varnel
 * calls but not across a new id.
 */
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/app/varnel/varnel_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_scanner.h"

namespace {

using nlohmann::json;
using vx7::app::varnel::Error;
using vx7::app::varnel::SsoProvider;
using vx7::app::varnel::Varnel;
using vx7::testing::LogCapture;
using vx7::testing::ServiceReply;

// The account the service returns for the user; tests copy it and add members to it to see what
// the log hides.
const json janesAccount = json::parse(R"({
    "user": {"id": 7, "name": "Jane Doe", "username": "jdoe", "email": "j@example.org"},
    "networks": [{"id": 3, "name": "Some School"}]
})");

// 16 bytes in base64: 22 characters and "==".
bool isBase64Block(std::string_view text)
{
    // The standard base64 alphabet is letters, digits, '+' and '/'; the padding is checked
    // separately.
    auto isBase64 = [](char c) { return vx7::testing::isLetterOrDigit(c) || c == '+' || c == '/'; };
    vx7::testing::TextScanner s(text);
    // 16 bytes are five 3-byte groups (20 characters) plus one leftover byte (2 characters and two
    // pads), hence the 22.
    return s.takeWhile(isBase64, nullptr, 22, 22) && s.take("==") && s.atEnd();
}

// The same in an address, where "+", "/" and "=" are percent-encoded.
bool isEncodedBase64Block(std::string_view text)
{
    vx7::testing::TextScanner s(text);
    // Each of the 22 characters is either one letter or digit or the three-character escape of '+'
    // or '/', so the encoded block is 22 to 66 characters long before the padding.
    for (int i = 0; i < 22; ++i) {
        if (!s.takeWhile(vx7::testing::isLetterOrDigit, nullptr, 1, 1) && !s.take("%2B") && !s.take("%2F")) {
            return false;
        }
    }
    // The two "=" pads appear only as %3D%3D, and nothing may follow them.
    return s.take("%3D%3D") && s.atEnd();
}

class VarnelAccount : public vx7::testing::VarnelFixture {
protected:
    // Compares the bytes the request carried as its client id with the start of this
    // installation's id; a request without a client id fails.
    bool isOwnClientId(const vx7::testing::ServiceRequest& request) const
    {
        return request.clientId
            && std::equal(request.clientId->begin(), request.clientId->end(), clientId.getClientId().begin());
    }
};

TEST_F(VarnelAccount, LogInAutomaticLogInAndLogOutFollowTheServicesStateOfThisInstallation)
{
    service.addUser("jdoe", "secret", janesAccount);
    LogCapture log;

    // Before any log-in the service knows nothing of this client id, so automatic log-in still
    // succeeds but reports no login.
    auto before = run(varnel.autologin());
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(before->isLoggedIn());

    // A wrong password is a JSON-RPC error, turned into an Error value of category Varnel with
    // code 20000 and a validation error keyed by the field name.
    auto refused = run(varnel.login("jdoe", "wrong"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().category(), Error::Varnel);
    EXPECT_EQ(refused.error().code(), 20000);
    EXPECT_TRUE(refused.error().validationErrors().contains("password"));

    auto loggedIn = run(varnel.login("jdoe", "secret"));
    ASSERT_TRUE(loggedIn.has_value());
    ASSERT_TRUE(loggedIn->hasUser());
    EXPECT_EQ(loggedIn->user()->username(), "jdoe");
    EXPECT_EQ(loggedIn->networks().size(), 1u);

    // Automatic log-in now finds the account, since the service ties it to the client id sent with
    // each call.
    auto again = run(varnel.autologin());
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->hasUser());

    auto loggedOut = run(varnel.logout());
    ASSERT_TRUE(loggedOut.has_value());
    EXPECT_FALSE(loggedOut->isLoggedIn());
    EXPECT_FALSE(run(varnel.autologin())->isLoggedIn());

    // Every reply is logged, the refusal included; the password never is.
    auto lines = log.lines();
    // The reply's id is 1, as for every call in these tests, and the whole envelope is logged.
    EXPECT_TRUE(log.contains(R"(info: Autologin reply: {"id":1,"jsonrpc":"2.0","result":{}})"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with(R"(info: Login response: {"error":{"code":20000)");
    }));
    EXPECT_TRUE(log.contains(R"(info: Logout reply: {"id":1,"jsonrpc":"2.0","result":{}})"));
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST_F(VarnelAccount, SecretsInTheAccountRepliesNeverReachTheLog)
{
    // Members added to the account; every secret holds "0451".
    const json cases[] = {
        {{"token", "tok-0451"}, {"user", {{"password", "pw-0451"}}}},
        {{"jwt", "jwt-0451"}, {"sid", 40451}, {"refresh", "r-0451"}, {"bearer", "b-0451"}},
        {{"credentials", {"c-0451", {{"secret", "s-0451"}}}}},
        {{"token", {{"value", "v-0451"}}}},
        {{"secrets", {{{"name", "n-0451"}, {"data", {{"raw", "d-0451"}}}}}}},
        {{"user", {{"session", {{"id", "u-0451"}}}}},
         {"networks", {{{"id", 3}, {"name", "Some School"}, {"key", "k-0451"}}}}},
    };
    for (const auto& added : cases) {
        SCOPED_TRACE(added.dump());
        // The shared account is copied so that each case starts from the original.
        auto account = janesAccount;
        // merge_patch merges objects member by member but replaces arrays whole, so the user keeps
        // its name and username while the last case's networks list is swapped for one holding a
        // key.
        account.merge_patch(added);
        service.addUser("jdoe", "secret", account);
        // The capture is made anew for each case, so its lines hold only this case's three calls.
        LogCapture log;
        ASSERT_TRUE(run(varnel.login("jdoe", "secret")).has_value());
        ASSERT_TRUE(run(varnel.autologin()).has_value());
        ASSERT_TRUE(run(varnel.logout()).has_value());
        auto lines = log.lines();
        // What tells the log-ins apart stays, but the log-in's own reply hides what was typed.
        auto logged = [&lines](std::string_view start, std::string_view member) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.starts_with(start) && line.find(member) != std::string::npos;
            });
        };
        EXPECT_TRUE(logged("info: Login response: ", R"("username":"****")")) << ::testing::PrintToString(lines);
        EXPECT_TRUE(logged("info: Autologin reply: ", R"("username":"jdoe")")) << ::testing::PrintToString(lines);
        for (const auto& line : lines) {
            // The check is on the bare digits, so the numeric sid 40451 must be hidden too, not
            // only string values.
            EXPECT_EQ(line.find("0451"), std::string::npos) << line;
        }
    }
}

TEST_F(VarnelAccount, AccountCallsCarryTheEncryptedClientIdWithAFreshIvAndTheDeviceType)
{
    service.addUser("jdoe", "secret", janesAccount);
    // The results are ignored; only the requests the three calls send are examined.
    run(varnel.autologin());
    run(varnel.login("jdoe", "secret"));
    run(varnel.logout());

    auto requests = service.requests();
    // Each call is one request to the user endpoint, so exactly three are recorded, in call order.
    ASSERT_EQ(requests.size(), 3u);
    std::set<std::string> texts;
    for (const auto& request : requests) {
        SCOPED_TRACE(request.rpcMethod);
        EXPECT_EQ(request.path, "/da/api/v1/user");
        EXPECT_TRUE(isOwnClientId(request));
        const auto& params = request.params;
        // The first two parameters must each be a 16-byte base64 block: the encrypted client id
        // and its IV.
        EXPECT_TRUE(isBase64Block(params[0].get<std::string>()));
        EXPECT_TRUE(isBase64Block(params[1].get<std::string>()));
        EXPECT_EQ(params[2], "vx7");
        texts.insert(params[0].get<std::string>());
        texts.insert(params[1].get<std::string>());
    }
    // Six distinct texts from three calls mean that no IV repeats and that even the encrypted id
    // differs on each call.
    EXPECT_EQ(texts.size(), 6u);
    EXPECT_EQ(requests[0].params.size(), 3u);
    // Log-in appends the username and password in plain form after the device type.
    EXPECT_EQ(requests[1].params, json::array({requests[1].params[0], requests[1].params[1], "vx7", "jdoe", "secret"}));
    // Log-out adds a fourth parameter, true; automatic log-in sends only the three.
    EXPECT_EQ(requests[2].params.size(), 4u);
    EXPECT_EQ(requests[2].params[3], true);
}

TEST_F(VarnelAccount, LogInStateBelongsToTheInstallation)
{
    service.addUser("jdoe", "secret", janesAccount);
    ASSERT_TRUE(run(varnel.login("jdoe", "secret"))->hasUser());
    // The service stores the account under the installation's client id.
    EXPECT_TRUE(service.accountOf(clientId.getClientId()).contains("user"));

    // After the stored setting is deleted, the next ClientId yields a different id, so the second
    // Varnel acts as another installation.
    platform->deleteSetting(vx7::util::clientIdSetting);
    vx7::util::ClientId otherId(vx7::platform::clientIdStore());
    Varnel other(service.apiUrl(), otherId);
    EXPECT_FALSE(run(other.autologin())->isLoggedIn());
    // The first client still holds its old id in memory, so it is still logged in.
    EXPECT_TRUE(run(varnel.autologin())->hasUser());
}

TEST_F(VarnelAccount, PasswordResetAndNetworks)
{
    // Password reset sends only the device type and the username, with no encrypted client id.
    EXPECT_EQ(run(varnel.resetPassword("jdoe")), true);
    service.setNetworks(json::parse(R"([{"id": 3, "name": "Some School"}, {"id": 4, "name": "Other"}])"));
    auto networks = run(varnel.getAvailableNetworks());
    ASSERT_TRUE(networks.has_value());
    ASSERT_EQ(networks->size(), 2u);
    EXPECT_EQ((*networks)[1].id(), 4);
    EXPECT_EQ((*networks)[1].name(), "Other");

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/da/api/v1/user");
    EXPECT_EQ(requests[0].params, json::array({"vx7", "jdoe"}));
    EXPECT_EQ(requests[1].path, "/da/api/v1/network");
    // The body is compared as text; its keys come out sorted, as nlohmann::json's default object
    // keeps them.
    EXPECT_EQ(requests[1].body, R"({"id":1,"jsonrpc":"2.0","method":"getAvailableNetworks","params":[]})");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
}

TEST_F(VarnelAccount, ServiceErrorsAndRejectedRepliesAreErrorValues)
{
    struct Case {
        ServiceReply reply;
        int code;
        std::string message;
    };
    // Each case is scripted as the reply to getAvailableNetworks. Apart from an error the service
    // sends itself, each must come back as code -32700. A reply id of 2 to a request of id 1 is
    // reported as a missing id.
    std::vector<Case> cases = {
        {ServiceReply::error(20001, "Not allowed", {{"anything", 1}}), 20001, "Not allowed"},
        {ServiceReply::raw(200, "", "[]", "application/json"), -32700, "Response is not a valid JSON object"},
        {ServiceReply::raw(200, "", R"({"jsonrpc":"1.0","id":1,"result":[]})"), -32700, "Response is not JSON-RPC 2.0"},
        {ServiceReply::raw(200, "", R"({"jsonrpc":"2.0","id":2,"result":[]})"), -32700,
         "Missing field 'id' in response"},
        {ServiceReply::raw(200, "", R"({"jsonrpc":"2.0","id":1})"), -32700,
         "Missing field 'result' or 'error' in response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        service.script("getAvailableNetworks", c.reply);
        auto result = run(varnel.getAvailableNetworks());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().category(), Error::Varnel);
        EXPECT_EQ(result.error().code(), c.code);
        EXPECT_EQ(result.error().message(), c.message);
        // validationErrors stays empty even when the service's error carries other data.
        EXPECT_TRUE(result.error().validationErrors().empty());
    }
}

TEST_F(VarnelAccount, FailedTransfersAndMalformedRepliesAreExceptions)
{
    struct Case {
        std::string name;
        ServiceReply reply;
        std::function<void(std::exception_ptr)> check;
    };
    // Each checker rethrows the captured exception; one of another type escapes the catch and
    // fails the test.
    auto jsonError = [](int id) {
        return [id](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const json::exception& e) {
                EXPECT_EQ(e.id, id) << e.what();
            }
        };
    };
    auto systemError = [](int value, std::string text) {
        return [value, text](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::system_error& e) {
                // A value of 0 skips the code check, and an empty prefix always matches because
                // rfind finds it at position 0, so a dropped connection only needs to throw
                // std::system_error.
                if (value != 0) {
                    EXPECT_EQ(e.code().value(), value);
                }
                EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
            }
        };
    };
    // Any status other than 200 throws, even 201 with a valid envelope; with no reason phrase the
    // message uses the standard one, Created. An envelope missing jsonrpc or id, a validation
    // error without its data and a wrongly typed account member throw nlohmann's own exceptions
    // instead of giving error values.
    std::vector<Case> cases = {
        {"status 500", ServiceReply::raw(500, "Server Trouble", "{}"), systemError(500, "HTTP Error - Reason: Server Trouble")},
        {"status 201", ServiceReply::raw(201, "", R"({"jsonrpc":"2.0","id":1,"result":{}})"),
         systemError(201, "HTTP Error - Reason: Created")},
        {"dropped connection", ServiceReply::dropped(), systemError(0, "")},
        {"empty body", ServiceReply::raw(200, "", ""), jsonError(101)},
        {"not json", ServiceReply::raw(200, "", "<html>"), jsonError(101)},
        {"no jsonrpc", ServiceReply::raw(200, "", R"({"id":1,"result":{}})"), jsonError(403)},
        {"no id", ServiceReply::raw(200, "", R"({"jsonrpc":"2.0","result":{}})"), jsonError(403)},
        {"validation without data", ServiceReply::error(20000, "Invalid input"), jsonError(403)},
        {"validation without its errors", ServiceReply::error(20000, "Invalid input", json::object()), jsonError(403)},
        {"networks of the wrong type", ServiceReply::result({{"networks", "x"}}), jsonError(302)},
        {"user of null", ServiceReply::result({{"user", nullptr}}), jsonError(304)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.script("autologin", c.reply);
        std::exception_ptr error;
        try {
            run(varnel.autologin());
        } catch (...) {
            error = std::current_exception();
        }
        // Every case must throw; a call that returns leaves error empty and stops the case.
        ASSERT_TRUE(error);
        c.check(error);
    }
}

TEST_F(VarnelAccount, ABaseAddressIsUsedAsGivenEvenWithATrailingSlash)
{
    // The slash is kept, so the path gains a double slash, and the call throws std::system_error
    // instead of returning an error value.
    Varnel slashed(service.apiUrl() + "/", clientId);
    EXPECT_THROW(run(slashed.resetPassword("jdoe")), std::system_error);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].target, "/da//api/v1/user");
}

TEST_F(VarnelAccount, SingleSignOnOpensTheProvidersPageWithTheClientCredentials)
{
    struct Case {
        SsoProvider provider;
        std::string segment;
    };
    std::vector<Case> cases = {
        {SsoProvider::UniLogin, "uni-login"},
        {SsoProvider::Wayf, "wayf"},
        {SsoProvider::Workspace, "sso/oidc/workspace"},
        {SsoProvider::Azure, "sso/oidc/azure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        EXPECT_TRUE(run(varnel.singleSignOn(c.provider)));
        // Every case launches one URL, so the last one launched belongs to this provider.
        auto url = platform->launchedUrls().back();
        // <api>/<segment>?clientId=<id>&iv=<iv>&deviceType=vx7, the id taking all up to the last "&iv=".
        std::string start = service.apiUrl() + "/" + c.segment + "?clientId=";
        std::string_view end = "&deviceType=vx7";
        // The query is trimmed from both ends, so what remains is the id, "&iv=" and the IV.
        std::string_view query = url;
        ASSERT_TRUE(query.starts_with(start)) << url;
        query.remove_prefix(start.size());
        ASSERT_TRUE(query.ends_with(end)) << url;
        query.remove_suffix(end.size());
        // The encoded blocks hold only letters, digits and %XX escapes, so "&iv=" cannot occur
        // inside them and the last one is the separator.
        auto iv = query.rfind("&iv=");
        ASSERT_NE(iv, std::string_view::npos) << url;
        EXPECT_TRUE(isEncodedBase64Block(query.substr(0, iv)));
        EXPECT_TRUE(isEncodedBase64Block(query.substr(iv + 4)));
    }
    // Opening the provider's page sends no request to the service itself.
    EXPECT_TRUE(service.requests().empty());

    // The page signs the installation in; the next automatic log-in finds the account.
    EXPECT_TRUE(service.completeSingleSignOn(platform->launchedUrls().back(), {{"azure", {{"id", "a-1"}, {"companies", json::array()}}}}));
    auto account = run(varnel.autologin());
    ASSERT_TRUE(account.has_value());
    EXPECT_TRUE(account->azure());

    // When the platform cannot open the page, singleSignOn reports false.
    platform->setLaunchResult(false);
    EXPECT_FALSE(run(varnel.singleSignOn(SsoProvider::Wayf)));
}

TEST_F(VarnelAccount, SingleSignOnWithAnUnsupportedProviderOpensNothing)
{
    LogCapture log;
    EXPECT_FALSE(run(varnel.singleSignOn(SsoProvider::Facebook)));
    EXPECT_TRUE(log.contains("info: facebook support not implemented yet"));
    // Values outside the enumeration are logged with their number and open nothing.
    for (int number : {-1, 5, 99}) {
        EXPECT_FALSE(run(varnel.singleSignOn(static_cast<SsoProvider>(number))));
        EXPECT_TRUE(log.contains("info: Unknown single sign-on provider " + std::to_string(number)));
    }
    EXPECT_TRUE(platform->launchedUrls().empty());
}

} // namespace
