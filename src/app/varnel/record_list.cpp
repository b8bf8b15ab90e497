#include "src/app/varnel/record_list.h"

#include <spdlog/spdlog.h>

namespace vx7::app::varnel {

void logSkippedRecord(std::string_view list, std::string_view record, const std::exception& error)
{
    SPDLOG_WARN("Skipped the record {} of the {} list that cannot be read: {}", record, list, error.what());
}

} // namespace vx7::app::varnel
