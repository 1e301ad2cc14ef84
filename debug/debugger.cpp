/*
 * Runs a machine a frame at a time with breakpoints, steps, a trace and an event log. At the start
 * of a frame run() takes run_frame when nothing is armed, else cpu_run_watched with a Watch.
 * Between instructions the Watch asks boundary() whether to stop; while an instruction runs, its
 * accesses and interrupts leave marks in hit, hit_any_, taken_ and pause_ for boundary() to weigh
 * afterwards. The maps and armed flags are derived from breakpoints_, so a change to the list must
 * be followed by rebuild_maps(). A stop leaves in_frame_ set, and the next run() goes on inside
 * that frame.
 */
#include "debug/debugger.h"

#include <cerrno>
#include <cstring>

#include "cpu/exec.h"
#include "cpu/record_bus.h"
#include "debug/disassembler.h"
#include "io/timer.h"
#include "machine/machine.h"
#include "machine/peek.h"
#include "sound/stream.h"
#include "video/scanline.h"

// The checked loop's watch: the plain loop's, plus what the debugger looks at.
struct Debugger::Watch {
    Debugger* d;
    Machine* m;

    bool stop_before(Machine& machine) { return d->boundary(machine); }

    int execute(Machine& machine) {
        if (d->trace_) std::fputs(d->trace_line(machine).c_str(), d->trace_);
        const CpuRegs& r = machine.cpu.cpu_regs;
        // Kept from before execution: step_done() looks at it afterwards to tell whether a return
        // has just run.
        d->last_op_ = peek(machine, r.pc);
        ++d->instructions_;
        return cpu_step::execute_watched(machine, *this);
    }

    void interrupt(Machine& machine, int kind) {
        // Judged before cpu_interrupt(), which may change the status. While bit 0x04, the
        // interrupt disable flag, is set, a request other than nmi does not count as taken.
        const bool taken = kind == nmi || !(machine.cpu.cpu_regs.p & 0x04);
        cpu_interrupt(machine, kind);
        if (taken) d->taken_ = uint8_t(d->taken_ | kind);
        if (taken && d->recording_) d->note_event(Event::interrupt, uint8_t(kind), frame_time(machine));
    }

    void note(Condition::Kind kind, uint16_t at, uint8_t value) {
        // Only marks, since the breakpoint's other conditions are judged at the next boundary. A
        // range of 0x2200 to 0x22FF with value 0x10 is hit by 0x10 at 0x2240, not by 0x11; value
        // -1 takes any byte.
        for (Breakpoint& b : d->breakpoints_) {
            if (!b.enabled) continue;
            for (Condition& c : b.all)
                if (c.kind == kind && at >= c.first && at <= c.last && (c.value < 0 || c.value == value))
                    c.hit = d->hit_any_ = true;
        }
    }
    void read(uint16_t address, uint8_t value) {
        if (d->read_map_[address]) note(Condition::read, address, value);
    }
    void write(uint16_t address, uint8_t value) {
        if (d->write_map_[address]) note(Condition::write, address, value);
    }
    void io_write(uint16_t offset, uint8_t value) {
        if (d->recording_ && offset < 0xC00) {
            // The access's own time: the instruction's start and its cycles to the access.
            const int32_t at = frame_time(*m) + m->cpu.cpu_regs.access_cycles;
            if (offset < 0x400) d->note_event(Event::vdc, uint8_t(offset & 3) >= 2 ? m->vdc.vdc_select & 0x1F : 0xFF, at);
            else if (offset < 0x800) d->note_event(Event::vce, uint8_t(offset & 7), at);
            else d->note_event(Event::psg, uint8_t(offset & 0xF), at);
        }
        // Comes before the io_armed_ test, so the listener hears writes with no register
        // breakpoint set. A nonzero answer sets pause_, which boundary() reads once the
        // instruction is over.
        if (d->port_.write && offset >= d->port_.first && offset <= d->port_.last &&
            d->port_.write(d->port_.context, offset, value))
            d->pause_ = true;
        if (!d->io_armed_) return;
        if (offset < 0x400) {
            // The data ports write the register the address port selected.
            if ((offset & 3) >= 2) note(Condition::vdc_register, m->vdc.vdc_select & 0x1F, value);
        } else if (offset < 0x800) {
            note(Condition::vce_write, offset & 7, value);
        } else if (offset < 0xC00) {
            note(Condition::psg_write, offset & 0xF, value);
        }
    }
};

Debugger::Debugger() : exec_map_(65536), read_map_(65536), write_map_(65536) {}

Debugger::~Debugger() { close_trace(); }

std::string Debugger::describe(const Breakpoint& b) const {
    // Indexed by c.kind, so the order must follow Condition::Kind.
    static const char* const kinds[] = {"exec", "read", "write", "vdc reg", "vce", "psg", "irq",
                                        "brk", "undefined", "frame", "line"};
    std::string s;
    for (const Condition& c : b.all) {
        if (!s.empty()) s += " & ";
        s += kinds[c.kind];
        char buf[48] = "";
        switch (c.kind) {
        case Condition::execute: {
            const std::string* label = symbols.name_at(c.first, c.bank);
            if (c.bank >= 0) std::snprintf(buf, sizeof buf, " %02X:%04X", c.bank, c.first);
            else std::snprintf(buf, sizeof buf, " $%04X", c.first);
            s += buf;
            if (label) s += " (" + *label + ")";
            // A label may be longer than buf, so this case appends its own text; buf is emptied or
            // the shared append below would add the address twice.
            buf[0] = 0;
            break;
        }
        case Condition::read: case Condition::write: case Condition::vce_write: case Condition::psg_write:
            if (c.last != c.first) std::snprintf(buf, sizeof buf, " $%04X-$%04X", c.first, c.last);
            else std::snprintf(buf, sizeof buf, " $%04X", c.first);
            break;
        case Condition::vdc_register: std::snprintf(buf, sizeof buf, " %d", c.first); break;
        case Condition::interrupt: std::snprintf(buf, sizeof buf, " %d", c.first); break;
        case Condition::frame: case Condition::line: std::snprintf(buf, sizeof buf, " %d", c.first); break;
        default: break;
        }
        s += buf;
        if (c.value >= 0) {
            std::snprintf(buf, sizeof buf, " = $%02X", c.value);
            s += buf;
        }
    }
    return s;
}

int Debugger::add(Breakpoint b) {
    for (Condition& c : b.all) {
        // A single address can be given by first alone: first 0x2200 with last left at 0 makes
        // last 0x2200. This precedes describe() and rebuild_maps(), which take the range as
        // ordered.
        if (c.last < c.first) c.last = c.first;
        c.hit = false;
    }
    if (b.name.empty()) b.name = describe(b);
    breakpoints_.push_back(std::move(b));
    rebuild_maps();
    return int(breakpoints_.size() - 1);
}

void Debugger::remove(int index) {
    if (index < 0 || size_t(index) >= breakpoints_.size()) return;
    // Later breakpoints move down one place, so indexes a caller holds for them change.
    breakpoints_.erase(breakpoints_.begin() + index);
    rebuild_maps();
}

void Debugger::enable(int index, bool on) {
    if (index < 0 || size_t(index) >= breakpoints_.size()) return;
    breakpoints_[size_t(index)].enabled = on;
    rebuild_maps();
}

void Debugger::rebuild_maps() {
    // Built anew from the whole list: breakpoints can share an address, and clearing just a
    // removed one's bytes would disarm the others.
    std::fill(exec_map_.begin(), exec_map_.end(), 0);
    std::fill(read_map_.begin(), read_map_.end(), 0);
    std::fill(write_map_.begin(), write_map_.end(), 0);
    io_armed_ = level_armed_ = any_enabled_ = false;
    for (const Breakpoint& b : breakpoints_) {
        if (!b.enabled || b.all.empty()) continue;
        any_enabled_ = true;
        for (const Condition& c : b.all) {
            switch (c.kind) {
            case Condition::execute:
                // A bank can be mapped in any of the eight 8K pages, so 0xE123 with a bank marks
                // 0x0123, 0x2123 and so on to 0xE123. holds() then checks the bank itself.
                if (c.bank < 0) exec_map_[c.first] = 1;
                else
                    for (unsigned page = 0; page < 8; ++page) exec_map_[page << 13 | (c.first & 0x1FFF)] = 1;
                break;
            case Condition::read:
                // The counter is wider than 16 bits, as a uint16_t would wrap and never get past a
                // last of 0xFFFF.
                for (unsigned a = c.first; a <= c.last; ++a) read_map_[a] = 1;
                break;
            case Condition::write:
                for (unsigned a = c.first; a <= c.last; ++a) write_map_[a] = 1;
                break;
            case Condition::vdc_register: case Condition::vce_write: case Condition::psg_write:
                io_armed_ = true;
                break;
            default: level_armed_ = true; break;
            }
        }
    }
}

void Debugger::step(StepKind kind, const Machine& m, uint16_t address) {
    const CpuRegs& r = m.cpu.cpu_regs;
    step_ = kind;
    // boundary() wants a higher count than this, so a step cannot end before an instruction has
    // run.
    step_from_ = instructions_;
    step_s_ = r.s;
    step_line_ = m.scan.scanline;
    step_frame_ = frames_;
    vblank_seen_ = -1;
    step_address_ = address;
    if (kind == StepKind::over) {
        // Over a call: back at the instruction after it, with the stack as it was.
        const uint8_t op = peek(m, r.pc);
        // 0x20 is the three-byte JSR and 0x44 the two-byte BSR, so a JSR at 0xE010 sets 0xE013.
        // Other opcodes make no call to pass over and become a plain single step.
        if (op == 0x20) step_address_ = uint16_t(r.pc + 3);
        else if (op == 0x44) step_address_ = uint16_t(r.pc + 2);
        else step_ = StepKind::into;
    }
}

int Debugger::open_trace(const std::string& path, std::string* error) {
    // The old trace is closed first, so a failed open leaves tracing off.
    close_trace();
    trace_ = std::fopen(path.c_str(), "w");
    if (!trace_) {
        *error = "cannot write the trace " + path + ": " + std::strerror(errno);
        return 0;
    }
    return 1;
}

void Debugger::close_trace() {
    if (trace_) std::fclose(trace_);
    trace_ = nullptr;
}

bool Debugger::armed() const {
    return any_enabled_ || step_ != StepKind::none || pause_ || trace_ || port_.write || recording_;
}

void Debugger::note_event(Event::Kind kind, uint8_t detail, int32_t at) {
    // A frame's worth is plenty; a runaway loop of writes stops adding.
    if (events_.size() < 65536) events_.push_back({kind, detail, at});
}

bool Debugger::holds(Machine& m, Condition& c) const {
    const CpuRegs& r = m.cpu.cpu_regs;
    switch (c.kind) {
    case Condition::execute:
        if (c.bank < 0) return r.pc == c.first;
        // Bank and offset: the bank wherever it is mapped.
        return (r.pc & 0x1FFF) == (c.first & 0x1FFF) && r.mpr[r.pc >> 13] == c.bank;
    case Condition::interrupt: return (taken_ & c.first) != 0;
    case Condition::brk: return peek(m, r.pc) == 0x00;
    case Condition::undefined: return opcode_info(peek(m, r.pc)).mode == Mode::undefined;
    case Condition::frame: return frames_ == c.first;
    case Condition::line: return m.scan.scanline == c.first;
    default: return c.hit;
    }
}

bool Debugger::step_done(const Machine& m) {
    const CpuRegs& r = m.cpu.cpu_regs;
    switch (step_) {
    case StepKind::none: return false;
    case StepKind::into: return true;
    // A recursive call can reach the same address sooner, but with a lower stack pointer.
    case StepKind::over: return r.pc == step_address_ && r.s == step_s_;
    // The last opcode was RTS or RTI and the stack is higher than at the start. Armed at S=F0, an
    // inner call goes to EE and returns to F0, which does not count; the routine's own RTS gives
    // F2 and does.
    case StepKind::out: return (last_op_ == 0x60 || last_op_ == 0x40) && r.s > step_s_;
    case StepKind::to_address: return r.pc == step_address_;
    case StepKind::line: return m.scan.scanline != step_line_ || frames_ != step_frame_;
    case StepKind::vblank:
        return vblank_seen_ >= 0 && (frames_ != vblank_frame_ || frame_time(m) >= vblank_seen_);
    case StepKind::frame: return frames_ != step_frame_;
    }
    return false;
}

bool Debugger::boundary(Machine& m) {
    // The due time is copied once, and step_done() compares with the copy. This stands ahead of
    // the skip_once_ test so that a resumed boundary can take it too.
    if (step_ == StepKind::vblank && vblank_seen_ < 0 && m.scan.vblank_at != no_event) {
        vblank_seen_ = m.scan.vblank_at;
        vblank_frame_ = frames_;
    }
    bool stop = false;
    int which = -1;
    // Without the skip, a breakpoint at this pc would stop the run again before anything had run.
    // A pending pause_ is left set and acts one boundary later.
    if (skip_once_) {
        skip_once_ = false;
    } else {
        stop = pause_ || (step_ != StepKind::none && instructions_ > step_from_ && step_done(m));
        // Only a boundary that some condition may hold at looks at the list.
        const bool candidate = exec_map_[m.cpu.cpu_regs.pc] || hit_any_ || taken_ || level_armed_;
        if (any_enabled_ && candidate) {
            for (size_t i = 0; i < breakpoints_.size(); ++i) {
                Breakpoint& b = breakpoints_[i];
                if (!b.enabled || b.all.empty()) continue;
                // The loop below goes on after a failed condition because level_only depends on
                // the kinds of all of them.
                bool all = true, level_only = true;
                for (Condition& c : b.all) {
                    if (c.kind != Condition::frame && c.kind != Condition::line) level_only = false;
                    if (all && !holds(m, c)) all = false;
                }
                const bool fire = all && !(level_only && b.held);
                b.held = all;
                if (fire) {
                    ++b.hits;
                    if (which < 0) which = int(i);
                    stop = true;
                }
            }
        }
    }
    // The marks belong to the instruction just run; left set, they could pair with a condition
    // that comes true later.
    if (hit_any_)
        for (Breakpoint& b : breakpoints_)
            for (Condition& c : b.all) c.hit = false;
    hit_any_ = false;
    taken_ = 0;
    if (!stop) return false;
    skip_once_ = true;
    // A breakpoint or pause also cancels a step still under way.
    step_ = StepKind::none;
    pause_ = false;
    last_breakpoint_ = which;
    return true;
}

DebugRun Debugger::run(Machine& m, const FrameInput& input) {
    if (!in_frame_) {
        if (!armed()) {
            run_frame(m, input);
            ++frames_;
            return {true, false, -1};
        }
        m.input = input;
        m.output.presented = false;
        m.output.stopped = false;
        in_frame_ = true;
    }
    last_breakpoint_ = -1;
    Watch watch{this, &m};
    // Zero is a stop inside the frame: in_frame_ stays set and frames_ does not advance.
    if (cpu_run_watched<display_event, timer_tick>(m, watch, line_steps_) == 0) return {false, true, last_breakpoint_};
    m.output.sample_frames = sound_take(m, m.output.samples, pending_capacity);
    in_frame_ = false;
    ++frames_;
    last_events_.swap(events_);
    events_.clear();
    return {true, false, -1};
}

std::string Debugger::trace_line(const Machine& m) const {
    const CpuRegs& r = m.cpu.cpu_regs;
    const Disassembly d = disassemble_at(m, r.pc, &symbols);
    char bytes[24] = "";
    // The first byte takes two characters and the others three with their space, so byte i starts
    // at 3 * i - 1: byte 2 at 5. Seven bytes fill the 20-character column.
    for (int i = 0; i < d.length; ++i)
        std::snprintf(bytes + (i ? 3 * i - 1 : 0), sizeof bytes - size_t(i ? 3 * i - 1 : 0), i ? " %02X" : "%02X",
                      peek(m, uint16_t(r.pc + i)));
    const std::string* label = symbols.name_at(r.pc, r.mpr[r.pc >> 13]);
    char line[200];
    std::snprintf(line, sizeof line, "%02X:%04X %-12s %-20s %-24s A=%02X X=%02X Y=%02X S=%02X P=%02X cycle=%llu line=%d\n",
                  r.mpr[r.pc >> 13], r.pc, label ? (label->substr(0, 11) + ":").c_str() : "", bytes,
                  d.text.c_str(), r.a, r.x, r.y, r.s, pack_status(r, false),
                  static_cast<unsigned long long>(machine_cycles(m)), m.scan.scanline);
    return line;
}
