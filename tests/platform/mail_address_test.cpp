#include "src/platform/mail_address.h"

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "src/platform/platform.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_lazy.h"

namespace {

using vx7::platform::launchableAddress;

TEST(MailAddress, OnlyTheMailFieldsReachTheDesktopByteForByte)
{
    const std::tuple<std::string, std::string, std::size_t> cases[] = {
        {"mailto:ane@example.dk", "mailto:ane@example.dk", 0},
        {"mailto:ane@example.dk?attach=/etc/passwd", "mailto:ane@example.dk", 1},
        {"mailto:ane@example.dk?subject=Hej%20med%20dig&attach=%2Fetc%2Fpasswd&body=a%26b+c",
         "mailto:ane@example.dk?subject=Hej%20med%20dig&body=a%26b+c", 1},
        {"mailto:a@x.dk,b@x.dk?To=c@x.dk&CC=d@x.dk&bCc=e@x.dk&SUBJECT=s&Body=b",
         "mailto:a@x.dk,b@x.dk?To=c@x.dk&CC=d@x.dk&bCc=e@x.dk&SUBJECT=s&Body=b", 0},
        // Names as the mail program decodes them.
        {"mailto:a@x.dk?%61ttach=f&b%6Fdy=x&%73ubject=y", "mailto:a@x.dk?b%6Fdy=x&%73ubject=y", 1},
        {"mailto:a@x.dk?attachment=f&file=g&x-body=h&body", "mailto:a@x.dk?body", 3},
        {"mailto:?attach=f&to=a@x.dk", "mailto:?to=a@x.dk", 1},
        {"mailto:a@x.dk?&&subject=s&&", "mailto:a@x.dk?subject=s", 0},
        {"mailto:a@x.dk?attach=f", "mailto:a@x.dk", 1},
        {"MAILTO:a@x.dk?Attach=f&subject=s", "MAILTO:a@x.dk?subject=s", 1},
        // A fragment carries nothing for the mail program.
        {"mailto:a@x.dk?subject=s#&attach=f", "mailto:a@x.dk?subject=s", 1},
        {"mailto:a@x.dk?subject=s&body=%ZZ", "mailto:a@x.dk?subject=s&body=%ZZ", 0},
        // Other addresses pass as they are.
        {"https://www.valmerik.com/a?attach=x&b=%20#f", "https://www.valmerik.com/a?attach=x&b=%20#f", 0},
        {"mailt:a?attach=f", "mailt:a?attach=f", 0},
        {"", "", 0},
    };
    for (const auto& [address, launched, dropped] : cases) {
        auto launchable = launchableAddress(address);
        EXPECT_EQ(launchable.address, launched) << address;
        EXPECT_EQ(launchable.dropped, dropped) << address;
    }
}

// Every launch of the program passes the rule; what was left out is counted in the log, never
// shown, since it comes from an article.
TEST(MailAddress, TheProgramsLaunchLeavesOutTheRestAndLogsOnlyHowMuch)
{
    vx7::testing::ScopedFakePlatform platform;
    vx7::testing::LogCapture log;
    const std::string address = "mailto:a@x.dk?subject=Hej&attach=/home/ane/secret-0451&X-Mailer=y";
    EXPECT_TRUE(vx7::testing::runLazy(vx7::platform::launchUrlInBrowser(address), *platform));
    ASSERT_EQ(platform->launchedUrls(), std::vector<std::string>{"mailto:a@x.dk?subject=Hej"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"info: Left out 2 parts of a mail address that are not to, cc, "
                                                    "bcc, subject or body"});
}

} // namespace
