/*
 * Drives the session's account calls against the scripted test service of the SessionTest fixture:
 * log-in, log-in with saved credentials, autologin, log-out, password reset and the network query.
 * After each call the tests inspect the plain and protected settings stores, the offline
 * credentials file, the session events and the captured log. One user is registered by the
 * fixture's constructor, so a log-in can succeed with that name and password.
 */
#include <gmock/gmock.h>

#include "tests/app/session/session_fixture.h"
#include "src/util/hidden_from_log.h"
#include "tests/support/echo_forms.h"

namespace {

using vx7::app::session::StayLoggedIn;
using vx7::testing::anna;
using vx7::testing::readFileText;
using vx7::testing::ServiceReply;
using vx7::testing::SessionEvent;
using nlohmann::json;
using ::testing::ElementsAre;
namespace platform = vx7::platform;

class SessionAccountTest : public vx7::testing::SessionTest {
protected:
    // Registering the user in the constructor makes it known before any test body asks for a
    // session, so every test here can log in with the same credentials.
    SessionAccountTest() { service.addUser("anna", "secret", anna()); }
    std::filesystem::path credentials() const { return vx7::app::session::offlineCredentialsPath(); }
};

TEST_F(SessionAccountTest, ALogInThatStaysStoresTheCredentialsProtectedAndTheOfflineUser)
{
    auto& s = onlineSession();
    auto account = run(s.login("anna", "secret", StayLoggedIn::Yes));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->user()->username(), "anna");
    EXPECT_EQ(s.account().user()->name(), "Anna Æbelø");
    EXPECT_THAT(events, ElementsAre(SessionEvent::StateChanged, SessionEvent::DictionariesChanged));
    EXPECT_EQ(platform::getSettingsValue("stayLoggedIn"), "true");
    // Staying logged in keeps the password readable only through the protected store: the plain
    // settings must not hold it as typed.
    EXPECT_NE(platform::getSettingsValue("password"), "secret");
    EXPECT_EQ(platform::getProtectedSettingsValue("username"), "anna");
    EXPECT_EQ(platform::getProtectedSettingsValue("password"), "secret");
    // The offline user file is pretty-printed JSON with two-space indent, sorted keys and CRLF
    // line ends, so any change to the writer's format breaks this exact comparison.
    EXPECT_EQ(readFileText(credentials()), "{\r\n  \"email\": \"anna@example.com\",\r\n  \"id\": 7,\r\n"
                                           "  \"name\": \"Anna Æbelø\",\r\n  \"username\": \"anna\"\r\n}");
    // The check runs on the whole log and then on each line, where a failure message names the
    // offending line.
    EXPECT_FALSE(log.contains("secret"));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }

    // A later log-in that does not stay forgets all of it.
    ASSERT_TRUE(run(s.login("anna", "secret", StayLoggedIn::No)));
    // StayLoggedIn::No writes the flag as "false" and removes the plain username, the password
    // entries and the credentials file left by the earlier log-in.
    EXPECT_EQ(platform::getSettingsValue("stayLoggedIn"), "false");
    EXPECT_EQ(platform::getSettingsValue("username"), std::nullopt);
    EXPECT_EQ(platform::getSettingsValue("password"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(credentials()));
}

// Without stored credentials, a log-in that does not stay has nothing to remove: it writes no
// error line (the store logs a value that is not there as a failure to delete it).
TEST_F(SessionAccountTest, ALogInThatDoesNotStayLogsNoErrorWhenNothingWasStored)
{
    auto& s = onlineSession();
    vx7::testing::LogCapture captured;
    ASSERT_TRUE(run(s.login("anna", "secret", StayLoggedIn::No)));
    EXPECT_TRUE(s.account().isLoggedIn());
    // The capture must hold some lines, so the check below cannot pass merely because nothing was
    // logged.
    EXPECT_FALSE(captured.lines().empty());
    for (const auto& line : captured.lines()) {
        EXPECT_FALSE(line.starts_with("error:")) << line;
    }
}

TEST_F(SessionAccountTest, AWrongPasswordChangesOnlyTheStayLoggedInSetting)
{
    auto& s = onlineSession();
    auto refused = run(s.login("anna", "wrong", StayLoggedIn::Yes));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), 2702);
    EXPECT_EQ(refused.error().message(), "Wrong username or password");
    // The refusal leaves the account logged out and fires no event, yet the stay-logged-in choice
    // is kept as "true" although the log-in failed.
    EXPECT_EQ(platform::getSettingsValue("stayLoggedIn"), "true");
    EXPECT_EQ(platform::getSettingsValue("username"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(credentials()));
    EXPECT_FALSE(s.account().isLoggedIn());
    EXPECT_TRUE(events.empty());
}

TEST_F(SessionAccountTest, SavedCredentialsNeedBothNameAndPassword)
{
    auto& s = onlineSession();
    // logins records the number of login requests so far; the two calls below must add none.
    auto logins = count("login");
    platform::setProtectedSettingsValue("username", "anna");
    // With only the name stored, the call succeeds without contacting the service: missing
    // credentials are not a failure.
    EXPECT_TRUE(run(s.loginWithSavedCredentials()));
    // A password that does not unprotect counts as none.
    platform::setSettingsValue("password", "c2VjcmV0");
    EXPECT_TRUE(run(s.loginWithSavedCredentials()));
    EXPECT_EQ(count("login"), logins);

    platform::setProtectedSettingsValue("password", "old");
    // A stored password that the service rejects makes the call fail and logs a warning with the
    // service's code, and the stored password is left in place.
    EXPECT_FALSE(run(s.loginWithSavedCredentials()));
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::StartsWith("warning: Login failed: Varnel error 20000 ")));
    EXPECT_EQ(platform::getProtectedSettingsValue("password"), "old");
    platform::setProtectedSettingsValue("password", "secret");
    EXPECT_TRUE(run(s.loginWithSavedCredentials()));
    EXPECT_EQ(s.account().user()->username(), "anna");
}

// The saved credentials were typed into the log-in form once: while the log-in with them runs,
// no text of the service is logged, whatever form of them it holds, and the program's words stay.
TEST_F(SessionAccountTest, ALogInWithSavedCredentialsLogsNoTextOfTheService)
{
    auto& s = onlineSession();
    platform::setProtectedSettingsValue("username", "Anna.Holm");
    // expectNone stores a password and scripts the service to echo some form of it back, once in a
    // JSON-RPC error and once in an HTTP reason phrase. It then checks that every echo appears as
    // **** in the log lines and in the exception text.
    auto expectNone = [&](const std::string& typed, const std::string& echoed) {
        platform::setProtectedSettingsValue("password", typed);
        service.script("login", ServiceReply::error(1, "Unknown user " + echoed));
        vx7::testing::LogCapture captured;
        EXPECT_FALSE(run(s.loginWithSavedCredentials()));
        // The expected lines are the complete capture: the username, the raw response's message
        // and the warning's text all appear masked.
        EXPECT_THAT(captured.lines(), ElementsAre("info: Logging in with username ****",
                                                  R"(info: Login response: {"error":{"code":1,"message":"****"},)"
                                                  R"("id":1,"jsonrpc":"2.0"})",
                                                  "warning: Login failed: Varnel error 1 ****"));
        // A reason phrase reaches the log in the exception's text.
        service.script("login", ServiceReply::raw(502, "Bad " + echoed, ""));
        try {
            run(s.loginWithSavedCredentials());
            ADD_FAILURE() << "no exception";
        } catch (const std::system_error& error) {
            EXPECT_STREQ(error.what(), "HTTP Error - Reason: ****: Unknown error 502");
        }
    };
    // Each case from the support helpers runs under its own trace label, so a failure names the
    // case.
    for (const auto& echo : vx7::testing::encodedEchoes()) {
        SCOPED_TRACE(echo.name);
        expectNone(echo.typed, vx7::testing::joined(echo.echoed));
    }
    for (const auto& form : vx7::testing::echoForms("Zq-Login-90")) {
        SCOPED_TRACE(form.name + ": " + form.text);
        expectNone("Zq-Login-90", form.text);
    }
}

// A log-in that runs meanwhile holds back the service's texts in every other line too: here the
// periodic autologin's failure. Without one, the text is logged escaped.
TEST_F(SessionAccountTest, AnAutologinWhileALogInRunsLogsNoTextOfTheService)
{
    auto& s = onlineSession();
    for (const auto& echo : vx7::testing::encodedEchoes()) {
        SCOPED_TRACE(echo.name);
        service.script("autologin", ServiceReply::error(1, vx7::testing::joined(echo.echoed)));
        vx7::testing::LogCapture captured;
        {
            // The object lives only for the autologin call, so the masking is tied to this scope
            // and does not reach the unmasked run after the loop.
            vx7::util::HiddenFromLog loggingIn;
            EXPECT_FALSE(run(s.autologin()));
        }
        EXPECT_THAT(captured.lines(), ElementsAre(R"(info: Autologin reply: {"error":{"code":1,"message":"****"},)"
                                                  R"("id":1,"jsonrpc":"2.0"})",
                                                  "warning: Autologin failed with error: Varnel error 1 ****"));
    }
    service.script("autologin", ServiceReply::error(1, "Unknown device\r\n"));
    vx7::testing::LogCapture captured;
    EXPECT_FALSE(run(s.autologin()));
    // Without masking, the message's trailing CR and LF show up as the backslash sequences \r\n
    // inside a single warning line.
    EXPECT_TRUE(captured.contains("warning: Autologin failed with error: Varnel error 1 Unknown device\\r\\n"))
        << ::testing::PrintToString(captured.lines());
}

TEST_F(SessionAccountTest, LogOutOfflineIsANetworkErrorButForgetsTheOfflineUser)
{
    auto& s = onlineSession();
    ASSERT_TRUE(run(s.login("anna", "secret", StayLoggedIn::Yes)));
    // Taking the probe offline and then checking connectivity switches the session to offline;
    // events are cleared afterwards so that only log-out's events are compared.
    takeProbeOffline();
    run(s.checkConnectivity());
    events.clear();
    auto out = run(s.logout());
    // Offline, log-out fails with a network error yet still deletes the offline user file; the
    // protected username stays, the account stays logged in and no event fires.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code(), 2704);
    EXPECT_EQ(out.error().message(), "NETWORK_ERROR");
    EXPECT_FALSE(std::filesystem::exists(credentials()));
    EXPECT_EQ(platform::getProtectedSettingsValue("username"), "anna");
    EXPECT_TRUE(s.account().isLoggedIn());
    EXPECT_TRUE(events.empty());
}

TEST_F(SessionAccountTest, LogOutOnlineForgetsEverythingEvenWhenTheServiceFails)
{
    auto& s = onlineSession();
    ASSERT_TRUE(run(s.login("anna", "secret", StayLoggedIn::Yes)));
    service.script("logout", ServiceReply::error(5, "Busy"));
    // When the service refuses the log-out, the plain name, the password and the stay flag are
    // still cleared, but the account keeps its user.
    auto failed = run(s.logout());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), 2701);
    EXPECT_EQ(platform::getSettingsValue("username"), std::nullopt);
    EXPECT_EQ(platform::getSettingsValue("password"), std::nullopt);
    EXPECT_EQ(platform::getSettingsValue("stayLoggedIn"), "false");
    EXPECT_TRUE(s.account().hasUser());

    // Once the script is removed the service accepts the log-out, which empties the account and
    // the dictionaries and fires exactly one StateChanged.
    service.clearScript("logout");
    events.clear();
    auto out = run(s.logout());
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->isLoggedIn());
    EXPECT_FALSE(s.account().isLoggedIn());
    EXPECT_TRUE(s.dictionaries().empty());
    EXPECT_THAT(events, ElementsAre(SessionEvent::StateChanged));
}

TEST_F(SessionAccountTest, PasswordResetAndNetworks)
{
    auto& s = onlineSession();
    // The reset request carries the given username among its params, and the call answers true
    // when the service accepts.
    EXPECT_EQ(run(s.resetPassword("anna")), true);
    EXPECT_THAT(service.requests("resetPassword")[0].params.dump(), ::testing::HasSubstr("\"anna\""));
    // With no networks set on the service the query answers false and with one it answers true; a
    // refusal becomes an error that keeps the service's message but not its code.
    EXPECT_EQ(run(s.hasAvailableNetworks()), false);
    service.setNetworks(json::array({{{"id", 3}, {"name", "Skolen"}}}));
    EXPECT_EQ(run(s.hasAvailableNetworks()), true);
    service.script("getAvailableNetworks", ServiceReply::error(3, "Nope"));
    auto refused = run(s.hasAvailableNetworks());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), 2701);
    EXPECT_EQ(refused.error().message(), "Nope");
}

} // namespace
