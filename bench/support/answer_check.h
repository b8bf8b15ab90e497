#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/bench_summary.h"

namespace vx7::bench {

// The answers of one timed operation, in query order, against what each must be.
struct AnswerComparison {
    std::size_t checked = 0;
    std::size_t wrong = 0;
    // The first differences, each described with its query.
    std::vector<std::string> differences;
};

// Every query's answer against its expected one; a missing answer is wrong.
AnswerComparison compareAnswers(const std::vector<std::string>& queries, const std::vector<std::string>& answers,
                                const std::vector<std::string>& expected, std::size_t describedAtMost = 3);

// Compares, prints "<name>: <n> of <m> answers as <source>" with the first differences, and
// records the check in the summary. Without expected answers (a filter left out the side that
// gives them) the answers are recorded and printed as skipped, never as right; without answers
// (the timed side left out) there is nothing to check. False when an answer differs.
bool checkAnswers(BenchSummary& summary, const std::string& name, const std::string& source,
                  const std::vector<std::string>& queries, const std::vector<std::string>* answers,
                  const std::vector<std::string>* expected);

// The first member of expected whose value the reply (an object) does not hold, described;
// empty when it holds them all.
std::string memberDifference(const nlohmann::json& reply, const nlohmann::json& expected);

// The first place where the reply is not the expected value, member by member and element by
// element all the way down, a member too many included, described with its path (members
// joined by ".", elements in brackets); empty when the two are equal.
std::string valueDifference(const nlohmann::json& reply, const nlohmann::json& expected, const std::string& path = "");

} // namespace vx7::bench
