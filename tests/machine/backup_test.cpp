/*
 * Opens and closes cards against a backup file in a scratch folder and checks what ends up in the
 * machine's backup RAM, in the file and on standard error. The fixture wraps open_cartridge and
 * close_cartridge so that each call returns the text it printed; a test changes the RAM between
 * the two calls and then reads the file back. Failed reads and saves must leave the old contents
 * on disk and print a line with the reason. The cases that need lost permissions or a file size
 * limit run in a forked child, which reports through its exit code, so the test process keeps its
 * own rights.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frontend/card_file.h"
#include "machine/machine.h"
#include "frontend/backup.h"
#include "machine/cartridge.h"
#include "tests/machine/temp_files.h"

namespace {

// Adjacent bytes differ by 7 modulo 256, so data shifted by a few bytes shows up in a comparison,
// and the seed tells one file from another. With seed 4 the bytes start 4, 11, 18.
std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + seed);
    return bytes;
}

// Members are initialised in the order they are declared: owned before the reference into it, and
// dir before the two paths built from it.
class Backup : public testing::Test {
protected:
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    TempDir dir;
    std::string card = dir / "card.pce";
    std::string backup = dir / "backup.dat";
    void SetUp() override { write_file(card, card_bytes(1)); }
    // Reads card when called, so a test can point it at another file between runs. The check is an
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::string open_card()
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(open_cartridge(machine, card.c_str(), backup.c_str()), 0);
        return testing::internal::GetCapturedStderr();
    }
    std::string close_card()
    {
        testing::internal::CaptureStderr();
        close_cartridge(machine, backup.c_str());
        return testing::internal::GetCapturedStderr();
    }
    // Sorted because directory_iterator gives no fixed order. Comparing the whole list also
    // catches a temporary file left behind by a save.
    std::vector<std::string> folder_entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Backup, MissingFileIsNoFaultThenCreatedAndSharedByTheNextCard)
{
    EXPECT_EQ(open_card(), "");   // a first run: nothing to complain of
    for (uint32_t i = 0; i < 8192; ++i)
        ASSERT_EQ(machine.map.bank_table[0xF7][i], 0);
    // Written through bank 0xF7 here and read through backup_ram after the second open, so the
    // test also covers that both are the same memory.
    machine.map.bank_table[0xF7][0] = 0x5A;
    machine.map.bank_table[0xF7][8191] = 0xA5;
    EXPECT_EQ(close_card(), "");

    std::vector<uint8_t> saved = read_file(backup);
    ASSERT_EQ(saved.size(), 8192u);
    EXPECT_EQ(saved[0], 0x5A);
    EXPECT_EQ(saved[8191], 0xA5);

    write_file(dir / "other.pce", card_bytes(2));
    card = dir / "other.pce";
    EXPECT_EQ(open_card(), "");
    EXPECT_EQ(machine.backup.backup_ram[0], 0x5A);
    EXPECT_EQ(machine.backup.backup_ram[8191], 0xA5);
    close_card();
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"backup.dat", "card.pce", "other.pce"}));
}

// A short file fills the start of the RAM and the rest is zero: 100 bytes leave 8092 zeros. Of
// 16384 bytes only the first 8192 are loaded, and the save cuts the file to that length.
TEST_F(Backup, FileLengthsLoadAndSaveBackAsEightKilobytes)
{
    struct Row {
        size_t size;
    } rows[] = {{0}, {100}, {8192}, {16384}};
    for (const Row& row : rows) {
        std::vector<uint8_t> file = pattern(row.size, 3);
        write_file(backup, file);
        EXPECT_EQ(open_card(), "") << row.size;
        std::vector<uint8_t> expected(8192, 0);
        std::copy_n(file.begin(), std::min<size_t>(row.size, 8192), expected.begin());
        EXPECT_EQ(std::vector<uint8_t>(machine.backup.backup_ram, machine.backup.backup_ram + 8192), expected) << row.size;
        EXPECT_EQ(close_card(), "") << row.size;
        // An untouched run rewrites exactly what it read.
        EXPECT_EQ(read_file(backup), expected) << row.size;
    }
}

TEST_F(Backup, DirectoryInThePlaceOfTheFileIsReportedAndKept)
{
    std::filesystem::create_directory(backup);
    write_file(backup + "/keep", {1, 2, 3});
    EXPECT_EQ(open_card(), "Can't open " + backup + ": a folder, not a file; it is kept as it is\n");
    for (uint32_t i = 0; i < 8192; ++i)
        ASSERT_EQ(machine.backup.backup_ram[i], 0);
    // Gives the close a changed byte to save, so that it has to refuse: the failed open must still
    // be remembered at this point.
    machine.backup.backup_ram[0] = 9;
    EXPECT_EQ(close_card(),
              "Can't save " + backup + ": it could not be read when the card started; the file on disk is kept as it was\n");
    EXPECT_TRUE(std::filesystem::is_directory(backup));
    EXPECT_EQ(read_file(backup + "/keep"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"backup.dat", "card.pce"}));
}

// A save that renamed a new file over the path would replace the link itself and leave the target
// old. Both are checked: the path is still a link and the target has the changed byte.
TEST_F(Backup, LinkedFileIsSavedWhereTheLinkPoints)
{
    std::filesystem::create_directory(dir / "synced");
    std::string target = dir / "synced/saves.dat";
    write_file(target, pattern(8192, 4));
    std::filesystem::create_symlink(target, backup);
    EXPECT_EQ(open_card(), "");
    EXPECT_EQ(machine.backup.backup_ram[1], pattern(8192, 4)[1]);
    machine.backup.backup_ram[1] = 0xEE;
    EXPECT_EQ(close_card(), "");
    EXPECT_TRUE(std::filesystem::is_symlink(backup));
    std::vector<uint8_t> expected = pattern(8192, 4);
    expected[1] = 0xEE;
    EXPECT_EQ(read_file(target), expected);
}

TEST_F(Backup, CloseWithoutAnOpenCardLeavesTheFileAlone)
{
    write_file(backup, pattern(8192, 1));
    testing::internal::CaptureStderr();
    close_cartridge(machine, backup.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file(backup), pattern(8192, 1));
}

// Runs a whole open-change-close cycle in a child process that cannot finish
// the save, and checks that the old file survives and the line is printed.
enum class Obstacle { read_only_folder, unreadable_file, file_size_limit };

// gtest finds this by argument-dependent lookup to print the parameter, so it has to stay in the
// namespace of Obstacle.
void PrintTo(Obstacle obstacle, std::ostream* out)
{
    *out << (obstacle == Obstacle::read_only_folder  ? "read-only folder"
             : obstacle == Obstacle::unreadable_file ? "unreadable file"
                                                     : "file size limit");
}

// The group goes first, because after setuid the process may no longer change it. The change
// cannot be undone, so only the forked child calls this.
bool drop_root()
{
    // Root reads and writes anywhere; an ordinary user does not.
    return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
}

class FailedSave : public Backup, public testing::WithParamInterface<Obstacle> {};

// The child's exit code names the step that failed: 10 for setting up the obstacle, 11 for opening
// the card, 12 for the wrong text, and 0 when all is well.
TEST_P(FailedSave, KeepsTheOldFile)
{
    std::vector<uint8_t> old = pattern(8192, 11);
    write_file(backup, old);
    // Lets the user that drop_root switches to enter the folder, whatever mode it was created
    // with.
    std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
    // Text still buffered here would be copied into the child and come out twice when the child
    // flushes.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (GetParam() == Obstacle::read_only_folder) {
            // Modes are changed before drop_root, while the process still owns the folder.
            chmod(dir.path.c_str(), 0555);
            if (!drop_root())
                _exit(10);
        } else if (GetParam() == Obstacle::unreadable_file) {
            // The folder takes a new file, but the saves we could not read stay.
            chmod(dir.path.c_str(), 0777);
            chmod(backup.c_str(), 0);
            if (!drop_root())
                _exit(10);
        } else {
            // By default this signal ends the process. Ignored, it lets the write fail with EFBIG,
            // which the save can report.
            signal(SIGXFSZ, SIG_IGN);
            // Half of the 8192 bytes of a save, so the write fails part of the way through.
            rlimit limit{4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(10);
        }
        const std::string kept = "; the file on disk is kept as it was\n";
        std::string expected;
        // The file itself is still readable here, so the open prints nothing and only the save
        // complains. The unreadable file gives two lines, one from each call.
        if (GetParam() == Obstacle::read_only_folder)
            expected = "Can't save " + backup + ": making a file beside it: " + std::strerror(EACCES) + kept;
        else if (GetParam() == Obstacle::unreadable_file)
            expected = "Can't open " + backup + ": opening: " + std::strerror(EACCES) + "\n" + "Can't save " + backup +
                       ": it could not be read when the card started" + kept;
        else
            expected = "Can't save " + backup + ": writing: " + std::strerror(EFBIG) + kept;
        testing::internal::CaptureStderr();
        if (open_cartridge(machine, card.c_str(), backup.c_str()) != 0)
            _exit(11);
        // Differs from the old pattern in nearly every byte, so even a partly written save would
        // show in the parent's comparison.
        for (uint32_t i = 0; i < 8192; ++i)
            machine.backup.backup_ram[i] = 0x33;
        close_cartridge(machine, backup.c_str());
        std::string printed = testing::internal::GetCapturedStderr();
        if (printed != expected)
            std::printf("printed: %s", printed.c_str()), std::fflush(stdout);
        // _exit runs no destructors or exit handlers, so the child's copy of the fixture cannot
        // clean up what the parent still uses.
        _exit(printed == expected ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Without these modes an ordinary user could not read the file back below.
    chmod(dir.path.c_str(), 0755);
    chmod(backup.c_str(), 0644);
    EXPECT_EQ(read_file(backup), old);
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"backup.dat", "card.pce"}));
}

INSTANTIATE_TEST_SUITE_P(Obstacles, FailedSave,
                         testing::Values(Obstacle::read_only_folder, Obstacle::unreadable_file,
                                         Obstacle::file_size_limit),
                         [](const testing::TestParamInfo<Obstacle>& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so the spaced texts of PrintTo do not serve.
                             switch (info.param) {
                             case Obstacle::read_only_folder: return "ReadOnlyFolder";
                             case Obstacle::unreadable_file: return "UnreadableFile";
                             default: return "FileSizeLimit";
                             }
                         });

}  // namespace
