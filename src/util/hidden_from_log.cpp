#include "src/util/hidden_from_log.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "src/util/typed_text.h"

namespace vx7::util {

namespace {

constexpr std::string_view withheld = "****";

struct Registry {
    std::mutex mutex;
    std::map<std::uint64_t, std::vector<std::string>> texts;
    // Made anew at every change, so that a check compares without holding the lock.
    std::shared_ptr<const TypedTexts> typed = std::make_shared<const TypedTexts>();
    std::uint64_t lastId = 0;
    std::atomic<bool> any{false};

    void update()
    {
        std::vector<std::string> all;
        for (const auto& [id, some] : texts) {
            all.insert(all.end(), some.begin(), some.end());
        }
        typed = std::make_shared<const TypedTexts>(all);
        any = !typed->empty();
    }
};

// Never destroyed: a line may be logged while the program ends.
Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

} // namespace

HiddenFromLog::HiddenFromLog(std::vector<std::string> texts)
{
    std::erase_if(texts, [](const std::string& text) { return text.empty(); });
    if (texts.empty()) {
        return;
    }
    auto& hidden = registry();
    std::lock_guard lock(hidden.mutex);
    id_ = ++hidden.lastId;
    hidden.texts.emplace(id_, std::move(texts));
    hidden.update();
}

HiddenFromLog::~HiddenFromLog()
{
    if (id_ == 0) {
        return;
    }
    auto& hidden = registry();
    std::lock_guard lock(hidden.mutex);
    hidden.texts.erase(id_);
    hidden.update();
}

bool holdsHiddenText(std::string_view text)
{
    auto& hidden = registry();
    if (!hidden.any) {
        return false;
    }
    std::shared_ptr<const TypedTexts> typed;
    {
        std::lock_guard lock(hidden.mutex);
        typed = hidden.typed;
    }
    return typed->heldIn(text);
}

std::string loggableOutsideText(std::string_view text)
{
    return std::string(holdsHiddenText(text) ? withheld : text);
}

} // namespace vx7::util
