#include "winapi/src/configuration.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace winapi::detail {

namespace {

constexpr std::string_view rootVariable = "VX7_WINAPI_ROOT";
constexpr std::string_view hostMapVariable = "VX7_WINAPI_HOST_MAP";

Configuration fromEnvironment()
{
    Configuration read;
    if (const char* root = std::getenv(rootVariable.data()); root != nullptr && *root != '\0') {
        read.root = std::filesystem::absolute(root);
    }
    if (const char* map = std::getenv(hostMapVariable.data())) {
        read.hostMap = map;
    }
    return read;
}

struct Store {
    std::mutex mutex;
    Configuration current = fromEnvironment();
};

std::atomic<bool> changed{false};

Store& store()
{
    static Store instance;
    return instance;
}

} // namespace

Configuration configuration()
{
    auto& s = store();
    std::lock_guard lock(s.mutex);
    return s.current;
}

void setConfiguration(Configuration configuration)
{
    if (configuration.root) {
        configuration.root = std::filesystem::absolute(*configuration.root);
    }
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.current = std::move(configuration);
    changed = true;
}

bool configurationChanged()
{
    return changed.load();
}

std::vector<std::string> inheritedEnvironment()
{
    auto current = configuration();
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto name = text.substr(0, text.find('='));
        if (name != rootVariable && name != hostMapVariable) {
            entries.emplace_back(text);
        }
    }
    if (current.root) {
        entries.push_back(std::string(rootVariable) + "=" + current.root->string());
    }
    if (!current.hostMap.empty()) {
        entries.push_back(std::string(hostMapVariable) + "=" + current.hostMap);
    }
    return entries;
}

} // namespace winapi::detail
