/*
 * Turns a frame's sound events into the stereo sound that has finished playing by its end.
 * played_sound_take walks the events in order: an offered block joins the tail of a ring with its
 * end time, and a key sample moves the clock on by one frame and copies out the blocks whose end
 * has passed. Clock and ring live in the caller's PlayedSound, so they carry over from one call to
 * the next.
 */
#include "libretro/played_sound.h"

#include <algorithm>
#include <cstring>

#include "machine/machine.h"

namespace {

constexpr uint64_t bytes_per_second = uint64_t(played_sound_rate) * 4;
constexpr uint64_t block_ns = uint64_t(submit_bytes) * 1000000000u / bytes_per_second;
constexpr uint64_t frame_cycles = uint64_t(cycles_per_line) * lines_per_frame;

// Whole seconds and the remainder are converted apart, because cycles times 1,000,000,000 would
// overflow 64 bits after about 18 billion cycles.
uint64_t frame_ns(uint64_t frames) {
    const uint64_t cycles = frames * frame_cycles;
    return cycles / cpu_clock * 1000000000u + cycles % cpu_clock * 1000000000u / cpu_clock;
}

}  // namespace

void played_sound_reset(PlayedSound& played) { std::memset(&played, 0, sizeof played); }

bool played_sound_valid(const PlayedSound& played) {
    return played.queued >= 0 && played.queued <= max_queued_buffers && played.head >= 0 &&
           played.head < max_queued_buffers;
}

size_t played_sound_take(PlayedSound& played, const SoundOutput& sound, int16_t* out) {
    size_t values = 0;
    for (int e = 0; e < sound.event_count; ++e) {
        const SoundEvent& event = sound.events[e];
        for (int n = 0; n < event.count; ++n) {
            if (!event.key_sample) {
                if (played.queued >= max_queued_buffers) continue;
                const uint64_t start = std::max(frame_ns(played.frames), played.last_end_ns);
                played.last_end_ns = start + block_ns;
                // The first free slot after the queued blocks: in a ring of six, head 4 with 3
                // queued gives 7 % 6 = 1.
                const int slot = (played.head + played.queued) % max_queued_buffers;
                played.end_ns[slot] = played.last_end_ns;
                std::memcpy(played.values[slot], sound.blocks[event.block], sizeof played.values[slot]);
                ++played.queued;
                continue;
            }
            ++played.frames;
            const uint64_t now = frame_ns(played.frames);
            while (played.queued > 0 && played.end_ns[played.head] <= now &&
                   values + played_block_values <= size_t(played_sound_max_values)) {
                std::memcpy(out + values, played.values[played.head], sizeof played.values[0]);
                values += played_block_values;
                played.head = (played.head + 1) % max_queued_buffers;
                --played.queued;
            }
        }
    }
    return values / 2;
}
