#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "bootstrapper/bounded_write.h"
#include "bootstrapper/launcher.h"
#include "winapi/message_box.h"
#include "winapi/program.h"
#include "winapi/text.h"

namespace vx7::bootstrapper {

namespace {

// The limit as a person reads it: "5", "0.25".
std::u16string seconds(DWORD milliseconds)
{
    std::string text = std::to_string(milliseconds / 1000);
    if (DWORD rest = milliseconds % 1000) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        text += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
    }
    return std::u16string(text.begin(), text.end());
}

// To the terminal the question came from, as "caption: text" like the launcher's warnings there:
// a box would hold that terminal up again until someone answered it. Nor does a reader that
// takes nothing hold the launcher up.
void tellStandardError(const std::u16string& text)
{
    std::u16string line = u"Tavimoro 5: " + text + u"\n";
    int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), size, nullptr, nullptr);
    writeWithin(GetStdHandle(STD_ERROR_HANDLE), std::move(bytes),
                std::chrono::steady_clock::now() + std::chrono::milliseconds(ownLineLimit));
}

} // namespace

int run(std::u16string_view line, DWORD versionLimit)
{
    // A version query goes to the program that would start, which answers it and ends: waiting
    // for it keeps its answer before the shell's next prompt and gives its exit code. A program
    // too old to know the option starts as for any command line, its window open: it is the
    // person's program and stays, and the launcher stops waiting and says so.
    bool query = line == versionQuery;
    std::optional<DWORD> answer;
    std::u16string errors;
    for (const auto& candidate : candidates()) {
        if (launch(candidate, line, query ? &answer : nullptr, versionLimit)) {
            if (!query) {
                return 0;
            }
            if (answer) {
                return static_cast<int>(*answer);
            }
            tellStandardError(candidate + u" did not answer " + std::u16string(versionQuery) + u" within "
                              + seconds(versionLimit) + u" seconds; it was left running");
            return 1;
        }
        DWORD error = GetLastError();
        if (!errors.empty()) {
            errors += u"\r\n";
        }
        errors += candidate + u": " + systemMessage(error);
    }
    std::u16string text = u"Error launching Tavimoro 5:\r\n\r\n" + errors;
    MessageBoxW(nullptr, text.c_str(), u"Tavimoro 5", MB_ICONWARNING);
    return 1;
}

} // namespace vx7::bootstrapper

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    return vx7::bootstrapper::run(commandLine ? commandLine : u"");
}
