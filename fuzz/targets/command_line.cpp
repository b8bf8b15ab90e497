// Command lines split into arguments for a new process, into storage of a fixed size as the
// crash path uses it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winapi/src/command_line.h"
#include "winapi/src/spawn_arguments.h"

namespace {

struct Collect {
    std::vector<std::u16string> arguments{1};
    void character(char16_t unit) { arguments.back() += unit; }
    void endArgument() { arguments.emplace_back(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string line(size / 2, u'\0');
    for (std::size_t i = 0; i < line.size(); ++i) {
        line[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    Collect collected;
    winapi::detail::splitCommandLine(line, collected);

    // Small storage, so that running out of room is reached too.
    char text[64];
    char* argv[8];
    winapi::detail::Utf8Arguments arguments(text, sizeof(text), argv, std::size(argv));
    winapi::detail::splitCommandLine(line, arguments);
    if (!arguments.overflowed() && arguments.count() + 1 != collected.arguments.size()) {
        __builtin_trap();
    }
    return 0;
}
