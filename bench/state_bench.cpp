// Figures for saved states, rewind and run-ahead, on our own cards:
//   build/bench/state_bench [CARD.pce ...]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/rewind.h"
#include "frontend/run_ahead.h"
#include "frontend/card_file.h"
#include "machine/machine.h"
#include "machine/state.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The pad alternates between two values every 30 frames: frames 0 to 29 give 0x90, 30 to 59 give
// 0x21, and 60 starts over. It depends on the frame number alone, so runs that count from 0 get
// the same input.
FrameInput pad_at(int frame) {
    FrameInput in;
    in.pad = (frame / 30) % 2 ? 0x21 : 0x90;
    return in;
}

// Passed to run_ahead in place of a real display, so the figures hold no drawing cost.
void show_nothing(void*, const FrameOutput&) {}

// Seconds per displayed frame, over frames of play, with the picture shown
// frames_ahead frames ahead (0: the plain frame, no second machine run). The
// second machine is kept from frame to frame, as the window keeps it.
double per_displayed_frame(Machine& m, Machine& ahead, int frames_ahead, int frames) {
    const auto t0 = clock_type::now();
    for (int f = 0; f < frames; ++f) {
        const FrameInput in = pad_at(f);
        const FrameOutput& out = run_frame(m, in);
        // With frames_ahead at 0 the second machine is never touched, which makes this the
        // baseline for the ratios.
        if (frames_ahead == 0) continue;
        run_ahead(m, ahead, in, frames_ahead, out.presented, show_nothing, nullptr);
    }
    return seconds_since(t0) / frames;
}

void bench_card(const std::string& card) {
    const std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    const std::unique_ptr<Machine> ahead = std::make_unique<Machine>();
    Machine& m = *machine;
    // A card that fails to load is reported and skipped; main goes on to the next.
    if (load_card_file(m, card.c_str()) != 0) {
        std::fprintf(stderr, "state_bench: cannot load %s\n", card.c_str());
        return;
    }
    const std::string name = std::filesystem::path(card).filename().string();
    // Two seconds of play first, so that the state measured comes from a running card. 120 frames
    // are two whole pad cycles.
    for (int f = 0; f < 120; ++f) run_frame(m, pad_at(f));

    constexpr int repeats = 200;
    std::vector<uint8_t> state;
    auto t0 = clock_type::now();
    for (int i = 0; i < repeats; ++i) state = save_state(m);
    const double save = seconds_since(t0) / repeats;
    t0 = clock_type::now();
    // Loads the last state saved above, taken from this same machine with no frame run since.
    for (int i = 0; i < repeats; ++i) load_state(m, state.data(), state.size(), BackupRamOnLoad::from_state, nullptr);
    const double load = seconds_since(t0) / repeats;

    // 20 s of play, without and with a state pushed into the ring each frame.
    constexpr int frames = 1200;
    t0 = clock_type::now();
    for (int f = 0; f < frames; ++f) run_frame(m, pad_at(f));
    const double plain = seconds_since(t0);
    RewindRing ring(size_t(1) << 30);
    t0 = clock_type::now();
    // Play goes on from where the plain run ended: the input is the same, the stretch of the card
    // is not.
    for (int f = 0; f < frames; ++f) {
        run_frame(m, pad_at(f));
        ring.push(save_state(m));
    }
    const double with_rewind = seconds_since(t0);
    // Divides by the full 20 s, so the figure holds only while the ring still keeps every state
    // pushed. 20,000,000 bytes would give 1.00 MB per second, and 67.1 s in 64 MB.
    const double per_second = double(ring.bytes()) / (frames / 60.0);
    t0 = clock_type::now();
    int back = 0;
    // Empties the ring, leaving the machine at the last state handed back; the run-ahead figures
    // start from there.
    while (ring.step_back(&state)) {
        load_state(m, state.data(), state.size(), BackupRamOnLoad::from_state, nullptr);
        ++back;
    }
    // The divisor falls back to 1 if the ring gave no state, avoiding a division by zero.
    const double stepping = seconds_since(t0) / (back ? back : 1);

    std::printf("%s: state %zu bytes; save %.3f ms, load %.3f ms\n", name.c_str(), state.size(), 1e3 * save,
                1e3 * load);
    std::printf("%s: %d frames: %.0f frames/s with rewind off, %.0f with rewind on; rewind holds %.2f MB per "
                "second of play (%.1f s in 64 MB); a step back takes %.3f ms (%.0f steps/s)\n",
                name.c_str(), frames, frames / plain, frames / with_rewind, per_second / 1e6,
                (64.0 * 1024 * 1024) / per_second, 1e3 * stepping, 1.0 / stepping);

    constexpr int ahead_frames = 600;
    // The three runs follow one another on the same machine, each taking the next 600 frames under
    // the same input.
    const double frame = per_displayed_frame(m, *ahead, 0, ahead_frames);
    const double ahead1 = per_displayed_frame(m, *ahead, 1, ahead_frames);
    const double ahead2 = per_displayed_frame(m, *ahead, 2, ahead_frames);
    std::printf("%s: run-ahead, per displayed frame: plain %.0f us; 1 frame ahead %.0f us (%.2fx); 2 frames ahead "
                "%.0f us (%.2fx)\n",
                name.c_str(), 1e6 * frame, 1e6 * ahead1, ahead1 / frame, 1e6 * ahead2, ahead2 / frame);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> cards(argv + 1, argv + argc);
    // The default cards stand in only when none is named; a single argument replaces all three.
    if (cards.empty())
        for (const char* name : {"demo", "sound_dda", "video_sprites"})
            cards.push_back(std::string(MAROVANE_CARDS) + "/" + name + ".pce");
    for (const std::string& card : cards) bench_card(card);
    return 0;
}
