// Recordings: the game's native picture at an integer scale and the
// machine's sound, written to an MKV (H.264 and FLAC) or MP4 (H.264 and
// AAC) file through FFmpeg's libraries. Every emulated frame becomes one
// video frame, so a recording never drops or repeats one whatever the host's
// speed: a frame without a new picture (frame skip) shows the last one
// again, as the screen did. Built without the libraries, open says so.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct Machine;
struct FrameOutput;

// Whether this build can record at all.
bool recording_available();
// Why not, for a player: "" when it can.
const char* recording_unavailable_reason();

class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens path (.mkv or .mp4) for a run whose sound has sample_rate
    // frames a second; the picture's size is taken from the first frame.
    // Returns false with the reason.
    bool open(const std::string& path, uint32_t sample_rate, int scale, std::string* error);
    // After each emulated frame, with the machine it ran on; the frame a run
    // stops on is left out.
    bool add_frame(const Machine& m, const FrameOutput& frame, std::string* error);
    // Writes what is buffered and the file's index; false with the reason.
    bool close(std::string* error);
    bool is_open() const;

    uint64_t frames() const;          // video frames written
    uint64_t sample_frames() const;   // stereo sound frames taken

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The display window's lines of a frame as a recording or a front end shows
// it: from the machine's first line, 224 to 240 of them.
void native_picture_lines(const Machine& m, int* first, int* lines);
