// The runner's options for program authors' tests, through the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "frontend/image_files.h"
#include "tests/machine/temp_files.h"

namespace fs = std::filesystem;

namespace {

const std::string cards = MAROVANE_CARDS;

struct Outcome {
    int status;
    std::string out;   // standard output
    std::string err;
};

// Wraps an argument for the shell in single quotes, inside which nothing is expanded. A quote
// within it closes the string, adds an escaped quote and opens it again, so it's becomes
// 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Each run with a data folder of its own: no run sees another's saved games.
Outcome run(const std::vector<std::string>& args, const TempDir& dir) {
    // Counts on through all tests of the process, so even runs that share one TempDir get data1,
    // data2 and so on.
    static int runs = 0;
    std::string command = quoted(MAROVANE_BINARY) + " --headless";
    for (const std::string& a : args) command += " " + quoted(a);
    // popen reads standard output only, so standard error goes through a file. The shell empties
    // that file at each run, hence err holds the latest run's messages alone.
    command += " --data-dir " + quoted(dir / ("data" + std::to_string(++runs))) + " 2>" + quoted(dir / "stderr");
    Outcome r{-1, {}, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    // Reads to the end before pclose: a program with more output than the pipe holds would
    // otherwise wait for a reader while we wait for it.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = pclose(pipe);
    // pclose returns a wait status, not an exit code. Anything but a normal exit stays -1, which
    // matches none of the 0, 1 or 2 the tests expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(dir / "stderr");
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// before the first use of the file. A helper function using it would return while its test went
// on.
#define NEED(path) \
    if (!fs::exists(path)) GTEST_SKIP() << "no " << (path) << " (cc65 missing?)"

TEST(Checks, CompiledTestProgramPassesAndItsBrokenCopyFailsThroughThePort) {
    NEED(cards + "/sum_test.pce");
    TempDir dir;
    Outcome pass = run({cards + "/sum_test.pce", "--test-port"}, dir);
    EXPECT_EQ(pass.status, 0) << pass.out << pass.err;
    EXPECT_NE(pass.out.find("ok sum_to(10)\nok sum_to(255)\n"), std::string::npos) << pass.out;
    EXPECT_NE(pass.out.find("PASS:"), std::string::npos) << pass.out;

    // The broken copy must give exit status 1 although port_status is 2: what the program wrote to
    // the port and what the runner exits with are separate numbers.
    Outcome fail = run({cards + "/sum_test_broken.pce", "--test-port", "--json"}, dir);
    EXPECT_EQ(fail.status, 1) << fail.out << fail.err;
    EXPECT_NE(fail.out.find("not ok sum_to(10)\n"), std::string::npos) << fail.out;
    // Each field is searched for by itself, so their order in the JSON is free, but the spacing
    // inside a field is not.
    for (const char* field : {"\"result\":\"fail\"", "\"exit\":1", "\"ended\":\"test-port\"", "\"port_status\":2"})
        EXPECT_NE(fail.out.find(field), std::string::npos) << field << " in " << fail.out;

    // Off unless asked: the program's writes go nowhere, and the run is the
    // plain runner's.
    Outcome off = run({cards + "/sum_test.pce", "--frames", "5"}, dir);
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.out.find("ok"), std::string::npos) << off.out;
}

TEST(Checks, UntilConditionsAndMemoryExpectations) {
    NEED(cards + "/debug_target.pce");
    const std::string card = cards + "/debug_target.pce", labels = cards + "/debug_target.lbl";
    // One row per run: the options after the card, the exit status and a piece of standard output.
    // Status 0 needs the condition met within the frame limit and the expected memory found, so
    // frame=30 under --frames 2 gives 1. The first two rows stop at the same address, by label and
    // by number, and the report repeats the condition as typed. The last row sets neither limit
    // nor condition and must end after 3600 frames.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--symbols", labels, "--until", "pc=after"}, 0, "at pc $E04B, ended by until pc=after"},
        {{"--until", "pc=$E04B"}, 0, "ended by until pc=$E04B"},
        {{"--symbols", labels, "--until", "mem[counter]=05", "--expect-memory", "buffer=04"}, 0, "1 of 1"},
        {{"--symbols", labels, "--until", "mem[counter]=05", "--expect-memory", "buffer=05"}, 1, "0 of 1"},
        {{"--until", "frame=3", "--frames", "10"}, 0, "after 3 frames"},
        {{"--until", "frame=30", "--frames", "2"}, 1, "after 2 frames at"},
        {{"--frames", "3", "--expect-memory", "2000=00"}, 1, "ended by frames"},
        {{"--expect-memory", "2000=00"}, 1, "after 3600 frames"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::vector<std::string> args{card};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args, dir);
        EXPECT_EQ(r.status, c.status) << args.back() << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

// Status 2 is for runs that could not be set up, kept apart from 1, a check that failed. A script
// can so tell a mistyped option from a broken program.
TEST(Checks, BadCommandLinesAndCardsExitTwoAndBrokenLabelsOnlyWarn) {
    NEED(cards + "/debug_target.pce");
    TempDir dir;
    const std::string card = cards + "/debug_target.pce";
    write_file(dir / "broken.lbl", {'h', 'e', 'l', 'l', 'o', '\n'});
    write_file(dir / "not_a_card.pce", {1, 2, 3});
    // The texts are looked for on standard error. Each row holds a single mistake, so the message
    // found can only be about that one.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{card, "--until", "pc=nowhere"}, "nowhere is neither an address nor a label"},
        {{card, "--until", "sometime"}, "expected frame=N"},
        {{card, "--until", "mem[2000]=100"}, "expected frame=N"},
        {{card, "--expect-memory", "2000"}, "ADDRESS=VALUES"},
        {{card, "--expect-picture", "ref.bmp"}, ".png"},
        {{card, "--expect-picture", dir / "missing.png"}, "cannot read the reference picture"},
        {{card, "--test-port=yes"}, "takes no value"},
        {{card, "--trace", dir / "no/such/folder/trace.txt"}, "cannot write the trace"},
        {{dir / "not_a_card.pce", "--test-port"}, "cannot run the card"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args, dir);
        EXPECT_EQ(r.status, 2) << c.args.back() << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The condition is a plain address, so it can be met without the labels that failed to load.
    // It also shows that an address is taken without the $ used in the test above.
    const Outcome r = run({card, "--symbols", dir / "broken.lbl", "--until", "pc=E048"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("broken.lbl: line 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("going on without its labels"), std::string::npos) << r.err;
}

TEST(Checks, PictureComparedPixelForPixelWithActualAndDifferenceOnAMiss) {
    NEED(cards + "/demo.pce");
    TempDir dir;
    const std::string card = cards + "/demo.pce", ref = dir / "ref.png";
    // The reference comes from the same card and frame count, so the comparison below relies on
    // two runs drawing the same picture.
    ASSERT_EQ(run({card, "--frames", "20", "--picture", ref}, dir).status, 0);
    Outcome same = run({card, "--frames", "20", "--expect-picture", ref}, dir);
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_FALSE(fs::exists(dir / "ref.actual.png"));

    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    std::string error;
    ASSERT_EQ(read_png_rgb8(ref, &rgb, &w, &h, &error), 1) << error;
    // Offset of the red byte of the pixel at x 20, y 10, at three bytes a pixel. With a width of
    // 256 that is (2560 + 20) * 3 = 7740.
    const size_t at = (size_t(10) * w + 20) * 3;
    // Flipping one bit always changes the byte, whatever colour the card drew there, so exactly
    // one pixel differs.
    rgb[at] = uint8_t(rgb[at] ^ 0x80);
    ASSERT_EQ(write_png_rgb8(ref, rgb, w, h, &error), 1) << error;
    Outcome miss = run({card, "--frames", "20", "--expect-picture", ref, "--json"}, dir);
    EXPECT_EQ(miss.status, 1) << miss.out << miss.err;
    EXPECT_NE(miss.err.find("1 pixels differ"), std::string::npos) << miss.err;
    std::vector<uint8_t> diff, actual;
    ASSERT_EQ(read_png_rgb8(dir / "ref.diff.png", &diff, &w, &h, &error), 1) << error;
    ASSERT_EQ(read_png_rgb8(dir / "ref.actual.png", &actual, &w, &h, &error), 1) << error;
    // The offset was computed from the reference's width, so it finds the pixel here only while
    // the difference picture has the same size.
    EXPECT_EQ(diff[at], 255);
    EXPECT_EQ(diff[at + 1], 0);
    // rgb already holds the flipped byte. Flipping it again gives back what the card drew, which
    // is what the actual picture must show.
    EXPECT_EQ(actual[at], uint8_t(rgb[at] ^ 0x80));
}

TEST(Checks, TraceHasALinePerInstructionWithLabels) {
    NEED(cards + "/debug_target.pce");
    TempDir dir;
    const Outcome r = run({cards + "/debug_target.pce", "--symbols", cards + "/debug_target.lbl", "--until", "pc=main",
                           "--trace", dir / "trace.txt"},
                          dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir / "trace.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Stops the test on a short trace, since lines[0] and lines.back() below need at least one
    // line.
    ASSERT_GT(lines.size(), 20u);
    // rfind from position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(lines[0].rfind("00:E000 reset:", 0), 0u) << lines[0];
    // The last is the undefined opcode before main, which the run stopped at.
    EXPECT_NE(lines.back().find("??? $0B (undefined)"), std::string::npos) << lines.back();
}

}  // namespace
