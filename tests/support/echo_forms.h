#pragma once

#include <string>
#include <vector>

namespace vx7::testing {

// One way in which a service may repeat a text that was typed.
struct EchoForm {
    std::string name;
    std::string text;
};

// The typed text as a service may repeat it: as typed, trimmed, in upper and lower case and
// case-folded (full mappings: "ß" as "SS"), decomposed, escaped for JSON, HTML and an address,
// nested escapes, in full-width letters, its first 12 characters and a part of four. Forms that
// equal the typed text are left out, except the first.
std::vector<EchoForm> echoForms(const std::string& typed);

} // namespace vx7::testing
