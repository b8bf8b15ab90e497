/*
 * Tests that the frontend turns session events and its own notifications into page scripts that
 * dispatch window CustomEvents. It also tests that an external search becomes a single script
 * carrying the trimmed query as a JSON string literal.
 */
#include "src/frontend/frontend.h"

#include "tests/support/frontend/local_api_fixture.h"

namespace vx7::testing {
namespace {

using app::session::SessionEvent;

class FrontendTest : public LocalApiTest {};

TEST_F(FrontendTest, SessionEventsBecomePageEvents)
{
    build();
    session->notify(SessionEvent::StateChanged);
    session->notify(SessionEvent::DictionariesChanged);
    frontend->notifySsoRedirect();
    frontend->notifyShowSearch();
    // The scripts come out in the order of the calls, one for each event.
    EXPECT_EQ(scripts(), (std::vector<std::string>{
                             "window.dispatchEvent(new CustomEvent('state-changed'))",
                             "window.dispatchEvent(new CustomEvent('dictionaries-changed'))",
                             "window.dispatchEvent(new CustomEvent('sso-redirect'))",
                             "window.dispatchEvent(new CustomEvent('show-search'))",
                         }));
}

TEST_F(FrontendTest, ExternalSearchWritesTheTrimmedTextAsAString)
{
    build();
    auto script = [](std::string_view query) {
        return "\n    window.dispatchEvent(new CustomEvent(\"external-search\", {\n        detail: {\n"
               "            query: " +
               std::string(query) + "\n        }\n    }))";
    };
    // The cases show that surrounding whitespace, including \f and \v, is trimmed. Quotes,
    // backslashes and control characters are escaped, so typed text can't end the string or the
    // script, and an invalid byte becomes U+FFFD.
    const std::pair<std::string, std::string> cases[] = {
        {"  hus\r\n", R"("hus")"},
        {" \t\f\v\r\n", R"("")"},
        {"bl\xC3\xA5 b\xC3\xA6r", "\"bl\xC3\xA5 b\xC3\xA6r\""},
        {"a\"}}));alert(1);//", R"("a\"}}));alert(1);//")"},
        {"a\\b\nc\x01", R"("a\\b\nc\u0001")"},
        {"\xFF", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& [text, query] : cases) {
        // Clearing first lets each case expect exactly one script, its own.
        clearScripts();
        frontend->externalSearch(text);
        ASSERT_EQ(scripts().size(), 1u);
        EXPECT_EQ(scripts().front(), script(query)) << text;
    }
}

} // namespace
} // namespace vx7::testing
