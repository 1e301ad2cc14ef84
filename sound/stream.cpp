#include "sound/stream.h"

#include <cstring>
#include <iterator>

#include "machine/machine.h"
#include "sound/synth.h"

void catch_up_channel(int ch) {
    Stream& stream = machine.stream;
    const uint32_t now = machine.cpu.cpu_regs.total_cycles;
    // A new run restarts total_cycles at 0.
    if (static_cast<int32_t>(now - stream.block_mark) < 0) stream.block_mark = now;

    const uint32_t rate = stream.output_rate;
    uint32_t target = ((now - stream.block_mark) >> 1) * (rate / 25) / (sound_clock / 50);
    if (target > rate * 200 / 1000) target = (rate * 600 / 4) / 1000;
    if (target <= stream.frames_written[ch]) return;

    const uint32_t c = stream.output_channels;
    synthesize_channel(stream.channel_buffer[ch] + stream.frames_written[ch] * c, ch,
                       static_cast<int>((target - stream.frames_written[ch]) * c));
    stream.frames_written[ch] = target;
    stream.stream_started = true;
    offer_block();
}

void finish_block(int16_t* dst, int ch, int count) {
    Stream& stream = machine.stream;
    const uint32_t c = stream.output_channels;
    const uint32_t block = static_cast<uint32_t>(count) / c;
    const uint32_t w = stream.frames_written[ch];
    if (w < block) synthesize_channel(stream.channel_buffer[ch] + w * c, ch, static_cast<int>((block - w) * c));
    stream.block_mark = machine.cpu.cpu_regs.total_cycles;
    std::memcpy(dst, stream.channel_buffer[ch], static_cast<size_t>(count) * sizeof(int16_t));
    if (w < block) {
        stream.frames_written[ch] = 0;
        return;
    }
    const uint32_t rate = stream.output_rate;
    const uint32_t keep = w < rate * 200 / 1052 ? w - block : (rate * 200 / 4) / 1000;
    std::memmove(stream.channel_buffer[ch], stream.channel_buffer[ch] + block * c, keep * c * sizeof(int16_t));
    stream.frames_written[ch] = keep;
}

void sound_flush() {
    Stream& stream = machine.stream;
    if (++stream.flush_line_count < flush_lines) return;
    stream.flush_line_count = 0;
    for (int ch = 0; ch < 6; ++ch) finish_block(stream.mix_slots[ch], ch, block_values);
    for (int s = 1; s < 6; ++s) mix_add(stream.mix_slots[0], stream.mix_slots[s], block_values);
    machine.output.sound.block_current = false;
    if (stream.stream_started) offer_block();
}

void mix_add(int16_t* dst, const int16_t* src, int count) {
    for (int i = 0; i < count; ++i)
        dst[i] = static_cast<int16_t>(static_cast<uint16_t>(dst[i] + src[i]));
}


namespace {

// A run of the same kind goes into the last event; a full list keeps its
// last event growing rather than lose the count.
void add_event(SoundOutput& out, bool key_sample, int block) {
    if (out.event_count > 0) {
        SoundEvent& last = out.events[out.event_count - 1];
        const bool same = last.key_sample == key_sample && (key_sample || last.block == block);
        if ((same || out.event_count == int(std::size(out.events))) && last.count < UINT16_MAX) {
            if (same) ++last.count;
            return;
        }
    }
    if (out.event_count == int(std::size(out.events))) return;
    out.events[out.event_count++] = {uint8_t(key_sample), uint8_t(block), 1};
}

}  // namespace

void offer_block() {
    SoundOutput& out = machine.output.sound;
    if (!out.block_current) {
        // At most one flush falls in a frame (765 lines to a block), so two
        // copies hold every mix a frame offers; a third would reuse the last.
        if (out.block_count < int(std::size(out.blocks))) ++out.block_count;
        std::memcpy(out.blocks[out.block_count - 1], machine.stream.mix_slots[0], sizeof out.blocks[0]);
        out.block_current = true;
    }
    add_event(out, false, out.block_count - 1);
}

void note_key_sample() { add_event(machine.output.sound, true, 0); }
