#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::util {

// What the person typed into the log-in form never reaches the log: while one of these lives,
// every line the program logs, on any thread, shows "****" where one of its texts would stand.
// The operation that carries the texts holds it for as long as it runs.
class HiddenFromLog {
public:
    // Empty texts hide nothing.
    explicit HiddenFromLog(std::vector<std::string> texts);
    ~HiddenFromLog();
    HiddenFromLog(const HiddenFromLog&) = delete;
    HiddenFromLog& operator=(const HiddenFromLog&) = delete;

private:
    std::uint64_t id_ = 0;
};

// Whether any text is hidden now.
bool anyHiddenFromLog();
// The line with every text hidden now masked, as maskTexts does.
std::string maskHiddenFromLog(std::string_view line);

// The line with every occurrence of a text replaced by "****": as it stands, in any letter case
// (simple Unicode case folding), and as it is written inside a JSON string. Overlapping
// occurrences become one "****". Bytes that are not UTF-8 compare as they are.
std::string maskTexts(std::string_view line, std::span<const std::string> texts);

} // namespace vx7::util
