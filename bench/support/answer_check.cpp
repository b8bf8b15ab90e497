#include "bench/support/answer_check.h"

#include <cstdio>

#include <fmt/format.h>

namespace vx7::bench {

AnswerComparison compareAnswers(const std::vector<std::string>& queries, const std::vector<std::string>& answers,
                                const std::vector<std::string>& expected, std::size_t describedAtMost)
{
    AnswerComparison comparison;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        ++comparison.checked;
        const bool answered = i < answers.size();
        const bool known = i < expected.size();
        if (answered && known && answers[i] == expected[i]) {
            continue;
        }
        if (++comparison.wrong <= describedAtMost) {
            comparison.differences.push_back(fmt::format("for \"{}\":\n    answer:   {}\n    expected: {}", queries[i],
                                                         answered ? answers[i] : "(none)",
                                                         known ? expected[i] : "(none)"));
        }
    }
    return comparison;
}

bool checkAnswers(BenchSummary& summary, const std::string& name, const std::string& source,
                  const std::vector<std::string>& queries, const std::vector<std::string>* answers,
                  const std::vector<std::string>* expected)
{
    if (answers == nullptr) {
        return true;
    }
    if (expected == nullptr) {
        summary.skipped(name, fmt::format("{} answers timed, {} did not run", queries.size(), source));
        return true;
    }
    const auto comparison = compareAnswers(queries, *answers, *expected);
    for (const auto& difference : comparison.differences) {
        std::printf("DIFFERENT ANSWER %s\n", difference.c_str());
    }
    std::printf("%s: %zu of %zu answers as %s%s\n", name.c_str(), comparison.checked - comparison.wrong,
                comparison.checked, source.c_str(), comparison.wrong == 0 ? "" : " (WRONG ANSWERS)");
    summary.answers(name, comparison.checked, comparison.wrong);
    return comparison.wrong == 0;
}

std::string memberDifference(const nlohmann::json& reply, const nlohmann::json& expected)
{
    for (const auto& [member, value] : expected.items()) {
        const auto held = reply.is_object() && reply.contains(member) ? reply[member] : nlohmann::json();
        if (held != value) {
            return fmt::format("{} is {}, not {}", member, held.dump(), value.dump());
        }
    }
    return {};
}

std::string valueDifference(const nlohmann::json& reply, const nlohmann::json& expected, const std::string& path)
{
    const std::string where = path.empty() ? "the reply" : path;
    if (reply.is_object() && expected.is_object()) {
        const auto inside = [&path](const std::string& member) { return path.empty() ? member : path + "." + member; };
        for (const auto& [member, value] : expected.items()) {
            if (!reply.contains(member)) {
                return fmt::format("{} is missing, not {}", inside(member), value.dump());
            }
            if (auto found = valueDifference(reply[member], value, inside(member)); !found.empty()) {
                return found;
            }
        }
        for (const auto& [member, value] : reply.items()) {
            if (!expected.contains(member)) {
                return fmt::format("{} is {}, not expected", inside(member), value.dump());
            }
        }
        return {};
    }
    if (reply.is_array() && expected.is_array()) {
        if (reply.size() != expected.size()) {
            return fmt::format("{} has {} elements, not {}: {}", where, reply.size(), expected.size(), reply.dump());
        }
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (auto found = valueDifference(reply[i], expected[i], fmt::format("{}[{}]", path, i)); !found.empty()) {
                return found;
            }
        }
        return {};
    }
    if (reply != expected) {
        return fmt::format("{} is {}, not {}", where, reply.dump(), expected.dump());
    }
    return {};
}

} // namespace vx7::bench
