// Every input the fuzzers once broke the emulator with, replayed: a card or
// a program must run its frames and stop on the quit key, a state must be
// refused without a trace or run on and save again, inside memory we own
// (the ASan build checks the latter). States are kept compressed (.zst).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zstd.h>

#include "tests/fuzz/fuzz_harness.h"

namespace {

namespace fs = std::filesystem;

struct Regression {
    std::string target;   // "card", "program" or "state"
    fs::path file;
};

// Named in the test list by its file, not by its bytes.
void PrintTo(const Regression& r, std::ostream* os) { *os << r.target << "/" << r.file.filename().string(); }

std::vector<Regression> regressions()
{
    std::vector<Regression> found;
    for (const char* target : {"card", "program", "state"}) {
        fs::path folder = fs::path(MAROVANE_REGRESSIONS) / target;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                found.push_back({target, entry.path()});
    }
    std::sort(found.begin(), found.end(),
              [](const Regression& a, const Regression& b) { return a.file < b.file; });
    return found;
}

class FuzzRegression : public testing::TestWithParam<Regression> {};

TEST_P(FuzzRegression, RunsItsFramesAndStops)
{
    const Regression& r = GetParam();
    std::ifstream in(r.file, std::ios::binary);
    ASSERT_TRUE(in) << r.file;
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (r.target == "state") {
        if (fuzz_state_cards() == 0) GTEST_SKIP() << "none of our cards built (cc65 missing?)";
        if (r.file.extension() == ".zst") {
            const unsigned long long size = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
            ASSERT_LE(size, 16u << 20) << r.file;
            std::vector<uint8_t> unpacked(size);
            ASSERT_EQ(ZSTD_decompress(unpacked.data(), unpacked.size(), bytes.data(), bytes.size()), size);
            bytes = std::move(unpacked);
        }
        EXPECT_EQ(fuzz_state(bytes.data(), bytes.size()), "") << r.file;
        return;
    }
    std::vector<uint8_t> card = r.target == "program" ? program_card(bytes.data(), bytes.size())
                                                       : bytes;
    EXPECT_EQ(fuzz_run_card(card.data(), card.size(), int(bytes.size() & 1)), fuzz_frames)
        << r.file;
}

std::string regression_name(const testing::TestParamInfo<Regression>& info)
{
    std::string name = info.param.target + "_" + info.param.file.filename().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, testing::ValuesIn(regressions()), regression_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);

}  // namespace
