#include "src/platform/platform.h"

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

namespace {

using namespace vx7::platform;

class Facade : public ::testing::Test {
protected:
    vx7::testing::ScopedFakePlatform platform;
};

TEST_F(Facade, ProtectedSettingsRoundTripAndStoreBase64)
{
    setProtectedSettingsValue("password", "sécret");
    auto stored = getSettingsValue("password");
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, "sécret");
    EXPECT_EQ(stored->find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(getProtectedSettingsValue("password"), "sécret");
}

TEST_F(Facade, UnreadableProtectedSettingsAreEmpty)
{
    EXPECT_FALSE(getProtectedSettingsValue("missing"));
    setSettingsValue("notBase64", "***");
    EXPECT_FALSE(getProtectedSettingsValue("notBase64"));
    setSettingsValue("foreign", "c29tZW9uZSBlbHNl"); // Base64, but not protected for this user
    EXPECT_FALSE(getProtectedSettingsValue("foreign"));
    setSettingsValue("gone", "x");
    deleteSetting("gone");
    EXPECT_FALSE(getSettingsValue("gone"));
}

TEST(HttpTypes, ConstructionAndMoves)
{
    HttpRequest get("https://example.invalid/x", "GET");
    EXPECT_TRUE(get.contentType().empty());
    EXPECT_TRUE(get.data().empty());
    EXPECT_EQ(get.method(), "GET");

    HttpRequest post("https://example.invalid/api", "application/json", std::string_view("{}"), "POST");
    EXPECT_EQ(post.data(), (std::vector<uint8_t>{'{', '}'}));

    HttpResponse response(404, "Not Found", "text/plain", std::string_view("body"));
    HttpResponse moved = std::move(response);
    EXPECT_EQ(moved.statusCode(), 404);
    EXPECT_EQ(moved.reason(), "Not Found");
    EXPECT_EQ(moved.contentType(), "text/plain");
    EXPECT_EQ(moved.data().size(), 4u);
    EXPECT_TRUE(response.data().empty()); // NOLINT(bugprone-use-after-move): moved-from body is empty

    OperationResult failed(false, "Autostart has been set under HKLM");
    EXPECT_FALSE(failed.success());
    EXPECT_EQ(failed.message(), "Autostart has been set under HKLM");
}

TEST(PlatformInstance, WithoutAnInstalledPlatformTheDefaultRefuses)
{
    auto previous = replaceInstance(nullptr);
    EXPECT_THROW(instance(), std::logic_error);
    replaceInstance(std::move(previous));
}

} // namespace
