#include "tests/support/frontend/local_api_fixture.h"

#include <filesystem>

#include "src/app/offline/dictionary_paths.h"
#include "tests/support/file_text.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_dir.h"

namespace vx7::testing {

tools::DictionaryDescription localApiDictionary(std::string_view id)
{
    std::string name(id);
    tools::DictionaryDescription d;
    d.id = name;
    d.publisher = "Valmerik";
    d.title = "Ordbog " + name;
    d.methods = {{.key = "k1", .id = name + "-1", .title = "One"}, {.key = "k2", .id = name + "-2", .title = "Two"}};
    d.entries = {
        {1, "hus", "<p>hus</p>", {{"k1", "hus"}, {"k2", "hus"}}},
        {2, "huse", "<p>huse</p>", {{"k1", "huse"}}},
        {3, "bil", "<p>bil</p>", {{"k2", "bil"}}},
    };
    d.words = {{"hus", 5, "k1"}, {"huse", 3, "k1"}, {"bil", 1, "k2"}};
    d.assets = {{"/assets/" + name + "/a.png", {'p', 'n', 'g'}}};
    return d;
}

void installLocalApiDictionary(std::string_view id)
{
    auto path = app::offline::dictionaryFilePath(id, 1);
    std::filesystem::create_directories(path.parent_path());
    tools::writeDictionary(localApiDictionary(id), path);
}

std::string localApiDictionaryBytes(std::string_view id)
{
    TempDir dir;
    auto path = dir.path() / "dictionary.dat";
    tools::writeDictionary(localApiDictionary(id), path);
    return readFileText(path);
}

nlohmann::json localApiPackage(const std::vector<std::string>& ids)
{
    auto methods = nlohmann::json::array();
    for (const auto& id : ids) {
        auto dictionary = localApiDictionary(id);
        for (const auto& method : dictionary.methods) {
            methods.push_back({{"methodId", method.id}, {"dictionaryId", id}, {"title", method.title},
                               {"publisher", dictionary.publisher}, {"tags", {"t"}}});
        }
    }
    return nlohmann::json::array({{{"title", "Pakke"}, {"directions", {{{"title", "da-en"}, {"methods", methods}}}}}});
}

LocalApiTest::LocalApiTest()
{
    platform->setSettingsValue("apiUrl", service.apiUrl());
}

LocalApiTest::~LocalApiTest()
{
    destroy();
}

void LocalApiTest::build()
{
    application.emplace();
    session = application->session;
    frontend = application->frontend;
}

void LocalApiTest::destroy()
{
    session = nullptr;
    frontend = nullptr;
    application.reset();
}

void LocalApiTest::start(bool online)
{
    sendHttpToLoopback(*platform, service.port());
    if (online) {
        service.clearScript("/poll.txt");
    } else {
        service.script("/poll.txt", ServiceReply::raw(503, "", "down"));
    }
    build();
    run(session->run());
}

frontend::Response LocalApiTest::get(std::string url)
{
    return run(frontend->routes().route(std::move(url)));
}

std::string LocalApiTest::body(std::string url)
{
    auto response = get(std::move(url));
    EXPECT_FALSE(response.isError());
    if (response.isError()) {
        return response.errorMessage();
    }
    EXPECT_EQ(response.contentType(), "application/json");
    return std::string(response.body().begin(), response.body().end());
}

} // namespace vx7::testing
