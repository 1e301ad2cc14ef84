// The CPU window: the registers, flags and bank registers, the counters,
// the interrupts waiting and their masks, the disassembly around pc, the
// breakpoints and the call stack, with the buttons that break, go and step.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "debug/disassembler.h"
#include "desktop/debug_session.h"
#include "machine/machine.h"
#include "machine/peek.h"
#include "video/scanline.h"

namespace {

// Edited in place by the input field, so it must outlive the frame. It holds 63 characters and the
// closing zero.
char new_breakpoint[64] = "";
std::string breakpoint_note;
// Requests from the breakpoint list, as row indexes with -1 for none. draw_breakpoints sees the
// debugger as const and can only note them here; apply_breakpoint_changes carries them out in the
// same frame.
int pending_remove = -1, pending_toggle = -1;
std::string pending_add;

void draw_controls() {
    // Asked once, so the first button, the greyed steps and the status word agree within a frame
    // even if the machine stops meanwhile.
    const bool stopped = debug_stopped();
    if (stopped) {
        if (ImGui::Button("Go (F9)")) debug_go();
    } else if (ImGui::Button("Break (F9)")) {
        debug_break();
    }
    ImGui::BeginDisabled(!stopped);
    static const struct {
        const char* label;
        StepKind kind;
    } steps[] = {{"Step", StepKind::into}, {"Over", StepKind::over},   {"Out", StepKind::out},
                 {"Line", StepKind::line}, {"VBlank", StepKind::vblank}, {"Frame", StepKind::frame}};
    for (const auto& s : steps) {
        ImGui::SameLine();
        if (ImGui::Button(s.label)) debug_step(s.kind);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::TextUnformatted(stopped ? "stopped" : "running");
}

void draw_registers(const Machine& m, const Debugger& d) {
    const CpuRegs& r = m.cpu.cpu_regs;
    const uint8_t p = pack_status(r, false);
    ImGui::Text("PC %04X  A %02X  X %02X  Y %02X  S %02X  P %02X", r.pc, r.a, r.x, r.y, r.s, p);
    char flags[9];
    const char* names = "NVTBDIZC";
    // Goes from bit 7 down to bit 0, in the order of names: a P of 05 shows as "-----I-C".
    for (int i = 0; i < 8; ++i) flags[i] = (p & (0x80 >> i)) ? names[i] : '-';
    flags[8] = 0;
    ImGui::Text("Flags %s", flags);
    ImGui::Text("MPR  %02X %02X %02X %02X %02X %02X %02X %02X", r.mpr[0], r.mpr[1], r.mpr[2], r.mpr[3], r.mpr[4],
                r.mpr[5], r.mpr[6], r.mpr[7]);
    ImGui::Text("Cycle %llu  frame %llu  line %d  frame time %d", static_cast<unsigned long long>(machine_cycles(m)),
                static_cast<unsigned long long>(d.frames()), m.scan.scanline, frame_time(m));
    ImGui::Text("Interrupts waiting %02X (IRQ2 %d, IRQ1 %d, timer %d)  mask %02X  status %02X  I %s", r.pending_irq,
                (r.pending_irq & irq2) != 0, (r.pending_irq & irq1) != 0, (r.pending_irq & timer) != 0,
                m.timer.irq_mask, m.timer.irq_status, (r.p & 0x04) ? "set" : "clear");
    ImGui::Text("Timer %s, counter %d of %d", m.timer.timer_running ? "running" : "stopped", m.timer.timer_counter,
                m.timer.timer_reload);
}

// Lists 16 instructions forward from pc, each starting where the one before ended. Branches and
// jumps are not followed, so this is the code as it lies in memory, not the path the CPU will
// take.
void draw_disassembly(const Machine& m, const Debugger& d) {
    ImGui::Separator();
    ImGui::TextDisabled("Disassembly");
    uint16_t pc = m.cpu.cpu_regs.pc;
    for (int i = 0; i < 16; ++i) {
        const Disassembly dis = disassemble_at(m, pc, &d.symbols);
        // The top three bits of an address choose the bank register: $E123 >> 13 is 7, so its bank
        // is in mpr[7].
        const uint8_t bank = m.cpu.cpu_regs.mpr[pc >> 13];
        if (const std::string* label = d.symbols.name_at(pc, bank)) ImGui::TextDisabled("%s:", label->c_str());
        char bytes[24] = "";
        int at = 0;
        // Each byte takes three characters. Seven bytes make 21, which fills the column below and
        // still fits the buffer with its closing zero; the at < 20 test stops an eighth.
        for (int k = 0; k < dis.length && at < 20; ++k)
            at += std::snprintf(bytes + at, sizeof bytes - size_t(at), "%02X ", peek(m, uint16_t(pc + k)));
        const bool here = i == 0;
        ImGui::Text("%s %02X:%04X  %-21s %s", here ? ">" : " ", bank, pc, bytes, dis.text.c_str());
        pc = uint16_t(pc + dis.length);
    }
}

void draw_breakpoints(const Debugger& d) {
    ImGui::Separator();
    ImGui::TextDisabled("Breakpoints");
    int remove = -1, toggle = -1;
    for (size_t i = 0; i < d.breakpoints().size(); ++i) {
        const Breakpoint& b = d.breakpoints()[i];
        // The rows share the labels "##on" and "Remove", and ImGui tells widgets apart by label,
        // so each row needs its index as an ID.
        ImGui::PushID(int(i));
        bool on = b.enabled;
        if (ImGui::Checkbox("##on", &on)) toggle = int(i);
        ImGui::SameLine();
        ImGui::Text("%s  (%u hits)", b.name.c_str(), b.hits);
        ImGui::SameLine();
        if (ImGui::SmallButton("Remove")) remove = int(i);
        ImGui::PopID();
    }
    ImGui::SetNextItemWidth(160);
    const bool entered =
        ImGui::InputTextWithHint("##new", "address or label", new_breakpoint, sizeof new_breakpoint,
                                 ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    // Button must stand on the left: with entered first, the short circuit would skip drawing the
    // button in the frame Enter is pressed.
    const bool add = ImGui::Button("Add") || entered;
    if (!breakpoint_note.empty()) ImGui::TextUnformatted(breakpoint_note.c_str());
    if (remove >= 0) pending_remove = remove;
    if (toggle >= 0) pending_toggle = toggle;
    if (add) pending_add = new_breakpoint;
}

// What the list asked for, once the copy is let go.
void apply_breakpoint_changes() {
    // The requests are copied and cleared before they are acted on, so each is carried out once.
    const int remove = pending_remove, toggle = pending_toggle;
    const std::string text = pending_add;
    const bool add = !text.empty();
    pending_remove = pending_toggle = -1;
    pending_add.clear();
    if (remove >= 0 || toggle >= 0 || add) {
        debug_change([&](Debugger& dd) {
            // The toggle comes before the removal, while its index still means the row that was
            // clicked.
            if (toggle >= 0) dd.enable(toggle, !dd.breakpoints()[size_t(toggle)].enabled);
            if (remove >= 0) dd.remove(remove);
            if (add) {
                uint16_t address;
                if (parse_address(text, &dd.symbols, &address)) {
                    Breakpoint b;
                    b.all.push_back({Condition::execute, address});
                    dd.add(b);
                    breakpoint_note.clear();
                } else {
                    breakpoint_note = text + ": neither an address nor a label";
                }
            }
        });
        // The field empties even when the text was refused; the note repeats the text, so the
        // player can still see what was wrong.
        if (add) new_breakpoint[0] = 0;
    }
}

// The return addresses the stack shows: each pair of bytes above S that
// points just past a JSR or BSR.
void draw_call_stack(const Machine& m, const Debugger& d) {
    ImGui::Separator();
    ImGui::TextDisabled("Call stack");
    const uint8_t s = m.cpu.cpu_regs.s;
    int shown = 0;
    // S points at the next free byte, so the newest entry is at S + 1. Stopping below $FF keeps
    // both bytes of a pair inside the stack page; with S at $FF nothing is shown.
    for (unsigned at = unsigned(s) + 1; at < 0xFF && shown < 12; ++at) {
        // The low byte lies at the lower address. Whether the pair is a return address is judged
        // only by the opcode before it, so pushed data that happens to fit is listed too.
        const uint16_t ret = uint16_t(peek(m, uint16_t(0x2100 + at)) | peek(m, uint16_t(0x2100 + at + 1)) << 8);
        // JSR pushes the address of its last byte, BSR that of its offset.
        const bool jsr = peek(m, uint16_t(ret - 2)) == 0x20;
        if (!jsr && peek(m, uint16_t(ret - 1)) != 0x44) continue;
        // With $E012 on the stack, a JSR began at $E010 and its target is in the two bytes after
        // that. A BSR began at $E011 and counts its signed offset from $E013, so an offset of $FE
        // leads back to $E011.
        const uint16_t call = uint16_t(ret - (jsr ? 2 : 1));
        const uint16_t target = jsr ? uint16_t(peek(m, uint16_t(call + 1)) | peek(m, uint16_t(call + 2)) << 8)
                                    : uint16_t(ret + 1 + int8_t(peek(m, ret)));
        const std::string* name = d.symbols.name_at(target);
        ImGui::Text("$%04X  called from $%04X  (S+%d)  %s", target, call, int(at - s), name ? name->c_str() : "");
        ++shown;
        // Steps over the second byte of the pair just used. Pairs that do not fit move the search
        // on by a single byte, since pushed registers can put a return address at any position.
        ++at;
    }
    if (shown == 0) ImGui::TextDisabled("no calls on the stack");
}

}  // namespace

void draw_cpu_window(bool* open) {
    // Begin returns false when the window is collapsed or hidden, and ImGui wants End called even
    // then.
    if (!ImGui::Begin("CPU", open)) {
        ImGui::End();
        return;
    }
    draw_controls();
    if (!debug_read([](const Machine& m, const Debugger& d) {
            draw_registers(m, d);
            draw_disassembly(m, d);
            draw_breakpoints(d);
            draw_call_stack(m, d);
        }))
        ImGui::TextDisabled("No card runs.");
    // Runs after debug_read has returned, so debug_change is not called from inside the read.
    apply_breakpoint_changes();
    ImGui::End();
}
