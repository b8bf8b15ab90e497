#pragma once

#include <optional>
#include <string>

namespace winapi::detail {

// A test's certificate authority, trusted in place of the system's by every transfer started
// while it is set, with the file of its revocation list (checked when not empty), so that a test
// can see how each certificate fault is reported; none unless a test sets one.
struct TestAuthority {
    std::string certificatePem;
    std::string revocationListFile;
};

std::optional<TestAuthority> testAuthority();
void setTestAuthority(std::optional<TestAuthority> authority);

} // namespace winapi::detail
