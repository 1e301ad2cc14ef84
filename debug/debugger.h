// The debugger's model: breakpoints, stepping and the trace over a machine
// it runs through the plain loop, one instruction and its checks at a time,
// whenever something is armed; with nothing armed a frame is the machine's
// own run_frame and its fast loop.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "debug/symbols.h"

struct Machine;
struct FrameInput;

// One condition of a breakpoint; a breakpoint holds when all of its
// conditions hold at the same instruction boundary.
struct Condition {
    enum Kind : uint8_t {
        execute,       // the next instruction is at `first` (in bank `bank` when not -1)
        read,          // the last instruction read an address in first..last
        write,         // ... wrote one
        vdc_register,  // ... wrote display-controller register `first` (MAWR 0, VWR 2, CR 5, ...)
        vce_write,     // ... wrote the colour encoder (an offset in first..last of its 8 ports)
        psg_write,     // ... wrote a sound register (first..last of its 16)
        interrupt,     // an interrupt of a kind in `first` (irq1, irq2, timer, nmi) was taken
        brk,           // the next instruction is BRK
        undefined,     // the next instruction is an undefined opcode
        frame,         // the frame counted `first` from 0 is running
        line,          // the processor is in frame line `first`
    };
    Kind kind;
    uint16_t first = 0;
    uint16_t last = 0;
    int bank = -1;
    int value = -1;   // read, write and the register writes: only for this value
    bool hit = false; // set by the last instruction's accesses
};

struct Breakpoint {
    std::vector<Condition> all;
    std::string name;   // what the list shows: given, or made from the conditions
    bool enabled = true;
    uint32_t hits = 0;
    bool held = false;  // held at the last boundary (frame and line fire on entering)
};

enum class StepKind : uint8_t { none, into, over, out, to_address, line, vblank, frame };

struct DebugRun {
    bool frame_done;   // the frame ended: its picture and sound are in m.output
    bool stopped;      // stopped at a boundary: a breakpoint, a step or a pause
    int breakpoint;    // the breakpoint that stopped it, or -1
};

class Debugger {
public:
    Debugger();
    ~Debugger();
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // Breakpoints by index in breakpoints(); the name made when empty.
    int add(Breakpoint b);
    void remove(int index);
    void enable(int index, bool on);
    const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }

    // Arms a step from where the machine stands; the next run() ends there.
    void step(StepKind kind, const Machine& m, uint16_t address = 0);
    // Stops before the next instruction (the break key).
    void pause() { pause_ = true; }

    // One line per instruction to the file; returns 0 with *error when it
    // cannot be written.
    int open_trace(const std::string& path, std::string* error);
    void close_trace();

    Symbols symbols;

    // Told of every write to the I/O page's offsets first..last (the test
    // runner's port); answering 1 stops the run before the next instruction.
    struct PortListener {
        uint16_t first = 0, last = 0;
        int (*write)(void* context, uint16_t offset, uint8_t value) = nullptr;
        void* context = nullptr;
    };
    void listen(const PortListener& port) { port_ = port; }

    // Runs on from where the machine stands to the frame's end or the first
    // stop. A frame begins with `input` when the last run ended it; a run
    // that stopped inside a frame goes on with that frame's input.
    DebugRun run(Machine& m, const FrameInput& input);

    // What landed where in the frame, for the events view: each interrupt
    // taken and each write to the display controller, the colour encoder
    // and the sound generator, at its frame time. Recording runs the
    // checked loop; last_frame_events holds the last finished frame's.
    struct Event {
        enum Kind : uint8_t { interrupt, vdc, vce, psg } kind;
        uint8_t detail;   // the interrupt's kind, or the register written
        int32_t at;       // cycles into the frame
    };
    void record_events(bool on) { recording_ = on; }
    bool recording_events() const { return recording_; }
    const std::vector<Event>& last_frame_events() const { return last_events_; }

    // Whether anything asks for the checked loop.
    bool armed() const;
    bool in_frame() const { return in_frame_; }
    // Frames finished by run() since the debugger was made.
    uint64_t frames() const { return frames_; }
    // The instructions run by the checked loop.
    uint64_t instructions() const { return instructions_; }

    // The trace line of the instruction at pc as the machine stands.
    std::string trace_line(const Machine& m) const;
    // A breakpoint's name made from its conditions: "exec $E000 & line 20".
    std::string describe(const Breakpoint& b) const;

    struct Watch;
private:
    friend struct Watch;
    bool boundary(Machine& m);   // at an instruction boundary: stop here?
    bool step_done(const Machine& m);
    void note_event(Event::Kind kind, uint8_t detail, int32_t at);
    bool holds(Machine& m, Condition& c) const;
    void rebuild_maps();

    std::vector<Breakpoint> breakpoints_;
    // Addresses a condition looks at: execute by logical address (a banked
    // one at its offset in every page), read and write by address.
    std::vector<uint8_t> exec_map_, read_map_, write_map_;
    bool io_armed_ = false;
    PortListener port_;
    bool recording_ = false;
    std::vector<Event> events_, last_events_;
    bool level_armed_ = false;   // frame, line, interrupt, brk or undefined conditions
    bool any_enabled_ = false;

    StepKind step_ = StepKind::none;
    bool pause_ = false;
    bool skip_once_ = false;     // the boundary a run goes on from is not checked again
    uint64_t step_from_ = 0;     // instructions_ when the step was armed
    uint16_t step_address_ = 0;
    uint8_t step_s_ = 0;
    int step_line_ = 0;
    uint64_t step_frame_ = 0;
    int32_t vblank_seen_ = -1;   // the vertical blank due in this frame, once seen
    uint64_t vblank_frame_ = 0;

    uint8_t last_op_ = 0;        // the opcode last run
    uint8_t taken_ = 0;          // interrupts taken since the last boundary
    bool hit_any_ = false;       // an access condition was hit since then
    int line_before_ = -1;

    bool in_frame_ = false;
    uint32_t line_steps_ = 0;
    uint64_t frames_ = 0;
    uint64_t instructions_ = 0;
    std::FILE* trace_ = nullptr;
    int last_breakpoint_ = -1;
};
