/*
 * Checks the headless runner at three levels: the built program run through a shell, the session
 * called directly with a machine the test owns, and the command line parser alone. The program
 * tests start from run_marovane, which returns the exit status and the printed text, and then read
 * the pictures, sounds and states the run left in the fixture's folder. Much of it compares two
 * runs byte for byte, so the emulation must depend on nothing but the card, the options and the
 * loaded state. Tests whose card is not there are skipped, not failed.
 */
#include <gtest/gtest.h>

#include <memory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "machine/machine.h"
#include "headless/runner.h"
#include "io/joypad.h"
#include "headless/session.h"

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so the built-in folder is used then too.
fs::path shared_dir() {
    const char* env = std::getenv("MAROVANE_SHARED");
    return env && *env ? fs::path(env) : fs::path(MAROVANE_SHARED_DIR);
}

fs::path rom(const char* name) { return shared_dir() / "roms" / name; }

// Skipping works by returning from the enclosing function, so use it in a test body and before the
// card is opened.
#define NEED_ROM(path) \
    if (!fs::exists(path)) GTEST_SKIP() << "no " << (path)

struct Outcome {
    int status;
    std::string output;   // stdout and stderr together
};

// Makes one shell word of any argument: paths with spaces and an empty string stay whole, and a
// quote inside is written as '\''.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Runs the program through the shell and waits for it. Both output streams go into one pipe, so
// the error tests can search one string for messages wherever they were printed. A status of -1
// means that it could not be started or did not exit normally.
Outcome run_marovane(const std::vector<std::string>& args) {
    std::string command = quoted(MAROVANE_BINARY);
    for (const std::string& a : args) {
        command += ' ';
        command += quoted(a);
    }
    command += " 2>&1";
    Outcome r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    size_t n;
    // Empties the pipe before pclose waits, so that long output cannot leave the program blocked
    // on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A file that cannot be opened reads as an empty string. Two missing files would thus compare
// equal, which is why tests that compare files also check that there is something in them.
std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Width and height from a PNG's header chunk.
std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
    // The signature takes 8 bytes and the header chunk's length and type 4 each, so the width is
    // at 16 and the height at 20. Less than 24 bytes, or no PNG name at byte 1, gives 0 by 0,
    // which equals no size a test expects.
    if (png.size() < 24 || png.substr(1, 3) != "PNG")
        return {0, 0};
    auto be32 = [&](size_t at) {
        // PNG numbers are big-endian: 00 00 01 40 is 320. The step through uint8_t matters where
        // char is signed, since a byte such as 0xF0 would otherwise fill the upper bits with ones.
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    return {be32(16), be32(20)};
}

// Gives each test an empty folder of its own, named after the process and the test, so that test
// processes running side by side do not touch each other's files.
class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("marovane-runner-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same number may have died before TearDown and left files
        // that would pass for this test's output.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Runner, SameCardAndOptionsGiveTheSameBytes) {
    // Raster interrupts, sprites and sound: a card that exercises every output.
    fs::path card = rom("starwave.pce");
    NEED_ROM(card);
    // Two processes with the same options, down to the key press, differing only in the names of
    // the files they write.
    for (int i = 0; i < 2; ++i) {
        std::string n = std::to_string(i);
        Outcome r = run_marovane({"--headless", card.string(), "--frames", "40", "--screenshot",
                              (dir / ("shot" + n + ".png")).string(), "--picture",
                              (dir / ("pic" + n + ".png")).string(), "--wav",
                              (dir / ("sound" + n + ".wav")).string(), "--press", "10:up+i"});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    for (const char* name : {"shot", "pic", "sound"}) {
        const char* ext = std::string(name) == "sound" ? ".wav" : ".png";
        std::string a = file_bytes(dir / (std::string(name) + "0" + ext));
        std::string b = file_bytes(dir / (std::string(name) + "1" + ext));
        // Guards the comparison below, which two files that were never written would pass.
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name << " differs between two identical runs";
    }
    EXPECT_EQ(png_size(file_bytes(dir / "shot0.png")), std::make_pair(320u, 240u));   // landscape, upright
    auto picture = png_size(file_bytes(dir / "pic0.png"));
    EXPECT_GT(picture.first, 0u);
    EXPECT_LE(picture.first, unsigned(frame_pitch));
    // The picture is the machine's own frame, so its size differs from the screenshot's 320 by 240
    // above, and its width is bounded only by the frame buffer's pitch.
    EXPECT_EQ(picture.second, 256u);
    std::string wav = file_bytes(dir / "sound0.wav");
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // 44 bytes is the header alone, so anything more is sound.
    EXPECT_GT(wav.size(), 44u) << "the card's sound was recorded";
}

// The WAV is at 48,000 Hz unless --sample-rate says otherwise, and holds
// the frames' share at its rate; a rate we do not make is refused.
TEST_F(Runner, WavIsAtTheRateAsked) {
    fs::path card = rom("beep.pce");
    NEED_ROM(card);
    struct Case { std::vector<std::string> rate; uint32_t hz; };
    const Case cases[] = {{{}, 48000}, {{"--sample-rate", "44100"}, 44100}, {{"--sample-rate=22050"}, 22050}};
    for (const Case& c : cases) {
        // Every case writes the same s.wav; the status check below comes before the file is read,
        // so a failed run cannot be judged by the previous case's sound.
        std::vector<std::string> args = {"--headless", card.string(), "--frames", "60", "--wav", (dir / "s.wav").string()};
        args.insert(args.end(), c.rate.begin(), c.rate.end());
        Outcome r = run_marovane(args);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string wav = file_bytes(dir / "s.wav");
        ASSERT_GT(wav.size(), 44u);
        uint32_t hz = 0, data = 0;
        // In the plain 44-byte header the sample rate is at byte 24 and the length of the sound
        // data at 40, both little-endian, so copying them straight into an integer needs a
        // little-endian host.
        std::memcpy(&hz, wav.data() + 24, 4);
        std::memcpy(&data, wav.data() + 40, 4);
        EXPECT_EQ(hz, c.hz);
        // Sixty frames and the last one's start: about a second.
        EXPECT_NEAR(double(data) / 4, c.hz * 60.0 / 60.05, c.hz / 50.0);
    }
    Outcome bad = run_marovane({"--headless", card.string(), "--frames", "1", "--sample-rate", "32000"});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.output.find("48000, 44100 or 22050"), std::string::npos) << bad.output;
}

// The screenshot stands upright as the player sees it; the raw one is the
// display memory as the handheld holds it, whatever the orientation.
TEST_F(Runner, ScreenshotIsUprightAndTheRawOneAsHeld) {
    fs::path card = rom("helloworld.pce");
    NEED_ROM(card);
    struct Case { const char* orientation; std::pair<uint32_t, uint32_t> upright; };
    // Only the upright picture turns with the option; the raw one is expected at 240 by 320 in
    // both cases.
    const Case cases[] = {{"--landscape", {320u, 240u}}, {"--portrait", {240u, 320u}}};
    for (const Case& c : cases) {
        Outcome r = run_marovane({"--headless", card.string(), "--frames", "5", c.orientation, "--screenshot",
                                  (dir / "up.png").string(), "--screenshot-raw", (dir / "raw.png").string()});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(png_size(file_bytes(dir / "up.png")), c.upright) << c.orientation;
        EXPECT_EQ(png_size(file_bytes(dir / "raw.png")), std::make_pair(240u, 320u)) << c.orientation;
    }
}

TEST_F(Runner, ReportsTheFramesRunAndTheSpeed) {
    fs::path card = rom("helloworld.pce");
    NEED_ROM(card);
    // Zero frames is a valid run, not a missing option, and must be reported as such.
    for (int frames : {0, 1, 75}) {
        Outcome r = run_marovane({"--headless", card.string(), "--frames", std::to_string(frames),
                              "--data-dir", (dir / "data").string()});
        ASSERT_EQ(r.status, 0) << r.output;
        // The newline ends the number, so a run of 10 frames would not pass for 1.
        EXPECT_NE(r.output.find("frames run: " + std::to_string(frames) + "\n"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("real time"), std::string::npos) << r.output;
    }
    EXPECT_EQ(fs::file_size(dir / "data" / "backup.dat"), 8192u) << "the given data folder keeps the backup";
}

// One command line that must be refused. The folder is known only once the test runs, so the table
// marks its place with a sign that is replaced in arguments and message alike.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;   // "@" stands for the test's folder
    const char* message;             // part of the one line printed
};

TEST_F(Runner, BadInputEndsWithAClearMessage) {
    // A file the runner can open and whose size is a whole 8 KB, so that the rows using it fail
    // over their options and not over the card.
    std::ofstream(dir / "card.pce") << std::string(8192, '\xEA');
    const ErrorCase cases[] = {
        {"missing card", {"--headless", "@/none.pce", "--frames", "1"}, "@/none.pce: No such file"},
        {"card is a folder", {"--headless", "@", "--frames", "1"}, "is a folder"},
        {"no card", {"--headless", "--frames", "1"}, "no card given"},
        {"two cards", {"--headless", "@/card.pce", "@/card.pce", "--frames", "1"}, "only one card"},
        {"no frames", {"--headless", "@/card.pce"}, "--frames N is needed"},
        {"frames not a number", {"--headless", "@/card.pce", "--frames", "ten"}, "--frames ten"},
        {"negative frames", {"--headless", "@/card.pce", "--frames", "-1"}, "--frames -1"},
        {"frames missing value", {"--headless", "@/card.pce", "--frames"}, "needs a number"},
        {"frame skip 3", {"--headless", "@/card.pce", "--frames", "1", "--frame-skip", "3"}, "1, 2 or 4"},
        {"press without colon", {"--headless", "@/card.pce", "--frames", "1", "--press", "up"}, "FRAME:KEYS"},
        {"unknown key", {"--headless", "@/card.pce", "--frames", "1", "--press", "3:jump"}, "unknown key"},
        {"unknown option", {"--headless", "@/card.pce", "--frames", "1", "--fast"}, "unknown option --fast"},
        {"data folder blocked by a file", {"--headless", "@/card.pce", "--frames", "1", "--data-dir", "@/card.pce/d"},
         "@/card.pce: is not a folder"},
        {"output folder missing", {"--headless", "@/card.pce", "--frames", "1", "--screenshot", "@/no/s.png"},
         "@/no/s.png: the folder @/no does not exist"},
        {"screenshot not a png", {"--headless", "@/card.pce", "--frames", "1", "--screenshot", "@/s.jpg"},
         "--screenshot @/s.jpg: the file name must end in .png"},
        {"raw screenshot not a png", {"--headless", "@/card.pce", "--frames", "1", "--screenshot-raw", "@/s"},
         "must end in .png"},
        {"picture not a png", {"--headless", "@/card.pce", "--frames", "1", "--picture", "@/p.PNG.txt"},
         "must end in .png"},
    };
    for (const ErrorCase& c : cases) {
        std::vector<std::string> args;
        // A copy, since the table is const and the sign is replaced in place.
        for (std::string a : c.args) {
            // Each search starts again at the front, so the folder's own path must not contain the
            // sign.
            for (size_t at; (at = a.find('@')) != std::string::npos;)
                a.replace(at, 1, dir.string());
            args.push_back(a);
        }
        std::string message = c.message;
        // The expected text gets the same folder, so rows can require the full path in the
        // message.
        for (size_t at; (at = message.find('@')) != std::string::npos;)
            message.replace(at, 1, dir.string());
        Outcome r = run_marovane(args);
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_NE(r.output.find(message), std::string::npos) << c.name << ": " << r.output;
    }
}

TEST_F(Runner, UnreadableCardIsRefused) {
    // Root may read a file whatever its permissions, so the refusal cannot be provoked then.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    fs::path card = dir / "locked.pce";
    std::ofstream(card) << std::string(8192, '\xEA');
    // Taken away only after the contents are written. TearDown can still delete the file, since
    // that depends on the folder's permissions and not on the file's.
    fs::permissions(card, fs::perms::none);
    Outcome r = run_marovane({"--headless", card.string(), "--frames", "1"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find(card.string() + ": Permission denied"), std::string::npos) << r.output;
}

TEST_F(Runner, HelpNamesTheKeys) {
    Outcome r = run_marovane({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--headless", "--frames", "--press", "select", "run", "ii", "--data-dir", "--no-sprite-limit"})
        EXPECT_NE(r.output.find(word), std::string::npos) << word;
}

// A text for --press, whether it must parse, and the pad bits it must give; the bits are not
// looked at when it must not parse.
struct KeysCase {
    const char* keys;
    int ok;
    uint16_t bits;
};

TEST(PadKeys, NamesAndLettersJoinedByPlus) {
    // Names are joined by OR: up is 0x10, right 0x20 and i 0x01, so up+right+i is 0x31. Digits are
    // other names for the numbered buttons, so 3+6+up is 0x100 + 0x800 + 0x10 = 0x910. Capitals
    // are accepted, and none is a valid text for no keys, whereas an empty text or a trailing plus
    // is an error.
    const KeysCase cases[] = {
        {"up+right+i", 1, 0x31}, {"run", 1, 0x08},   {"select", 1, 0x04}, {"ii", 1, 0x02},
        {"I+II", 1, 0x03},       {"l+d", 1, 0xC0},   {"start+1+2", 1, 0x0B}, {"none", 1, 0x00},
        {"iii+iv+v+vi", 1, 0xF00}, {"3+6+up", 1, 0x910}, {"VI", 1, 0x800},
        {"up+", 0, 0},           {"", 0, 0},         {"vii", 0, 0},       {"up right", 0, 0},
    };
    for (const KeysCase& c : cases) {
        // Starts from a value no row expects, so a parser that reports success without writing the
        // bits is caught, also for none, which must write 0.
        uint16_t bits = 0xEE;
        EXPECT_EQ(parse_pad_keys(c.keys, &bits), c.ok) << c.keys;
        if (c.ok) {
            EXPECT_EQ(bits, c.bits) << c.keys;
        }
    }
}

TEST(HeadlessSession, PressScriptReachesThePad) {
    fs::path card = rom("helloworld.pce");
    NEED_ROM(card);
    const std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    HeadlessOptions options;
    // The session runs in a machine the test owns, so the pad can be read after headless_run has
    // returned.
    options.machine = machine.get();
    options.frames = 12;
    // Keys stay down until the next entry replaces them. The two sets share no bit, so keys added
    // instead of replaced would show as 0x7B.
    options.presses = {{3, 0x11}, {8, 0x6A}};
    for (int landscape : {0, 1}) {
        options.landscape = landscape;
        HeadlessResult r = headless_run(card.string(), options);
        ASSERT_EQ(r.started, 1);
        EXPECT_EQ(r.frames_run, 12);
        // The quit frame stores nothing, so the pad keeps frame 11's keys.
        EXPECT_EQ(machine->pad.pad_state[0], 0x6A) << "landscape " << landscape;
    }
    // Ends before the entry for frame 8, so the keys from frame 3 must be the last seen. The
    // machine still held 0x6A from the run before, so 0x11 also shows that this run wrote the pad.
    options.frames = 5;
    HeadlessResult r = headless_run(card.string(), options);
    EXPECT_EQ(machine->pad.pad_state[0], 0x11);
    EXPECT_EQ(r.frames_run, 5);
}

}  // namespace

namespace {

// Cards built along with the tests, unlike those from rom(), which come from the shared folder.
fs::path our_card(const char* name) { return fs::path(MAROVANE_CARDS) / (std::string(name) + ".pce"); }

// A state saved by one run and loaded by a new process runs on exactly as
// the first run did: the state it saves 90 frames later is the first run's
// state at the same point, byte for byte, and so is the last picture.
TEST_F(Runner, AStateReloadedInANewProcessGoesOnTheSame) {
    for (const char* name : {"sound_dda", "video_sprites"}) {
        SCOPED_TRACE(name);
        const fs::path card = our_card(name);
        NEED_ROM(card);
        const std::string at60 = (dir / "at60.state").string(), at150 = (dir / "at150.state").string();
        // One run saves twice: the state at 60 is where the second process starts, and the one at
        // 150 is what it must arrive at.
        Outcome first = run_marovane({"--headless", card.string(), "--frames", "150", "--press", "30:right+i",
                                      "--press", "100:left", "--save-state", "60:" + at60, "--save-state",
                                      "150:" + at150, "--picture", (dir / "first.png").string()});
        ASSERT_EQ(first.status, 0) << first.output;
        // Frame 100 of the first run is frame 40 of the second.
        const std::string again = (dir / "again.state").string();
        // Frame numbers count from the loaded state, so 150 becomes 90. The keys pressed at 30
        // were still down at 60, so the second run has to press them again at its frame 0 to see
        // the same input.
        Outcome second = run_marovane({"--headless", card.string(), "--frames", "90", "--press", "0:right+i",
                                       "--press", "40:left", "--load-state", at60, "--save-state", "90:" + again,
                                       "--picture", (dir / "second.png").string()});
        ASSERT_EQ(second.status, 0) << second.output;
        // Without this, two states that were never written would compare equal.
        EXPECT_GT(file_bytes(at150).size(), 100u);   // a state, compressed
        // Compared as a plain truth value, so that a failure does not print the whole binary
        // contents as EXPECT_EQ would.
        EXPECT_TRUE(file_bytes(at150) == file_bytes(again));
        EXPECT_TRUE(file_bytes(dir / "first.png") == file_bytes(dir / "second.png"));
    }
}

// A state the loader refuses stops the runner before the first frame, with
// the reason, and the saved games in the data folder stay as they were.
TEST_F(Runner, ARefusedStateRunsNothingAndKeepsTheSaves) {
    const fs::path card = our_card("robust_counter"), other = our_card("video_bg");
    NEED_ROM(card);
    NEED_ROM(other);
    const fs::path data = dir / "data";
    fs::create_directories(data);
    // A fill that is easy to recognise, 8192 bytes long like the backup file the runner writes, so
    // any rewriting of the file shows.
    const std::string saves(8192, '\x5A');
    std::ofstream(data / "backup.dat", std::ios::binary) << saves;
    const std::string state = (dir / "s.state").string();
    ASSERT_EQ(run_marovane({"--headless", card.string(), "--frames", "5", "--save-state", "5:" + state}).status, 0);
    std::string bytes = file_bytes(state);
    struct Case {
        const char* name;
        std::string content;
        const char* card;
        const char* says;
    };
    // The same state serves three ways: cut in half, whole but given to a different card, and
    // replaced by text. The c_str pointers stay valid because card and other outlive the table.
    const Case cases[] = {
        {"cut short", bytes.substr(0, bytes.size() / 2), card.c_str(), "cut short"},
        {"another card", bytes, other.c_str(), "another card"},
        {"not a state", "hello", card.c_str(), "not a saved state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied at every case, so no bytes of a longer earlier state remain behind a short one.
        std::ofstream(dir / "bad.state", std::ios::binary | std::ios::trunc) << c.content;
        Outcome r = run_marovane({"--headless", c.card, "--frames", "30", "--data-dir", data.string(),
                                  "--load-state", (dir / "bad.state").string()});
        // Status 1 is for a state the loader refused; the command line that makes no sense in
        // itself, at the end of this test, gives 2.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // The report line must be absent, which shows that the run never began, not even for zero
        // frames.
        EXPECT_EQ(r.output.find("frames run"), std::string::npos) << r.output;
        EXPECT_TRUE(file_bytes(data / "backup.dat") == saves);
    }
    // A save at frame 4 can never happen in a run of 3 frames, so the runner must refuse it as a
    // bad command line.
    Outcome r = run_marovane({"--headless", card.string(), "--frames", "3", "--save-state", "4:" + state});
    EXPECT_EQ(r.status, 2) << r.output;
}

}  // namespace

namespace {

TEST(RunnerArguments, PortsRegionCardBitsPressesAndMotion) {
    RunnerOptions o;
    std::string error;
    // Values come as a separate word or after an equals sign, and --port=2=mouse splits at the
    // first one only. Options given twice add up, as --press and --mouse do here.
    ASSERT_EQ(parse_runner_arguments({"card.pce", "--frames", "9", "--port", "1=pad6", "--port=2=mouse", "--port",
                                      "5=none", "--region", "tg16", "--card-bits", "reversed", "--press",
                                      "3:iii+vi", "--press", "4:2:i+ii", "--mouse", "5:2:-7,12", "--mouse", "6:0,1"},
                                     &o, &error),
              1)
        << error;
    const JoypadSetup& s = o.session.setup;
    // Ports count from 1 on the command line and from 0 in the setup, so 5=none is device[4].
    EXPECT_EQ(s.device[0], PortDevice::pad6);
    EXPECT_EQ(s.device[1], PortDevice::mouse);
    // Port 3 was not mentioned and keeps its default, a pad; the adapter checked below is on by
    // default in the same way.
    EXPECT_EQ(s.device[2], PortDevice::pad);
    EXPECT_EQ(s.device[4], PortDevice::none);
    EXPECT_TRUE(s.adapter);
    EXPECT_TRUE(s.turbografx);
    EXPECT_EQ(o.session.card_bits, CardBits::reversed);
    ASSERT_EQ(o.session.presses.size(), 2u);
    EXPECT_EQ(o.session.presses[0].pad_bits, pad_bit::iii | pad_bit::vi);
    // A press without a port goes to the first one, while 4:2:i+ii names the second. The motions
    // below follow the same rule.
    EXPECT_EQ(o.session.presses[0].port, 0);
    EXPECT_EQ(o.session.presses[1].pad_bits, pad_bit::i | pad_bit::ii);
    EXPECT_EQ(o.session.presses[1].port, 1);
    ASSERT_EQ(o.session.motions.size(), 2u);
    EXPECT_EQ(o.session.motions[0].port, 1);
    EXPECT_EQ(o.session.motions[0].motion.dx, -7);
    EXPECT_EQ(o.session.motions[0].motion.dy, 12);
    EXPECT_EQ(o.session.motions[1].port, 0);

    // Parses into the options already filled above. Card bits must be back at automatic without
    // being mentioned, so the parser has to start from defaults instead of adding to what it is
    // given.
    ASSERT_EQ(parse_runner_arguments({"card.pce", "--frames", "1", "--adapter", "off", "--region", "pce"}, &o, &error), 1);
    EXPECT_FALSE(o.session.setup.adapter);
    EXPECT_FALSE(o.session.setup.turbografx);
    EXPECT_EQ(o.session.card_bits, CardBits::automatic);

    // Ports outside 1 to 5, names that are not known, missing parts, one number too many and a
    // movement of 200, which is out of range.
    const std::vector<std::string> refused[] = {
        {"--port", "6=pad"},  {"--port", "1=joystick"}, {"--port", "1"},         {"--adapter", "maybe"},
        {"--region", "eu"},   {"--card-bits", "both"},  {"--press", "3:6:up"},   {"--press", "3:0:up"},
        {"--mouse", "3:1,2,3"}, {"--mouse", "3:200,0"}, {"--mouse", "3"},        {"--mouse", "x:1,1"},
    };
    for (const auto& bad : refused) {
        // A command line that is valid by itself, so the pair added to it is the only reason to
        // refuse.
        std::vector<std::string> args = {"card.pce", "--frames", "1"};
        args.insert(args.end(), bad.begin(), bad.end());
        // Cleared so that the message of the row before cannot satisfy the search below, which
        // wants the option named in this row's own message.
        error.clear();
        EXPECT_EQ(parse_runner_arguments(args, &o, &error), 0) << bad[0] << " " << bad[1];
        EXPECT_NE(error.find(bad[0]), std::string::npos) << error;
    }
}

}  // namespace
