#pragma once

#include <string>
#include <string_view>

namespace vx7::util {

// What the person types into the log-in form never reaches the log. A line that writes such a
// value masks it by the field it came from. The service it is sent to may repeat it in any text
// and in any encoding, so while a log-in or a password reset runs (while any HiddenFromLog is
// alive, on any thread) no text whose content came from outside the program is logged at all:
// each line writes such a text through loggableOutsideText, decided by where the text came from,
// never by what it holds. The program's own words, codes and names always stay.
class HiddenFromLog {
public:
    HiddenFromLog();
    ~HiddenFromLog();
    HiddenFromLog(const HiddenFromLog&) = delete;
    HiddenFromLog& operator=(const HiddenFromLog&) = delete;
};

// Whether texts from outside are withheld from the log now: a log-in or reset runs.
bool outsideTextsWithheld();

// A text from outside as a log line shows it: "****" in its place while outsideTextsWithheld(),
// otherwise the text with its control characters and the bytes that are not UTF-8 escaped
// (escapeControlCharacters).
std::string loggableOutsideText(std::string_view text);

} // namespace vx7::util
