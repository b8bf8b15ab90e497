#pragma once

#include <cstddef>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vx7::app::varnel {

// The one log line of a record that a list of the service held and that could not be read, named
// by its place in the list.
void logSkippedRecord(std::string_view list, std::size_t index, const std::exception& error);
// The same for a record named by its key: a value of the reply, written as a text from outside
// (util::loggableOutsideText), so that it is withheld while a log-in or reset runs.
void logSkippedRecord(std::string_view list, std::string_view key, const std::exception& error);

// A list of the service read record by record: a record that cannot be read is skipped with a
// log line naming it (by its place), and the others are kept. A value that is no array is the
// library's type error.
template <typename T>
std::vector<T> readRecordList(const nlohmann::json& list, std::string_view listName)
{
    if (!list.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + list.type_name(),
                                                 nullptr);
    }
    std::vector<T> records;
    records.reserve(list.size());
    std::size_t index = 0;
    for (const auto& element : list) {
        try {
            records.push_back(element.template get<T>());
        } catch (const nlohmann::json::exception& error) {
            logSkippedRecord(listName, index, error);
        }
        ++index;
    }
    return records;
}

// The same for a list kept as an object whose member names are the records' keys; a skipped
// record is named by its key.
template <typename T>
std::map<std::string, T> readRecordMap(const nlohmann::json& list, std::string_view listName)
{
    if (!list.is_object()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + list.type_name(),
                                                 nullptr);
    }
    std::map<std::string, T> records;
    for (const auto& [key, element] : list.items()) {
        try {
            records.emplace(key, element.template get<T>());
        } catch (const nlohmann::json::exception& error) {
            logSkippedRecord(listName, std::string_view(key), error);
        }
    }
    return records;
}

} // namespace vx7::app::varnel
