#pragma once

// The calling thread's COM apartment.

namespace winapi::detail {

enum class Apartment { None, SingleThreaded, MultiThreaded };

Apartment currentApartment();

} // namespace winapi::detail
