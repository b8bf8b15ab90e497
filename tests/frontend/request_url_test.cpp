/*
 * Tests the request-URL helpers. parseRequestUrl splits the path from the decoded query parameters
 * or throws runtime_error, and its messages hide log-in values. carriesLogInForm detects form
 * fields, and maskPasswords replaces form values with "****". Each test is a table pairing an
 * input URL with the expected outcome.
 */
#include "src/frontend/request_url.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vx7::frontend::carriesLogInForm;
using vx7::frontend::maskPasswords;
using vx7::frontend::parseRequestUrl;
using vx7::frontend::RequestParameters;

// One parse case: the URL, and either the expected path and parameters or the exact error text.
struct QueryCase {
    std::string url;
    std::string path;
    RequestParameters parameters;
    // Empty when the parse succeeds.
    std::string error;
};

TEST(RequestUrl, ParsesQueriesAsThePageSendsThem)
{
    // Empty pairs and an empty name with an empty value are skipped, and a bare name gets an empty
    // value. The first of duplicate names wins, '+' and %20 both decode to a space, and hex digits
    // are case-insensitive. Decoding is single-pass ("%2541" gives "%41"), '#' stays in values,
    // and the path is left encoded. A value without a name, a second '=', or a bad escape fails
    // the whole URL. The position counts within the failing part, so "ab%4" fails at 2.
    const QueryCase cases[] = {
        {"/search", "/search", {}, ""},
        {"/search?", "/search", {}, ""},
        {"/s?&&a=1&&", "/s", {{"a", "1"}}, ""},
        {"/s?=&a=1", "/s", {{"a", "1"}}, ""},
        {"/s?flag&empty=", "/s", {{"flag", ""}, {"empty", ""}}, ""},
        {"/s?a=1&a=2", "/s", {{"a", "1"}}, ""},
        {"/s?a=&a=2", "/s", {{"a", ""}}, ""},
        {"/s?q=hus+og%20have%2B", "/s", {{"q", "hus og have+"}}, ""},
        {"/s?q=%c3%a6%C3%A6", "/s", {{"q", "\xC3\xA6\xC3\xA6"}}, ""},
        {"/s?method%2Dids=1,2", "/s", {{"method-ids", "1,2"}}, ""},
        {"/s?q=%2541", "/s", {{"q", "%41"}}, ""},
        {"/s?q=%00x", "/s", {{"q", std::string("\0x", 2)}}, ""},
        {"/s?q=a#frag&b=2", "/s", {{"q", "a#frag"}, {"b", "2"}}, ""},
        {"/p%41th?x=1", "/p%41th", {{"x", "1"}}, ""},
        {"", "", {}, "URL is empty"},
        {"/s?=v", "", {}, "Invalid parameter: [=v]"},
        {"/s?a=1&b=2=3", "", {}, "Invalid parameter: [b=2=3]"},
        {"/s?%3D=1==", "", {}, "Invalid parameter: [%3D=1==]"},
        {"/s?q=ab%", "", {}, "Invalid percent encoding at position: [2] in [ab%]"},
        {"/s?q=ab%4", "", {}, "Invalid percent encoding at position: [2] in [ab%4]"},
        {"/s?q=%4g", "", {}, "Invalid percent encoding at position: [0] in [%4g]"},
        {"/s?a%=%zz", "", {}, "Invalid percent encoding at position: [0] in [%zz]"},
        {"/s?a%=1", "", {}, "Invalid percent encoding at position: [1] in [a%]"},
        {"/s?ok=1&q=%", "", {}, "Invalid percent encoding at position: [0] in [%]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        if (c.error.empty()) {
            auto parsed = parseRequestUrl(c.url);
            EXPECT_EQ(parsed.path, c.path);
            EXPECT_EQ(parsed.parameters, c.parameters);
        } else {
            try {
                (void)parseRequestUrl(c.url);
                ADD_FAILURE() << "parsed";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(error.what(), c.error);
            }
        }
    }
}

// A value of a form field is replaced by **** in the message, but the position still counts in the
// real text ("secret%ZZ42" fails at 6). "passwords" and "user" are not form fields, so their text
// is shown as is.
TEST(RequestUrl, ParseErrorsNeverShowAValueOfTheLogInForm)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/login?username=ann&password=secret%ZZ42", "Invalid percent encoding at position: [6] in [****]"},
        {"/login?password=secret%4", "Invalid percent encoding at position: [6] in [****]"},
        {"/login?p%61ssword=secret%", "Invalid percent encoding at position: [6] in [****]"},
        {"/login?newpassword=%zzsecret", "Invalid percent encoding at position: [0] in [****]"},
        {"/login?password=a=secret", "Invalid parameter: [password=****]"},
        {"/login?p%61ssword==secret", "Invalid parameter: [p%61ssword=****]"},
        {"/login?note=my password=secret", "Invalid parameter: [note=my password=****]"},
        {"/login?user=ann=secret", "Invalid parameter: [user=ann=secret]"},
        {"/login?passwords=secret%zz", "Invalid percent encoding at position: [6] in [secret%zz]"},
        {"/login?username=ann%zz", "Invalid percent encoding at position: [3] in [****]"},
        {"/login?username=ann=x", "Invalid parameter: [username=****]"},
    };
    for (const auto& [url, text] : cases) {
        try {
            (void)parseRequestUrl(url);
            ADD_FAILURE() << url << " parsed";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), text) << url;
        }
    }
}

// A route that carries a field of the log-in form, even an empty one, is a log-in or a reset.
TEST(RequestUrl, TellsWhetherItCarriesAFieldOfTheLogInForm)
{
    // Field names are matched case-sensitively after decoding, so "p%61ssword" counts and
    // "Username" and "passwords" don't. The word "username" appearing as a value doesn't count,
    // but "password=" inside another value does.
    const std::pair<std::string, bool> cases[] = {
        {"/login?password=secret", true},
        {"/login?p%61ssword=a+b", true},
        {"/login?u=ann&password=", true},
        {"/reset?username=", true},
        {"/reset?us%65rname=Jane%40x.dk", true},
        {"/x?newpassword=a&u=1", true},
        {"/login?note=my password=x&u=1", true},
        {"/login?u=secret", false},
        {"/login?Username=ann&passwords=x", false},
        {"/search?word=username", false},
        {"/state", false},
    };
    for (const auto& [url, carries] : cases) {
        EXPECT_EQ(carriesLogInForm(url), carries) << url;
    }
}

TEST(RequestUrl, MasksEveryValueOfTheLogInForm)
{
    // Each value of a form field, even an empty one, becomes **** up to the next '&', and every
    // repeat of the field is masked too. In the path, "/password=a/b?c=d" is masked to the end of
    // the URL. Names match after decoding or when undecodable ("%zzpassword"), and "old+password"
    // counts.
    const std::pair<std::string, std::string> cases[] = {
        {"/login?username=u&autoLogin=true", "/login?username=****&autoLogin=true"},
        {"/login?username=u&password=s%26cret&autoLogin=true", "/login?username=****&password=****&autoLogin=true"},
        {"/reset?us%65rname=Jane%40x.dk", "/reset?us%65rname=****"},
        {"/reset?username=&user=ann&Username=ann", "/reset?username=****&user=ann&Username=ann"},
        {"/login?password=&password=b", "/login?password=****&password=****"},
        {"/x?newpassword=a", "/x?newpassword=****"},
        {"/password=a/b?c=d", "/password=****"},
        {"/login?p%61ssword=secret&u=1", "/login?p%61ssword=****&u=1"},
        {"/login?old+password=secret", "/login?old+password=****"},
        {"/login?note=my password=x&u=1", "/login?note=my password=****&u=1"},
        {"/login?passwords=x", "/login?passwords=x"},
        {"/login?Password=x", "/login?Password=x"},
        {"/login?%zzpassword=x", "/login?%zzpassword=****"},
    };
    for (const auto& [url, masked] : cases) {
        EXPECT_EQ(maskPasswords(url), masked) << url;
    }
}

TEST(RequestUrl, MasksAHugePassword)
{
    // The password is 1 << 20 = 1048576 bytes long, and it must be masked whole while the fields
    // around it stay as they are.
    auto url = "/login?username=u&password=" + std::string(1 << 20, 'x') + "&autoLogin=true";
    EXPECT_EQ(maskPasswords(url), "/login?username=****&password=****&autoLogin=true");
}

} // namespace
