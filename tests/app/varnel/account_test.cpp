/*
 * Checks how an account reply from the service, and the stored user, are read from JSON with
 * nlohmann::json. It covers which members make an account count as logged in, how leniently the
 * service's form of a user is read, and which malformed members raise which library error. It also
 * checks that ids outside int range are refused. Errors go through expectJsonError, which matches
 * an exception id and a message suffix. Id 302 is a type error, 304 is at() on a value that is not
 * an object, and 403 is a missing key. The stored form of a user is written and read back
 * strictly, with all four members required.
 */
#include "src/app/varnel/account.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/varnel/json_expectations.h"

namespace {

using nlohmann::json;
using namespace vx7::app::varnel;
using vx7::testing::expectJsonError;

TEST(Account, EveryFieldOfAFullReplyIsRead)
{
    // The unknown member "extra" in the user is ignored rather than refused.
    auto account = json::parse(R"({
        "user": {"id": 7, "name": "Jane Doe", "username": "jdoe", "email": "j@example.org", "extra": 1},
        "networks": [{"id": 3, "name": "Some School"}],
        "workspace": {"id": "g-123", "companies": [{"id": 3, "name": "Some School"}]},
        "azure": {"id": "a-1", "companies": []},
        "unilogin": {"id": "u-1", "companies": []},
        "wayf": {"id": "w-1", "companies": []}
    })").get<Account>();
    ASSERT_TRUE(account.hasUser());
    EXPECT_EQ(account.user()->id(), 7);
    EXPECT_EQ(account.user()->name(), "Jane Doe");
    EXPECT_EQ(account.user()->username(), "jdoe");
    EXPECT_EQ(account.user()->email(), "j@example.org");
    ASSERT_EQ(account.networks().size(), 1u);
    EXPECT_EQ(account.networks()[0].id(), 3);
    EXPECT_EQ(account.networks()[0].name(), "Some School");
    ASSERT_TRUE(account.workspace());
    EXPECT_EQ(account.workspace()->id(), "g-123");
    ASSERT_EQ(account.workspace()->companies().size(), 1u);
    EXPECT_EQ(account.workspace()->companies()[0].name(), "Some School");
    EXPECT_EQ(account.azure()->id(), "a-1");
    EXPECT_EQ(account.unilogin()->id(), "u-1");
    EXPECT_EQ(account.wayf()->id(), "w-1");
    // A user alone is enough to count as logged in.
    EXPECT_TRUE(account.isLoggedIn());
}

TEST(Account, WhatCountsAsLoggedIn)
{
    struct Case {
        std::string reply;
        // Expected results for hasUser, hasNetworks, hasSsoIdentity and isLoggedIn, in that order.
        bool user, networks, sso, loggedIn;
    };
    // A reply that is not an object (null, an array, true) reads as an empty account, not an
    // error. An empty networks list does not count as networks. Any one of a user, a non-empty
    // networks list or an SSO identity such as wayf makes the account logged in, as the rows show.
    std::vector<Case> cases = {
        {"{}", false, false, false, false},
        {R"({"networks": []})", false, false, false, false},
        {R"({"networks": [{"id": 1, "name": "n"}]})", false, true, false, true},
        {R"({"wayf": {"id": "w", "companies": []}})", false, false, true, true},
        {R"({"user": {"id": 1, "name": "n"}})", true, false, false, true},
        {"null", false, false, false, false},
        {"[1, 2]", false, false, false, false},
        {"true", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        auto account = json::parse(c.reply).get<Account>();
        EXPECT_EQ(account.hasUser(), c.user);
        EXPECT_EQ(account.hasNetworks(), c.networks);
        EXPECT_EQ(account.hasSsoIdentity(), c.sso);
        EXPECT_EQ(account.isLoggedIn(), c.loggedIn);
    }
}

TEST(Account, TheServiceFormOfAUserIsReadLeniently)
{
    struct Case {
        std::string user;
        int id;
        std::string name;
    };
    // In the service form a null or numeric name reads as empty and a boolean id reads as 0 or 1,
    // so true gives id 1. A missing username and email read as empty strings.
    std::vector<Case> cases = {
        {R"({"id": 7, "name": null})", 7, ""},
        {R"({"id": -7, "name": 5})", -7, ""},
        {R"({"id": true, "name": "N"})", 1, "N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        auto account = json::parse(R"({"user": )" + c.user + "}").get<Account>();
        ASSERT_TRUE(account.hasUser());
        EXPECT_EQ(account.user()->id(), c.id);
        EXPECT_EQ(account.user()->name(), c.name);
        EXPECT_EQ(account.user()->username(), "");
        EXPECT_EQ(account.user()->email(), "");
    }
}

TEST(Account, MalformedReplies)
{
    // Present but of the wrong type is an error even where an absent member is allowed; networks
    // must be an array.
    expectJsonError<Account>({{"networks", nullptr}}, 302, "type must be array, but is null");
    expectJsonError<Account>({{"networks", json::object()}}, 302, "type must be array, but is object");
    // A null user is not treated as absent: reading it with at() raises 304.
    expectJsonError<Account>({{"user", nullptr}}, 304, "cannot use at() with null");
    // A user needs both id and name; a missing one raises 403.
    expectJsonError<Account>({{"user", {{"id", 1}}}}, 403, "key 'name' not found");
    expectJsonError<Account>({{"user", {{"name", "n"}}}}, 403, "key 'id' not found");
    // A string id such as "7" is never converted to a number.
    expectJsonError<Account>({{"user", {{"name", "n"}, {"id", "7"}}}}, 302, "type must be number, but is string");
    // Email may be left out, but if present it must be a string, not null.
    expectJsonError<Account>({{"user", {{"name", "n"}, {"id", 1}, {"email", nullptr}}}}, 302,
                             "type must be string, but is null");
    expectJsonError<Account>({{"azure", nullptr}}, 304, "cannot use at() with null");
    // An SSO identity needs a companies list, and its id must be a string.
    expectJsonError<Account>({{"wayf", {{"id", "w"}}}}, 403, "key 'companies' not found");
    expectJsonError<Account>({{"wayf", {{"id", 5}, {"companies", json::array()}}}}, 302,
                             "type must be string, but is number");
}

// An id is an integer of int's range: a floating-point number is never converted.
TEST(Account, IdsOutOfRangeAreTypeErrors)
{
    struct Case {
        const char* id;
        const char* text;
    };
    // Fractions, huge exponents, and integers too large for any JSON integer type, such as the
    // twenty-digit one, parse as floating numbers and are refused as not integers. 2147483648 is
    // one past the largest int and -2147483649 one below the smallest, so they parse as integers
    // and are refused as out of range.
    const Case cases[] = {
        {"7.9", "type must be integer, but is number"},
        {"1e300", "type must be integer, but is number"},
        {"-1e300", "type must be integer, but is number"},
        {"99999999999999999999", "type must be integer, but is number"},
        {"2147483648", "integer out of range: 2147483648"},
        {"-2147483649", "integer out of range: -2147483649"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto id = json::parse(c.id);
        json company = {{"id", id}, {"name", "c"}};
        // The same id is checked in every place an id is read: the user, a network, a company
        // under an SSO identity, and the stored User form.
        expectJsonError<Account>({{"user", {{"name", "n"}, {"id", id}}}}, 302, c.text);
        expectJsonError<Account>({{"networks", {company}}}, 302, c.text);
        expectJsonError<Account>({{"azure", {{"id", "a"}, {"companies", {company}}}}}, 302, c.text);
        expectJsonError<User>({{"id", id}, {"username", "u"}, {"name", "n"}, {"email", "e"}}, 302, c.text);
    }
}

TEST(Account, ReadingReplacesTheWholeAccount)
{
    auto account = json::parse(R"({"azure": {"id": "a", "companies": []}, "wayf": {"id": "w", "companies": []}})")
                       .get<Account>();
    // get_to into an existing account clears what the new reply lacks, so azure from the first
    // read is gone.
    json::parse(R"({"wayf": {"id": "w2", "companies": []}})").get_to(account);
    EXPECT_FALSE(account.azure());
    ASSERT_TRUE(account.wayf());
    EXPECT_EQ(account.wayf()->id(), "w2");
}

TEST(Account, TheStoredUserIsWrittenAndReadBack)
{
    User user(7, "jdoe", "Jane Doe", "j@example.org");
    json stored = user;
    // The dump lists the members in key order, as nlohmann::json's default object keeps them
    // sorted.
    EXPECT_EQ(stored.dump(), R"({"email":"j@example.org","id":7,"name":"Jane Doe","username":"jdoe"})");
    auto back = stored.get<User>();
    EXPECT_EQ(back.id(), 7);
    EXPECT_EQ(back.username(), "jdoe");
    EXPECT_EQ(back.name(), "Jane Doe");
    EXPECT_EQ(back.email(), "j@example.org");

    // Wrapped as "user", the stored form reads as an account with that user and nothing else.
    auto account = json{{"user", stored}}.get<Account>();
    EXPECT_TRUE(account.hasUser());
    EXPECT_EQ(account.user()->email(), "j@example.org");
    EXPECT_FALSE(account.hasNetworks());
    EXPECT_FALSE(account.hasSsoIdentity());

    // A default-constructed User has id -1.
    EXPECT_EQ(User().id(), -1);
}

TEST(Account, TheStoredFormIsReadStrictly)
{
    // Each of the four members is removed in turn, and each removal alone raises 403 naming that
    // key.
    for (std::string missing : {"id", "username", "name", "email"}) {
        json stored = User(1, "u", "n", "e");
        stored.erase(missing);
        expectJsonError<User>(stored, 403, "key '" + missing + "' not found");
    }
    expectJsonError<User>({{"id", 1}, {"username", "u"}, {"name", nullptr}, {"email", "e"}}, 302,
                          "type must be string, but is null");
    // An array is not an object, so reading the first member with at() raises 304.
    expectJsonError<User>(json::array(), 304, "cannot use at() with array");
}

} // namespace
