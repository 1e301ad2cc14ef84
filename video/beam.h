// Where the beam is when the processor changes what the picture shows: the
// rows it has passed are drawn as things stood, and the row it is on keeps
// the pixels it has drawn. The renderers draw bands of rows; a row the beam
// is inside is drawn with the old state, its first pixels kept, and drawn
// again with the new state when its band comes, the kept pixels put back.
#pragma once
#include <cstdint>

struct Machine;

// What the controller took for a row before the registers last changed.
struct HeldRegisters {
    uint16_t cr, bxr, byr;
    int scroll_y_line;
};

// Live only while the window is open (it closes before the frame's end), so
// not saved: a loaded state has none.
struct BeamSplit {
    // Row `row` of the frame buffer shows its first `kept` picture pixels
    // from `pixels` once it is drawn; none while kept is 0.
    int row;
    int kept;
    uint16_t pixels[576];
    // What the processor may write to VRAM without changing row
    // `footprint_row`: the words outside its map entries, the rows of its
    // tiles it shows and the patterns of its sprites. Built when a word is
    // written while the beam is inside the row; footprint_valid 0 after
    // anything that may change it.
    uint8_t footprint_valid;
    int footprint_row;
    uint16_t map_from, map_count;
    int fine;
    uint64_t tiles[4096 / 64];
    uint64_t patterns[1024 / 64];
    // The same for every row not drawn yet up to the beam's, band_start to
    // union_to, more loosely: every tile of the map rows they show, and the
    // map's rows by their tile row (every word when the map has no size). A
    // word none of them shows needs nothing drawn.
    uint8_t union_valid;
    uint8_t union_map_any;
    int union_to;
    uint64_t union_map_rows;
    uint64_t union_tiles[4096 / 64];
    // The sprite table's patterns and rows, worked out once a window (the
    // table is copied in vertical blank): any_patterns has every pattern of
    // every sprite.
    uint8_t sprites_known;
    int16_t sprite_top[64], sprite_end[64], sprite_first[64], sprite_last[64];
    uint64_t any_patterns[1024 / 64];
    // The window's rows, up to settled_rows, whose picture columns hold
    // what they are due since colour 0 last changed.
    int settled_rows;
    // Rows held_row to held_row + held_count - 1 are not drawn yet, but
    // took their latched registers before a write changed them: the beam's
    // row and the next.
    int held_row;
    int held_count;
    HeldRegisters held[2];
};

// A colour is about to be written: the picture up to the beam shows the old
// one. Colour 0 is also the colour of the rows still to be drawn where
// nothing opaque lies, so rows drawn with the old one keep it.
void colour_write(Machine& m, int index, uint16_t colour);
// A VRAM word is about to be written.
void vram_word_write(Machine& m, uint16_t address);
// The row being drawn now by draw_band: the row a split keeps pixels of is
// made ready to be drawn again before, and given its pixels back after.
void before_rows_drawn(Machine& m, int from, int to);
void after_rows_drawn(Machine& m, int from, int to);
// A register the controller takes for a whole line is about to be written,
// first taken for window row `first`: the rows the beam has finished are
// drawn, and those it has not before `first` keep the registers as they
// stand. After the write, held_rows_take gives it to the held rows from
// `first` on.
void hold_rows_before(Machine& m, int first);
void held_rows_take(Machine& m, int first, int reg);
// Draws rows from to to - 1, those held with what they took.
void draw_rows_held(Machine& m, int from, int to, void (*draw)(Machine&, int, int));
// A new window: nothing split, nothing held.
void beam_window_opened(Machine& m);
// Anything the rows' VRAM footprint depends on has changed.
void footprint_changed(Machine& m);
// A split at the beam as it stands before the running instruction, whether
// or not anything changes: for comparing against the picture drawn a few
// pixels at a time.
void picture_split_now(Machine& m);
