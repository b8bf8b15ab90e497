#include "tools/demo_service/dictd_converter.h"

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/demo_service/dictd_files.h"

namespace vx7::tools {
namespace {

using testing::TempDir;

// A dictd database of the given article texts, in order.
class DictdFixture : public ::testing::Test {
protected:
    void write(const std::vector<std::pair<std::string, std::string>>& articles)
    {
        testing::writeDictd(indexPath(), dataPath(), articles);
    }

    std::filesystem::path indexPath() const { return dir.path() / "test.index"; }
    std::filesystem::path dataPath() const { return dir.path() / "test.dict.dz"; }

    TempDir dir;
};

const DictdSource source{.dictId = "test-dan-eng", .methodId = "dan-eng", .title = "Dansk–engelsk",
                         .publisher = "Test", .sourceLanguage = "da", .targetLanguage = "en"};

TEST_F(DictdFixture, ReadsTheArticlesAndWritesADictionaryWithOneEntryPerHeadword)
{
    write({{"hus", "hus /hu's/ <n>\nhouse\nhome\n"},
           {"Ærø", "Ærø\nÆrø (island)\n"},
           {"hus", "hus\nbuilding\n"},
           {"a<b", "a<b\n\"x\" & <script>\n"}});

    const auto entries = DictdConverter::read(indexPath(), dataPath());
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].headword, "hus");
    EXPECT_EQ(entries[0].text, "hus /hu's/ <n>\nhouse\nhome\n");

    const auto description = DictdConverter::describe(entries, source);
    ASSERT_EQ(description.entries.size(), 3u);
    EXPECT_EQ(description.entries[0].html,
              "<h3 class=\"headword\">hus</h3><p class=\"grammar\">/hu's/ <i class=\"word-class\" title=\"noun\">n.</i></p>"
              "<ul class=\"senses\"><li>house</li><li>home</li></ul>"
              "<h3 class=\"headword\">hus</h3><p class=\"sense\">building</p>");
    EXPECT_EQ(description.entries[1].forms.at(0).text, "ærø");
    // A tag is a word and nothing else: what looks like markup stays text.
    EXPECT_EQ(description.entries[2].html,
              "<h3 class=\"headword\">a&lt;b</h3>"
              "<p class=\"sense\">&quot;x&quot; &amp; <i class=\"word-class\">script</i></p>");
    ASSERT_EQ(description.words.size(), 3u);
    EXPECT_EQ(description.methods.at(0).id, "dan-eng");

    const auto file = dir.path() / "test.dat";
    writeDictionary(description, file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM word", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 3);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Word classes in the interface's language, and numbered senses as one numbered list.
TEST(DictdArticle, ReadsAsAPersonExpects)
{
    struct Case {
        std::string text;
        std::string language;
        std::string html;
    };
    const Case cases[] = {
        {"g\u00e5 /g\u00e5/ <v>\n1. go\n2. march, walk\n", "da",
         "<p class=\"grammar\">/g\u00e5/ <i class=\"word-class\" title=\"verbum\">vb.</i></p>"
         "<ol class=\"senses\"><li>go</li><li>march, walk</li></ol>"},
        {"g\u00e5 /g\u00e5/ <v>\n1. go\n2. march, walk\n", "en",
         "<p class=\"grammar\">/g\u00e5/ <i class=\"word-class\" title=\"verb\">v.</i></p>"
         "<ol class=\"senses\"><li>go</li><li>march, walk</li></ol>"},
        {"g\u00e5 <udr\u00e5bsord> <slang>\n2. go\n5. went\n", "da",
         "<p class=\"grammar\"><i class=\"word-class\" title=\"interjektion\">interj.</i> "
         "<i class=\"word-class\">slang</i></p>"
         "<ol class=\"senses\"><li value=\"2\">go</li><li value=\"5\">went</li></ol>"},
        {"g\u00e5\n1. go\n", "da", "<ol class=\"senses\"><li>go</li></ol>"},
        {"g\u00e5\n1.go\n", "da", "<p class=\"sense\">1.go</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " " + c.language);
        EXPECT_EQ(DictdConverter::articleHtml({"g\u00e5", c.text}, c.language),
                  "<h3 class=\"headword\">g\u00e5</h3>" + c.html);
    }
}

TEST_F(DictdFixture, RefusesAnIndexThatPointsPastTheData)
{
    write({{"hus", "hus\nhouse\n"}});
    std::ofstream(indexPath(), std::ios::app) << "kat\tZZZZ\tB\n";
    EXPECT_THROW(DictdConverter::read(indexPath(), dataPath()), std::runtime_error);

    std::ofstream(indexPath(), std::ios::binary) << "kat\t*\tB\n";
    EXPECT_THROW(DictdConverter::read(indexPath(), dataPath()), std::runtime_error);
}

} // namespace
} // namespace vx7::tools
