#include "machine/run.h"

#include <cstring>

#include "host/input.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "machine/backup.h"
#include "machine/cartridge.h"
#include "sound/psg.h"
#include "sound/stream.h"
#include "sound/synth.h"
#include "video/scanline.h"
#include "video/sprites.h"
#include "video/vce.h"
#include "video/vdc.h"

// Held as values set at the start of every run; the initialisers let code
// that resets the machine outside a run (tests) see the same numbers.
int32_t cpu_clock = 7160000;
int32_t lines_per_frame = 263;
int32_t cycles_per_line = 7160000 / (263 * 60);
uint32_t timer_period = 1024;

namespace {
constexpr int32_t frame_rate = 60;
}

int run_cartridge(const char* card_path, const char* backup_path)
{
    cpu_clock = 7160000;
    lines_per_frame = 263;
    // Truncated: 453.74 gives 453.
    cycles_per_line = cpu_clock / (lines_per_frame * frame_rate);
    timer_period = 1024;

    if (!fetch_key_list())
        return -1;
    if (open_cartridge(card_path, backup_path) != 0)
        return 0;
    reset_machine(cpu_regs);
    cpu_run(cpu_regs);
    close_cartridge(backup_path);
    return 0;
}

// Every piece of emulated state is brought to its power-on value here, so
// that a run starts the same whatever ran before it in the process: the
// device registers, the state derived from them (palette map, sprite table
// copy, scroll snapshot, band and skip counters, synthesis and stream
// state, the timer's prescaler phase, the card block) and the RAM.
void reset_machine(CpuRegs& regs)
{
    regs = CpuRegs{};
    regs.cycles_per_line = cycles_per_line;

    std::memset(vdc_registers, 0, sizeof vdc_registers);
    vdc_select = 0;
    vdc_status = 0;
    vram_write_latch = 0;
    vram_increment = 0;
    satb_pending = 0;
    map_width = 0;
    map_height = 0;
    display_width = 0;
    first_line = 0;
    last_line = 0;
    vblank_deferred = 0;

    std::memset(colour_table, 0, sizeof colour_table);
    colour_address = 0;

    std::memset(psg_channels, 0, sizeof psg_channels);
    std::memset(wave_ram, 0, sizeof wave_ram);
    std::memset(wave_write_index, 0, sizeof wave_write_index);
    psg_select = 0;
    psg_main_balance = 0;
    lfo_frequency = 0;
    lfo_control = 0;

    std::memset(pad_state, 0, sizeof pad_state);
    pad_select = 0;
    pad_index = 0;

    timer_reload = 0;
    timer_running = 0;
    timer_counter = 0;
    irq_mask = 0;
    irq_status = 0;
    timer_prescaler_restart = 0;
    last_timer_cycle = 0;

    std::memset(palette_map, 0, sizeof palette_map);
    std::memset(satb, 0, sizeof satb);
    std::memset(sprite_mask, 0, sizeof sprite_mask);
    low_sprites_drawn = 0;
    scroll_changed = 0;
    saved_scroll_x = 0;
    saved_scroll_y = 0;
    saved_scroll_y_line = 0;
    scroll_y_line = 0;
    visible_first = 0;
    visible_end = 0;
    band_start = 0;
    skip_counter = 0;

    reset_synthesis();

    std::memset(work_ram, 0, sizeof work_ram);
    std::memset(extra_ram, 0, sizeof extra_ram);
    std::memset(card_ram, 0, sizeof card_ram);
    select_card_block(1);

    scanline = 0;
    vdc_status = 0;
    vram_increment = 1;
    first_line = 0;
    last_line = 255;
    irq_mask = 0;
    psg_main_balance = 0;
    psg_select = 0;
    for (PsgChannel& channel : psg_channels)
        channel.control = 0x80;

    // Last: the reset vector is read through the card's bank table.
    cpu_reset(regs);
    // Sound time starts with the run: the first frame of the stream is the
    // sound of its first cycle.
    sound_stream_reset();
}
