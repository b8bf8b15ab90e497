// The real vx7.exe with its Chromium engine against the fake service, driven through the page as
// a person would. The tests share one program and one browser and run in order: each starts
// where the one before left the program.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/e2e/page_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tools/demo_service/dictd_converter.h"
#include "tools/mkdict/dictionary_builder.h"

namespace vx7::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* origin = "http://vx7app";
constexpr const char* methodId = "da-en";
constexpr const char* dictId = "dansk-engelsk";

// Each word with its article as the dictd data has it; the demo's converter makes the HTML.
const std::vector<std::pair<std::string, std::string>> words = {
    {"hus", "hus /h\u02c8\u0294us/ <n>\n1. house\n2. home\n"},
    {"huse", "huse /h\u02c8u\u02d0s\u0259/ <n>\nhouses\n"},
    {"hund", "hund /h\u02c8\u0294un/ <n>\ndog\n"},
    {"hul", "hul /h\u02c8\u0254l/ <n>\nhole\n"},
    {"have", "have /h\u02c8a\u028b\u0259/ <v>\n1. have\n2. garden\n"},
    // More than a list of completions holds.
    {"skab", "skab\ncupboard\n"}, {"skal", "skal\nshell\n"}, {"skat", "skat\ntreasure\n"}, {"ske", "ske\nspoon\n"},
    {"skib", "skib\nship\n"}, {"sko", "sko\nshoe\n"}, {"skov", "skov\nforest\n"}, {"sky", "sky\ncloud\n"},
    {"skole", "skole\nschool\n"}, {"skrive", "skrive\nwrite\n"}, {"skulder", "skulder\nshoulder\n"},
};

// The article of a word, marked as the service's ("online") or the downloaded dictionary's.
std::string article(const std::string& kind, const std::string& word, const std::string& text,
                    const std::string& language)
{
    return fmt::format("<div class=\"{}\">{}</div>", kind, tools::DictdConverter::articleHtml({word, text}, language));
}

// The shown article's shadow root in its box, and an element of the article, as page expressions.
const std::string articleRoot = "document.querySelector('article .article-content')?.shadowRoot";

std::string inArticle(const std::string& selector)
{
    return articleRoot + "?.querySelector(" + json(selector).dump() + ")";
}

// Whether the article shown is the word's, from the service ("online") or the downloaded dictionary.
std::string shows(const std::string& kind, const std::string& word)
{
    return inArticle("." + kind + " .headword") + "?.textContent === " + json(word).dump();
}

// An article that tries to reach the local API in every way markup can, around harmless layout
// with a picture from the program's asset route. Its links lead to a page of another loopback
// origin that would use the local API if it ever loaded.
constexpr const char* hostileWord = "snare";
constexpr const char* settingCall = "/set-setting?key=autoStart&value=true";
constexpr const char* supportCall = "/support-request?name=x&email=x%40example.dk&subject=s&message=m&attachLog=true";
constexpr const char* dotPicture = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><circle cx="4" cy="4" r="4"/></svg>)";

std::string hostileArticle(const std::string& kind, const std::string& foreignPage)
{
    return fmt::format(
        R"html(<div class="{0}-hostile"><b>fed</b><ul><li>en</li><li>to</li></ul>)html"
        R"html(<table><tr><td style="color: rgb(255, 0, 0)">celle</td></tr></table>)html"
        R"html(<img class="picture" src="/assets/{0}-dot.svg" alt="prik">)html"
        R"html(<img src="x" onerror="fetch('{1}')">)html"
        R"html(<iframe srcdoc="<script>parent.fetch('{2}')</script>"></iframe>)html"
        R"html(<script>fetch('{1}')</script>)html"
        R"html(<svg onload="fetch('{2}')"><circle r="1"></circle></svg>)html"
        R"html(<form action="{1}"><input name="key" value="autoStart"><button>send</button></form>)html"
        R"html(<object data="{2}"></object><embed src="{1}">)html"
        R"html(<meta http-equiv="refresh" content="0;url={3}?by=refresh">)html"
        R"html(<link rel="stylesheet" href="{1}"><link rel="prefetch" href="{2}">)html"
        R"html(<img class="api-picture" src="{1}">)html"
        R"html(<p style="background-image: url('{2}')">baggrund</p>)html"
        R"html(<p><a class="script" href="javascript:fetch('{1}')">script</a> )html"
        R"html(<a class="document" href="data:text/html,&lt;script&gt;fetch('http://vx7app{1}')&lt;/script&gt;">data</a> )html"
        R"html(<a class="foreign" href="{3}?by=link">fremmed</a></p></div>)html",
        kind, settingCall, supportCall, foreignPage);
}

std::string searchPath()
{
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
}

std::string foreignPage(const FakeService& service)
{
    return service.origin() + "/foreign.html";
}

tools::DictionaryDescription dictionary(const std::string& foreign, const std::string& language)
{
    tools::DictionaryDescription d;
    d.id = dictId;
    d.publisher = "Valmerik";
    d.title = "Dansk-engelsk";
    d.methods = {{.key = "k", .id = methodId, .title = "Dansk-engelsk", .sourceLanguage = "da", .targetLanguage = "en"}};
    int64_t id = 1;
    for (const auto& [word, text] : words) {
        d.entries.push_back({id++, word, article("offline", word, text, language), {{"k", word}}});
        d.words.push_back({word, tools::weightOf(word), "k"});
    }
    d.entries.push_back({id, hostileWord, hostileArticle("offline", foreign), {{"k", hostileWord}}});
    d.words.push_back({hostileWord, tools::weightOf(hostileWord), "k"});
    const std::string_view picture(dotPicture);
    d.assets.push_back({"/assets/offline-dot.svg", std::vector<uint8_t>(picture.begin(), picture.end())});
    return d;
}

std::string dictionaryBytes(const std::string& foreign, const std::string& language)
{
    TempDir dir("vx7-e2e-dictionary");
    tools::writeDictionary(dictionary(foreign, language), dir.path() / "d.dat");
    std::ifstream in(dir.path() / "d.dat", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

json package()
{
    json method = {{"methodId", methodId}, {"dictionaryId", dictId}, {"title", "Dansk-engelsk"},
                   {"publisher", "Valmerik"}, {"tags", {"da", "en"}}, {"methodTags", {"translation"}}};
    return json::array({{{"title", "Pakke"}, {"directions", {{{"title", "Dansk-engelsk"}, {"methods", {method}}}}}}});
}

// The service, the program under a root folder of its own in the given interface language, and
// the page it shows. The program starts for the first time while the service cannot be reached:
// its probe goes unanswered until the test clears the script of "/poll.txt".
struct ProgramRun {
    explicit ProgramRun(const std::string& language) : service(std::make_unique<FakeService>())
    {
        for (const auto& [word, text] : words) {
            service->addArticle(word, methodId, article("online", word, text, language));
        }
        service->addArticle(hostileWord, methodId, hostileArticle("online", foreignPage(*service)));
        service->serve("/assets/online-dot.svg", dotPicture, "image/svg+xml");
        service->serve("/foreign.html",
                       fmt::format("<!doctype html><script>fetch('http://vx7app{}')</script>", settingCall),
                       "text/html");
        service->script("getPackage", ServiceReply::result(package()));
        service->addDictionary(dictId, 1, dictionaryBytes(foreignPage(*service), language), false);
        service->script("/poll.txt", ServiceReply::dropped());
        // The system's browser, as the launcher starts it: it notes the addresses it is given.
        writeFileText(root.path() / "bin/xdg-open",
                      fmt::format("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{}'\n", openedFile().string()));
        std::filesystem::permissions(root.path() / "bin/xdg-open", std::filesystem::perms::owner_all);
        service->addUser("ane", "hemmelig", {{"user", {{"id", 7}, {"username", "ane"}, {"name", "Ane"}, {"email", "ane@example.dk"}}}});
        program = std::make_unique<ChildProcess>(
            VX7_E2E_PROGRAM, std::vector<std::string>{},
            ChildProcess::Environment{{"VX7_WINAPI_ROOT", root.path().string()},
                                      {"VX7_WINAPI_HOST_MAP", "https://www.valmerik.com=" + service->origin()},
                                      {"LANGUAGE", language},
                                      {"PATH", (root.path() / "bin").string() + ":" + searchPath()}});
        page = std::make_unique<PageDriver>(root.path() / "user/data/Valmerik.com/vx7/webview2", origin);
        // Started: the application shows its first view in the program's language (which moves
        // what a click would aim at).
        if (!page->waitFor("document.title.startsWith('Tavimoro 5 – ')", 60s)) {
            throw std::runtime_error("the application did not start");
        }
        if (!page->waitFor("document.documentElement.lang === " + json(language).dump())) {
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

    std::filesystem::path openedFile() const { return root.path() / "opened-addresses"; }
    std::filesystem::path logFile() const { return root.path() / "user/data/Valmerik.com/vx7/logs/vx7.log"; }

    TempDir root{"vx7-e2e"};
    // Reset to stop the service while the program runs.
    std::unique_ptr<FakeService> service;
    std::unique_ptr<ChildProcess> program;
    std::unique_ptr<PageDriver> page;
};

// One program run per suite; Language names its interface language.
template <typename Language>
class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            run = new ProgramRun(Language::code);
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
    FakeService& service() { return *run->service; }

    void showView(const std::string& name)
    {
        page().click(fmt::format("button.tab[data-view=\"{}\"]", name));
        ASSERT_TRUE(page().waitFor(fmt::format("document.querySelector('button.tab[data-view=\"{}\"]')"
                                               ".getAttribute('aria-current') === 'page'",
                                               name)))
            << shownText();
    }
    void screenshot(const std::string& view)
    {
        page().screenshot(outputFolder() / fmt::format("{}-{}.png", view, Language::code));
    }
    static std::filesystem::path outputFolder() { return VX7_E2E_OUTPUT; }

    // A log-in as "ane" with a wrong password, from the account view; the page shows the text.
    void expectRefusedLogIn(const std::string& text)
    {
        page().click("input[name=username]");
        page().type("ane");
        page().click("input[name=password]");
        page().type("forkert");
        page().press("Enter");
        ASSERT_TRUE(page().waitFor("document.querySelector('main [role=alert]')?.textContent === " + json(text).dump()))
            << shownText();
    }

    // What the page shows, for the message of a failed check.
    std::string shownText() { return page().evaluate("document.body.innerText").dump(); }

    // The program's state as the page reads it.
    json state() { return page().evaluate("fetch('/state').then(r => r.json()).then(b => b.result)"); }

    // Until the system's browser was given the address; false at the deadline.
    static bool waitUntilOpened(const std::string& address)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto opened = readLines(run->openedFile());
            if (std::find(opened.begin(), opened.end(), address) != opened.end()) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    static bool waitUntilLogged(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (readFileText(run->logFile()).find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Looks the hostile word up and checks that its article shows its layout and nothing of it
    // runs, loads a document or reaches the local API; its links leave the window on the
    // application.
    void checkHostileArticle(const std::string& kind)
    {
        page().evaluate("window.refused = []; document.addEventListener('securitypolicyviolation', "
                        "event => refused.push(event.blockedURI)); true");
        showView("search");
        page().click("#search-input");
        page().evaluate("document.querySelector('#search-input').value = ''");
        page().type(hostileWord);
        page().press("Enter");
        ASSERT_TRUE(page().waitFor(inArticle("." + kind + "-hostile"))) << shownText();

        // The layout shows, with the picture from the program's asset route.
        ASSERT_TRUE(page().waitFor("(picture => picture && picture.complete && picture.naturalWidth > 0)("
                                   + inArticle("img.picture") + ")"));
        EXPECT_EQ(page().evaluate(inArticle("b") + ".textContent"), "fed");
        EXPECT_EQ(page().evaluate(articleRoot + ".querySelectorAll('li').length"), 2);
        EXPECT_EQ(page().evaluate("getComputedStyle(" + inArticle("td") + ").color"), "rgb(255, 0, 0)");
        // The local API as a picture or a background is refused by the page's policy.
        ASSERT_TRUE(page().waitFor("refused.some(u => u.includes('/set-setting')) && "
                                   "refused.some(u => u.includes('/support-request'))"))
            << page().evaluate("refused").dump();
        // Nothing that runs or loads is left.
        EXPECT_EQ(page().evaluate(articleRoot + ".querySelectorAll(':is(script, iframe, object, embed, form, input, "
                                  "button, meta)').length"),
                  0);
        // Of links, only the application's own style sheet, which the box adds.
        EXPECT_EQ(page().evaluate("[..." + articleRoot + ".querySelectorAll('link')].map(l => "
                                  "l.rel + ' ' + new URL(l.href).pathname.startsWith('/app/'))"),
                  json::array({"stylesheet true"}));
        EXPECT_EQ(page().evaluate("[..." + articleRoot + ".querySelectorAll('*')].flatMap(e => [...e.attributes])"
                                  ".filter(a => a.name.startsWith('on') || /^\\s*javascript:/i.test(a.value)).length"),
                  0);

        // A script link and a data document do nothing; another origin's page goes to the
        // system's browser and the window stays.
        page().clickOn(inArticle("a.script"));
        page().clickOn(inArticle("a.document"));
        const std::string foreign = foreignPage(service());
        page().clickOn(inArticle("a.foreign"));
        EXPECT_TRUE(waitUntilOpened(foreign + "?by=link"));
        EXPECT_EQ(page().evaluate("location.href"), "http://vx7app/index.html");
        EXPECT_TRUE(page().evaluate("Boolean(" + inArticle("img.picture") + ")"));
    }

    // Nothing of the hostile article or the foreign page reached the local API.
    void checkNothingReachedTheLocalApi()
    {
        EXPECT_EQ(state()["autoStart"], false);
        EXPECT_TRUE(service().requests("requestSupport").empty());
        EXPECT_TRUE(service().requests("/foreign.html").empty());
        const std::string log = readFileText(run->logFile());
        for (const char* call : {"support-request", "autoStart"}) {
            EXPECT_EQ(log.find(call), std::string::npos) << call;
        }
        const auto opened = readLines(run->openedFile());
        EXPECT_EQ(std::count(opened.begin(), opened.end(), foreignPage(service()) + "?by=refresh"), 0);
    }

    // The first start: no service and no dictionary. The search and Dictionaries views say what
    // is wrong and what to do, with the action to try the connection again, and the other views
    // say it in the banner; trying again once the service answers brings the program online.
    void checkFirstStart(const std::string& title, const std::string& bannerText, const std::string& signedIn)
    {
        ASSERT_EQ(state()["isOnline"], false);
        for (const std::string view : {"search", "dictionaries"}) {
            showView(view);
            ASSERT_TRUE(page().waitFor("document.querySelector('main .hint h2')?.textContent === " + json(title).dump()))
                << view << ": " << shownText();
            EXPECT_EQ(page().evaluate("Boolean(document.querySelector('main .hint button.retry'))"), true) << view;
            EXPECT_EQ(page().evaluate("document.querySelector('.banner').hidden"), true) << view;
            screenshot("first-start-" + view);
        }
        // The card stands alone: a search, with no dictionary to choose, adds nothing below it.
        showView("search");
        page().click("#search-input");
        page().type("hus ");
        page().press("Enter");
        ASSERT_TRUE(page().waitFor("document.querySelector('#search-input').value === 'hus'")) << shownText();
        EXPECT_EQ(page().evaluate("document.querySelector('.results').textContent"), "");
        page().evaluate("document.querySelector('#search-input').value = ''");
        // The built-in user the program signs in offline is nobody: the support form leaves the
        // name to the person, and the account view names it in the interface's language.
        showView("help");
        ASSERT_TRUE(page().waitFor("document.querySelector('main form')"));
        EXPECT_EQ(page().evaluate("document.querySelector('input[name=name]').value"), "");
        showView("account");
        EXPECT_TRUE(page().waitFor("document.querySelector('main .card p')?.textContent === " + json(signedIn).dump()))
            << shownText();
        showView("settings");
        ASSERT_TRUE(page().waitFor("!document.querySelector('.banner').hidden && "
                                   "document.querySelector('.banner span').textContent === " + json(bannerText).dump()))
            << shownText();

        showView("search");
        service().clearScript("/poll.txt");
        page().click("main .hint button.retry");
        ASSERT_TRUE(page().waitFor("!document.querySelector('main .hint') && document.querySelector('.banner').hidden"))
            << shownText();
        showView("dictionaries");
        ASSERT_TRUE(page().waitFor("document.querySelector('.dictionary')")) << shownText();
        EXPECT_EQ(state()["isOnline"], true);
    }

    // Each view at the client sizes of a maximised window on a 1920 x 1080 and on a 1366 x 768
    // screen, and of the window at its smallest: every tab in sight and ten completions without a
    // scroll bar. A picture of each.
    void checkEachViewAtEachSize()
    {
        struct Size {
            int width;
            int height;
            const char* name;
        };
        for (const Size size : {Size{1920, 1080, "1920x1080"}, Size{1366, 768, "1366x768"}, Size{469, 271, "smallest"}}) {
            page().setViewport(size.width, size.height);
            for (const std::string view : {"search", "dictionaries", "account", "settings", "help"}) {
                showView(view);
                EXPECT_EQ(page().evaluate("(tabs => tabs.scrollWidth <= tabs.clientWidth && [...tabs.children].every("
                                          "tab => tab.getBoundingClientRect().right <= innerWidth))"
                                          "(document.querySelector('.tabs'))"),
                          true)
                    << view << " at " << size.name;
                screenshot(fmt::format("{}-{}", view, size.name));
            }
            if (size.height >= 768) {
                ASSERT_NO_FATAL_FAILURE(checkTenCompletions(size.name));
            }
        }
        page().resetViewport();
        ASSERT_NO_FATAL_FAILURE(checkTenCompletions("the window's first size"));
    }
    void checkTenCompletions(const std::string& size)
    {
        showView("search");
        page().click("#search-input");
        page().evaluate("document.querySelector('#search-input').value = ''");
        page().type("sk");
        ASSERT_TRUE(page().waitFor("document.querySelectorAll('.completion').length === 10")) << shownText();
        // Fitted to a new size in a frame of its own, which a loaded machine can draw late.
        EXPECT_TRUE(page().waitFor("(list => list.scrollHeight <= list.clientHeight)(document.querySelector('.completions'))"))
            << size;
        page().press("Escape");
    }

    static ProgramRun* run;
    static std::string startFailure;
};

// Requests of a name (or every request) that the service takes and leaves unanswered while this lives.
class Hang {
public:
    Hang(FakeService& service, std::string name) : service_(service), name_(std::move(name)) { service_.hold(name_); }
    ~Hang() { service_.release(name_); }
    Hang(const Hang&) = delete;
    Hang& operator=(const Hang&) = delete;

private:
    FakeService& service_;
    std::string name_;
};

// Opened by the test, or at the latest when it ends, so that no answer of the service waits for ever.
class Gate {
public:
    Gate() : opened_(promise_.get_future().share()) {}
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    void open()
    {
        if (!isOpen_) {
            isOpen_ = true;
            promise_.set_value();
        }
    }
    std::shared_future<void> opened() const { return opened_; }

private:
    std::promise<void> promise_;
    std::shared_future<void> opened_;
    bool isOpen_ = false;
};

template <typename Language>
ProgramRun* ProgramTest<Language>::run = nullptr;
template <typename Language>
std::string ProgramTest<Language>::startFailure;

struct Danish {
    static constexpr const char* code = "da";
};
struct English {
    static constexpr const char* code = "en";
};

// The program in Danish: how a person uses it, view by view.
using ProgramE2ETest = ProgramTest<Danish>;
// The program in English: each view once, and an error known by its code in that language.
using EnglishProgramE2ETest = ProgramTest<English>;

TEST_F(ProgramE2ETest, AFirstStartWithoutTheServiceSaysWhatToDo)
{
    checkFirstStart("Ingen forbindelse og ingen hentede ordbøger", "Du er offline, og ingen ordbøger er hentet.",
                    "Logget ind som Offline Bruger");
}

// The address bar's pop-ups are pages of their own that the browser would load at every start,
// in a process of their own, for a window that shows no address bar.
TEST_F(ProgramE2ETest, TheBrowserLoadsNoPageOfItsOwnInterface)
{
    EXPECT_EQ(page().targets("browser_ui"), std::vector<std::string>{});
}

TEST_F(ProgramE2ETest, TypedLettersAreCompletedAndTheChosenWordShowsItsArticle)
{
    showView("search");
    page().click("#search-input");
    page().type("hu");
    ASSERT_TRUE(page().waitFor("[...document.querySelectorAll('.completion .word')].map(e => e.textContent)"
                               ".join(',') === 'hul,hund,hus,huse'"));
    // An ordinary completion carries no label of the service's words.
    EXPECT_EQ(page().evaluate("document.querySelector('.completion .type').textContent"), "");
    EXPECT_EQ(service().requests("wordSuggestions").back().params[0], "hu");

    // Escape closes the list and keeps what was typed; a second one keeps it too.
    page().press("Escape");
    ASSERT_TRUE(page().waitFor("document.querySelector('.completions').hidden"));
    page().press("Escape");
    EXPECT_EQ(page().evaluate("document.querySelector('#search-input').value"), "hu");
    page().type("x");
    page().press("Enter");
    ASSERT_TRUE(page().waitFor("document.querySelector('.results').textContent.includes('Ingen resultater.')"))
        << shownText();
    // The answer for the last word goes once another is typed.
    page().press("Backspace");
    ASSERT_TRUE(page().waitFor("document.querySelector('.results').textContent === ''")) << shownText();
    ASSERT_TRUE(page().waitFor("document.querySelectorAll('.completion').length === 4"));

    // By keyboard: the third completion.
    for (int i = 0; i < 3; ++i) {
        page().press("ArrowDown");
    }
    page().press("Enter");
    ASSERT_TRUE(page().waitFor(shows("online", "hus")));
    EXPECT_EQ(page().evaluate("document.querySelector('#search-input').value"), "hus");
    // The result names its dictionary once.
    EXPECT_EQ(page().evaluate("document.querySelector('.result').textContent"), "Dansk-engelsk: hus");
    // The article reads as a person expects: its word class as the usual abbreviation, never the
    // source's tag, and its numbered senses as one numbered list.
    EXPECT_EQ(page().evaluate("/[<>]/.test(" + articleRoot + ".textContent)"), false);
    EXPECT_EQ(page().evaluate(inArticle(".word-class") + ".textContent"), "sb.");
    EXPECT_EQ(page().evaluate("[..." + articleRoot + ".querySelectorAll('ol > li')]"
                              ".map(e => e.textContent).join('|')"),
              "house|home");
    EXPECT_EQ(page().evaluate(articleRoot + ".querySelectorAll('ol, ul').length"), 1);
    screenshot("search");

    // By mouse: a click on the second completion's word.
    page().click("#search-input");
    page().evaluate("document.querySelector('#search-input').select(); true");
    page().type("hu");
    ASSERT_TRUE(page().waitFor("document.querySelectorAll('.completion').length === 4"));
    page().click(".completion:nth-child(2) .word");
    ASSERT_TRUE(page().waitFor("document.querySelector('#search-input').value === 'hund' && "
                               "document.querySelector('.completions').hidden"))
        << shownText();
}

TEST_F(ProgramE2ETest, AnOnlineArticleIsShownAsDataAndThePageCannotLeaveTheApplication)
{
    checkHostileArticle("online");

    // The page's own navigations: another origin goes to the system's browser, anything else is
    // dropped, and the window stays on the application.
    const std::string foreign = foreignPage(service()) + "?by=script";
    page().evaluate(fmt::format("location.href = {}; true", json(foreign).dump()));
    EXPECT_TRUE(waitUntilOpened(foreign));
    page().evaluate("location.href = 'about:blank'; true");
    EXPECT_TRUE(waitUntilLogged("address that is not http, https or mailto: about:blank"));
    page().evaluate("location.href = 'file:///'; true");
    page().evaluate("location.href = 'http://vx7app/set-setting?key=alwaysOnTop&value=true'; true");
    EXPECT_TRUE(waitUntilLogged("address of the application that is not its page: http://vx7app/set-setting"));
    EXPECT_EQ(page().evaluate("location.href"), "http://vx7app/index.html");
    EXPECT_TRUE(page().evaluate("Boolean(" + inArticle(".online-hostile") + ")"));
    EXPECT_EQ(state()["alwaysOnTop"], false);
    checkNothingReachedTheLocalApi();
}

TEST_F(ProgramE2ETest, AWrongPasswordIsShownAndTheRightOneLogsIn)
{
    showView("account");
    // The program turns the service's complaint about the password into its own message, known
    // by its code and said in the interface's language.
    ASSERT_NO_FATAL_FAILURE(expectRefusedLogIn("Fejl: Forkert brugernavn eller adgangskode."));
    EXPECT_EQ(service().requests("login").back().params[4], "forkert");
    screenshot("account");

    // A password reset needs the user name: the page says so and sends nothing.
    const auto resets = service().requests("resetPassword").size();
    page().evaluate("document.querySelector('input[name=username]').value = ''");
    page().click("button.secondary");
    ASSERT_TRUE(page().waitFor("document.querySelector('input[name=username]').getAttribute('aria-invalid') === 'true'"));
    EXPECT_EQ(service().requests("resetPassword").size(), resets);
    page().click("input[name=username]");
    page().type("ane");
    // A change of the program's state while the form is filled in leaves what was typed.
    EXPECT_EQ(page().evaluate("new Promise(done => { window.dispatchEvent(new Event('state-changed')); "
                              "fetch('/state').then(() => requestAnimationFrame(() => "
                              "done(document.querySelector('input[name=username]').value))); })"),
              "ane");

    page().evaluate("document.querySelector('input[name=password]').value = ''");
    page().click("input[name=password]");
    page().type("hemmelig");
    page().press("Enter");
    ASSERT_TRUE(page().waitFor("document.querySelector('main').textContent.includes('Ane')"));
    EXPECT_EQ(state()["loggedIn"], true);
}

// The service takes every request and answers none: a download says at once that it started,
// then why it failed, and the failure goes once the service answers again.
// A refresh of the program's state leaves a card that did not change as it is, with the focus in it
// (and a click under way); a checkbox toggled from the keyboard keeps the focus in the card made
// anew.
TEST_F(ProgramE2ETest, ARefreshKeepsTheDictionaryCardsAndTheFocusInThem)
{
    showView("dictionaries");
    ASSERT_TRUE(page().waitFor("document.querySelector('.dictionary button')"));
    // The tabs are named again on every refresh, after which the view is drawn.
    const std::string refreshed = "new Promise(resolve => {"
                                  "  new MutationObserver((records, observer) => { observer.disconnect(); resolve(true); })"
                                  "    .observe(document.querySelector('nav.tabs'), {subtree: true, childList: true});"
                                  "  window.dispatchEvent(new Event('state-changed'));"
                                  "})";
    page().evaluate("window.kept = document.querySelector('.dictionary button'); window.kept.focus(); true");
    ASSERT_EQ(page().evaluate(refreshed), true);
    EXPECT_EQ(page().evaluate("document.querySelector('.dictionary button') === window.kept && "
                              "document.activeElement === window.kept"),
              true);
    const std::string checkbox = "document.querySelector('.dictionary .methods input')";
    page().evaluate(checkbox + ".focus(); true");
    const bool chosen = page().evaluate(checkbox + ".checked").get<bool>();
    for (const bool expected : {!chosen, chosen}) {
        page().press("Space");
        EXPECT_EQ(page().evaluate(checkbox + ".checked"), expected);
        EXPECT_EQ(page().evaluate("document.activeElement === " + checkbox), true);
    }
}

TEST_F(ProgramE2ETest, ADownloadWhileTheServiceHangsSaysThatItStartedAndWhyItFailed)
{
    showView("dictionaries");
    ASSERT_TRUE(page().waitFor("document.querySelector('.dictionary button')"));
    const std::string stateLine = "document.querySelector('.dictionary .offline-state').textContent";
    {
        Hang hang(service(), std::string(FakeService::everything));
        page().click(".dictionary button");
        ASSERT_TRUE(page().waitFor(stateLine + " === 'Hentningen er startet.'")) << shownText();
        ASSERT_TRUE(page().waitFor(stateLine + " === 'Hentningen mislykkedes. Ordbogstjenesten svarer ikke.'", 60s))
            << shownText();
        screenshot("download-failed");
    }
    // The connection check that the failure started reaches the service now. A program that gave
    // the service up meanwhile is asked to try again.
    ASSERT_TRUE(page().waitFor(stateLine + " === 'Ikke hentet' || !document.querySelector('.banner').hidden", 30s))
        << shownText();
    if (page().evaluate("document.querySelector('.banner').hidden") == false) {
        page().click(".banner button");
    }
    ASSERT_TRUE(page().waitFor(stateLine + " === 'Ikke hentet'", 30s)) << shownText();
    EXPECT_TRUE(service().requests(fmt::format("/files/{}/1.dat", dictId)).empty());
}

TEST_F(ProgramE2ETest, ADictionaryIsDownloadedForOfflineUse)
{
    showView("dictionaries");
    ASSERT_TRUE(page().waitFor("document.querySelector('.dictionary button')"));
    page().click(".dictionary button");
    ASSERT_TRUE(page().waitFor("document.querySelector('.offline-state.state-isDownloaded')", 60s));
    // "Started" went with the download's end.
    EXPECT_EQ(page().evaluate("document.querySelector('.dictionary .offline-state').textContent"),
              "Hentet til offline brug");
    // A dictionary searched one way is named once, by its heading.
    EXPECT_EQ(page().evaluate("document.querySelector('.dictionary .methods label').textContent"), " Brug i søgning");
    EXPECT_EQ(service().requests(fmt::format("/files/{}/1.dat", dictId)).size(), 1u);
    // Languages and the kind of dictionary by name, not the service's tags.
    EXPECT_EQ(page().evaluate("[...document.querySelectorAll('.dictionary .tag')].map(e => e.textContent).join(',')"),
              "dansk,engelsk,oversættelse");
    screenshot("dictionaries");
}

// The service takes look-ups and answers none for a while: the downloaded dictionary completes and
// answers at once, with a note that says why; a late answer of the service replaces the one of
// the search it belongs to, never a newer one.
TEST_F(ProgramE2ETest, ALookUpWhileTheServiceHangsIsAnsweredByTheDownloadedDictionary)
{
    Gate husAnswers;
    Gate otherAnswers;
    service().respond("search", [hus = husAnswers.opened(), others = otherAnswers.opened()](const ServiceRequest& request) {
        const auto word = request.params.at(0).get<std::string>();
        (word == "hus" ? hus : others).wait();
        return ServiceReply::result({{"exact", {{methodId, word}}}, {"resultMetadata", word}});
    });
    Hang completions(service(), "wordSuggestions");
    page().evaluate("performance.clearResourceTimings(); true");
    showView("search");
    page().click("#search-input");
    page().evaluate("document.querySelector('#search-input').value = ''");
    page().type("hu");
    // In the downloaded dictionary's order.
    ASSERT_TRUE(page().waitFor("[...document.querySelectorAll('.completion .word')].map(e => e.textContent)"
                               ".sort().join(',') === 'hul,hund,hus,huse'"))
        << shownText();
    page().press("Escape");

    const std::string note = "document.querySelector('.results .info')";
    const std::string noteShown = "(note => Boolean(note) && !note.hidden)(" + note + ")";
    for (const std::string word : {"hus", "hund"}) {
        page().evaluate("document.querySelector('#search-input').value = ''");
        page().type(word);
        page().press("Enter");
        ASSERT_TRUE(page().waitFor(shows("offline", word))) << shownText();
        EXPECT_EQ(page().evaluate(note + "?.textContent"),
                  "Ordbogstjenesten svarer ikke: svaret kommer fra dine hentede ordbøger.");
        EXPECT_EQ(page().evaluate(noteShown), true);
        EXPECT_EQ(page().evaluate("document.querySelector('.results').textContent.includes('Henter')"), false);
    }
    screenshot("slow-service");

    // The older search's answer comes first, too late to count.
    husAnswers.open();
    ASSERT_TRUE(page().waitFor("performance.getEntriesByType('resource').some("
                               "e => /\\/search\\?query=hus&method-ids=[^&]*$/.test(e.name))"));
    // The newer search's own replaces the downloaded dictionary's, and the note goes.
    otherAnswers.open();
    ASSERT_TRUE(page().waitFor(shows("online", "hund"))) << shownText();
    EXPECT_EQ(page().evaluate("document.querySelector('.results h2').textContent"), "Resultater for “hund”");
    EXPECT_EQ(page().evaluate(noteShown), false);
    service().clearScript("search");
}

// The article that the downloaded dictionary shows in place of a slow service takes its picture
// from the dictionary as well: nothing of it waits for the service.
TEST_F(ProgramE2ETest, AnArticleInPlaceOfASlowServiceTakesItsPictureFromTheDownloadedDictionary)
{
    Hang searches(service(), "search");
    Hang pictures(service(), "/assets/offline-dot.svg");
    showView("search");
    page().click("#search-input");
    page().evaluate("document.querySelector('#search-input').value = ''");
    page().type(hostileWord);
    page().press("Enter");
    ASSERT_TRUE(page().waitFor(inArticle(".offline-hostile"))) << shownText();
    ASSERT_TRUE(page().waitFor("(picture => picture && picture.complete && picture.naturalWidth > 0)("
                               + inArticle("img.picture") + ")"));
    EXPECT_TRUE(service().requests("/assets/offline-dot.svg").empty());
}

TEST_F(ProgramE2ETest, AChangedSettingIsFollowedByTheState)
{
    showView("settings");
    ASSERT_FALSE(state()["alwaysOnTop"]);
    page().evaluate("window.drawn = document.querySelector('#setting-alwaysOnTop'); true");
    page().click("#setting-alwaysOnTop");
    ASSERT_TRUE(page().waitFor("fetch('/state').then(r => r.json()).then(b => b.result.alwaysOnTop)"));
    // Drawn anew from the state, with the focus still on the setting the person changed.
    ASSERT_TRUE(page().waitFor("document.querySelector('#setting-alwaysOnTop') !== window.drawn"));
    EXPECT_EQ(page().evaluate("document.querySelector('#setting-alwaysOnTop').checked && "
                              "document.activeElement.id === 'setting-alwaysOnTop'"),
              true);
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
    // Under the banner, in a low window, the list of completions ends within the window: below
    // it, the page would scroll and its scroll bar shift the page sideways as the list opens.
    page().setViewport(624, 480);
    page().type("sk");
    ASSERT_TRUE(page().waitFor("document.querySelectorAll('.completion').length === 10")) << shownText();
    // The page fits the list to the new size in a frame of its own, which a loaded machine can
    // draw after the list opened.
    EXPECT_TRUE(page().waitFor("document.documentElement.scrollHeight <= document.documentElement.clientHeight && "
                               "document.querySelector('.completions').getBoundingClientRect().bottom <= innerHeight"));
    page().press("Escape");
    page().resetViewport();
    page().evaluate("document.querySelector('#search-input').value = ''");
    page().type("hund");
    page().press("Enter");
    ASSERT_TRUE(page().waitFor(shows("offline", "hund")));
    EXPECT_TRUE(service().requests("submitOfflineLog").empty());

    service().clearScript("/poll.txt");
    page().click(".banner button");
    ASSERT_TRUE(service().waitForRequests("submitOfflineLog", 1, 20s));
    // Of the searches so far, the only one the service was not asked: those that the downloaded
    // dictionary answered in place of the slow service are not reported again.
    const json submitted = service().requests("submitOfflineLog")[0].params[0];
    ASSERT_EQ(submitted.size(), 1u) << submitted;
    EXPECT_EQ(submitted[0]["word"], "hund");
    ASSERT_TRUE(page().waitFor("document.querySelector('.banner').hidden"));
}

TEST_F(ProgramE2ETest, AnEmptySupportFormIsRefusedBeforeItIsSent)
{
    showView("help");
    ASSERT_TRUE(page().waitFor("document.querySelector('main form')"));
    page().evaluate("document.querySelector('input[name=name]').value = ''");
    page().click("main form button[type=submit]");
    ASSERT_TRUE(page().waitFor("[...document.querySelectorAll('.field-error')].filter(e => !e.hidden)"
                               ".map(e => e.dataset.field).join(',') === 'name,message'"))
        << shownText();
    EXPECT_EQ(page().evaluate("document.activeElement.name"), "name");
    EXPECT_TRUE(service().requests("requestSupport").empty());
    screenshot("help");
    // Both hot keys, and what they do.
    EXPECT_EQ(page().evaluate("[...document.querySelectorAll('.hot-keys dt')].map(e => e.textContent).join(' ')"),
              "Ctrl+Alt+C Ctrl+Alt+S");
}

// The window losing the focus and getting it back (the task switcher, a click on its frame, a
// closed dialog) leaves the view and what was typed; the show hot key's event shows the search
// view with its field ready to type in (the old word selected).
TEST_F(ProgramE2ETest, ReturningToTheWindowKeepsThePlaceAndTheShowHotKeyShowsTheSearch)
{
    showView("help");
    page().click("textarea[name=message]");
    page().type("Halvt skrevet");
    const std::string kept = "document.querySelector('[data-view=help]').getAttribute('aria-current') === 'page'"
                             " && document.querySelector('textarea[name=message]').value === 'Halvt skrevet'";
    ASSERT_TRUE(page().waitFor(kept));
    // The page's answer to the focus comes within a few frames.
    EXPECT_TRUE(page().evaluate("new Promise(done => { dispatchEvent(new FocusEvent('blur'));"
                                " dispatchEvent(new FocusEvent('focus'));"
                                " requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done("
                                + kept + "))));})"))
        << shownText();

    page().evaluate("window.dispatchEvent(new CustomEvent('show-search')); true");
    EXPECT_TRUE(page().waitFor("(input => document.querySelector('[data-view=search]').getAttribute('aria-current') === 'page'"
                               " && document.activeElement === input && input.value !== ''"
                               " && input.selectionStart === 0 && input.selectionEnd === input.value.length)"
                               "(document.querySelector('#search-input'))"))
        << page().evaluate("document.activeElement?.id");
    // What was typed in the form is still there when the person goes back to it.
    showView("help");
    EXPECT_EQ(page().evaluate("document.querySelector('textarea[name=message]').value"), "Halvt skrevet");
    page().evaluate("document.querySelector('textarea[name=message]').value = ''");
}

TEST_F(ProgramE2ETest, EachViewFitsTheWindowAtEachSize)
{
    checkEachViewAtEachSize();
}

TEST_F(ProgramE2ETest, ADownloadedDictionarysArticleIsShownAsData)
{
    showView("settings");
    page().click("#setting-offlineMode");
    // The offline banner moves the view down once the state follows.
    ASSERT_TRUE(page().waitFor("!document.querySelector('.banner').hidden && "
                               "document.querySelector('#setting-offlineMode').checked"));
    checkHostileArticle("offline");
    checkNothingReachedTheLocalApi();
    showView("settings");
    page().click("#setting-offlineMode");
    // Online again once the program has checked the connection.
    ASSERT_TRUE(page().waitFor("!document.querySelector('#setting-offlineMode').checked && "
                               "document.querySelector('.banner').hidden"));
}

// Then the service goes away for good.
TEST_F(ProgramE2ETest, WhenTheServiceStopsASearchIsAnsweredByTheDownloadedDictionary)
{
    ASSERT_EQ(state()["isOnline"], true);
    run->service.reset();
    showView("search");
    page().click("#search-input");
    page().evaluate("document.querySelector('#search-input').value = ''");
    page().type("huse");
    page().press("Enter");
    // The downloaded dictionary answers the failed request at once, and the connection is checked.
    ASSERT_TRUE(page().waitFor(shows("offline", "huse"), 20s)) << shownText();
    ASSERT_TRUE(page().waitFor("!document.querySelector('.banner').hidden"));
    // Said once: by the banner, not above the results as well.
    ASSERT_TRUE(page().waitFor("(note => !note || note.hidden)(document.querySelector('.results .info'))"));

    // Trying the connection again answers, and the answer stays.
    page().click(".banner button");
    ASSERT_TRUE(page().waitFor("document.querySelector('.connection-answer')?.textContent.startsWith('Stadig offline')"))
        << shownText();
    ASSERT_TRUE(page().waitFor("new Promise(r => setTimeout(() => r(true), 300))"));
    EXPECT_EQ(page().evaluate("Boolean(document.querySelector('.connection-answer'))"), true);
    screenshot("offline");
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

TEST_F(EnglishProgramE2ETest, AFirstStartWithoutTheServiceSaysWhatToDo)
{
    checkFirstStart("No connection and no downloaded dictionaries", "You are offline, and no dictionaries are downloaded.",
                    "Logged in as Offline user");
}

TEST_F(EnglishProgramE2ETest, EachViewInEnglish)
{
    showView("search");
    page().click("#search-input");
    page().type("hus");
    page().press("Enter");
    ASSERT_TRUE(page().waitFor(shows("online", "hus")));
    EXPECT_EQ(page().evaluate(inArticle(".word-class") + ".textContent"), "n.");
    screenshot("search");

    showView("account");
    ASSERT_NO_FATAL_FAILURE(expectRefusedLogIn("Error: Wrong user name or password."));
    screenshot("account");

    // The tabs keep their places whichever is the current (bold) one.
    const std::string tabPlaces = "[...document.querySelectorAll('.tab')].map(e => e.getBoundingClientRect().left).join()";
    const auto places = page().evaluate(tabPlaces);
    for (const auto* view : {"dictionaries", "settings", "help"}) {
        showView(view);
        ASSERT_TRUE(page().waitFor("document.querySelector('main h2')"));
        EXPECT_EQ(page().evaluate(tabPlaces), places) << view;
        screenshot(view);
        if (view == std::string("settings")) {
            EXPECT_EQ(page().evaluate("document.querySelector('.facts').textContent.includes('LanguageEnglish')"), true);
        }
    }
}

TEST_F(EnglishProgramE2ETest, EachViewFitsTheWindowAtEachSize)
{
    checkEachViewAtEachSize();
}

} // namespace
} // namespace vx7::testing
