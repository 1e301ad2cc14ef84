// The display controller's two copies, each a word at a time in the
// controller's own time: the sprite table's 256 words from VRAM at vertical
// blank, and the VRAM-to-VRAM copy. Neither costs the execution loop
// anything: the words due by a moment are moved when something may look
// (a processor access to VRAM, a band drawn, the copy's end).
#pragma once
#include <cstdint>

struct Machine;

struct VdcDma {
    // The VRAM-to-VRAM copy: 0 none, 1 asked for during the display and
    // waiting for vertical blank, 2 running.
    uint8_t vram_state;
    // The next word lands one word time after vram_origin, in 1/64 crystal
    // periods from the frame's start; each word landed moves it on.
    int64_t vram_origin;
    int32_t vram_word;       // a word's time, 1/64 crystal periods
    uint32_t vram_left;      // words still to come: LENR + 1, counting down
    // The sprite table copy, from satb_start (cycles in the frame) to the
    // frame's satb_done_at.
    uint8_t satb_running;
    uint16_t satb_copied;    // table words copied so far
    uint16_t satb_source;    // DVSSR when the copy began
    int32_t satb_start;
};

// Moves the words of both copies due by frame time t (cycles).
void dma_catch_up(Machine& m, int32_t t);
inline bool dma_busy(const VdcDma& d) { return d.vram_state == 2 || d.satb_running; }

// The sprite table copy begins at `now`, the vertical-blank request, and
// ends at satb_done_at; satb_copy_finish moves what is left at its end.
void satb_copy_start(Machine& m, int32_t now);
void satb_copy_finish(Machine& m, int32_t now);

// A write to LENR at frame time t: the high byte asks for a copy; either
// byte of a running copy's count changes the words still to come.
void vram_copy_length_written(Machine& m, int32_t t, bool high);
// Vertical blank: a copy asked for during the display begins, after the
// sprite table copy if one is running.
void vram_copy_vertical_blank(Machine& m, int32_t now);
// The copy's end at `now`: its last words, status bit 4; irq1 when DCR
// asks for it.
int vram_copy_end(Machine& m, int32_t now);
// The frame's times move back by its length at the vertical sync.
void dma_next_frame(Machine& m, int32_t length);
