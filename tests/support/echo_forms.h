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

// A text typed into the log-in form, and a service that repeats it in a form that no matching of
// forms would find: by HTML's named references, in Latin-1 bytes or their percent escapes, as
// UTF-8 read as Latin-1, with its accents as plain letters, in Turkish upper case, decomposed and
// cut between a letter and its accent, with its escape-like characters escaped, in Base64, with
// its letters spaced out, in pieces of three characters over several texts; and the control: a
// service that repeats nothing of it.
struct EncodedEcho {
    std::string name;
    std::string typed;
    // What the service sends: one text, or the pieces it spreads over several members.
    std::vector<std::string> echoed;
    // What no file that the program writes may hold: the typed text and its echoed forms.
    std::vector<std::string> traces;
};
std::vector<EncodedEcho> encodedEchoes();

// The echoed texts as one: the pieces separated by a blank.
std::string joined(const std::vector<std::string>& texts);

} // namespace vx7::testing
