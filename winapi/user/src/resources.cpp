/*
 * Keeps registered dialog, menu and icon templates in process-wide lists behind one mutex, and
 * answers a lookup by id with the variant whose language best fits the user's UI language.
 * Registration stores only the address, so each template must outlive its lookups.
 */
#include "winapi/resources.h"

#include <mutex>
#include <vector>

#include "winapi/language.h"

namespace winapi::resources {

namespace {

struct Table {
    std::mutex mutex;
    std::vector<const DialogTemplate*> dialogs;
    std::vector<const MenuTemplate*> menus;
    std::vector<const IconGroup*> icons;
};

Table& table()
{
    // Built on first use, which C++ makes thread-safe, so registration may come before any other
    // setup.
    static Table instance;
    return instance;
}

constexpr LANGID englishUnitedStates = 0x0409;

// How well a variant's language fits the user's: lower is better.
int fit(LANGID variant, LANGID user)
{
    if (variant == user) {
        return 0;
    }
    // Same primary language ranks second: user 0x0809 with variant 0x0409 gives 1, ahead of
    // neutral (2).
    if (variant != 0 && PRIMARYLANGID(variant) == PRIMARYLANGID(user)) {
        return 1;
    }
    if (variant == 0) {
        return 2;
    }
    return variant == englishUnitedStates ? 3 : 4;
}

template <typename Resource>
const Resource* pick(const std::vector<const Resource*>& resources, int id)
{
    LANGID user = GetUserDefaultUILanguage();
    const Resource* best = nullptr;
    for (const auto* resource : resources) {
        // The strict comparison keeps the earliest registered among equally fitting variants; no
        // match gives null.
        if (resource->id == id && (!best || fit(resource->language, user) < fit(best->language, user))) {
            best = resource;
        }
    }
    return best;
}

} // namespace

bool addDialog(const DialogTemplate& dialog)
{
    std::lock_guard lock(table().mutex);
    // Duplicates are not checked; a repeated id adds another candidate.
    table().dialogs.push_back(&dialog);
    return true;
}

const DialogTemplate* findDialog(int id)
{
    std::lock_guard lock(table().mutex);
    return pick(table().dialogs, id);
}

bool addMenu(const MenuTemplate& menu)
{
    std::lock_guard lock(table().mutex);
    table().menus.push_back(&menu);
    return true;
}

const MenuTemplate* findMenu(int id)
{
    std::lock_guard lock(table().mutex);
    return pick(table().menus, id);
}

bool addIcon(const IconGroup& icon)
{
    std::lock_guard lock(table().mutex);
    table().icons.push_back(&icon);
    return true;
}

const IconGroup* findIcon(int id)
{
    std::lock_guard lock(table().mutex);
    return pick(table().icons, id);
}

} // namespace winapi::resources
