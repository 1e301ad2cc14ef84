/*
 * Checks where the host keeps its data and which card files it accepts. The data folder is state
 * shared by the whole process, so the tests that choose one set the empty choice again at the end.
 * Tests that write to disk work below a scratch root named after the process, and a global test
 * environment removes that root after the last test. Environment variables are changed through
 * scoped objects that restore them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "machine/machine.h"
#include "frontend/card_file.h"
#include "frontend/emulation.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one test, and puts it back.
class EnvOverride {
public:
    // The old value is copied because setenv may invalidate the pointer getenv returned. A null
    // value unsets the variable, which is not the same as setting it to "".
    EnvOverride(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvOverride() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }
private:
    // Just the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    bool had_;
    std::string old_;
};

fs::path scratch_root() { return fs::temp_directory_path() / ("marovane-host-test-" + std::to_string(getpid())); }

// Clears what an earlier run left but does not make the folder. A test that needs it there creates
// it.
fs::path scratch_folder(const char* name) {
    fs::path p = scratch_root() / name;
    fs::remove_all(p);
    return p;
}

// The scratch folders go when the tests are done.
struct ScratchCleanup : ::testing::Environment {
    void TearDown() override {
        // With an error code, a failed removal is ignored instead of throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(scratch_root(), ec);
    }
};
// Registered while globals are initialised, before the tests run. GoogleTest takes ownership of
// the object, so nothing here deletes it.
const ::testing::Environment* const scratch_cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

struct FolderCase {
    const char* name;
    const char* chosen;
    const char* xdg;
    const char* home;
    const char* expected;
};

TEST(DataFolder, ChoiceThenXdgThenHome) {
    const FolderCase cases[] = {
        {"chosen wins", "/srv/saves", "/xdg", "/home/u", "/srv/saves"},
        {"xdg data home", "", "/xdg", "/home/u", "/xdg/marovane"},
        {"relative xdg is ignored", "", "rel/xdg", "/home/u", "/home/u/.local/share/marovane"},
        {"empty xdg is ignored", "", "", "/home/u", "/home/u/.local/share/marovane"},
        {"no xdg", "", nullptr, "/home/u", "/home/u/.local/share/marovane"},
    };
    for (const FolderCase& c : cases) {
        // Both overrides end with the turn of the loop, so each case starts from the real
        // environment.
        EnvOverride xdg("XDG_DATA_HOME", c.xdg);
        EnvOverride home("HOME", c.home);
        set_data_folder(c.chosen);
        // An empty choice counts as none and leaves the decision to the environment.
        EXPECT_EQ(data_folder(), c.expected) << c.name;
    }
    set_data_folder({});
}

TEST(DataFolder, RootFilesOfTheHandheldMapIntoIt) {
    // Two names directly under the root move into the data folder. The same name deeper down,
    // another name at the root and a relative path come back as they were.
    set_data_folder("/d");
    EXPECT_EQ(map_handheld_path("/backup.dat"), "/d/backup.dat");
    EXPECT_EQ(map_handheld_path("/CART.PCE"), "/d/CART.PCE");
    EXPECT_EQ(map_handheld_path("/home/u/CART.PCE"), "/home/u/CART.PCE");
    EXPECT_EQ(map_handheld_path("/other.pce"), "/other.pce");
    EXPECT_EQ(map_handheld_path("cards/game.pce"), "cards/game.pce");
    set_data_folder({});
}

TEST(DataFolder, IsMadeWithItsParentsPrivately) {
    fs::path base = scratch_folder("made");
    fs::path folder = base / "a" / "b" / "marovane";
    set_data_folder(folder.string());
    std::string error;
    ASSERT_EQ(ensure_data_folder(&error), 1) << error;
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and leaves the permissions: 0700 is the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ensure_data_folder(&error), 1) << "an existing folder is fine";
    set_data_folder({});
    fs::remove_all(base);
}

TEST(DataFolder, AFileInTheWayIsReportedWithItsPath) {
    fs::path base = scratch_folder("blocked");
    fs::create_directories(base);
    std::ofstream(base / "file") << "x";
    // A parent of the folder is a regular file, so the error has to name that parent. Further down
    // the file stands in the folder's own place.
    set_data_folder((base / "file" / "marovane").string());
    std::string error;
    EXPECT_EQ(ensure_data_folder(&error), 0);
    EXPECT_NE(error.find((base / "file").string()), std::string::npos) << error;
    set_data_folder((base / "file").string());
    EXPECT_EQ(ensure_data_folder(&error), 0);
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    set_data_folder({});
    fs::remove_all(base);
}

TEST(CardFile, OnlyReadableRegularFilesPass) {
    fs::path base = scratch_folder("cards");
    fs::create_directories(base);
    // 8192 zero bytes pass, so the check does not ask for a working program.
    std::ofstream(base / "card.pce") << std::string(8192, '\0');
    std::string error;
    EXPECT_EQ(check_card_file((base / "card.pce").string(), &error), 1) << error;
    EXPECT_EQ(check_card_file((base / "missing.pce").string(), &error), 0);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_EQ(check_card_file(base.string(), &error), 0);
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    // Readable, but a device and not a regular file.
    EXPECT_EQ(check_card_file("/dev/null", &error), 0);
    // What the loader would refuse is refused here first, with its reason.
    std::ofstream(base / "empty.pce").close();
    EXPECT_EQ(check_card_file((base / "empty.pce").string(), &error), 0);
    EXPECT_EQ(error, (base / "empty.pce").string() + ": the file is empty");
    // Eleven bytes: not empty, so it gets the other reason.
    std::ofstream(base / "text.pce") << "not a card\n";
    EXPECT_EQ(check_card_file((base / "text.pce").string(), &error), 0);
    EXPECT_EQ(error, (base / "text.pce").string() + ": too short to be a card image");
    fs::remove_all(base);
}

}  // namespace
