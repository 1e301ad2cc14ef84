#include "machine/machine.h"

#include <cstring>
#include <memory>

#include "cpu/cpu.h"
#include "video/background.h"
#include "video/scanline.h"

// Everything starts at zero, as the console's memories are taken to, but
// for the values the devices give themselves.
Machine::Machine() : MachineState(), card(), map(), idle() { wide_rows = host_has_wide_rows(); }

void reset_machine(Machine& m) {
    // The battery keeps the backup RAM through a power cycle. A fresh state
    // is made on the heap: it is over a megabyte.
    const BackupRam kept = m.backup;
    const FrameInput input = m.input;
    static_cast<MachineState&>(m) = *std::make_unique<MachineState>();
    m.backup = kept;
    m.input = input;
    m.output.picture = m.render.picture();
    m.idle = IdleMemory{};

    mark_caches_dirty(m.render);
    build_bank_table(m);
    // Then: the reset vector is read through the card's bank table.
    cpu_reset(m);
    // The first frame starts with its vertical sync.
    start_display(m);
    // Sound time starts with the run: the first frame of the stream is the
    // sound of its first cycle.
    sound_stream_reset(m);
}

namespace {

int power_on_loaded(Machine& m, int loaded) {
    if (loaded != 0) return -1;
    std::memset(m.backup.backup_ram, 0, sizeof m.backup.backup_ram);
    reset_machine(m);
    return 0;
}

}  // namespace

int load_card(Machine& m, const uint8_t* data, size_t size, const char* name, std::string* error, CardBits bits) {
    return power_on_loaded(m, read_rom_memory(m, data, size, name, error, bits));
}

void unload_card(Machine& m) { release_run_memories(m); }

void copy_machine(Machine& to, const Machine& from) {
    if (!from.card.image) {
        release_run_memories(to);
    } else if (!to.card.image || to.card.sha1 != from.card.sha1 || to.card.bits_reversed != from.card.bits_reversed) {
        const size_t bytes = size_t(from.card.bank_count) * bank_size;
        to.card.image = std::make_unique<uint8_t[]>(bytes);
        std::memcpy(to.card.image.get(), from.card.image.get(), bytes);
        to.card.bank_count = from.card.bank_count;
        to.card.has_card_ram = from.card.has_card_ram;
        to.card.sha1 = from.card.sha1;
        to.card.bits_reversed = from.card.bits_reversed;
    }
    static_cast<MachineState&>(to) = from;
    to.output.picture = to.render.picture();
    to.shortcuts = from.shortcuts;
    to.sound_format = from.sound_format;
    to.muted_channels = from.muted_channels;
    to.wide_rows = from.wide_rows;
    build_bank_table(to);
    for (int page = 0; page < 8; ++page) map_page(to, uint8_t(page), to.cpu.cpu_regs.mpr[page]);
}

const FrameOutput& run_frame(Machine& m, const FrameInput& input) {
    m.input = input;
    joypad_take_motion(m);
    FrameOutput& out = m.output;
    out.presented = false;
    out.stopped = false;
    // The execution loop returns at the next vertical sync, or on the stop
    // request of a quitting frame's vertical blank.
    cpu_run(m);
    out.sample_frames = sound_take(m, out.samples, pending_capacity);
    return out;
}
