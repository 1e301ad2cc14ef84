// The conformance runner can fail: copies of the shared vectors with one
// final value edited in the area of a rule, or files broken in their
// layout, must make it fail; the untouched copies must pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/machine/temp_files.h"

namespace {

namespace fs = std::filesystem;

std::string vectors_dir() {
    const char* env = std::getenv("MAROVANE_SHARED");
    return std::string(env ? env : MAROVANE_SHARED_DIR) + "/conformance/huc6280";
}

std::string file_name(int op) {
    char b[32];
    std::snprintf(b, sizeof b, "%02x.json.bin", op);
    return b;
}

uint32_t u32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}

// Where the parts of one case sit in its file.
struct CaseAt {
    size_t initial, final, cycles;
    uint8_t initial_byte(const std::vector<uint8_t>& d, int field) const { return d[initial + 4 + field]; }
};

std::vector<CaseAt> cases_of(const std::vector<uint8_t>& d) {
    std::vector<CaseAt> out;
    size_t at = 4;
    for (uint32_t i = 0, n = u32(d, 0); i < n; ++i) {
        CaseAt c;
        c.initial = at + 58;
        c.final = c.initial + u32(d, c.initial);
        c.cycles = c.final + u32(d, c.final);
        out.push_back(c);
        at += u32(d, at);
    }
    return out;
}

// The byte the case's initial memory list holds at its pc + k.
int operand(const std::vector<uint8_t>& d, const CaseAt& c, int k) {
    const uint16_t pc = uint16_t((d[c.initial + 9] | d[c.initial + 10] << 8) + k);
    const uint32_t physical = uint32_t(d[c.initial + 11 + (pc >> 13)]) << 13 | (pc & 0x1FFF);
    const uint32_t n = u32(d, c.initial + 19);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = c.initial + 23 + 5 * i;
        if (u32(d, e) == physical) return d[e + 4];
    }
    return -1;
}

// A folder of the shared vectors, linked, with `op`'s file replaced by
// `edit` applied to a copy (or left out when edit returns false).
class Folder {
public:
    TempDir dir;
    Folder(int op, const std::function<bool(std::vector<uint8_t>&)>& edit) {
        for (int k = 0; k < 256; ++k) {
            const fs::path from = fs::path(vectors_dir()) / file_name(k);
            if (!fs::exists(from)) continue;
            if (k != op) {
                fs::create_symlink(from, dir.path / file_name(k));
                continue;
            }
            std::vector<uint8_t> bytes = read_file(from.string());
            if (edit(bytes)) write_file(dir / file_name(k), bytes);
        }
    }
};

int run_runner(const std::string& folder) {
    const std::string command = std::string("'") + MAROVANE_RUNNER + "' '" + folder + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ConformanceRunner : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(vectors_dir() + "/" + file_name(0xEA))) GTEST_SKIP() << "no shared vectors";
    }
};

TEST_F(ConformanceRunner, UntouchedCopiesPass) {
    Folder f(-1, [](std::vector<uint8_t>&) { return true; });
    EXPECT_EQ(run_runner(f.dir.path.string()), 0);
}

// One final value edited in each rule's area: the rule's model of the
// vector must no longer match, or the edit falls outside what it allows.
TEST_F(ConformanceRunner, AnEditedFinalValueInARulesAreaFails) {
    struct Edit {
        const char* what;
        int op;
        std::function<bool(const std::vector<uint8_t>&, const CaseAt&)> pick;
        int field;   // offset in the final state (A 4, X 5, P 8), or -1 for the cycle count
        uint8_t flip;
    };
    auto digits_ok = [](int v) { return (v & 0x0F) <= 9 && (v >> 4) <= 9; };
    const Edit edits[] = {
        {"TMA #0: a field besides A", 0x43, [](auto& d, auto& c) { return operand(d, c, 1) == 0; }, 5, 0x01},
        {"TMA with several bits: A", 0x43,
         [](auto& d, auto& c) { int m = operand(d, c, 1); return m > 0 && (m & (m - 1)); }, 4, 0x01},
        {"decimal SBC with a non-digit nibble: A", 0xE9,
         [&](auto& d, auto& c) {
             return (c.initial_byte(d, 4) & 0x08) && (!digits_ok(c.initial_byte(d, 0)) || !digits_ok(operand(d, c, 1)));
         },
         4, 0x01},
        {"TSB: the Z flag", 0x04, [](auto&, auto&) { return true; }, 8, 0x02},
        {"an undefined opcode: the cycle count", 0x0B, [](auto&, auto&) { return true; }, -1, 0x01},
        {"NOP: the cycle count", 0xEA, [](auto&, auto&) { return true; }, -1, 0x04},
    };
    for (const Edit& e : edits) {
        bool edited = false;
        Folder f(e.op, [&](std::vector<uint8_t>& d) {
            for (const CaseAt& c : cases_of(d)) {
                if (!e.pick(d, c)) continue;
                d[e.field < 0 ? c.cycles : c.final + size_t(e.field)] ^= e.flip;
                edited = true;
                break;
            }
            return true;
        });
        ASSERT_TRUE(edited) << e.what;
        EXPECT_EQ(run_runner(f.dir.path.string()), 1) << e.what;
    }
}

TEST_F(ConformanceRunner, BrokenFilesAndFoldersFail) {
    struct Broken {
        const char* what;
        std::function<bool(std::vector<uint8_t>&)> edit;
    };
    const Broken broken[] = {
        {"a missing opcode file", [](std::vector<uint8_t>&) { return false; }},
        {"a case count of 0", [](std::vector<uint8_t>& d) { d.resize(4); d[0] = d[1] = d[2] = d[3] = 0; return true; }},
        {"one case more than the file holds", [](std::vector<uint8_t>& d) { ++d[0]; return true; }},
        {"a trailing byte", [](std::vector<uint8_t>& d) { d.push_back(0); return true; }},
        {"a file cut short", [](std::vector<uint8_t>& d) { d.resize(d.size() - 7); return true; }},
    };
    for (const Broken& b : broken) {
        Folder f(0x1A, b.edit);
        EXPECT_EQ(run_runner(f.dir.path.string()), 1) << b.what;
    }
    TempDir empty;
    EXPECT_EQ(run_runner(empty.path.string()), 1) << "a folder without vectors";
}

}  // namespace
