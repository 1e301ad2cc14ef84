#include "machine/machine.h"

#include <cstring>
#include <memory>

#include "cpu/cpu.h"

Machine machine;

void reset_machine() {
    // The battery keeps the backup RAM through a power cycle.
    BackupRam kept;
    std::memcpy(&kept, &machine.backup, sizeof kept);
    const FrameInput input = machine.input;
    std::destroy_at(&machine);
    std::construct_at(&machine);
    std::memcpy(&machine.backup, &kept, sizeof kept);
    machine.input = input;

    machine.cpu.cpu_regs.cycles_per_line = cycles_per_line;
    mark_caches_dirty();
    build_bank_table();
    // Then: the reset vector is read through the card's bank table.
    cpu_reset(machine.cpu.cpu_regs);
    // Sound time starts with the run: the first frame of the stream is the
    // sound of its first cycle.
    sound_stream_reset();
}

namespace {

int power_on_loaded(int loaded) {
    if (loaded != 0)
        return -1;
    std::memset(machine.backup.backup_ram, 0, sizeof machine.backup.backup_ram);
    reset_machine();
    return 0;
}

}  // namespace

int load_card(const uint8_t* data, size_t size, const char* name) {
    return power_on_loaded(read_rom_memory(data, size, name));
}

int load_card_file(const char* path) { return power_on_loaded(read_rom_image(path)); }

void unload_card() { release_run_memories(); }

const FrameOutput& run_frame(const FrameInput& input) {
    machine.input = input;
    FrameOutput& out = machine.output;
    out.presented = false;
    out.stopped = false;
    // The execution loop returns at the frame's last line, or on the stop
    // request of a quitting frame's vertical blank.
    cpu_run(machine.cpu.cpu_regs);
    out.sample_frames = sound_take(out.samples, pending_capacity);
    return out;
}
