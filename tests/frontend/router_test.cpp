/*
 * Exercises the frontend router through the local API fixture: how it picks a route by path, where
 * web pages come from under each form of the webContent setting, and how the tar importer loads an
 * archive into the routes. Most tests call build or start, then send requests with get and read
 * the returned Response, whose accessors throw when used on the wrong kind of reply. Tests that
 * vary the setting set it before each build and call destroy afterwards, so every case gets a
 * fresh router.
 */
#include "src/frontend/router.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "src/frontend/tar_importer.h"
#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/tar_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace vx7::testing {
namespace {

using frontend::Response;

// Copies the body bytes into a string so replies can be compared as text; on an error Response the
// body accessor throws, as the first test shows.
std::string text(const Response& response)
{
    return {response.body().begin(), response.body().end()};
}

// Creates any missing parent folders first, so nested paths such as app/main.js can be written in
// one call; binary mode writes the bytes unchanged.
void writeFile(const std::filesystem::path& path, std::string_view content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class RouterTest : public LocalApiTest {};

// A Response is either a success with a content type and body, or an error with a message; each
// accessor of the other kind throws std::runtime_error with a fixed text.
TEST(Response, AccessorsThatDoNotFitTheReplyThrow)
{
    Response success("text/plain", std::string_view("x"));
    Response error("Not found");
    // The inner catch checks the text and then rethrows, so EXPECT_THROW still sees the exception
    // type.
    EXPECT_THROW(
        {
            try {
                (void)success.errorMessage();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Response is not an error");
                throw;
            }
        },
        std::runtime_error);
    // The unary plus turns each captureless lambda into a plain function pointer, so both have one
    // type and can form the initializer list.
    for (auto access : {+[](const Response& r) { (void)r.body(); }, +[](const Response& r) { (void)r.contentType(); }}) {
        try {
            access(error);
            // Reached only if the accessor returned instead of throwing.
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Response is an error");
        }
    }
    EXPECT_TRUE(error.isError());
    EXPECT_EQ(error.errorMessage(), "Not found");
}

// The route is chosen by the path up to the first '?' or '#', compared exactly, so letter case and
// a trailing slash matter. The ping route echoes the whole URL with its query and fragment, so
// '/ping#x?y' answers with that text.
TEST_F(RouterTest, DispatchesOnTheExactPathBeforeQueryOrFragment)
{
    start();
    struct Case {
        std::string url;
        std::string reply; // the ping body, "json", or the error message
    };
    const Case cases[] = {
        {"/ping", "Pong! Your url was /ping"},
        {"/ping?x=%41&y#z", "Pong! Your url was /ping?x=%41&y#z"},
        {"/ping#x?y", "Pong! Your url was /ping#x?y"},
        {"/search?a#x", "json"},
        {"/search#x?y", "json"},
        {"/Search", "Not found"},
        {"/search/", "Not found"},
        {"/assets", "Not found"},
        {"/assets/x", "error"},
        {"", "Not found"},
        {"/index.html?v=1#top", "page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto response = get(c.url);
        // '/assets' alone matches nothing, while a path under it reaches a route that fails; for
        // that case only isError is checked.
        if (c.reply == "error") {
            EXPECT_TRUE(response.isError());
        } else if (c.reply == "page") {
            EXPECT_EQ(response.contentType(), "text/html; charset=UTF-8");
            EXPECT_NE(text(response).find("<main id=\"app\">"), std::string::npos);
        } else if (c.reply == "json") {
            EXPECT_EQ(response.contentType(), "application/json");
            EXPECT_TRUE(text(response).starts_with("{\"result\":")) << text(response);
        } else if (c.reply == "Not found") {
            ASSERT_TRUE(response.isError());
            EXPECT_EQ(response.errorMessage(), "Not found");
        } else {
            EXPECT_EQ(response.contentType(), "text/plain; charset=UTF-8");
            EXPECT_EQ(text(response), c.reply);
        }
    }
}

// With webContent unset or empty, the built-in pages are served, but '/' is not mapped to any
// page.
TEST_F(RouterTest, ServesTheBuiltInWebApplication)
{
    for (const char* setting : {"absent", ""}) {
        SCOPED_TRACE(setting);
        // The first pass leaves the setting absent; only the second pass sets it to the empty
        // string.
        if (std::string_view(setting) == "") {
            platform->setSettingsValue("webContent", "");
        }
        build();
        EXPECT_EQ(get("/loading.html").contentType(), "text/html; charset=UTF-8");
        EXPECT_EQ(get("/index.html").contentType(), "text/html; charset=UTF-8");
        EXPECT_TRUE(get("/").isError());
        destroy();
    }
}

// An https setting sends page requests to that address, with the request's path and query appended
// to its path: '/app/main.js?v=1' becomes '/web/app/main.js?v=1'. A failing status turns into an
// error reply that names the status. A dropped connection escapes get as std::system_error.
TEST_F(RouterTest, WebContentAddressFetchesPagesButNotTheApiOrAssets)
{
    service.serve("/web/index.html", "<p>remote</p>", "text/html; charset=utf-8");
    platform->setSettingsValue("webContent", "https://www.valmerik.com/web");
    LogCapture log;
    start();
    // The info line names the configured address in full.
    EXPECT_TRUE(log.contains("info: webContent variable detected in settings. Frontend path has been set to url: "
                             "https://www.valmerik.com/web"));

    auto page = get("/index.html");
    EXPECT_EQ(page.contentType(), "text/html; charset=utf-8");
    EXPECT_EQ(text(page), "<p>remote</p>");
    EXPECT_EQ(service.requests("/web/index.html").front().target, "/web/index.html");

    auto missing = get("/app/main.js?v=1");
    ASSERT_TRUE(missing.isError());
    EXPECT_EQ(missing.errorMessage(), "Not found, status code: 404");
    EXPECT_EQ(service.requests().back().target, "/web/app/main.js?v=1");

    service.script("/web/broken", ServiceReply::raw(500, "", "oops"));
    EXPECT_EQ(get("/broken").errorMessage(), "Not found, status code: 500");
    service.script("/web/gone", ServiceReply::dropped());
    EXPECT_THROW(get("/gone"), std::system_error);

    // API routes and '/assets/' paths are answered locally, and the service receives no request
    // for them.
    EXPECT_EQ(get("/ping").contentType(), "text/plain; charset=UTF-8");
    EXPECT_EQ(service.requests("/web/ping").size(), 0u);
    EXPECT_TRUE(get("/assets/a.png").isError());
    EXPECT_EQ(service.requests("/web/assets/a.png").size(), 0u);
}

// A folder setting serves that folder's files, with or without a trailing separator. The query is
// dropped before the file is looked up. The content type comes from the extension, and an unknown
// extension falls back to application/octet-stream. The built-in loading page is not served in
// this mode.
TEST_F(RouterTest, WebContentFolderServesItsFiles)
{
    TempDir web("vx7-web");
    writeFile(web.path() / "index.html", "<p>local</p>");
    writeFile(web.path() / "app" / "main.js", "main()");
    writeFile(web.path() / "img" / "logo.weird", "?");
    for (auto folder : {web.path().string(), web.path().string() + "/"}) {
        SCOPED_TRACE(folder);
        platform->setSettingsValue("webContent", folder);
        build();
        EXPECT_EQ(text(get("/index.html")), "<p>local</p>");
        EXPECT_EQ(get("/app/main.js?x").contentType(), "text/javascript");
        EXPECT_EQ(get("/img/logo.weird").contentType(), "application/octet-stream");
        EXPECT_TRUE(get("/loading.html").isError());
        destroy();
    }
}

// A value counts as an address only with a lowercase scheme; anything else is treated as a path,
// which must be an existing folder. If it is not, an error is logged and no page is served, but
// the API still answers.
TEST_F(RouterTest, WebContentThatIsNoFolderServesNoPagesButTheApi)
{
    TempDir web("vx7-web");
    writeFile(web.path() / "file.txt", "x");
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP://www.valmerik.com", "error: Path: HTTP://www.valmerik.com does not exist"},
        {"htt", "error: Path: htt does not exist"},
        {(web.path() / "missing").string(), "error: Path: " + (web.path() / "missing").string() + " does not exist"},
        {(web.path() / "file.txt").string(), "error: Path: " + (web.path() / "file.txt").string() + " is not a directory"},
    };
    for (const auto& [setting, line] : cases) {
        SCOPED_TRACE(setting);
        platform->setSettingsValue("webContent", setting);
        LogCapture log;
        build();
        EXPECT_TRUE(log.contains(line));
        EXPECT_EQ(get("/index.html").errorMessage(), "Not found");
        EXPECT_FALSE(get("/ping").isError());
        destroy();
    }
}

TEST_F(RouterTest, TarImporterReadsWhatTarWrites)
{
    build();
    auto& router = frontend->routes();
    // Each call imports into the router built above, so later archives add to earlier entries or
    // replace them.
    auto import = [&](const std::vector<uint8_t>& archive) { frontend::TarImporter().import(router, archive); };

    import(tarArchive({}));
    import(std::vector<uint8_t>(511, 'x'));
    import(tarArchive({
        {"./", "", '5'},
        {"./a.html", "dot"},
        {"b.css", "bare"},
        {"/c.js", "slash"},
        {".d.json", "hidden"},
        {"./link.html", "", '2'},
        {"./x.html", "first"},
        {"./empty.png", ""},
        {"x.html", "second", '\0'},
        {std::string(100, 'n'), "long"},
    }));
    // Leading './' and '/' are stripped, hidden names are kept, and the later 'x.html' replaces
    // the earlier one. The directory entry, the link entry, the empty archive and the 511 bytes
    // shorter than one header block add no page and raise no error.
    const std::pair<std::string, std::string> served[] = {
        {"/a.html", "dot"}, {"/b.css", "bare"},      {"/c.js", "slash"},
        {"/.d.json", "hidden"}, {"/x.html", "second"}, {"/empty.png", ""},
    };
    for (const auto& [path, content] : served) {
        EXPECT_EQ(text(get(path)), content) << path;
    }
    // An empty file is still served, with the content type of its extension.
    EXPECT_EQ(get("/empty.png").contentType(), "image/png");
    // An entry of type '2' is not served, even though its name looks like a page.
    EXPECT_TRUE(get("/link.html").isError());
    // A name that fills all 100 bytes of the header's name field is not served under that name.
    EXPECT_TRUE(get("/" + std::string(100, 'n')).isError());
}

// Each case must throw with exactly the listed text; a std::invalid_argument from stoull passes
// through the importer unwrapped.
TEST_F(RouterTest, TarImporterRefusesMalformedArchives)
{
    build();
    auto& router = frontend->routes();
    auto archive = tarArchive({{"./a.html", "abc"}});

    // The size fields are written over, as a damaged archive would carry them.
    auto setSize = [](std::vector<uint8_t>& tar, std::string_view field) {
        // Offset 124 is the start of the 12-byte octal size field of a ustar header.
        std::copy(field.begin(), field.end(), tar.begin() + 124);
    };
    auto pastEnd = archive;
    // Keeps only the header and one 512-byte data block, so a size of octal 1001, which is 513
    // bytes, reaches one byte past the archive's end.
    pastEnd.resize(512 + 512);
    setSize(pastEnd, "00000001001 ");

    auto noDigits = tarArchive({{"./a.html", ""}});
    // A field of only spaces or only NUL bytes holds no digit, so the octal conversion throws.
    std::fill_n(noDigits.begin() + 124, 12, ' ');
    auto onlyNul = tarArchive({{"./a.html", ""}});
    std::fill_n(onlyNul.begin() + 124, 12, '\0');
    auto notOctal = tarArchive({{"./a.html", ""}});
    // 9 is not an octal digit, so after skipping the leading spaces the conversion finds no digit
    // to read.
    setSize(notOctal, "  9");

    auto huge = tarArchive({{"./a.html", ""}});
    // Octal 77777777777 is 8589934591 bytes, far beyond the archive's length; it parses, but the
    // size check refuses it.
    setSize(huge, "77777777777 ");

    struct Case {
        std::string name;
        std::vector<uint8_t> archive;
        std::string error;
    };
    // The gnu case writes GNU's 'ustar  \0' magic, which the importer rejects as invalid, while
    // the builder's default magic is accepted.
    const Case cases[] = {
        {"gnu magic", tarArchive({{"./a.html", "abc", '0', 0644, "", std::string("ustar  \0", 8)}}), "Invalid TAR magic"},
        {"size past the end", pastEnd, "Invalid TAR entry size"},
        {"huge size", huge, "Invalid TAR entry size"},
        {"no digits", noDigits, "invalid stoull argument"},
        {"only NUL bytes", onlyNul, "invalid stoull argument"},
        {"no octal digit", notOctal, "invalid stoull argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            frontend::TarImporter().import(router, c.archive);
            ADD_FAILURE() << "imported";
        } catch (const std::exception& e) {
            // The message must match exactly, so a wrapping exception with a different text would
            // fail the check.
            EXPECT_EQ(std::string(e.what()), c.error);
            if (c.error.starts_with("invalid stoull")) {
                // Checks the exception's type as well as its text.
                EXPECT_NE(dynamic_cast<const std::invalid_argument*>(&e), nullptr);
            }
        }
    }
}

} // namespace
} // namespace vx7::testing
