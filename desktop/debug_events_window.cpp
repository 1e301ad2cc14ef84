// The Events window: the last finished frame as a grid of its lines (down)
// and the 455 cycles of each (across), with a mark where each interrupt was
// taken and each write to the display controller, the colour encoder and
// the sound generator landed. Open, it has the debugger record them, which
// runs the game through the checked loop.
#include <imgui.h>

#include <cstdio>
#include <vector>

#include "desktop/debug_session.h"
#include "machine/clocks.h"
#include "machine/machine.h"

namespace {

bool show[4] = {true, true, true, true};
const char* const kind_names[] = {"interrupts", "display controller", "colour encoder", "sound generator"};
const ImU32 kind_colours[] = {IM_COL32(255, 80, 80, 255), IM_COL32(90, 160, 255, 255), IM_COL32(90, 230, 120, 255),
                              IM_COL32(250, 220, 80, 255)};

}  // namespace

void draw_events_window(bool* open) {
    if (!ImGui::Begin("Events", open)) {
        ImGui::End();
        return;
    }
    std::vector<Debugger::Event> events;
    int lines = short_frame_lines;
    debug_read([&](const Machine& m, const Debugger& d) {
        events = d.last_frame_events();
        lines = (m.vce.control & 0x04) ? long_frame_lines : short_frame_lines;
    });
    size_t counts[4] = {};
    for (const Debugger::Event& e : events) ++counts[e.kind];
    for (int k = 0; k < 4; ++k) {
        if (k) ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_CheckMark, kind_colours[k]);
        char label[64];
        std::snprintf(label, sizeof label, "%s (%zu)", kind_names[k], counts[k]);
        ImGui::Checkbox(label, &show[k]);
        ImGui::PopStyleColor();
    }
    // A line's cycles across, its lines down, scaled to the window.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float sx = avail.x / float(cycles_per_line), sy = (avail.y - 20) / float(lines);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + avail.x, at.y + float(lines) * sy), IM_COL32(24, 24, 32, 255));
    for (int line = 0; line < lines; line += 16)
        draw->AddLine(ImVec2(at.x, at.y + float(line) * sy), ImVec2(at.x + avail.x, at.y + float(line) * sy),
                      IM_COL32(60, 60, 70, 255));
    const Debugger::Event* hovered = nullptr;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    for (const Debugger::Event& e : events) {
        if (!show[e.kind]) continue;
        const float x = at.x + float(e.at % cycles_per_line) * sx, y = at.y + float(e.at / cycles_per_line) * sy;
        draw->AddRectFilled(ImVec2(x - 1, y - 1), ImVec2(x + 2, y + 2), kind_colours[e.kind]);
        if (mouse.x >= x - 2 && mouse.x <= x + 3 && mouse.y >= y - 2 && mouse.y <= y + 3) hovered = &e;
    }
    ImGui::Dummy(ImVec2(avail.x, float(lines) * sy));
    if (hovered) {
        static const char* const irq_names[] = {"", "IRQ1", "NMI", "", "timer", "", "", "", "IRQ2"};
        if (hovered->kind == Debugger::Event::interrupt)
            ImGui::Text("%s taken at line %d, cycle %d", hovered->detail < 9 ? irq_names[hovered->detail] : "?",
                        hovered->at / cycles_per_line, hovered->at % cycles_per_line);
        else
            ImGui::Text("%s register %d written at line %d, cycle %d", kind_names[hovered->kind], hovered->detail,
                        hovered->at / cycles_per_line, hovered->at % cycles_per_line);
    } else {
        ImGui::TextDisabled("The last finished frame; a mark under the mouse tells what it is.");
    }
    ImGui::End();
}
