/*
 * Tests the offline dictionary store by installing dictionary files under the data directory and
 * driving the store through the fixture's run helper: loading, adding, replacing, removing,
 * searching and fetching assets. Each test then checks which dictionaries are open, which files
 * remain in their folders, and which lines were captured in the log. The concurrency tests start
 * searches or fetches as StartedTask objects before a removal or replacement, then pump the fake
 * platform until each task is done. They check that a task already running finishes on the
 * revision it began with, and that file deletion waits for it.
 */
#include <fstream>

#include <gmock/gmock.h>

#include "src/util/atomic_file.h"
#include "src/util/hidden_from_log.h"

#include "tests/app/offline/store_fixture.h"

namespace {

using vx7::app::offline::dictionaryDirectory;
using vx7::app::offline::dictionaryFilePath;
using vx7::app::offline::offlineDictionariesDirectory;
using vx7::testing::folderEntries;
using vx7::testing::installDictionary;
using vx7::testing::StoreTest;
using vx7::testing::smallDictionary;
using vx7::testing::StartedTask;
using Strings = std::vector<std::string>;

// Creates the parent folders and writes one byte, so the name exists as a non-empty regular file,
// for planting names the loader must skip or keep.
void touch(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST_F(StoreTest, LoadsNothingWithoutTheDictionariesFolder)
{
    // With no dictionaries folder at all, loading reports false, opens nothing and logs nothing.
    EXPECT_FALSE(run(offline.loadDictionaries()));
    EXPECT_TRUE(offline.dictionaries().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StoreTest, OpensTheHighestRevisionOfEachDictionaryFolder)
{
    // The revisions are installed out of order to show the pick is numeric: 12 wins over 7 even
    // though "7" sorts after "12" as text.
    for (int revision : {3, 12, 7}) {
        installDictionary(smallDictionary("alpha", revision), revision);
    }
    installDictionary(smallDictionary("beta", 1), 1);
    // A regular file directly in the dictionaries folder, where only folders are expected.
    touch(offlineDictionariesDirectory() / "plain.dat");
    // None of these may open as a revision: upper-case extension, non-digits, zero, a negative
    // number, a number above 2147483647, an empty stem, and a temporary-file shape.
    for (auto name : {"12.DAT", "abc.dat", "0.dat", "-5.dat", "99999999999.dat", ".dat", ".12.dat.tmp-x"}) {
        touch(dictionaryDirectory("junk") / name);
    }
    // A folder named like a revision file must not be taken for one.
    std::filesystem::create_directories(dictionaryDirectory("junk") / "9.dat");
    // Folder names with a dot, and a leading dot, are not loaded as dictionaries; only alpha and
    // beta open below.
    std::filesystem::create_directories(offlineDictionariesDirectory() / "gamma.old");
    std::filesystem::create_directories(offlineDictionariesDirectory() / ".hidden");

    EXPECT_TRUE(run(offline.loadDictionaries()));
    EXPECT_EQ(openDictionaries(), (Strings{"alpha 12", "beta 1"}));
    EXPECT_EQ(offline.dictionary("alpha")->revision(), 12);
    // Lookup by id is exact; a change of case finds nothing.
    EXPECT_EQ(offline.dictionary("Alpha"), nullptr);
    // Loading leaves the lower revisions on disk; folderEntries sorts as text, hence "12.dat"
    // before "3.dat".
    EXPECT_EQ(folderEntries(dictionaryDirectory("alpha")), (Strings{"12.dat", "3.dat", "7.dat"}));
    // The folders open in listing order; the first keeps the name both list.
    EXPECT_TRUE((log.contains("info: Loaded 2 of 2 assets in dictionary alpha, rev 12") &&
                 log.contains("info: Loaded 1 of 2 assets in dictionary beta, rev 1")) ||
                (log.contains("info: Loaded 2 of 2 assets in dictionary beta, rev 1") &&
                 log.contains("info: Loaded 1 of 2 assets in dictionary alpha, rev 12")));

    // A missing folder gives false, while a folder holding only unusable names gives true yet
    // opens nothing.
    EXPECT_FALSE(run(offline.addDictionaryFromDirectory("missing")));
    EXPECT_TRUE(run(offline.addDictionaryFromDirectory("junk")));
    EXPECT_EQ(offline.dictionary("junk"), nullptr);
}

TEST_F(StoreTest, TemporariesOfDownloadsThatWereCutShortAreRemovedWhenTheFolderIsLoaded)
{
    installDictionary(smallDictionary("alpha", 3), 3);
    // What a download writes while it runs, as a kill leaves it.
    vx7::util::AtomicFile cut(dictionaryFilePath("alpha", 4));
    ASSERT_TRUE(cut.open());
    ASSERT_TRUE(cut.close());
    // The loader recognises the writer's temporaries by this name shape, so the test pins it
    // first.
    auto leftover = cut.temporaryPath().filename().string();
    ASSERT_TRUE(leftover.starts_with(".4.dat.tmp-")) << leftover;
    // Not the writer's: kept.
    for (auto name : {".4.dat.tmp-toolong", "4.dat.tmp-abcdef", ".notes"}) {
        touch(dictionaryDirectory("alpha") / name);
    }
    // Loading deletes only the writer's leftover; each kept name differs from it in its suffix,
    // its missing leading dot, or its whole shape.
    EXPECT_TRUE(run(offline.loadDictionaries()));
    EXPECT_EQ(folderEntries(dictionaryDirectory("alpha")),
              (Strings{".4.dat.tmp-toolong", ".notes", "3.dat", "4.dat.tmp-abcdef"}));
    // The cut-short revision 4 never became a file, so revision 3 is the one opened.
    EXPECT_EQ(openDictionaries(), (Strings{"alpha 3"}));
}

TEST_F(StoreTest, ReadsRevisionNumbersAsStoiDoesAndOpensThePlainName)
{
    // Each name is read as 12 by stoi's rules: leading space skipped, "+" and leading zeros
    // accepted, trailing letters ignored.
    for (auto name : {"12abc.dat", "+12.dat", "0012.dat", " 12.dat"}) {
        std::filesystem::remove_all(dictionaryDirectory("alpha"));
        installDictionary(smallDictionary("alpha", 12), 12);
        // The revision is taken from the odd name, but the file is opened under the plain name
        // "12.dat", which no longer exists.
        std::filesystem::rename(dictionaryFilePath("alpha", 12), dictionaryDirectory("alpha") / name);
        // The call still returns true; the failure shows only in the log line and in no dictionary
        // being open.
        EXPECT_TRUE(run(offline.addDictionaryFromDirectory("alpha"))) << name;
        EXPECT_EQ(offline.dictionary("alpha"), nullptr) << name;
        EXPECT_EQ(log.lines().back().rfind("error: Failed adding dictionary alpha revision 12: ", 0), 0u) << name;
    }
    // Once the file has its plain name again, the same call opens it.
    std::filesystem::rename(dictionaryDirectory("alpha") / " 12.dat", dictionaryFilePath("alpha", 12));
    EXPECT_TRUE(run(offline.addDictionaryFromDirectory("alpha")));
    EXPECT_EQ(openDictionaries(), Strings{"alpha 12"});
}

TEST_F(StoreTest, ReplacesAnOpenDictionaryWithAnyOtherRevision)
{
    add("alpha", 2);
    // Adding the revision already open changes nothing and returns false, with no replacement
    // logged.
    EXPECT_FALSE(run(offline.addDictionary("alpha", 2)));
    EXPECT_FALSE(log.contains("info: A dictionary was replaced. Reloading assets"));

    add("alpha", 3);
    EXPECT_EQ(openDictionaries(), Strings{"alpha 3"});
    EXPECT_TRUE(log.contains("info: A dictionary was replaced. Reloading assets"));

    // A revision that cannot be opened leaves the open one in place.
    EXPECT_FALSE(run(offline.addDictionary("alpha", 4)));
    EXPECT_EQ(log.lines().back().rfind("error: Failed adding dictionary alpha revision 4: Failed opening dictionary", 0),
              0u);
    EXPECT_EQ(openDictionaries(), Strings{"alpha 3"});

    // Any other revision replaces the open one, an older one too, not only a newer.
    add("alpha", 2);
    EXPECT_EQ(openDictionaries(), Strings{"alpha 2"});
    // Older files stay on disk.
    EXPECT_EQ(folderEntries(dictionaryDirectory("alpha")), (Strings{"2.dat", "3.dat"}));
}

TEST_F(StoreTest, SharedMethodsGoToTheLastAddedAndSharedAssetsToTheFirstIndexed)
{
    auto beta = smallDictionary("beta", 1);
    // Beta's first method takes the id of alpha's first method, so both dictionaries claim
    // "alpha-1".
    beta.methods[0].id = "alpha-1";
    installDictionary(beta, 1);
    ASSERT_TRUE(run(offline.addDictionary("beta", 1)));
    add("alpha", 1);
    // Only alpha's own png loads; beta, added first, already holds "/assets/shared.css".
    EXPECT_TRUE(log.contains("info: Loaded 1 of 2 assets in dictionary alpha, rev 1"));
    auto css = [&] {
        auto asset = run(offline.fetchAsset("/assets/shared.css"));
        return std::string(asset.data().begin(), asset.data().end());
    };
    EXPECT_EQ(css(), "css of beta");
    auto articles = run(offline.search("hus", {"alpha-1"}));
    // Entries 101 and 102 are those that the k1 word "hus" finds in a revision-1 dictionary.
    EXPECT_EQ(articles, (std::map<std::string, std::string>{{"alpha-1", "[101,102]"}}));

    // A rebuild gives a shared asset to the smallest dictionary id.
    add("alpha", 2);
    EXPECT_EQ(css(), "css of alpha");
}

TEST_F(StoreTest, AReplacedRevisionStaysForAMethodOnlyItHad)
{
    add("alpha", 1);
    auto second = smallDictionary("alpha", 2);
    // Drops the second method, so revision 2 has no "alpha-2".
    second.methods.pop_back();
    installDictionary(second, 2);
    ASSERT_TRUE(run(offline.addDictionary("alpha", 2)));
    auto found = run(offline.search("hus", {"alpha-1", "alpha-2"}));
    // "alpha-1" answers from revision 2 (base 200: 201, 202), while "alpha-2" still answers from
    // revision 1, where only entry 101 has k2 word "hus".
    EXPECT_EQ(found, (std::map<std::string, std::string>{{"alpha-1", "[201,202]"}, {"alpha-2", "[101]"}}));
}

TEST_F(StoreTest, RemovingADictionaryDeletesEveryRevisionFile)
{
    // Revision 1 is installed but never opened; removal still deletes it with the whole folder.
    installDictionary(smallDictionary("alpha", 1), 1);
    add("alpha", 2);
    add("beta", 1);

    EXPECT_TRUE(run(offline.removeDictionary("alpha")));
    EXPECT_EQ(openDictionaries(), Strings{"beta 1"});
    EXPECT_EQ(offline.dictionary("alpha"), nullptr);
    // The removed dictionary's method is unknown to search, which throws.
    EXPECT_THROW(run(offline.search("hus", {"alpha-1"})), std::out_of_range);
    EXPECT_TRUE(run(offline.fetchAsset("/assets/alpha/a.png")).data().empty());
    // The shared stylesheet is still served, now from beta.
    EXPECT_EQ(run(offline.fetchAsset("/assets/shared.css")).contentType(), "text/css");
    EXPECT_FALSE(std::filesystem::exists(dictionaryDirectory("alpha")));
    EXPECT_EQ(folderEntries(offlineDictionariesDirectory()), Strings{"beta"});

    // A second removal of the same id fails and is logged as an error.
    EXPECT_FALSE(run(offline.removeDictionary("alpha")));
    EXPECT_TRUE(log.contains("error: Failed removing dictionary alpha"));
    // Nothing of it comes back at the next start.
    vx7::app::offline::Offline next(app);
    EXPECT_TRUE(run(next.loadDictionaries()));
    EXPECT_EQ(next.dictionaries().size(), 1u);
}

TEST_F(StoreTest, ADictionaryRemovedDuringASearchAnswersItAndThenGoes)
{
    add("alpha", 1);
    StartedTask<std::map<std::string, std::string>> search(offline.search("hus", {"alpha-1"}));
    StartedTask<std::vector<uint8_t>> article(offline.fetchSearchResult("hus", "alpha-2", "[101]"));
    StartedTask<bool> removal(offline.removeDictionary("alpha"));
    ASSERT_TRUE(pumpUntilDone(removal));
    EXPECT_TRUE(removal.get());
    // Removal has returned true, yet the file stays while the started search and fetch still use
    // it.
    EXPECT_TRUE(std::filesystem::exists(dictionaryFilePath("alpha", 1)));
    ASSERT_TRUE(pumpUntilDone(search));
    ASSERT_TRUE(pumpUntilDone(article));
    EXPECT_EQ(search.get(), (std::map<std::string, std::string>{{"alpha-1", "[101,102]"}}));
    auto html = article.get();
    // The page is the html prefix, the single article and the suffix, all from revision 1.
    EXPECT_EQ(std::string(html.begin(), html.end()), "<html><p>hus alpha rev 1</p></html>");
    // Once both tasks are done, the folder is gone.
    EXPECT_FALSE(std::filesystem::exists(dictionaryDirectory("alpha")));
}

TEST_F(StoreTest, ASearchDuringAReplacementAnswersFromTheRevisionItStartedWith)
{
    add("alpha", 1);
    installDictionary(smallDictionary("alpha", 2), 2);
    StartedTask<std::map<std::string, std::string>> search(offline.search("hus", {"alpha-1"}));
    StartedTask<std::vector<std::string>> completion(offline.wordSuggestions("hu", {"alpha-1"}));
    StartedTask<bool> replacement(offline.addDictionary("alpha", 2));
    ASSERT_TRUE(pumpUntilDone(replacement));
    ASSERT_TRUE(pumpUntilDone(search));
    ASSERT_TRUE(pumpUntilDone(completion));
    EXPECT_TRUE(replacement.get());
    EXPECT_EQ(search.get(), (std::map<std::string, std::string>{{"alpha-1", "[101,102]"}}));
    // Words with prefix "hu" under k1 in revision 1, heaviest first: husk 7, hus 5, huse 3.
    EXPECT_EQ(completion.get(), (Strings{"husk", "hus", "huse"}));
    // A search started after the replacement answers from revision 2's entries, 201 and 202.
    EXPECT_EQ(run(offline.search("hus", {"alpha-1"})), (std::map<std::string, std::string>{{"alpha-1", "[201,202]"}}));
    // The replaced revision's file stays.
    EXPECT_EQ(folderEntries(dictionaryDirectory("alpha")), (Strings{"1.dat", "2.dat"}));
}

// The ids and revisions are the service's and the files' texts came from it: while a log-in runs
// the store's lines show each as "****" (the service may name a dictionary after what was typed).
TEST_F(StoreTest, WhileALogInRunsTheLinesWithholdTheDictionariesIdsRevisionsAndTexts)
{
    // Ids and a metadata value carry a marker so the test can see it never reaches the log.
    auto broken = smallDictionary("p4ss-broken-7866", 3);
    // Replacing the metadata sets an html version, which makes adding this dictionary fail.
    broken.metadata = {{"html_version", "p4ss-version-7866"}};
    installDictionary(broken, 3);
    installDictionary(smallDictionary("p4ss-good-7866", 5), 5);
    {
        // Masking in the log lasts as long as this object; the checks below run inside its scope.
        vx7::util::HiddenFromLog loggingIn;
        EXPECT_FALSE(run(offline.addDictionary("p4ss-broken-7866", 3)));
        EXPECT_TRUE(run(offline.addDictionary("p4ss-good-7866", 5)));
        EXPECT_FALSE(run(offline.removeDictionary("p4ss-gone-7866")));
        try {
            // An id with a slash is refused by path building, and even the exception's text masks
            // the id.
            dictionaryDirectory("p4ss/id-7866");
            ADD_FAILURE() << "no failure";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid dictionary id ****");
        }
    }
    // Exactly these three lines: the refused path throws but writes no log line.
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(
                                 "error: Failed adding dictionary **** revision ****: html version is ****",
                                 "info: Loaded 2 of 2 assets in dictionary ****, rev ****",
                                 "error: Failed removing dictionary ****"));
}

} // namespace
