// Runs every seed and every input that once made a fuzz target fail through the target's entry
// function, so that the normal build catches a parser that breaks again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define VX7_FUZZ_TARGET(name) extern "C" int vx7_fuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef VX7_FUZZ_TARGET

namespace {

namespace fs = std::filesystem;

struct FuzzTarget {
    const char* name;
    int (*entry)(const uint8_t* data, size_t size);
};

const FuzzTarget targets[] = {
#define VX7_FUZZ_TARGET(name) {#name, vx7_fuzz_##name},
#include "fuzz_targets.inc"
#undef VX7_FUZZ_TARGET
};

// Test names and messages show the target by its name.
void PrintTo(const FuzzTarget& target, std::ostream* out)
{
    *out << target.name;
}

std::vector<fs::path> inputsIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Each input in a buffer of its exact size, as the fuzzer passes it, so that a read past the end
// is caught under the address sanitizer.
int run(const FuzzTarget& target, const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    auto buffer = std::make_unique<uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    return target.entry(buffer.get(), bytes.size());
}

class FuzzReplay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, RunsEverySeedAndEveryInputThatOnceFailed)
{
    const auto& target = GetParam();
    const auto root = fs::path(VX7_FUZZ_DIR);
    auto seeds = inputsIn(root / "corpus" / target.name);
    EXPECT_FALSE(seeds.empty()) << "no seed for " << target.name;
    auto inputs = inputsIn(root / "crashes" / target.name);
    inputs.insert(inputs.end(), seeds.begin(), seeds.end());
    for (const auto& file : inputs) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(run(target, file), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(targets),
                         [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

} // namespace
