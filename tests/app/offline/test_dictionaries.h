#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "src/util/lazy.h"
#include "tools/mkdict/dictionary_builder.h"

namespace vx7::testing {

// A small dictionary of two methods, "<id>-1" (key k1) and "<id>-2" (key k2). Its articles say
// which dictionary and revision they come from: "<p>hus <id> rev <revision></p>".
// Entries, numbered from 100 times the revision: +1 "hus" (found by "hus" in both methods),
// +2 "huse" (by "hus" and "huse" in the first), +3 "bil" (by "bil" in the second). Words: k1 hus 5, huse 3, husk 7, bil 1; k2 hus 2, bil 4.
// Assets: "/assets/<id>/a.png" and "/assets/shared.css", whose bytes name the dictionary.
tools::DictionaryDescription smallDictionary(std::string_view id, int revision);

// Writes the dictionary as the installed file of that revision in the data directory.
std::filesystem::path installDictionary(const tools::DictionaryDescription& description, int revision);
std::string dictionaryBytes(const tools::DictionaryDescription& description);
// The names in the folder, sorted; none when it does not exist.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// A task started at once whose outcome the test inspects later, while it pumps.
template <typename T>
class StartedTask {
public:
    explicit StartedTask(lazy<T> task) : outcome_(std::make_shared<Outcome>())
    {
        valmerik::_lazy::detach(run(std::move(task), outcome_));
    }

    bool done() const { return outcome_->done; }
    // The value; rethrows the task's exception.
    T get() const
    {
        if (outcome_->error) {
            std::rethrow_exception(outcome_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return *outcome_->value;
        }
    }
    std::string errorText() const
    {
        try {
            get();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

private:
    struct Outcome {
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
    };

    static lazy<void> run(lazy<T> task, std::shared_ptr<Outcome> outcome)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
            } else {
                outcome->value.emplace(co_await task);
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done = true;
    }

    std::shared_ptr<Outcome> outcome_;
};

} // namespace vx7::testing
