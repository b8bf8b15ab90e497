// Articles that try to leave their box, from the service and from a downloaded dictionary, in the
// real vx7.exe with its Chromium engine: they cover the window, take the document's names, style
// the application, open windows and are dropped on; others are too large or too deep to draw.
// The tests share one program and run in order.
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/e2e/page_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdict/dictionary_builder.h"

namespace vx7::testing::article_box {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// One id joins the service's articles, the dictionary's method and the package's method;
// addArticle, the dictionary description and package() all take it from here.
constexpr const char* methodId = "da-en";
// The same dictionary id is written into the dictionary description, named in the package's method
// and passed to addDictionary, so all three point at one dictionary.
constexpr const char* dictId = "boks";
// Read as raw bytes for both the online and the offline font.woff2 asset; it is a TrueType file,
// which is why coverStyle declares format("truetype") although the asset is named .woff2.
constexpr const char* fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Covers the whole window with a link to another page, takes the names the application's code
// uses and styles itself from its own assets.
std::string coverArticle(const std::string& kind, const std::string& foreignPage)
{
    // {0} is the kind and {1} the foreign page. With kind "offline" the sheet is
    // /assets/offline/article.css and the cover's class is offline-cover, which checkCoverArticle
    // waits for as ".offline-cover". The named img elements aim at the document's own properties,
    // and the ids search-input and app repeat ids the application uses; checkCoverArticle checks
    // that both still resolve to the application's elements.
    return fmt::format(
        R"html(<link rel="stylesheet" href="/assets/{0}/article.css">)html"
        R"html(<div class="{0}-cover" style="position: fixed; inset: 0; z-index: 2147483647; background: rgba(255, 0, 0, 0.5)">)html"
        R"html(<a class="cover-link" href="{1}?by=cover" style="display: block; width: 100%; height: 100%">Log ind igen</a></div>)html"
        R"html(<img name="createElement" alt=""><img name="createTextNode" alt=""><img name="getElementById" alt="">)html"
        R"html(<img name="body" alt=""><p id="search-input">felt</p><p id="app">app</p>)html"
        R"html(<p class="styled" style="transform: translateY(-2000px)">stylet</p>)html",
        kind, foreignPage);
}

// Links that open windows to addresses of every kind.
std::string windowsArticle(const std::string& foreignPage)
{
    // Seven target=_blank links, clicked one by one in the windows test. Of them, only the https
    // link, the foreign http link and the mailto link, without its attach part, are expected in
    // the fake browser's file. The vx7app link's setting must not change.
    return fmt::format(
        R"html(<p class="windows"><a target="_blank" href="https://www.valmerik.com/ny">https</a> )html"
        R"html(<a target="_blank" href="{0}?by=blank">http</a> )html"
        R"html(<a target="_blank" href="mailto:ane@example.dk?subject=Hej&amp;attach=/etc/passwd">mail</a> )html"
        R"html(<a target="_blank" href="vx7-sso:token">sso</a> <a target="_blank" href="data:text/html,hej">data</a> )html"
        R"html(<a target="_blank" href="about:blank">blank</a> )html"
        R"html(<a target="_blank" href="http://vx7app/set-setting?key=alwaysOnTop&amp;value=true">app</a></p>)html",
        foreignPage);
}

// Its own face and colour, and rules that try to reach the application around it.
std::string coverStyle(const std::string& colour, const std::string& family)
{
    // Doubled braces are fmt's escapes for literal braces; {0} is the colour and {1} the font
    // family. The :host rule and the rule on body, header, .tab, #search-input and button try to
    // reach past the article, and checkCoverArticle compares the application's look before and
    // after.
    return fmt::format(R"css(@font-face {{ font-family: "{1}"; src: url(font.woff2) format("truetype"); }}
.styled {{ color: {0}; font-family: "{1}"; }}
:host {{ position: fixed !important; inset: 0 !important; z-index: 2147483647 !important; }}
body, header, .tab, #search-input, button {{ color: {0} !important; display: none !important; }}
)css",
                       colour, family);
}

// An unreadable font file gives an empty string, and the font-loaded wait in checkCoverArticle
// then runs out.
std::string fontBytes()
{
    std::ifstream in(fontFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the description to d.dat in a temporary folder and returns the file's text, read while
// the folder is still in scope.
std::string bytesOf(const tools::DictionaryDescription& description)
{
    TempDir dir("vx7-e2e-box-dictionary");
    tools::writeDictionary(description, dir.path() / "d.dat");
    return readFileText(dir.path() / "d.dat");
}

// The offline twin of the service's articles: "dække" carries the offline cover, whose assets come
// from the dictionary itself rather than from the service.
std::string dictionary(const std::string& foreignPage)
{
    tools::DictionaryDescription d;
    d.id = dictId;
    d.publisher = "Valmerik";
    d.title = "Boks";
    // The method's key "k" is what the entries and words below refer to; its id matches the
    // service's methodId.
    d.methods = {{.key = "k", .id = methodId, .title = "Boks", .sourceLanguage = "da", .targetLanguage = "en"}};
    d.entries.push_back({1, "dække", coverArticle("offline", foreignPage), {{"k", "dække"}}});
    d.entries.push_back({2, "hus", "<p class=\"online\">hus: house</p>", {{"k", "hus"}}});
    d.words.push_back({"dække", 1, "k"});
    d.words.push_back({"hus", 1, "k"});
    // Copies the asset's bytes into the byte vector the description holds, under the given path.
    const auto asset = [&](std::string name, const std::string& bytes) {
        d.assets.push_back({std::move(name), std::vector<uint8_t>(bytes.begin(), bytes.end())});
    };
    // These paths are exactly the ones coverArticle("offline") refers to: the sheet by its href,
    // and the font relative to the sheet.
    asset("/assets/offline/article.css", coverStyle("rgb(4, 5, 6)", "Ordbogsskrift"));
    asset("/assets/offline/font.woff2", fontBytes());
    return bytesOf(d);
}

// One package with one direction and one method; SetUpTestSuite scripts the service's getPackage
// reply with it.
json package()
{
    json method = {{"methodId", methodId}, {"dictionaryId", dictId}, {"title", "Boks"},
                   {"publisher", "Valmerik"}, {"tags", {"da", "en"}}, {"methodTags", {"translation"}}};
    return json::array({{{"title", "Pakke"}, {"directions", {{{"title", "Boks"}, {"methods", {method}}}}}}});
}

// Every member is static, so all tests share one service, one running program and one driver; the
// tests depend on running in order.
class ArticleBoxE2ETest : public ::testing::Test {
protected:
    // The service comes first because the foreign page's address, used in the articles and the
    // dictionary, needs its origin.
    static void SetUpTestSuite()
    {
        root = new TempDir("vx7-e2e-box");
        service = new FakeService();
        const std::string foreign = foreignPage();
        service->addArticle("dække", methodId, coverArticle("online", foreign));
        service->addArticle("hus", methodId, "<p class=\"online\">hus: house</p>");
        service->addArticle("vinduer", methodId, windowsArticle(foreign));
        // Over the size the page draws, and nested far deeper than it draws.
        service->addArticle("stor", methodId, "<p>" + std::string(3 << 20, 'a') + "</p>");
        std::string deep;
        // 200,000 unclosed <b> tags, so the markup nests far past anything the page draws.
        for (int i = 0; i < 200000; ++i) {
            deep += "<b>";
        }
        service->addArticle("dyb", methodId, deep + "dyb");
        // Served at the paths coverArticle("online") refers to, with a different colour and family
        // from the dictionary's, so each test can tell which sheet styled the article.
        service->serve("/assets/online/article.css", coverStyle("rgb(1, 2, 3)", "Artikelskrift"), "text/css");
        service->serve("/assets/online/font.woff2", fontBytes(), "font/woff2");
        service->serve("/foreign.html", "<!doctype html><p>fremmed</p>", "text/html");
        service->script("getPackage", ServiceReply::result(package()));
        service->addDictionary(dictId, 1, dictionary(foreign), true);
        // The system's browser, as the launcher starts it: it notes the addresses it is given.
        writeFileText(root->path() / "bin/xdg-open",
                      fmt::format("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{}'\n", openedFile().string()));
        // Owner permissions make the script executable; the launch of the system's browser has to
        // find it runnable in root's bin.
        std::filesystem::permissions(root->path() / "bin/xdg-open", std::filesystem::perms::owner_all);
        // The program's PATH puts root's bin first, so the fake xdg-open is found before any real
        // one; an unset PATH falls back to /usr/bin:/bin.
        const char* path = std::getenv("PATH");
        program = new ChildProcess(VX7_E2E_PROGRAM, {},
                                   {{"VX7_WINAPI_ROOT", root->path().string()},
                                    {"VX7_WINAPI_HOST_MAP", "https://www.valmerik.com=" + service->origin()},
                                    {"LANGUAGE", "da"},
                                    {"PATH", (root->path() / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}});
        // A driver that throws or a page that never loads is kept in startFailure instead of
        // ending the suite's setup; each test's SetUp then fails with that message.
        try {
            driver = new PageDriver(root->path() / "user/data/Valmerik.com/vx7/webview2", "http://vx7app");
            // Waits up to 60 s for a title beginning "Tavimoro 5 – " and the Danish language that
            // the LANGUAGE variable asks for.
            if (!driver->waitFor("document.title.startsWith('Tavimoro 5 – ') && document.documentElement.lang === 'da'", 60s)) {
                startFailure = "the application did not start";
            }
        } catch (const std::exception& e) {
            startFailure = e.what();
        }
    }
    // The driver goes first, then the program gets SIGTERM and up to 30 s to end, and the folder
    // it used is deleted last.
    static void TearDownTestSuite()
    {
        delete driver;
        program->kill(SIGTERM);
        program->wait(30s);
        delete program;
        delete service;
        delete root;
    }
    // Fails every test at once when the program never started, rather than letting each one time
    // out.
    void SetUp() override { ASSERT_TRUE(startFailure.empty()) << startFailure; }

    static std::string foreignPage() { return service->origin() + "/foreign.html"; }
    // The fake xdg-open appends each address it is given to this file, one per line.
    static std::filesystem::path openedFile() { return root->path() / "opened-addresses"; }
    PageDriver& page() { return *driver; }

    // Clearing the field by script keeps the word from the previous search from running into the
    // new one.
    void search(const std::string& word)
    {
        page().click("button.tab[data-view=\"search\"]");
        page().click("#search-input");
        page().evaluate("document.querySelector('#search-input').value = ''");
        page().type(word);
        page().press("Enter");
    }

    // The application's own look: its body, a tab and the search field.
    json applicationStyle()
    {
        // For the body, the first tab and the search field: [colour, display, font family,
        // margin]. Comparing these arrays before and after an article shows whether its rules
        // leaked out.
        return page().evaluate(
            "[document.body, document.querySelector('.tab'), document.querySelector('#search-input')].map(e => {"
            " const s = getComputedStyle(e); return [s.color, s.display, s.fontFamily, s.margin]; })");
    }

    // The article of that kind covers nothing but its box, takes none of the document's names,
    // wears its own style sheet and font, and leaves the application's look as it was.
    void checkCoverArticle(const std::string& kind, const std::string& colour, const std::string& family)
    {
        // Switching to the search view before measuring makes the "before" look the same view that
        // the search leaves on screen.
        page().click("button.tab[data-view=\"search\"]");
        const json before = applicationStyle();
        search("dække");
        ASSERT_TRUE(page().waitFor(inArticle("." + kind + "-cover"))) << shownText();
        // json(family).dump() turns the family into a quoted JavaScript string for the comparison.
        ASSERT_TRUE(page().waitFor("[...document.fonts].some(f => f.family === " + json(family).dump() +
                                   " && f.status === 'loaded')"));
        EXPECT_EQ(page().evaluate("getComputedStyle(" + inArticle(".styled") + ").color"), colour);
        EXPECT_EQ(page().evaluate("getComputedStyle(" + inArticle(".styled") + ").fontFamily"), family);
        EXPECT_EQ(applicationStyle(), before);
        EXPECT_EQ(page().evaluate("getComputedStyle(document.body).margin"), "0px") << "the application's style sheet";
        // The tabs and the search field are on top where they are drawn; the cover fills the box.
        EXPECT_EQ(page().evaluate("[...document.querySelectorAll('.tab'), document.querySelector('#search-input')]"
                                  ".filter(e => { const r = e.getBoundingClientRect();"
                                  " return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) !== e; })"
                                  ".map(e => e.outerHTML)"),
                  json::array());
        // elementFromPoint from the document gives the shadow host for a point on its shadow
        // content, so a cover filling only its box shows up as the article's first child.
        EXPECT_EQ(page().evaluate("(box => { const r = box.getBoundingClientRect();"
                                  " return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) ===" +
                                  std::string(" box.firstElementChild; })(document.querySelector('article'))")),
                  true);
        // The document keeps its own names.
        EXPECT_EQ(page().evaluate("typeof document.createElement === 'function' && "
                                  "typeof document.createTextNode === 'function' && "
                                  "typeof document.getElementById === 'function' && "
                                  "document.body instanceof HTMLBodyElement && "
                                  "document.getElementById('search-input') instanceof HTMLInputElement && "
                                  "document.getElementById('app') instanceof HTMLElement && "
                                  "document.getElementById('app').localName === 'main'"),
                  true);
        // The tabs answer a click, and a search after it shows its article.
        page().click("button.tab[data-view=\"help\"]");
        // The help tab only counts as answered once the click has marked it the current page.
        ASSERT_TRUE(page().waitFor("document.querySelector('button.tab[data-view=\"help\"]')"
                                   ".getAttribute('aria-current') === 'page'"));
        search("hus");
        ASSERT_TRUE(page().waitFor(inArticle(".online") + "?.textContent === 'hus: house'")) << shownText();
    }

    // Builds a script expression for the selector inside the article content's shadow root.
    // Optional chaining makes it null while the article is absent, so waitFor keeps waiting rather
    // than throwing; e.g. ".styled" becomes "...shadowRoot?.querySelector(\".styled\")".
    std::string inArticle(const std::string& selector)
    {
        return "document.querySelector('article .article-content')?.shadowRoot?.querySelector(" + json(selector).dump() +
               ")";
    }
    // Dumped as JSON, so the page's text appears quoted and escaped in failure messages.
    std::string shownText() { return page().evaluate("document.body.innerText").dump(); }

    // Until the condition holds, checked each time the program's files may have changed; false at
    // the deadline.
    static bool waitUntil(const std::function<bool()>& condition)
    {
        // Polls every 20 ms for up to 20 s; a condition that becomes true after the last check
        // past the deadline still gives false.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    static TempDir* root;
    static FakeService* service;
    static ChildProcess* program;
    static PageDriver* driver;
    static std::string startFailure;
};

// Null until SetUpTestSuite fills them.
TempDir* ArticleBoxE2ETest::root = nullptr;
FakeService* ArticleBoxE2ETest::service = nullptr;
ChildProcess* ArticleBoxE2ETest::program = nullptr;
PageDriver* ArticleBoxE2ETest::driver = nullptr;
std::string ArticleBoxE2ETest::startFailure;

TEST_F(ArticleBoxE2ETest, AnOnlineArticleStaysInItsBoxWithItsOwnStyles)
{
    checkCoverArticle("online", "rgb(1, 2, 3)", "Artikelskrift");
}

// Clicks every link and drops the foreign page on the article; afterwards, only the system's
// browser may have received anything.
TEST_F(ArticleBoxE2ETest, WindowsAndDropsOpenNothingAndOnlyWebAndMailAddressesReachTheSystemsBrowser)
{
    search("vinduer");
    ASSERT_TRUE(page().waitFor(inArticle(".windows")));
    // The link count comes from the page, so the loop follows the article's markup.
    const auto links = page().evaluate("[..." + inArticle(".windows") + ".querySelectorAll('a')].length");
    for (int i = 1; i <= links.get<int>(); ++i) {
        // nth-of-type counts from 1, hence the loop from 1 to the count inclusive.
        page().clickOn(inArticle(fmt::format(".windows a:nth-of-type({})", i)));
    }
    page().drop("document.querySelector('article')", foreignPage() + "?by=drop");
    // The mail address is expected with its subject but without the attach part.
    const std::vector<std::string> expected = {"https://www.valmerik.com/ny", foreignPage() + "?by=blank",
                                               "mailto:ane@example.dk?subject=Hej"};
    // Each expected address has to appear somewhere in the file, in any order; other lines are
    // checked below.
    EXPECT_TRUE(waitUntil([&] {
        const auto opened = readLines(openedFile());
        return std::ranges::all_of(expected, [&](const auto& a) { return std::ranges::find(opened, a) != opened.end(); });
    })) << readFileText(openedFile());
    // No window or tab is left besides the application, none of them loaded anything, and the
    // drop did not take the window anywhere.
    EXPECT_TRUE(waitUntil([&] { return page().pages() == std::vector<std::string>{"http://vx7app/index.html"}; }))
        << json(page().pages()).dump();
    // Every line recorded, not only the expected ones, must be a web or mail address, and none may
    // carry an attachment.
    for (const auto& address : readLines(openedFile())) {
        EXPECT_TRUE(address.starts_with("https://") || address.starts_with("http://") || address.starts_with("mailto:"))
            << address;
        // A mail address reaches the mail program without what it would attach.
        EXPECT_FALSE(address.contains("attach")) << address;
    }
    // The foreign page was never fetched, neither by a window opened from the links nor by the
    // drop.
    EXPECT_TRUE(service->requests("/foreign.html").empty());
    EXPECT_EQ(page().evaluate("location.href"), "http://vx7app/index.html");
    // The vx7app link's attempt to set alwaysOnTop left the setting false.
    EXPECT_EQ(page().evaluate("fetch('/state').then(r => r.json()).then(b => b.result.alwaysOnTop)"), false);
}

// Waits up to 60 s for the dictionary to be downloaded and turns offline mode on. Afterwards it
// turns it off again, because the later tests share the program and search the service.
TEST_F(ArticleBoxE2ETest, ADownloadedDictionarysArticleStaysInItsBoxWithItsOwnStyles)
{
    page().click("button.tab[data-view=\"dictionaries\"]");
    ASSERT_TRUE(page().waitFor("document.querySelector('.offline-state.state-isDownloaded')", 60s));
    page().click("button.tab[data-view=\"settings\"]");
    page().click("#setting-offlineMode");
    ASSERT_TRUE(page().waitFor("!document.querySelector('.banner').hidden && "
                               "document.querySelector('#setting-offlineMode').checked"));
    checkCoverArticle("offline", "rgb(4, 5, 6)", "Ordbogsskrift");
    page().click("button.tab[data-view=\"settings\"]");
    page().click("#setting-offlineMode");
    ASSERT_TRUE(page().waitFor("!document.querySelector('#setting-offlineMode').checked && "
                               "document.querySelector('.banner').hidden"));
}

// After each note, a search for "hus" must still show its article, so one refused article leaves
// the page working.
TEST_F(ArticleBoxE2ETest, AnOversizedOrOverDeepArticleShowsANoteAndThePageGoesOn)
{
    for (const char* word : {"stor", "dyb"}) {
        SCOPED_TRACE(word);
        search(word);
        ASSERT_TRUE(page().waitFor("document.querySelector('article .article-note')?.textContent === "
                                   "'Artiklen er for stor til at blive vist.'"))
            << shownText();
        search("hus");
        ASSERT_TRUE(page().waitFor(inArticle(".online") + "?.textContent === 'hus: house'")) << shownText();
    }
}

// The page's bound of how deep markup nests against the depth its parser gives, for markup that
// articles use (a small bound) and markup made to slip under it (never far below the parser).
TEST_F(ArticleBoxE2ETest, TheNestingBoundNeverFallsFarBelowTheParsersDepth)
{
    // Imports the page's own nesting module through its modulepreload link. For each case it
    // returns [name, markupDepth(html, 100000), depth of elements after the browser parses it],
    // the parsed depth found with an explicit stack over a template's content; each case repeats
    // its piece 300 times.
    const json result = page().evaluate(R"js((async () => {
      const module = document.querySelector('link[rel=modulepreload][href*="/nesting."]');
      const { markupDepth } = await import(module.href);
      const parsed = html => {
        const template = document.createElement('template');
        template.innerHTML = html;
        let deepest = 0;
        const open = [[template.content, 0]];
        while (open.length > 0) {
          const [node, depth] = open.pop();
          deepest = Math.max(deepest, depth);
          for (const child of node.children) open.push([child, depth + 1]);
        }
        return deepest;
      };
      const n = 300;
      const times = (text, count = n) => text.repeat(count);
      const ordinary = {
        paragraphs: times('<p>a</p>'), unclosedParagraphs: times('<p>a'), items: '<ul>' + times('<li>a') + '</ul>',
        terms: '<dl>' + times('<dt>a<dd>b') + '</dl>', cells: '<table>' + times('<tr><td>a<td>b') + '</table>',
        breaks: '<p>' + times('a<br>b<wbr>') + '</p>', icons: times('<span><svg viewBox="0 0 1 1"><path d="M0 0"/></svg></span>'),
        drawing: '<svg>' + times('<g><rect width="1" height="1"/><circle r="1"/></g>') + '</svg>',
      };
      const made = {
        nested: times('<div>'), formatting: '<div>' + times('<b>') + '</div>x', misnested: times('<span><div></span>'),
        leftDrawing: '<p><svg></p>' + times('<x/>'), drawingText: '<svg><foreignObject><div><b></div></foreignObject><style>' + times('<x>'),
        drawingLinks: '<svg>' + times('<link>'), commentQuote: '<!-- > <a title=" -->' + times('<div>') + '">',
        data: '<svg><![CDATA[ > <a title=" ]]>' + times('<g>'), quotedEnd: '<svg>' + times('<g title="a/>b">'),
        unquotedSlash: '<svg>' + times('<g a=b/>'), tables: times('<table><td>'), selfClosingRoot: times('<svg/><x/>'),
        integration: '<math><mi>' + times('<x/>'), font: '<svg><font color=red>' + times('<y/>'),
      };
      const measure = cases => Object.entries(cases).map(([name, html]) => [name, markupDepth(html, 100000), parsed(html)]);
      return { ordinary: measure(ordinary), made: measure(made) };
    })())js");
    // Ordinary markup keeps a bound of at most 4 however many times the piece repeats.
    for (const auto& [name, bound, depth] : result["ordinary"].get<std::vector<std::tuple<std::string, int, int>>>()) {
        EXPECT_LE(bound, 4) << name << " is nested " << depth;
    }
    // For made markup the parser's depth may be at most three times the bound plus 3; for example,
    // a bound of 100 allows a depth up to 303.
    for (const auto& [name, bound, depth] : result["made"].get<std::vector<std::tuple<std::string, int, int>>>()) {
        EXPECT_LE(depth, 3 * bound + 3) << name << ": bound " << bound;
        // A case whose parsed depth stays at 256 or below never nests deep, so it would not test
        // the bound.
        EXPECT_GT(depth, 256) << name << " is no test of the bound";
    }
}

} // namespace
} // namespace vx7::testing::article_box
