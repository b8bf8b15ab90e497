/*
 * Writes the warning line for a list record that could not be read. A record named by its place
 * shows the index as is, and one named by key passes the key through util::loggableOutsideText
 * first.
 */
#include "src/app/varnel/record_list.h"

#include <spdlog/spdlog.h>

#include "src/util/hidden_from_log.h"

namespace vx7::app::varnel {

void logSkippedRecord(std::string_view list, std::size_t index, const std::exception& error)
{
    SPDLOG_WARN("Skipped the record {} of the {} list that cannot be read: {}", index, list, error.what());
}

void logSkippedRecord(std::string_view list, std::string_view key, const std::exception& error)
{
    SPDLOG_WARN("Skipped the record {} of the {} list that cannot be read: {}", util::loggableOutsideText(key), list,
                error.what());
}

} // namespace vx7::app::varnel
