// The display's own time: the frame of 262 or 263 lines from one vertical
// sync to the next, the window the display controller opens within it, and
// the moments of a line at which it raises its interrupts and takes its
// registers. The execution loop calls display_event when the next of those
// moments comes.
#pragma once
#include <cstdint>

#include "machine/clocks.h"

struct Machine;
struct MachineState;

// An event that is not coming.
constexpr int32_t no_event = INT32_MAX;

struct Scanline {
    // The frame line the processor is in, 0 being the first line of the
    // vertical sync.
    int scanline;
    // The window's rows in the picture: first_line is always 0, last_line
    // the window's last row (255 until the program sets the window's height).
    int first_line;
    int last_line = 255;
    int visible_first;
    int visible_end;
    int band_start;      // the first row of the window not drawn yet
    int skip_counter;
    uint16_t satb[256];  // 64 sprites x 4 words, copied from vram at vertical blank

    // Times in processor cycles from the start of this frame's vertical sync.
    int32_t frame_length = short_frame_lines * cycles_per_line;   // lines x 455
    int32_t event_at;        // the nearest of those below and the frame's end
    int32_t advance_at;      // the next line advance
    int32_t vblank_at = no_event;      // the vertical-blank request
    int32_t satb_done_at = no_event;   // the end of the sprite table copy
    int32_t vram_done_at = no_event;   // the end of the VRAM-to-VRAM copy
    int next_line = 1;       // the frame line the next advance moves to
    int display_start = 2;   // the frame line the window opens on
    uint8_t in_window;       // the window is open: its rows are being shown
    uint16_t raster_counter; // compared with RCR: 64 on the window's first line
    uint64_t frame_origin;   // cycles from reset to this frame's start
    // Background and sprites were both off at this frame's vertical sync:
    // the controller draws nothing until the next, whatever CR says, and
    // leaves VRAM to the processor and the copies.
    uint8_t burst = 0;
};

// Handles what is due at m.scan.event_at and sets the processor's
// cycles_per_line to the cycles from it to the next event. Returns 0, irq1,
// stop_request, with frame_end added at the frame's end.
int display_event(Machine& m);
// A read of the status inside an instruction sees what the controller did
// up to the read: the events due by then are handled first. Their
// interrupt requests go with the bits the read clears.
void display_catch_up(Machine& m);
// The frame's timing from its start, as a reset leaves it.
void start_display(Machine& m);
// The frame line a write at frame time `t` is first taken for, by a latch
// `delay` cycles after the line's advance.
int first_line_taking(const Machine& m, int32_t t, int32_t delay);
// An event's time changed outside display_event (a copy started by the
// processor): the next event and the processor's budget follow.
void display_reschedule(Machine& m);
// Cycles of the frame now running; what a frame of the present settings
// will last.
int32_t current_frame_cycles(const Machine& m);

// Where a line's moments lie for the display's width and dot clock: the
// advance (the raster request), and after it the latches and the
// vertical-blank request.
struct LineTiming {
    int32_t advance;      // cycles from the line's start
    int32_t byr_latch;    // cycles after the advance
    int32_t cr_latch;
    int32_t bxr_latch;
    int32_t vblank;
    int32_t satb_copy;    // cycles the sprite table copy takes
};
LineTiming line_timing(const MachineState& m);
// Crystal periods a dot of the picture lasts (three to a cycle).
int32_t crystal_periods_per_dot(const MachineState& m);

// Cycles the processor waits for the controller's next free VRAM slot, for
// a VRAM access at the moment of the present device access.
int32_t vram_slot_wait(const Machine& m);

// The machine's time: cycles since reset, at the start of the running
// instruction (or at the device access inside it, with the access cycles).
uint64_t machine_cycles(const Machine& m);
// The same within the frame.
int32_t frame_time(const Machine& m);

void draw_band(Machine& m, int from, int to);
// Something the picture shows is about to change at the moment of the
// running device access: what the beam has drawn by then is drawn with the
// state as it stands, the row it is inside up to its pixel. Does nothing
// outside the window, in a frame not drawn and in burst mode.
void picture_write(Machine& m);
// Draws the rows before `row` as the registers stand, if they are the
// window's and not drawn yet: before a register that the rows from `row`
// on take changes.
void draw_rows_before(Machine& m, int row);
int sprite0_collision(const Machine& m);
