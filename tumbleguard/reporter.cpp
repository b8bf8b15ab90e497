/*
 * Entry of the reporter: reads the crashed process's id, thread id and exception pointers address
 * from the command line, writes the dump and asks about sending it. Any exception from writing the
 * dump, or from the dialog, leads to the dialog that explains why no report exists, and the exit
 * code is then 1.
 */
#include "tumbleguard/reporter.h"

#include <cwchar>
#include <optional>

#include "tumbleguard/dialog.h"
#include "tumbleguard/dump_writer.h"
#include "winapi/message_box.h"
#include "winapi/program.h"

namespace vx7::tumbleguard {

namespace {

// As the C runtime converts with base 0: decimal, "0x" hexadecimal or octal with a leading 0;
// text that is no number gives 0.
unsigned long long toNumber(const char16_t* text, unsigned long long maximum)
{
    std::u16string_view view(text);
    unsigned base = 10;
    std::size_t at = 0;
    // Only spaces and tabs are skipped; a sign is not read, so "-5" gives 0.
    while (at < view.size() && (view[at] == u' ' || view[at] == u'\t')) {
        ++at;
    }
    if (view.substr(at, 2) == u"0x" || view.substr(at, 2) == u"0X") {
        base = 16;
        at += 2;
    } else if (view.substr(at, 1) == u"0") {
        base = 8;
    }
    unsigned long long value = 0;
    for (; at < view.size(); ++at) {
        char16_t c = view[at];
        // Any other character maps to 99, which is at least every base, so reading stops there.
        unsigned digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                         : c >= u'A' && c <= u'F'                                    ? c - u'A' + 10
                                                                                     : 99;
        if (digit >= base) {
            break;
        }
        // Stops before overflow: with maximum 4294967295 in base 10, value 429496729 and digit 6
        // give (4294967295 - 6) / 10 = 429496728 < value, so the result is the maximum.
        if (value > (maximum - digit) / base) {
            return maximum;
        }
        value = value * base + digit;
    }
    return value;
}

} // namespace

int runReporter(LPCWSTR commandLine)
{
    int count = 0;
    // arguments[0] is taken as the process id, so the command line given must hold only the
    // arguments, without the program's name.
    LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments || count < 3) {
        // LocalFree does nothing for a null pointer.
        LocalFree(arguments);
        MessageBoxW(nullptr, u"Usage: tumbleguard.exe PROCESS-ID THREAD-ID EXCEPTION-POINTERS-ADDRESS",
                    u"Tavimoro 5", MB_ICONINFORMATION);
        return 1;
    }
    auto processId = static_cast<DWORD>(toNumber(arguments[0], 0xFFFFFFFFull));
    auto threadId = static_cast<DWORD>(toNumber(arguments[1], 0xFFFFFFFFull));
    ULONGLONG address = toNumber(arguments[2], ~0ull);
    LocalFree(arguments);
    int result = 1;
    try {
        // The crashed process has been ended by the time the question appears.
        Dialog dialog(writeDump(processId, threadId, address));
        result = dialog.run();
    } catch (...) {
        Dialog dialog(std::current_exception());
        dialog.run();
        result = 1;
    }
    return result;
}

} // namespace vx7::tumbleguard
