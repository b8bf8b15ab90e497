#pragma once

// A failed check prints a JSON value as its text, as the service and the page would show it,
// rather than as GoogleTest's container of containers, which every test comparing one would also
// compile. Precompiled with the tests' heavy headers, so that every test sees the same printer.

#include <ostream>

#include <nlohmann/json.hpp>

namespace nlohmann {

inline void PrintTo(const json& value, std::ostream* out)
{
    *out << value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace nlohmann
