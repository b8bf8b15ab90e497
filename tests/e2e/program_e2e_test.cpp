// The real vx7.exe with its Chromium engine against the fake service, driven through the page as
// a person would. The tests share one program and one browser and run in order: each starts
// where the one before left the program.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/e2e/page_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdict/dictionary_builder.h"

namespace vx7::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* origin = "http://vx7app";
constexpr const char* methodId = "da-en";
constexpr const char* dictId = "dansk-engelsk";

const std::vector<std::pair<std::string, std::string>> words = {
    {"hus", "house"}, {"huse", "houses"}, {"hund", "dog"}, {"hul", "hole"}, {"have", "garden"},
};

tools::DictionaryDescription dictionary()
{
    tools::DictionaryDescription d;
    d.id = dictId;
    d.publisher = "Valmerik";
    d.title = "Dansk-engelsk";
    d.methods = {{.key = "k", .id = methodId, .title = "Dansk-engelsk", .sourceLanguage = "da", .targetLanguage = "en"}};
    int64_t id = 1;
    for (const auto& [word, english] : words) {
        d.entries.push_back({id++, word, fmt::format("<p class=\"offline\">{}: {}</p>", word, english), {{"k", word}}});
        d.words.push_back({word, tools::weightOf(word), "k"});
    }
    return d;
}

std::string dictionaryBytes()
{
    TempDir dir("vx7-e2e-dictionary");
    tools::writeDictionary(dictionary(), dir.path() / "d.dat");
    std::ifstream in(dir.path() / "d.dat", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

json package()
{
    json method = {{"methodId", methodId}, {"dictionaryId", dictId}, {"title", "Dansk-engelsk"},
                   {"publisher", "Valmerik"}, {"tags", {"da", "en"}}, {"methodTags", {"translation"}}};
    return json::array({{{"title", "Pakke"}, {"directions", {{{"title", "Dansk-engelsk"}, {"methods", {method}}}}}}});
}

// The service, the program under a root folder of its own, and the page it shows.
struct ProgramRun {
    ProgramRun()
    {
        for (const auto& [word, english] : words) {
            service.addArticle(word, methodId, fmt::format("<p class=\"online\">{}: {}</p>", word, english));
        }
        service.script("getPackage", ServiceReply::result(package()));
        service.addDictionary(dictId, 1, dictionaryBytes(), false);
        service.addUser("ane", "hemmelig", {{"user", {{"id", 7}, {"username", "ane"}, {"name", "Ane"}, {"email", "ane@example.dk"}}}});
        program = std::make_unique<ChildProcess>(
            VX7_E2E_PROGRAM, std::vector<std::string>{},
            ChildProcess::Environment{{"VX7_WINAPI_ROOT", root.path().string()},
                                      {"VX7_WINAPI_HOST_MAP", "https://www.valmerik.com=" + service.origin()}});
        page = std::make_unique<PageDriver>(root.path() / "user/data/Valmerik.com/vx7/webview2", origin);
        // Started: the application shows its first view in the program's language (which moves
        // what a click would aim at).
        if (!page->waitFor("document.title.startsWith('vx7 – ')", 60s)) {
            throw std::runtime_error("the application did not start");
        }
        const auto language = page->evaluate("fetch('/state').then(r => r.json()).then(b => b.result.language)");
        if (!page->waitFor("document.documentElement.lang === " + language.dump())) {
            throw std::runtime_error("the application did not take the program's language");
        }
    }
    ~ProgramRun()
    {
        page.reset();
        // The program closes its window on a termination request and ends its browser.
        program->kill(SIGTERM);
        program->wait(30s);
    }

    TempDir root{"vx7-e2e"};
    FakeService service;
    std::unique_ptr<ChildProcess> program;
    std::unique_ptr<PageDriver> page;
};

class ProgramE2ETest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            run = new ProgramRun;
        } catch (const std::exception& e) {
            startFailure = e.what();
        }
    }
    static void TearDownTestSuite()
    {
        delete run;
        run = nullptr;
    }
    void SetUp() override { ASSERT_NE(run, nullptr) << "vx7 did not start: " << startFailure; }

    PageDriver& page() { return *run->page; }
    FakeService& service() { return run->service; }

    void showView(const std::string& name)
    {
        page().click(fmt::format("button.tab[data-view=\"{}\"]", name));
        ASSERT_TRUE(page().waitFor(fmt::format("document.querySelector('button.tab[data-view=\"{}\"]')"
                                               ".getAttribute('aria-current') === 'page'",
                                               name)))
            << shownText();
    }
    void screenshot(const std::string& view) { page().screenshot(outputFolder() / (view + ".png")); }
    static std::filesystem::path outputFolder() { return VX7_E2E_OUTPUT; }

    // What the page shows, for the message of a failed check.
    std::string shownText() { return page().evaluate("document.body.innerText").dump(); }

    // The program's state as the page reads it.
    json state() { return page().evaluate("fetch('/state').then(r => r.json()).then(b => b.result)"); }

    static ProgramRun* run;
    static std::string startFailure;
};

ProgramRun* ProgramE2ETest::run = nullptr;
std::string ProgramE2ETest::startFailure;

TEST_F(ProgramE2ETest, TypedLettersAreCompletedAndTheChosenWordShowsItsArticle)
{
    showView("search");
    page().click("#search-input");
    page().type("hu");
    ASSERT_TRUE(page().waitFor("[...document.querySelectorAll('.completion .word')].map(e => e.textContent)"
                               ".join(',') === 'hul,hund,hus,huse'"));
    EXPECT_EQ(page().evaluate("document.querySelector('.completion .type').textContent"), "prefix");
    EXPECT_EQ(service().requests("wordSuggestions").back().params[0], "hu");

    // By keyboard: the third completion.
    for (int i = 0; i < 3; ++i) {
        page().press("ArrowDown");
    }
    page().press("Enter");
    ASSERT_TRUE(page().waitFor("document.querySelector('article .online')?.textContent === 'hus: house'"));
    EXPECT_EQ(page().evaluate("document.querySelector('#search-input').value"), "hus");
    screenshot("search");
}

TEST_F(ProgramE2ETest, AWrongPasswordIsShownAndTheRightOneLogsIn)
{
    showView("account");
    page().click("input[name=username]");
    page().type("ane");
    page().click("input[name=password]");
    page().type("forkert");
    page().press("Enter");
    // The program turns the service's complaint about the password into its own message.
    ASSERT_TRUE(page().waitFor("document.querySelector('main [role=alert]')?.textContent.endsWith("
                               "'Wrong username or password')"))
        << shownText();
    EXPECT_EQ(service().requests("login").back().params[4], "forkert");
    screenshot("account");

    page().evaluate("document.querySelector('input[name=password]').value = ''");
    page().click("input[name=password]");
    page().type("hemmelig");
    page().press("Enter");
    ASSERT_TRUE(page().waitFor("document.querySelector('main').textContent.includes('Ane')"));
    EXPECT_EQ(state()["loggedIn"], true);
}

TEST_F(ProgramE2ETest, ADictionaryIsDownloadedForOfflineUse)
{
    showView("dictionaries");
    ASSERT_TRUE(page().waitFor("document.querySelector('.dictionary button')"));
    page().click(".dictionary button");
    ASSERT_TRUE(page().waitFor("document.querySelector('.offline-state.state-isDownloaded')", 60s));
    EXPECT_EQ(service().requests(fmt::format("/files/{}/1.dat", dictId)).size(), 1u);
    screenshot("dictionaries");
}

TEST_F(ProgramE2ETest, AChangedSettingIsFollowedByTheState)
{
    showView("settings");
    ASSERT_FALSE(state()["alwaysOnTop"]);
    page().click("#setting-alwaysOnTop");
    ASSERT_TRUE(page().waitFor("fetch('/state').then(r => r.json()).then(b => b.result.alwaysOnTop)"));
    ASSERT_TRUE(page().waitFor("document.querySelector('#setting-alwaysOnTop').checked"));
    screenshot("settings");
}

TEST_F(ProgramE2ETest, ASearchWhileOfflineIsLoggedAndSubmittedWhenBackOnline)
{
    service().script("/poll.txt", ServiceReply::raw(503, "", "down"));
    showView("settings");
    // Offline by the user, then not: the probe that follows fails.
    page().click("#setting-offlineMode");
    // The offline banner moves the view down once the state follows.
    ASSERT_TRUE(page().waitFor("!document.querySelector('.banner').hidden && "
                               "document.querySelector('#setting-offlineMode').checked"));
    const auto probes = service().requests("/poll.txt").size();
    page().click("#setting-offlineMode");
    ASSERT_TRUE(service().waitForRequests("/poll.txt", probes + 1, 20s));
    ASSERT_TRUE(page().waitFor("!document.querySelector('.banner').hidden && "
                               "!document.querySelector('#setting-offlineMode').checked"));
    EXPECT_EQ(state()["isOnline"], false);

    showView("search");
    page().click("#search-input");
    page().evaluate("document.querySelector('#search-input').value = ''");
    page().type("hund");
    page().press("Enter");
    ASSERT_TRUE(page().waitFor("document.querySelector('article .offline')?.textContent === 'hund: dog'"));
    EXPECT_TRUE(service().requests("submitOfflineLog").empty());

    service().clearScript("/poll.txt");
    page().click(".banner button");
    ASSERT_TRUE(service().waitForRequests("submitOfflineLog", 1, 20s));
    EXPECT_NE(service().requests("submitOfflineLog")[0].params.dump().find("hund"), std::string::npos);
    ASSERT_TRUE(page().waitFor("document.querySelector('.banner').hidden"));
}

TEST_F(ProgramE2ETest, TheHelpViewOffersTheSupportForm)
{
    showView("help");
    ASSERT_TRUE(page().waitFor("document.querySelector('main form')"));
    screenshot("help");
}

// The program's browser: the child of the program that runs Chromium.
std::optional<pid_t> browserOf(pid_t program)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.find(") ") == std::string::npos) {
            continue;
        }
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == program && line.substr(open + 1, close - open - 1) == "chromium") {
            return std::stoi(line.substr(0, open));
        }
    }
    return std::nullopt;
}

// A settings value of that name in one of the registry files under the folder.
bool storesSetting(const std::filesystem::path& folder, const std::string& name)
{
    for (auto entry = std::filesystem::recursive_directory_iterator(folder);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        if (entry->is_directory() && entry->path().filename() == "webview2") {
            entry.disable_recursion_pending(); // the browser's profile
        } else if (entry->is_regular_file()) {
            std::ifstream in(entry->path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (text.starts_with("{") && text.contains("vx7-registry-hive") && text.contains("\"" + name + "\"")) {
                return true;
            }
        }
    }
    return false;
}

// Last: it ends the program.
TEST_F(ProgramE2ETest, KillingTheBrowserClosesTheProgramWith0AndThePositionSaved)
{
    ASSERT_FALSE(storesSetting(run->root.path(), "position"));
    const auto browser = browserOf(run->program->pid());
    ASSERT_TRUE(browser.has_value());
    ASSERT_EQ(kill(*browser, SIGKILL), 0);
    const auto status = run->program->wait(30s);
    ASSERT_TRUE(status.has_value()) << "the program still runs";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(storesSetting(run->root.path(), "position"));
}

} // namespace
} // namespace vx7::testing
