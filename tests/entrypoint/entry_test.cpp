#include "src/entrypoint/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(ActivationArguments, JoinsWithSpacesAndHidesSingleSignOnSecrets)
{
    const std::pair<std::vector<std::string_view>, std::string> cases[] = {
        {{}, ""},
        {{"vx7.exe"}, "vx7.exe"},
        {{"vx7.exe", "a", "", "b c"}, "vx7.exe a  b c"},
        {{"vx7.exe", "vx7-sso:secret"}, "vx7.exe vx7-sso:<redacted>"},
        {{"vx7.exe", "vx7-sso:"}, "vx7.exe vx7-sso:<redacted>"},
        {{"vx7.exe", "x", "vx7-sso:later"}, "vx7.exe x vx7-sso:<redacted>"},
        {{"vx7.exe", "vx7-sso", "VX7-SSO:shown"}, "vx7.exe vx7-sso VX7-SSO:shown"},
    };
    for (const auto& [args, text] : cases) {
        EXPECT_EQ(vx7::entrypoint::activationArguments(args), text);
    }
}

} // namespace
