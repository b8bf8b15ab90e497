#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::util {

// What the person typed into the log-in form never reaches the log. The line that writes such a
// value masks it by the field it came from; a line that writes a text from outside (a service's
// message, a value of its reply) writes it through loggableOutsideText, which withholds it whole
// while it holds any form of a text hidden now (TypedTexts), on any thread. The program's own
// words are never looked at. The operation that carries the texts holds this while it runs.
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

// Whether the text holds any form of a text hidden now, or a part of one (TypedTexts::heldIn).
bool holdsHiddenText(std::string_view text);

// A text from outside as a log line shows it: the text, or "****" in its place when it holds any
// form of a text hidden now. Linear in the text.
std::string loggableOutsideText(std::string_view text);

} // namespace vx7::util
