/*
 * Port writes pick one of 512 colours through a shared address and replace its table entry one
 * byte at a time. Each byte written updates the table first and then the derived palette_map and
 * palette_bytes, which must stay in step. Reads take the colour from the table itself, and
 * finishing a high byte, read or written, steps the address.
 */
#include "video/vce.h"

#include "machine/machine.h"
#include "video/beam.h"

namespace {

// Keeps both derived forms equal: colour 291 goes to row 18, its low byte at 3 and its high byte
// at 19.
void set_colour(Vce& e, int k, uint16_t colour) {
    e.palette_map[k] = colour;
    e.palette_bytes[k >> 4][k & 15] = static_cast<uint8_t>(colour);
    e.palette_bytes[k >> 4][16 + (k & 15)] = static_cast<uint8_t>(colour >> 8);
}

}  // namespace

void update_palette_map(Vce& e, int i) {
    // The table keeps all 16 bits as written, so they read back; only the derived colour is cut to
    // nine.
    const uint16_t colour = e.colour_table[i] & 0x1FF;
    if (i == 0) {
        // Colour 0 is the common background colour of every sub-palette.
        for (int k = 0; k < 256; k += 16) set_colour(e, k, colour);
    } else if (i & 15) {
        set_colour(e, i, colour);
    } else if (i == 256) {
        // Sprite colour 0 is never drawn as a sprite pixel; colour 256 is
        // the border the encoder shows where the controller outputs nothing.
        set_colour(e, 256, colour);
    }
}

void derive_palette_bytes(Vce& e) {
    for (int k = 0; k < 512; ++k) set_colour(e, k, e.palette_map[k]);
}

void vce_write(Machine& m, int port, uint8_t v) {
    Vce& e = m.vce;
    uint16_t& entry = e.colour_table[e.colour_address];
    switch (port & 7) {
    case 2:
        e.colour_address = static_cast<uint16_t>((e.colour_address & 0x100) | v);
        return;
    case 3:
        e.colour_address = static_cast<uint16_t>((e.colour_address & 0xFF) | ((v & 1) << 8));
        return;
    case 4:
        // Called while the table and palette_map still hold the old colour.
        colour_write(m, e.colour_address, static_cast<uint16_t>((entry & 0xFF00) | v));
        entry = static_cast<uint16_t>((entry & 0xFF00) | v);
        update_palette_map(e, e.colour_address);
        return;
    case 5:
        colour_write(m, e.colour_address, static_cast<uint16_t>((entry & 0x00FF) | (v << 8)));
        entry = static_cast<uint16_t>((entry & 0x00FF) | (v << 8));
        update_palette_map(e, e.colour_address);
        // The step wraps from 511 to 0, keeping the address inside the table.
        e.colour_address = (e.colour_address + 1) & 0x1FF;
        return;
    case 0:
        e.control = v;
        return;
    default:
        return;
    }
}

uint8_t vce_peek(const Machine& m, int port) {
    const Vce& e = m.vce;
    if ((port & 7) == 4) return static_cast<uint8_t>(e.colour_table[e.colour_address]);
    if ((port & 7) == 5) return static_cast<uint8_t>(e.colour_table[e.colour_address] >> 8);
    return 0xFF;
}

uint8_t vce_read(Machine& m, int port) {
    const uint8_t value = vce_peek(m, port);
    // The high byte's read moves on to the next colour.
    if ((port & 7) == 5) m.vce.colour_address = (m.vce.colour_address + 1) & 0x1FF;
    return value;
}
