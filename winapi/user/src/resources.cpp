#include "winapi/resources.h"

#include <mutex>
#include <vector>

namespace winapi::resources {

namespace {

struct Table {
    std::mutex mutex;
    std::vector<const DialogTemplate*> dialogs;
};

Table& table()
{
    static Table instance;
    return instance;
}

} // namespace

bool addDialog(const DialogTemplate& dialog)
{
    std::lock_guard lock(table().mutex);
    table().dialogs.push_back(&dialog);
    return true;
}

const DialogTemplate* findDialog(int id)
{
    std::lock_guard lock(table().mutex);
    for (const auto* dialog : table().dialogs) {
        if (dialog->id == id) {
            return dialog;
        }
    }
    return nullptr;
}

} // namespace winapi::resources
