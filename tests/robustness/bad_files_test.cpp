// Bad card and backup files, through the real program and through
// run_cartridge: each gets a clear message (or runs, when the bytes are a
// card after all), nothing hangs, and the saved games on disk survive unless
// a complete new backup replaced them.
#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/emulation.h"
#include "machine/machine.h"
#include "tests/machine/temp_files.h"
#include "tests/robustness/child.h"
#include "video/present.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> saved_games()
{
    std::vector<uint8_t> bytes(8192);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + 5);
    return bytes;
}

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The run itself, as the emulation thread does it, for one frame.
int run_one_frame(const std::string& card, const std::string& backup)
{
    // No keys, and the quit key at the second frame.
    const FrameDriver one_frame{[](void* frames) {
                                    FrameInput in;
                                    in.quit = ++*static_cast<int*>(frames) > 1;
                                    return in;
                                },
                                [](void*, const FrameOutput&) {}, nullptr};
    int frames = 0;
    FrameDriver driver = one_frame;
    driver.context = &frames;
    const std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    run_cartridge(*machine, card.c_str(), backup.c_str(), driver);
    return 0;
}

struct CardCase {
    const char* name;
    // Makes the card in the folder and returns its path.
    std::string (*make)(const TempDir& dir);
    bool runs;              // the bytes are a card after all
    const char* message;    // refused: what the program says
    bool as_nobody = false;
};

void PrintTo(const CardCase& c, std::ostream* out) { *out << c.name; }

std::string sized(const TempDir& dir, const char* name, off_t size)
{
    std::string path = dir / name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        if (ftruncate(fd, size) != 0)
            path.clear();
        close(fd);
    }
    return path;
}

const CardCase card_cases[] = {
    {"a folder", [](const TempDir& d) { fs::create_directory(d / "folder.pce"); return d / "folder.pce"; },
     false, "is a folder"},
    {"unreadable", [](const TempDir& d) { auto p = sized(d, "locked.pce", 8192); chmod(p.c_str(), 0); return p; },
     false, "Permission denied", true},
    {"a FIFO", [](const TempDir& d) { mkfifo((d / "fifo.pce").c_str(), 0644); return d / "fifo.pce"; },
     false, "is not a regular file"},
    {"a path longer than card_path holds",
     [](const TempDir& d) {
         std::string folder = d.path.string();
         while (folder.size() < 300) folder += "/abcdefghijklmnop";
         fs::create_directories(folder);
         std::string path = folder + "/card.pce";
         write_file(path, std::vector<uint8_t>(8192, 0xEA));
         return path;
     },
     false, "the path is too long"},
    {"empty", [](const TempDir& d) { return sized(d, "empty.pce", 0); }, false, "the file is empty"},
    {"1 byte", [](const TempDir& d) { return sized(d, "one.pce", 1); }, false, "too short to be a card image"},
    {"8,191 bytes", [](const TempDir& d) { return sized(d, "short.pce", 8191); }, false,
     "too short to be a card image"},
    {"8,193 bytes", [](const TempDir& d) { return sized(d, "long.pce", 8193); }, false,
     "not a multiple of 8 KB after the header"},
    {"100 MB", [](const TempDir& d) { return sized(d, "huge.pce", 100 << 20); }, true, nullptr},
};

class BadCard : public testing::TestWithParam<CardCase> {
protected:
    TempDir dir;
    std::string data = dir / "data";
    std::string backup = data + "/backup.dat";
    void SetUp() override
    {
        chmod(dir.path.c_str(), 0755);
        fs::create_directory(data);
        chmod(data.c_str(), 0777);
        write_file(backup, saved_games());
        chmod(backup.c_str(), 0666);
    }
};

TEST_P(BadCard, ProgramSaysWhyOrRunsAndKeepsTheSaves)
{
    const CardCase& c = GetParam();
    std::string card = c.make(dir);
    ASSERT_FALSE(card.empty());
    ChildLimits limits;
    limits.as_nobody = c.as_nobody;
    // One frame: bytes that are no program run slowly (mostly instructions
    // that cost nothing), and one frame shows all that matters here.
    ChildResult r = run_program(MAROVANE_BINARY, {"--headless", card, "--frames", "1", "--data-dir", data},
                                limits);
    if (r.unavailable) GTEST_SKIP() << r.output;
    ASSERT_FALSE(r.hung) << "the program hung on " << c.name;
    if (c.runs) {
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("frames run: 1"), std::string::npos) << r.output;
    } else {
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("marovane: "), std::string::npos) << r.output;
    }
    // Junk cards never map bank 0xF7, so the saves come back byte for byte,
    // rewritten or untouched.
    EXPECT_EQ(read_file(backup), saved_games());
    EXPECT_EQ(entries(data), std::vector<std::string>{"backup.dat"});
}

// The files the front ends refuse, given to run_cartridge itself.
class RefusedCard : public BadCard {};

TEST_P(RefusedCard, RunCartridgeReturnsAndKeepsTheSaves)
{
    const CardCase& c = GetParam();
    std::string card = c.make(dir);
    ASSERT_FALSE(card.empty());
    ChildLimits limits;
    limits.as_nobody = c.as_nobody;
    ChildResult r = run_child([&] { return run_one_frame(card, backup); }, limits);
    ASSERT_FALSE(r.hung) << "run_cartridge hung on " << c.name;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(backup), saved_games());
    EXPECT_EQ(entries(data), std::vector<std::string>{"backup.dat"});
}

std::string case_name(const testing::TestParamInfo<CardCase>& info)
{
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(uint8_t(*p))) name += *p;
    return name;
}

std::vector<CardCase> refused_cases()
{
    std::vector<CardCase> refused;
    for (const CardCase& c : card_cases)
        if (!c.runs) refused.push_back(c);
    return refused;
}

INSTANTIATE_TEST_SUITE_P(Cards, BadCard, testing::ValuesIn(card_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Cards, RefusedCard, testing::ValuesIn(refused_cases()), case_name);

// Backup files, with the counter card: every run adds one to each byte of
// bank 0xF7, so the file after a run tells what the run found.
struct BackupCase {
    const char* name;
    void (*make)(const std::string& backup);   // called with the folder 0777
    std::vector<uint8_t> (*after)();           // expected file; nullptr: the old one kept
    bool reported;                             // "Can't open <path>" or "Can't save <path>" printed
    ChildLimits limits;
    bool read_only_folder = false;
};

void PrintTo(const BackupCase& c, std::ostream* out) { *out << c.name; }

std::vector<uint8_t> fill(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

const BackupCase backup_cases[] = {
    {"missing", [](const std::string&) {}, [] { return fill(8192, 1); }, false, {}},   // a first run: no fault
    {"100 bytes", [](const std::string& b) { write_file(b, fill(100, 0x40)); },
     [] { auto v = fill(8192, 1); std::fill(v.begin(), v.begin() + 100, 0x41); return v; }, false, {}},
    {"16 KB", [](const std::string& b) { write_file(b, fill(16384, 0x40)); }, [] { return fill(8192, 0x41); },
     false, {}},
    {"unreadable", [](const std::string& b) { write_file(b, fill(8192, 0x40)); chmod(b.c_str(), 0); }, nullptr,
     true, {true, -1, 15}},
    {"a folder", [](const std::string& b) { fs::create_directory(b); }, nullptr, true, {}},
    {"a FIFO", [](const std::string& b) { mkfifo(b.c_str(), 0644); }, nullptr, true, {}},
    {"in a read-only folder", [](const std::string& b) { write_file(b, fill(8192, 0x40)); chmod(b.c_str(), 0666); },
     nullptr, true, {true, -1, 15}, true},
    {"on a full disk", [](const std::string& b) { write_file(b, fill(8192, 0x40)); }, nullptr, true,
     {false, 4096, 15}},
};

class BadBackup : public testing::TestWithParam<BackupCase> {};

TEST_P(BadBackup, RunGoesOnAndTheOldFileSurvives)
{
    const BackupCase& c = GetParam();
    const std::string built = std::string(MAROVANE_CARDS) + "/robust_counter.pce";
    if (!fs::exists(built))
        GTEST_SKIP() << "no " << built << " (cc65 missing?)";
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    // A copy beside the data, where the ordinary user can read it whatever
    // folder the build sits in.
    const std::string card = dir / "robust_counter.pce";
    fs::copy_file(built, card);
    chmod(card.c_str(), 0644);
    std::string data = dir / "data";
    std::string backup = data + "/backup.dat";
    fs::create_directory(data);
    chmod(data.c_str(), 0777);
    c.make(backup);
    std::vector<uint8_t> before = fs::is_regular_file(backup) ? read_file(backup) : std::vector<uint8_t>{};
    fs::file_type type = fs::symlink_status(backup).type();
    if (c.read_only_folder)
        chmod(data.c_str(), 0555);

    ChildResult r = run_program(MAROVANE_BINARY, {"--headless", card, "--frames", "2", "--data-dir", data},
                                c.limits);
    chmod(data.c_str(), 0777);
    if (r.unavailable) GTEST_SKIP() << r.output;
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("frames run: 2"), std::string::npos) << r.output;
    // A failure at the start reads "Can't open", one at the end "Can't save".
    bool reported = r.output.find("Can't open " + backup) != std::string::npos ||
                    r.output.find("Can't save " + backup) != std::string::npos;
    EXPECT_EQ(reported, c.reported) << r.output;
    if (type == fs::file_type::directory || type == fs::file_type::fifo) {
        EXPECT_EQ(fs::symlink_status(backup).type(), type) << "it is left as it was";
    } else {
        chmod(backup.c_str(), 0644);
        EXPECT_EQ(read_file(backup), c.after ? c.after() : before);
    }
    EXPECT_EQ(entries(data), std::vector<std::string>{"backup.dat"}) << "no scraps left beside it";
}

std::string backup_name(const testing::TestParamInfo<BackupCase>& info)
{
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(uint8_t(*p))) name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, BadBackup, testing::ValuesIn(backup_cases), backup_name);

}  // namespace
