#include "src/util/hidden_from_log.h"

#include <atomic>

#include "src/util/control_characters/control_characters.h"

namespace vx7::util {

namespace {

// A plain count: a line may be logged on any thread, and while the program ends.
std::atomic<int> running{0};

} // namespace

HiddenFromLog::HiddenFromLog()
{
    ++running;
}

HiddenFromLog::~HiddenFromLog()
{
    --running;
}

bool outsideTextsWithheld()
{
    return running.load() > 0;
}

std::string loggableOutsideText(std::string_view text)
{
    return outsideTextsWithheld() ? std::string("****") : escapeControlCharacters(text);
}

} // namespace vx7::util
