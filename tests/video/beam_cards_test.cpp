// Cards whose picture depends on where the beam is when they write: the
// raster bar's splits against the cycles its writes land on, and every card
// and shared program drawn as the fast path draws it against the same run
// split before every instruction, which is the picture drawn a few pixels
// at a time as the beam goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cpu/exec.h"
#include "headless/session.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "machine/machine.h"
#include "sound/stream.h"
#include "video/beam.h"
#include "video/present.h"
#include "video/scanline.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string card_path(const char* name) { return std::string(MAROVANE_CARDS) + "/" + name + ".pce"; }

// The raster bar: from the request of row 32, 40 lines of eight writes of
// colour 0, 19 cycles apart, each line's loop 457 cycles. In our model a
// write lands at the end of its instruction, at frame time t, on the pixel
// (t mod 455) x 3 / master_per_dot of frame line t / 455: the row shows the
// new colour from that pixel on.
TEST(BeamCards, RasterBarSplitsWhereEachWriteLands) {
    const std::string path = card_path("raster_bar");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "card not built: " << path;
    struct Mode { int frames, width, per_dot; };
    // The card shows 256 dots for 32 frames, then 352.
    for (const Mode mode : {Mode{20, 256, 4}, Mode{50, 352, 3}}) {
        SCOPED_TRACE(mode.width);
        auto m = std::make_unique<Machine>();
        HeadlessOptions options;
        options.machine = m.get();
        options.frames = mode.frames;
        options.sound = 0;
        options.keep_display = false;
        options.capture_picture = true;
        const HeadlessResult result = headless_run(path, options);
        ASSERT_TRUE(result.started) << result.card_error;
        ASSERT_EQ(result.picture_width, mode.width);
        const int left = (frame_pitch - mode.width) / 2;
        const int display_start = 25;   // VDS 23 + 2
        // The splits the picture shows on the bar's rows 32 to 71.
        std::vector<std::vector<int>> seen;
        for (int row = 32; row < 72; ++row) {
            const uint16_t* line = result.picture.data() + row * frame_pitch + left;
            std::vector<int> splits;
            for (int x = 1; x < mode.width; ++x)
                if (line[x] != line[x - 1]) splits.push_back(x);
            seen.push_back(splits);
        }
        // Where the model puts them for a first write at frame time t0:
        // the entry's moment depends on the instruction the request lands
        // in, so every t0 of the line before row 32's is tried.
        auto predicted = [&](int32_t t0) {
            std::vector<std::vector<int>> rows(40);
            for (int j = 0; j < 40; ++j)
                for (int i = 0; i < 8; ++i) {
                    const int32_t t = t0 + j * 457 + i * 19;
                    const int row = t / cycles_per_line - display_start;
                    const int x = t % cycles_per_line * 3 / mode.per_dot;
                    if (row >= 32 && row < 72 && x > 0 && x < mode.width) rows[size_t(row - 32)].push_back(x);
                }
            return rows;
        };
        int matches = 0;
        int32_t found = 0;
        for (int32_t t0 = (display_start + 31) * cycles_per_line; t0 < (display_start + 33) * cycles_per_line; ++t0)
            if (predicted(t0) == seen) {
                ++matches;
                found = t0;
            }
        std::printf("%d dots: first write at frame cycle %d (%d into its line); row 32 splits at", mode.width, found,
                    found % cycles_per_line);
        for (int x : seen[0]) std::printf(" %d", x);
        std::printf("\n");
        EXPECT_GE(matches, 1) << "no moment of the first write gives the splits the picture shows";
        // Eight splits a row; left of the first, row 32 shows colour 0 as
        // it was before the bar (the label's dark blue), and each row after
        // it the last colour of the row before.
        EXPECT_EQ(seen[5].size(), 8u);
        const uint16_t* row32 = result.picture.data() + 32 * frame_pitch + left;
        EXPECT_EQ(row32[0], 0x003);
        EXPECT_EQ(row32[frame_pitch], 0x0FF);
        EXPECT_EQ(row32[mode.width - 1], 0x0FF);
    }
}

// The picture drawn a few pixels at a time: before every instruction the
// row the beam is inside is split where the beam is, whatever changes.
struct SplitBeforeEachInstruction {
    bool stop_before(Machine& m) {
        picture_split_now(m);
        return false;
    }
    static int execute(Machine& m) { return cpu_execute(m); }
    static void interrupt(Machine& m, int kind) { cpu_interrupt(m, kind); }
};

std::string shared_rom(const char* name) {
    const char* env = std::getenv("MAROVANE_SHARED");
    return std::string(env ? env : MAROVANE_SHARED_DIR) + "/roms/" + name + ".pce";
}

// Every picture of the run the same, frame by frame, drawn in bands with a
// split only where a write lands and drawn a few pixels at a time; cards
// that write colours, VRAM and scroll registers all through the display.
TEST(BeamCards, PictureIsTheSameDrawnAFewPixelsAtATime) {
    struct Run { std::string path; int frames; };
    const Run runs[] = {
        {card_path("raster_bar"), 40},   {card_path("vram_stream"), 6},  {card_path("latch_sweep"), 12},
        {shared_rom("starwave"), 40},    {shared_rom("tiles-sprites"), 20}, {shared_rom("blox"), 20},
        {shared_rom("greenspace"), 6},   {shared_rom("sample1"), 8},     {shared_rom("gamelife"), 12},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.path);
        if (!std::filesystem::exists(run.path)) {
            std::printf("not found, left out: %s\n", run.path.c_str());
            continue;
        }
        const std::vector<uint8_t> image = read_file(run.path);
        auto fast = std::make_unique<Machine>();
        auto fine = std::make_unique<Machine>();
        ASSERT_EQ(load_card(*fast, image.data(), image.size(), run.path.c_str()), 0);
        ASSERT_EQ(load_card(*fine, image.data(), image.size(), run.path.c_str()), 0);
        uint32_t steps = 0;
        int compared = 0;
        for (int frame = 0; frame < run.frames; ++frame) {
            run_frame(*fast, FrameInput{});
            Machine& m = *fine;
            m.input = FrameInput{};
            joypad_take_motion(m);
            m.output.presented = false;
            SplitBeforeEachInstruction watch;
            cpu_run_watched<display_event, timer_tick>(m, watch, steps);
            m.output.sample_frames = sound_take(m, m.output.samples, pending_capacity);
            ASSERT_EQ(fast->output.presented, m.output.presented) << "frame " << frame;
            if (!m.output.presented) continue;
            ++compared;
            int differing = 0, first = -1;
            for (int i = 0; i < frame_buffer_size; ++i)
                if (fast->output.picture[i] != m.output.picture[i]) {
                    if (first < 0) first = i;
                    ++differing;
                }
            ASSERT_EQ(differing, 0) << "frame " << frame << ": first at row " << first / frame_pitch << " column "
                                    << first % frame_pitch;
        }
        EXPECT_GT(compared, 0);
    }
}

}  // namespace
