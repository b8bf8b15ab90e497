#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vx7::testing {

// Expects reading the value as T to raise the JSON library's error with the id and a message that
// ends with the text.
template <typename T>
void expectJsonError(const nlohmann::json& value, int id, const std::string& text)
{
    SCOPED_TRACE(value.dump());
    try {
        (void)value.get<T>();
        ADD_FAILURE() << "no exception";
    } catch (const nlohmann::json::exception& e) {
        EXPECT_EQ(e.id, id) << e.what();
        EXPECT_TRUE(std::string(e.what()).ends_with(text)) << e.what();
    }
}

} // namespace vx7::testing
