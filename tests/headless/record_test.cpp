// Recordings through FFmpeg's libraries, read back with ffprobe and ffmpeg:
// every emulated frame is one video frame, and the sound track is the
// machine's own samples, every one of them, for the same time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/recorder.h"
#include "headless/runner.h"
#include "headless/session.h"
#include "machine/machine.h"
#include "tests/machine/temp_files.h"

namespace fs = std::filesystem;

namespace {

// The environment variable, when set, wins over the folder built in at compile time.
std::string shared_dir() {
    const char* env = std::getenv("MAROVANE_SHARED");
    return env ? env : MAROVANE_SHARED_DIR;
}

// The shell's own lookup answers through its exit status, so the program itself is not started.
bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns an empty string when the command cannot be started, and drops its exit status. A failed
// ffprobe therefore shows up in the callers as text they do not find.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// ffprobe's compact lines for the streams: codec, size or rate, frames decoded.
std::string streams_of(const std::string& file) {
    // -count_frames makes ffprobe decode the streams, so nb_read_frames is a count of real frames
    // and not a figure from the file's header. p=0 drops the section name from each line. The
    // tests match several neighbouring fields as one string, so they depend on the order ffprobe
    // prints them in.
    return output_of("ffprobe -v error -count_frames -show_entries "
                     "stream=codec_type,codec_name,width,height,sample_rate,channels,nb_read_frames "
                     "-of compact=p=0 '" + file + "'");
}

// Feeds the recorder and keeps its own tally of the same frames beside it, against which the
// recorder's counts and the finished file are checked.
struct Recording {
    Recorder recorder;
    std::vector<int16_t> sound;   // of the frames recorded
    int frames = 0;
    std::string error;
    // Static so that it can be set as the session's frame_sink. The Recording comes back through
    // the context pointer and must outlive the run.
    static void take(void* context, const Machine& m, const FrameOutput& frame) {
        auto& r = *static_cast<Recording*>(context);
        // The stopped frame is left out of the tally but still handed to the recorder, so the
        // counts agree only if the recorder leaves it out too.
        if (!frame.stopped) {
            ++r.frames;
            // Samples are interleaved left and right, so a sample frame is two values.
            r.sound.insert(r.sound.end(), frame.samples, frame.samples + 2 * frame.sample_frames);
        }
        // After the first error add_frame is not called again, which keeps that first message. The
        // recorder's frame count then falls behind the tally and the test sees it.
        if (r.error.empty() && !r.recorder.add_frame(m, frame, &r.error)) return;
    }
};

class Recordings : public testing::Test {
protected:
    void SetUp() override {
        if (!recording_available()) GTEST_SKIP() << recording_unavailable_reason();
        if (!have("ffprobe") || !have("ffmpeg")) GTEST_SKIP() << "ffprobe and ffmpeg read the recordings back";
    }
    TempDir dir;
};

// Ten seconds of the raster waves at the machine's own frame rate.
TEST_F(Recordings, TenSecondsOfStarwaveHoldEveryFrameAndAllItsSound) {
    const std::string card = shared_dir() + "/roms/starwave.pce";
    if (!fs::exists(card)) GTEST_SKIP() << "no " << card;
    // The frame rate is the clock over the cycles in one frame and need not be whole. Adding 0.5
    // below rounds to the nearest frame: at 59.8 a second, ten seconds would be 598 frames.
    const double fps = cpu_clock / double(short_frame_lines * cycles_per_line);
    const int frames = int(10 * fps + 0.5);
    Recording rec;
    const std::string file = dir / "starwave.mkv";
    const std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    // The recorder needs the sample rate before the first frame arrives, so the test makes the
    // machine itself, reads the rate here and lends the same machine to the session.
    ASSERT_TRUE(rec.recorder.open(file, machine->sound_format.rate, 2, &rec.error)) << rec.error;
    HeadlessOptions options;
    options.frames = frames;
    options.machine = machine.get();
    options.data_dir = dir.path.string();
    options.frame_sink = Recording::take;
    options.frame_sink_context = &rec;
    const HeadlessResult result = headless_run(card, options);
    ASSERT_TRUE(result.started);
    const uint32_t rate = machine->sound_format.rate;
    EXPECT_EQ(rec.frames, frames);
    EXPECT_EQ(rec.recorder.frames(), uint64_t(frames));
    EXPECT_EQ(rec.recorder.sample_frames(), rec.sound.size() / 2);
    // The file is complete only once closed, so this comes before ffprobe and ffmpeg read it.
    ASSERT_TRUE(rec.recorder.close(&rec.error)) << rec.error;

    const std::string streams = streams_of(file);
    EXPECT_NE(streams.find("codec_name=h264|codec_type=video|width=512|height=448"), std::string::npos) << streams;
    // The newline ends the number: without it, 598 would also match 5980.
    EXPECT_NE(streams.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=flac|codec_type=audio|sample_rate=" + std::to_string(rate) + "|channels=2"),
              std::string::npos)
        << streams;

    // FLAC keeps the samples: decoded, they are the machine's, to the last.
    const std::string raw = dir / "sound.raw";
    // s16le is bare samples with no header, so the file can be compared directly with the int16_t
    // values in memory on a little-endian host.
    ASSERT_EQ(std::system(("ffmpeg -v error -i '" + file + "' -map 0:a -f s16le -acodec pcm_s16le '" + raw + "'")
                              .c_str()),
              0);
    const std::vector<uint8_t> bytes = read_file(raw);
    // Two bytes a value. Must hold before the memcmp, which reads that many bytes from both sides.
    ASSERT_EQ(bytes.size(), rec.sound.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), rec.sound.data(), bytes.size()), 0);
    // ... and last as long as the pictures, to within one frame.
    const double sound_seconds = double(rec.sound.size() / 2) / rate;
    EXPECT_NEAR(sound_seconds, frames / fps, 1.0 / fps);
    // Rounding to whole frames moves the length by at most half a frame, about 8 ms at 60 a
    // second, which fits within the 20 ms allowed.
    EXPECT_NEAR(sound_seconds, 10.0, 0.02);
}

// The runner's --record: an MP4 with H.264 and AAC, one video frame for
// each frame run even when only every fourth is drawn.
TEST_F(Recordings, TheRunnerRecordsEveryFrameAlsoWhenFramesAreSkipped) {
    const std::string card = std::string(MAROVANE_CARDS) + "/demo.pce";
    if (!fs::exists(card)) GTEST_SKIP() << "the demo card was not built";
    const std::string file = dir / "demo.mp4";
    const std::string log = dir / "log";
    const int status = std::system((std::string(MAROVANE_BINARY) + " --headless '" + card +
                                    "' --frames 120 --frame-skip 4 --record '" + file + "' >'" + log + "' 2>&1")
                                       .c_str());
    const std::vector<uint8_t> said = read_file(log);
    ASSERT_EQ(status, 0) << std::string(said.begin(), said.end());
    EXPECT_NE(std::string(said.begin(), said.end()).find("recorded: 120 frames"), std::string::npos);
    const std::string streams = streams_of(file);
    // If only the drawn frames were stored, this count would be 120 / 4 = 30.
    EXPECT_NE(streams.find("codec_name=h264|codec_type=video|width=512|height=480|nb_read_frames=120\n"),
              std::string::npos)
        << streams;
    EXPECT_NE(streams.find("codec_name=aac|codec_type=audio"), std::string::npos) << streams;
}

}  // namespace

// What --record takes, with the libraries or without them.
TEST(RecordOption, SaysWhatItTakes) {
    // Both kinds of build are tested: without the libraries the option itself must be refused with
    // the reason, and the rest of the test does not apply.
    RunnerOptions options;
    std::string error;
    const int parsed =
        parse_runner_arguments({"--headless", "card.pce", "--frames", "10", "--record", "run.mkv"}, &options, &error);
    if (!recording_available()) {
        EXPECT_EQ(parsed, 0);
        EXPECT_NE(error.find("built without FFmpeg"), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(parsed, 1) << error;
    EXPECT_EQ(options.record, "run.mkv");
    EXPECT_EQ(parse_runner_arguments({"--headless", "card.pce", "--frames", "10", "--record", "run.avi"}, &options,
                                     &error),
              0);
    EXPECT_NE(error.find("must end in .mkv or .mp4"), std::string::npos) << error;
    Recorder recorder;
    // The folder does not exist, so open must fail and put the file's path in front of the reason.
    EXPECT_FALSE(recorder.open("/nonexistent-folder/run.mkv", 22050, 2, &error));
    EXPECT_NE(error.find("/nonexistent-folder/run.mkv: "), std::string::npos) << error;
}
