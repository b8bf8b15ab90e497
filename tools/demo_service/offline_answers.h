#pragma once

#include <set>
#include <string>

#include "src/app/offline/offline.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fake_service.h"

// The demo service's look-ups, answered by the program's own offline store over the same
// dictionary files that it offers for download: search, completion, spelling suggestions and
// articles online agree with what the program finds offline (Danish collation, case, "aa" for
// "å", edit-distance suggestions). The store lives on the platform's main thread, which the
// demo's main function pumps; the answers are asked for from the server's threads.
namespace vx7::tools {

class OfflineAnswers {
public:
    OfflineAnswers(app::offline::Offline& offline, testing::FakePlatform& platform);

    // Installs the answers of "search", "wordSuggestions", "getSuggestions" and the article GET.
    void serve(testing::FakeService& service);

    testing::ServiceReply search(const testing::ServiceRequest& request);
    testing::ServiceReply wordSuggestions(const testing::ServiceRequest& request);
    testing::ServiceReply suggestions(const testing::ServiceRequest& request);
    testing::ServiceReply article(const testing::ServiceRequest& request);

private:
    // The requested methods that a demo dictionary has; the service passes over the others.
    std::vector<std::string> knownMethods(const nlohmann::json& methodIds) const;
    template <typename T>
    T onMainThread(std::function<lazy<T>()> operation);

    app::offline::Offline& offline;
    testing::FakePlatform& platform;
    std::set<std::string> methods;
};

} // namespace vx7::tools
