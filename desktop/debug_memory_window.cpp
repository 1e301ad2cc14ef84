// The Memory window: hex views of the 64 KB the processor sees through its
// bank registers, work RAM, backup RAM, each card bank, VRAM, the sprite
// table and the colour table; a byte or word of any of them but the card's
// ROM changed in place while the game is stopped; a search for a byte
// sequence.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/debug_session.h"
#include "machine/machine.h"
#include "machine/peek.h"

namespace {

// The order is relied on twice: draw_memory_window casts a Region to DebugMemory by number, and
// tests region >= vram to tell word memories from byte ones. A new region has to go in the same
// place in both enums and in region_names, with the word memories kept last.
enum Region { cpu_view, work_ram, backup_ram, card_bank, vram, sprite_table, colour_table, region_count };
const char* const region_names[] = {"CPU (64 KB through the MPRs)", "Work RAM", "Backup RAM", "Card bank",
                                    "VRAM (words)", "Sprite table (words)", "Colour table (words)"};

int region = cpu_view;
int bank = 0;
// The row to scroll to, or -1 for none. A search or a write sets it, and draw_rows uses it once
// and clears it.
int goto_row = -1;
char find_text[64] = "";
std::string find_note;
char poke_address[8] = "", poke_value[6] = "";
std::string poke_note;

// A region's size in its units and each unit's value; words for the
// display's memories.
struct View {
    // Counted in units, not bytes: VRAM's 0x10000 is that many words.
    size_t size;
    bool words;
};

// Sixteen bytes a row, or eight words.
size_t per_row(const View& v) { return v.words ? 8 : 16; }

View view_of(const Machine& m) {
    switch (region) {
    case cpu_view: return {0x10000, false};
    case work_ram: return {sizeof m.memory.work_ram, false};
    case backup_ram: return {sizeof m.backup.backup_ram, false};
    case card_bank: return {0x2000, false};
    case vram: return {0x10000, true};
    case sprite_table: return {256, true};
    default: return {512, true};
    }
}

// The index counts the units of view_of for the same region, and the caller keeps it below that
// size; nothing is checked here.
unsigned value_at(const Machine& m, size_t i) {
    switch (region) {
    case cpu_view: return peek(m, uint16_t(i));
    case work_ram: return m.memory.work_ram[i];
    case backup_ram: return m.backup.backup_ram[i];
    case card_bank: return peek_bank(m, uint8_t(bank), uint16_t(i));
    case vram: return m.vdc.vram[i];
    case sprite_table: return m.scan.satb[i];
    default: return m.vce.colour_table[i];
    }
}

// Each hex number in the text stands for one unit of the view, so "A9 01" is two bytes in work RAM
// but two words, 00A9 and 0001, in VRAM. Numbers need a space between them: "A901" is one value,
// which no single byte equals.
void find(const Machine& m, const View& v) {
    std::vector<unsigned> wanted;
    for (char* at = find_text; *at;) {
        char* end = nullptr;
        const unsigned long b = std::strtoul(at, &end, 16);
        // strtoul leaves end at the start when it finds no digits. Stopping there keeps trailing
        // spaces or a stray letter from looping for ever; the numbers before it are still searched
        // for.
        if (end == at) break;
        wanted.push_back(unsigned(b));
        at = end;
    }
    find_note = "not found";
    if (wanted.empty()) return;
    // The bound keeps i + k inside the memory. The search starts at 0 each time, so asking again
    // finds the same first match.
    for (size_t i = 0; i + wanted.size() <= v.size; ++i) {
        size_t k = 0;
        while (k < wanted.size() && value_at(m, i + k) == wanted[k]) ++k;
        if (k == wanted.size()) {
            goto_row = int(i / per_row(v));
            char buf[32];
            std::snprintf(buf, sizeof buf, "found at %04zX", i);
            find_note = buf;
            return;
        }
    }
}

void draw_rows(const Machine& m, const View& v) {
    const size_t n = per_row(v);
    // Rounded up, so that a last row that is only partly filled is still shown.
    const int rows = int((v.size + n - 1) / n);
    ImGui::BeginChild("hex", ImVec2(0, 0), true);
    if (goto_row >= 0) {
        ImGui::SetScrollY(float(goto_row) * ImGui::GetTextLineHeightWithSpacing());
        // Cleared at once, or the view would be pulled back to this row at each frame and could
        // not be scrolled.
        goto_row = -1;
    }
    // Only the rows in sight are read and formatted; a 64 KB view has 4096 of them.
    ImGuiListClipper clipper;
    clipper.Begin(rows);
    while (clipper.Step())
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            // A byte row needs 6 characters for the address, 48 for the values and 18 for the
            // text, 72 in all.
            char line[160];
            int at = std::snprintf(line, sizeof line, "%05zX ", size_t(row) * n);
            // Zeroed and one longer than a row, so the text ends properly after a short row too.
            char text[17] = {};
            for (size_t k = 0; k < n && size_t(row) * n + k < v.size; ++k) {
                const unsigned value = value_at(m, size_t(row) * n + k);
                at += std::snprintf(line + at, sizeof line - size_t(at), v.words ? " %04X" : " %02X", value);
                text[k] = value >= 0x20 && value < 0x7F ? char(value) : '.';
            }
            if (!v.words) std::snprintf(line + at, sizeof line - size_t(at), "  %s", text);
            ImGui::TextUnformatted(line);
        }
    ImGui::EndChild();
}

}  // namespace

void draw_memory_window(bool* open) {
    if (!ImGui::Begin("Memory", open)) {
        ImGui::End();
        return;
    }
    ImGui::SetNextItemWidth(240);
    ImGui::Combo("##region", &region, region_names, region_count);
    if (region == card_bank) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(100);
        ImGui::InputInt("bank", &bank);
        // The bank is cut to eight bits when it is read, so an unclamped 0x100 would show bank 0.
        bank = bank < 0 ? 0 : bank > 0xFF ? 0xFF : bank;
    }
    ImGui::SetNextItemWidth(160);
    const bool go_find = ImGui::InputTextWithHint("##find", "bytes, e.g. A9 01", find_text, sizeof find_text,
                                                  ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    const bool find_now = ImGui::Button("Find") || go_find;
    ImGui::SameLine();
    ImGui::TextUnformatted(find_note.c_str());
    ImGui::SetNextItemWidth(60);
    ImGui::InputTextWithHint("##pa", "addr", poke_address, sizeof poke_address);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(40);
    ImGui::InputTextWithHint("##pv", region >= vram ? "word" : "byte", poke_value, sizeof poke_value);
    ImGui::SameLine();
    const bool poke = ImGui::Button("Write");
    ImGui::SameLine();
    ImGui::TextDisabled("%s", poke_note.empty() ? "(while stopped)" : poke_note.c_str());
    if (!debug_read([&](const Machine& m, const Debugger&) {
            const View v = view_of(m);
            // The search runs before the rows are drawn, so a match is scrolled to in this same
            // frame.
            if (find_now) find(m, v);
            draw_rows(m, v);
        }))
        ImGui::TextDisabled("No card runs.");
    // This waits until debug_read has returned: debug_poke_memory takes the same lock, which can't
    // be taken twice by one thread.
    if (poke) {
        const unsigned long a = std::strtoul(poke_address, nullptr, 16), b = std::strtoul(poke_value, nullptr, 16);
        if (region == card_bank) {
            poke_note = "a card bank is ROM";
        } else {
            poke_note = debug_poke_memory(DebugMemory(region), uint32_t(a), unsigned(b))
                            ? "written"
                            : "not written: stop the game first, and give an address and a value in range (hex)";
            // Shows the address from the next frame on, whether or not the write was done: byte
            // address 0x1F05 gives row 0x1F0.
            goto_row = int(a / (region >= vram ? 8 : 16));
        }
    }
    ImGui::End();
}
