/*
 * Runs a small test card under the debugger and compares the machine at its stops with a second
 * machine that ran the same card without one. A test arms a step or a breakpoint and runs to the
 * stop; the reference is then brought up to the debugger's instruction count, and registers, cycle
 * counts, work RAM and display registers have to match. The reference can only move forward, so
 * its counters have to be zeroed whenever the machines are replaced. Frames run with nothing armed
 * add nothing to the instruction count, so that case is compared by whole frames instead. The
 * trace and the event list are checked by their contents.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/exec.h"
#include "debug/debugger.h"
#include "debug/disassembler.h"
#include "io/timer.h"
#include "machine/machine.h"
#include "machine/peek.h"
#include "sound/stream.h"
#include "tests/machine/temp_files.h"
#include "video/scanline.h"

namespace {

const std::string card_path = std::string(MAROVANE_CARDS) + "/debug_target.pce";
// The labels are addresses within this card, so both files have to come from the same build of it.
const std::string labels_path = std::string(MAROVANE_CARDS) + "/debug_target.lbl";

// The plain loop stopped after a given number of instructions: where the
// debugger's stops are compared.
struct CountWatch {
    uint64_t left = 0;
    // Asked before each instruction, so a count of 3 lets three through and stops ahead of the
    // fourth. What remains in left tells the caller how many ran if the loop ended sooner.
    bool stop_before(Machine&) {
        if (left == 0) return true;
        --left;
        return false;
    }
    static int execute(Machine& m) { return cpu_execute(m); }
    static void interrupt(Machine& m, int kind) { cpu_interrupt(m, kind); }
};

std::unique_ptr<Machine> load_target() {
    std::ifstream in(card_path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration, and the empty
    // braces are the end-of-stream iterator.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto m = std::make_unique<Machine>();
    std::string error;
    // A failed load is reported but the machine is still returned, so the caller goes on with it.
    EXPECT_EQ(load_card(*m, bytes.data(), bytes.size(), "debug_target.pce", &error), 0) << error;
    return m;
}

// Everything the run moves, less the sound.
void expect_same_state(const Machine& a, const Machine& b, const std::string& where) {
    // A failed ASSERT leaves only this helper, not the test that called it. Tests that compare in
    // a loop therefore look at HasFatalFailure() themselves.
    const CpuRegs& x = a.cpu.cpu_regs;
    const CpuRegs& y = b.cpu.cpu_regs;
    ASSERT_EQ(x.pc, y.pc) << where;
    ASSERT_EQ(x.a, y.a) << where;
    ASSERT_EQ(x.x, y.x) << where;
    ASSERT_EQ(x.y, y.y) << where;
    ASSERT_EQ(x.s, y.s) << where;
    // The flags are compared as packed, so bits 4 and 5, which packing drops, cannot make two
    // equal states differ.
    ASSERT_EQ(pack_status(x, false), pack_status(y, false)) << where;
    ASSERT_EQ(x.total_cycles, y.total_cycles) << where;
    ASSERT_EQ(budget_left(x), budget_left(y)) << where;
    ASSERT_EQ(x.pending_irq, y.pending_irq) << where;
    ASSERT_EQ(a.cpu.last_timer_cycle, b.cpu.last_timer_cycle) << where;
    ASSERT_EQ(machine_cycles(a), machine_cycles(b)) << where;
    ASSERT_EQ(a.scan.scanline, b.scan.scanline) << where;
    ASSERT_EQ(0, std::memcmp(a.memory.work_ram, b.memory.work_ram, sizeof a.memory.work_ram)) << where;
    ASSERT_EQ(0, std::memcmp(a.vdc.vdc_registers, b.vdc.vdc_registers, sizeof a.vdc.vdc_registers)) << where;
}

class DebugTarget : public testing::Test {
public:
    std::unique_ptr<Machine> owned;
    std::unique_ptr<Machine> reference;
    std::unique_ptr<Debugger> d = std::make_unique<Debugger>();
    FrameInput input{};
    // Instructions the reference has run so far, to be compared with the debugger's own count. It
    // belongs to the machine in reference and goes back to 0 with it.
    uint64_t reference_steps = 0;
    uint32_t reference_line_steps = 0;

    void SetUp() override {
        // Skipping here also keeps the test body from running, so no test has to cope with null
        // machines.
        if (!std::filesystem::exists(card_path)) GTEST_SKIP() << "no card at " << card_path << " (cc65 missing?)";
        owned = load_target();
        reference = load_target();
        std::string error;
        ASSERT_GT(d->symbols.load_file(labels_path, &error), 0) << error;
    }
    Machine& m() { return *owned; }
    // An unknown label is recorded as a failure, but the test carries on.
    uint16_t at(const char* label) {
        uint16_t a = 0;
        EXPECT_TRUE(d->symbols.find(label, &a)) << label;
        return a;
    }
    // Runs until the debugger stops, within a number of frames.
    bool run_to_stop(int frames = 10) {
        // A call to run() can return at a frame's end without having stopped, so it is repeated.
        // The default of 10 frames allows 22 calls before giving up.
        for (int i = 0; i < frames * 2 + 2; ++i)
            if (d->run(m(), input).stopped) return true;
        return false;
    }
    // The reference machine, through the plain loop, to as many instructions
    // as the debugger has run.
    void expect_where_plain_loop_is(const std::string& where) {
        Machine& r = *reference;
        // The plain loop may return at a frame's end before the count is used up, so it is called
        // until the two counts agree. With the debugger at 900 and the reference at 500, the watch
        // starts at 400. If a frame ends after 150 instructions, left is 250, reference_steps
        // becomes 650 and the next pass asks for the other 250.
        while (reference_steps < d->instructions()) {
            CountWatch w{d->instructions() - reference_steps};
            const uint64_t before = w.left;
            if (!r.output.presented && !r.output.stopped) r.input = input;
            const int ended = cpu_run_watched<display_event, timer_tick>(r, w, reference_line_steps);
            reference_steps += before - w.left;
            if (ended) r.output.sample_frames = sound_take(r, r.output.samples, pending_capacity);
        }
        expect_same_state(m(), r, where);
    }
};

TEST_F(DebugTarget, StepIntoLandsWhereThePlainLoopIsAtEveryInstruction) {
    int handlers_entered = 0;
    bool frame_crossed = false;
    for (int i = 0; i < 40000; ++i) {
        d->step(StepKind::into, m());
        DebugRun r = d->run(m(), input);
        // A frame's end can come before the step has made its stop. The second run() finishes the
        // same step, and the count checked below shows that no instruction was lost or run twice.
        if (r.frame_done) {
            frame_crossed = true;
            r = d->run(m(), input);
        }
        ASSERT_TRUE(r.stopped);
        ASSERT_EQ(d->instructions(), uint64_t(i + 1));
        const uint16_t pc = m().cpu.cpu_regs.pc;
        // A step that takes an interrupt on its way stops at the handler's first instruction, so
        // the program counter alone tells that one was entered.
        if (pc == at("irq1") || pc == at("timer_irq")) ++handlers_entered;
        expect_where_plain_loop_is("step " + std::to_string(i));
        // Without this, one difference would be reported again for each of the remaining steps.
        if (HasFatalFailure()) return;
    }
    // Steps that took an interrupt on the way, and a frame's end.
    EXPECT_GE(handlers_entered, 3);
    EXPECT_TRUE(frame_crossed);
}

TEST_F(DebugTarget, StepOverACallLandsAfterItWithItsInterruptsTaken) {
    Breakpoint b;
    b.all.push_back({Condition::execute, at("main")});
    const int main_bp = d->add(b);
    ASSERT_TRUE(run_to_stop());
    // The breakpoint serves only to reach main the first time. Left on, it could end later runs in
    // place of the steps under test.
    d->enable(main_bp, false);
    int calls_with_a_tick = 0;
    for (int call = 0; call < 30; ++call) {
        // Only `jsr work` lies between main and after.
        while (m().cpu.cpu_regs.pc != at("main")) {
            d->step(StepKind::to_address, m(), at("main"));
            ASSERT_TRUE(run_to_stop());
        }
        // The same stack pointer after the step means that the call returned and that each
        // interrupt taken inside it was unwound too.
        const uint8_t s = m().cpu.cpu_regs.s;
        const uint8_t ticks = peek(m(), at("ticks"));
        const uint64_t before = d->instructions();
        d->step(StepKind::over, m());
        ASSERT_TRUE(run_to_stop());
        EXPECT_EQ(m().cpu.cpu_regs.pc, at("after"));
        EXPECT_EQ(m().cpu.cpu_regs.s, s);
        EXPECT_GT(d->instructions() - before, 500u);  // the whole delay, not one instruction
        // A changed count means that the timer's handler ran inside the call. Stepping over must
        // not take that handler, or its return, for the end of the call.
        if (peek(m(), at("ticks")) != ticks) ++calls_with_a_tick;
        expect_where_plain_loop_is("call " + std::to_string(call));
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(calls_with_a_tick, 1);
    // Over anything else is one instruction.
    const uint64_t before = d->instructions();
    d->step(StepKind::over, m());
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(d->instructions(), before + 1);
}

TEST_F(DebugTarget, StepOutOfSubroutineAndOfInterruptHandler) {
    Breakpoint b;
    // Two bytes past the label is inside the subroutine, with the return address already on the
    // stack.
    b.all.push_back({Condition::execute, uint16_t(at("work") + 2)});  // the delay's loop
    const int loop_bp = d->add(b);
    ASSERT_TRUE(run_to_stop());
    d->enable(loop_bp, false);
    d->step(StepKind::out, m());
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(m().cpu.cpu_regs.pc, at("after"));
    expect_where_plain_loop_is("out of work");

    Breakpoint t;
    t.all.push_back({Condition::execute, at("timer_irq")});
    const int timer_bp = d->add(t);
    ASSERT_TRUE(run_to_stop());
    d->enable(timer_bp, false);
    const uint8_t s = m().cpu.cpu_regs.s;
    // The handler has run nothing yet, so the stack holds just what the interrupt pushed: status
    // at s + 1, then the low and high bytes of the return address at s + 2 and s + 3. The stack
    // page is seen at 0x2100 through page 1. With s at 0xFA, the low byte is read from 0x21FC and
    // the high byte from 0x21FD.
    const uint16_t back_to = uint16_t(peek(m(), uint16_t(0x2101 + s + 1)) | peek(m(), uint16_t(0x2101 + s + 2)) << 8);
    d->step(StepKind::out, m());
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(m().cpu.cpu_regs.pc, back_to);
    // Returning from the interrupt pulls three bytes, the status and the two of the address.
    EXPECT_EQ(m().cpu.cpu_regs.s, uint8_t(s + 3));
    expect_where_plain_loop_is("out of the timer's handler");
}

TEST_F(DebugTarget, StepToLineVerticalBlankAndFrame) {
    d->step(StepKind::to_address, m(), at("work"));
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(m().cpu.cpu_regs.pc, at("work"));
    expect_where_plain_loop_is("to work");

    for (int i = 0; i < 300; ++i) {
        const int line = m().scan.scanline;
        d->step(StepKind::line, m());
        ASSERT_TRUE(run_to_stop());
        const int now = m().scan.scanline;
        // A line step moves on by exactly one line, or from the last line back to 0.
        EXPECT_TRUE(now == line + 1 || now == 0) << line << " to " << now;
    }
    expect_where_plain_loop_is("lines");

    for (int i = 0; i < 3; ++i) {
        const uint64_t frame = d->frames();
        d->step(StepKind::vblank, m());
        ASSERT_TRUE(run_to_stop());
        // The vertical-blank interrupt is on and I clear: its handler is next.
        EXPECT_EQ(m().cpu.cpu_regs.pc, at("irq1"));
        // The next blank may lie in the following frame, but a step that ran past one would cross
        // a second frame's end.
        EXPECT_LE(d->frames(), frame + 1);
        expect_where_plain_loop_is("vertical blank");
    }

    const uint64_t frame = d->frames();
    d->step(StepKind::frame, m());
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(d->frames(), frame + 1);
    EXPECT_LT(frame_time(m()), 40);  // the new frame's first instruction
    expect_where_plain_loop_is("frame");
}

TEST_F(DebugTarget, EachBreakpointKindStopsWhereItShould) {
    // Each case has the conditions of one breakpoint and a check that is run on the fixture once
    // the debugger has stopped.
    struct Case {
        const char* name;
        std::vector<Condition> all;
        std::function<void(DebugTarget&)> check;
    };
    auto pc_is = [](const char* label) {
        return [label](DebugTarget& t) { EXPECT_EQ(t.m().cpu.cpu_regs.pc, t.at(label)); };
    };
    const uint16_t counter = at("counter");
    // Conditions on execution, BRK and interrupts stop before the instruction runs, so the program
    // counter is on it. Those on reads, writes and device registers stop after the access, so the
    // checks look at the stored value, at what A still holds or at the opcode that comes next. A
    // condition with a bank takes the offset within it: 0xE012 would become 0x0012. Where a
    // breakpoint has two conditions both must hold, so the last case passes over the timer
    // interrupts of frame 0.
    const std::vector<Case> cases = {
        {"execute", {{Condition::execute, at("work")}}, pc_is("work")},
        {"execute in bank 0", {{Condition::execute, uint16_t(at("after") & 0x1FFF), 0, 0}}, pc_is("after")},
        {"write of a value", {{Condition::write, counter, counter, -1, 3}},
         [counter](DebugTarget& t) { EXPECT_EQ(peek(t.m(), counter), 3); }},
        {"read", {{Condition::read, at("vblanks")}},
         [](DebugTarget& t) { EXPECT_GT(t.m().cpu.cpu_regs.pc, t.at("irq1")); EXPECT_LT(t.m().cpu.cpu_regs.pc, t.at("timer_irq")); }},
        {"display register", {{Condition::vdc_register, VdcRegister::BXR}},
         [](DebugTarget& t) {
             // The handler has just stored the blank count from A into the register, so the two
             // still agree at the stop.
             EXPECT_EQ(t.m().cpu.cpu_regs.a, peek(t.m(), t.at("vblanks")));
             EXPECT_EQ(peek(t.m(), t.m().cpu.cpu_regs.pc), 0x9C);  // the high byte's STZ is next
         }},
        {"display register of a value", {{Condition::vdc_register, VdcRegister::CR, 0, -1, 0x08}},
         [](DebugTarget& t) { EXPECT_EQ(peek(t.m(), t.m().cpu.cpu_regs.pc), 0x23); }},  // ST2 is next
        {"colour encoder of a value", {{Condition::vce_write, 4, 4, -1, 0x3F}},
         [](DebugTarget& t) {
             EXPECT_EQ(t.m().cpu.cpu_regs.a, 0x3F);
             EXPECT_EQ(peek(t.m(), t.m().cpu.cpu_regs.pc), 0x9C);
         }},
        {"sound register", {{Condition::psg_write, 1, 1}},
         [](DebugTarget& t) { EXPECT_EQ(peek(t.m(), t.m().cpu.cpu_regs.pc - 3), 0x8D); }},
        {"vertical-blank interrupt", {{Condition::interrupt, irq1}}, pc_is("irq1")},
        {"timer interrupt", {{Condition::interrupt, timer}}, pc_is("timer_irq")},
        {"BRK", {{Condition::brk}}, [](DebugTarget& t) { EXPECT_EQ(peek(t.m(), t.m().cpu.cpu_regs.pc), 0x00); }},
        {"undefined opcode", {{Condition::undefined}}, pc_is("oddity")},
        {"frame", {{Condition::frame, 2}},
         [](DebugTarget& t) { EXPECT_EQ(t.d->frames(), 2u); EXPECT_LT(frame_time(t.m()), 40); }},
        {"line", {{Condition::line, 100}}, [](DebugTarget& t) { EXPECT_EQ(t.m().scan.scanline, 100); }},
        {"timer and frame", {{Condition::interrupt, timer}, {Condition::frame, 1}},
         [](DebugTarget& t) { EXPECT_EQ(t.d->frames(), 1u); EXPECT_EQ(t.m().cpu.cpu_regs.pc, t.at("timer_irq")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from power-on with a new debugger, because frame numbers and hit counts
        // run from the start. The reference and its two counters are renewed together, or it would
        // be compared at the wrong instruction.
        owned = load_target();
        reference = load_target();
        reference_steps = 0;
        reference_line_steps = 0;
        d = std::make_unique<Debugger>();
        std::string error;
        ASSERT_GT(d->symbols.load_file(labels_path, &error), 0) << error;
        Breakpoint b;
        b.all = c.all;
        d->add(b);
        ASSERT_TRUE(run_to_stop()) << d->breakpoints()[0].name;
        EXPECT_EQ(d->breakpoints()[0].hits, 1u);
        c.check(*this);
        expect_where_plain_loop_is(c.name);
    }
}

TEST_F(DebugTarget, BankedBreakpointWaitsForItsBank) {
    Breakpoint b;
    // The card runs this address from bank 0, so a breakpoint that asks for bank 5 must let each
    // pass go by. The frame step below ends the run instead, and the hit count stays at 0.
    b.all.push_back({Condition::execute, at("after"), 0, 5});
    d->add(b);
    d->step(StepKind::frame, m());
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(d->breakpoints()[0].hits, 0u);
    EXPECT_EQ(d->frames(), 1u);
}

TEST_F(DebugTarget, GoingOnFromABreakpointStopsAtItsNextPass) {
    Breakpoint b;
    b.all.push_back({Condition::execute, at("main")});
    d->add(b);
    ASSERT_TRUE(run_to_stop());
    const uint8_t counter = peek(m(), at("counter"));
    // Running on from a breakpoint has to get past the instruction it stands on. If it stopped
    // there again at once, the counter would not have moved; one full pass adds exactly 1,
    // wrapping from 255 to 0.
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(m().cpu.cpu_regs.pc, at("main"));
    EXPECT_EQ(peek(m(), at("counter")), uint8_t(counter + 1));
    EXPECT_EQ(d->breakpoints()[0].hits, 2u);
    expect_where_plain_loop_is("second pass");
    // Disabled, the card runs on through frames.
    d->enable(0, false);
    d->step(StepKind::frame, m());
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(d->breakpoints()[0].hits, 2u);
}

TEST_F(DebugTarget, NothingArmedRunsTheFastLoopAndTheCheckedLoopMatchesIt) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(d->run(m(), input).frame_done);
    // Only the checked loop counts instructions, so 0 shows that these frames went through the
    // fast one.
    EXPECT_EQ(d->instructions(), 0u);
    // A breakpoint that never fires: every frame through the checked loop,
    // and each frame's end where the fast loop leaves it.
    Breakpoint never;
    // The address lies in page 0, the I/O page after reset, where the card has no code to run.
    never.all.push_back({Condition::execute, 0x1234});
    d->add(never);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(d->run(m(), input).frame_done);
        run_frame(*reference, input);
    }
    // Five frames here and five in the loop above give the reference ten, as many as the
    // debugger's machine has run. The instruction count cannot line them up, as it misses the
    // first five frames.
    for (int i = 0; i < 5; ++i) run_frame(*reference, input);
    EXPECT_GT(d->instructions(), 10000u);
    expect_same_state(m(), *reference, "after 10 frames");
}

TEST_F(DebugTarget, TraceWritesALinePerInstruction) {
    TempDir dir;
    std::string error;
    // The directory does not exist, so opening has to fail and the message has to name the path.
    EXPECT_EQ(d->open_trace(dir / "missing/trace.txt", &error), 0);
    EXPECT_NE(error.find("missing/trace.txt"), std::string::npos);
    ASSERT_EQ(d->open_trace(dir / "trace.txt", &error), 1) << error;
    for (int i = 0; i < 40; ++i) {
        d->step(StepKind::into, m());
        ASSERT_TRUE(run_to_stop());
    }
    // Closed before reading, so that lines still in the buffer reach the file.
    d->close_trace();
    std::ifstream in(dir / "trace.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 40u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // line begins with the bank, address and label.
    EXPECT_EQ(lines[0].rfind("00:E000 reset:", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("78 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("SEI"), std::string::npos) << lines[0];
    for (const char* field : {"A=", "X=", "Y=", "S=", "P=", "cycle=", "line="})
        EXPECT_NE(lines[39].find(field), std::string::npos) << lines[39];
    // Labels in operands.
    bool named = false;
    for (const std::string& line : lines) named = named || line.find("STZ counter") != std::string::npos;
    EXPECT_TRUE(named);
}

}  // namespace

namespace {

TEST_F(DebugTarget, EventsOfAFrameLandWhereTheCardPutsThem) {
    d->record_events(true);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(d->run(m(), input).frame_done);
    int vblank_at = -1, timers = 0, bxr_after_vblank = 0, psg = 0;
    for (const Debugger::Event& e : d->last_frame_events()) {
        EXPECT_GE(e.at, 0);
        // An event's time counts cycles from the start of its frame, which has 263 lines of 455
        // cycles, 119,665 in all.
        EXPECT_LT(e.at, 263 * 455);
        if (e.kind == Debugger::Event::interrupt && e.detail == irq1) vblank_at = e.at;
        if (e.kind == Debugger::Event::interrupt && e.detail == timer) ++timers;
        // The list is read in order, so vblank_at is still -1 for writes that come before the
        // interrupt, and they are not counted.
        if (e.kind == Debugger::Event::vdc && e.detail == BXR && vblank_at >= 0 && e.at > vblank_at) ++bxr_after_vblank;
        if (e.kind == Debugger::Event::psg) ++psg;
    }
    // One vertical blank in the blank's lines, the handler's two BXR writes
    // after it, and the timer every 17 x 1,024 cycles.
    ASSERT_GE(vblank_at, 0);
    EXPECT_GT(vblank_at / 455, 200);
    EXPECT_EQ(bxr_after_vblank, 2);
    // The timer's period is 17,408 cycles, and 119,665 / 17,408 is about 6.9. A frame therefore
    // holds six or seven interrupts, depending on where the first one falls.
    EXPECT_GE(timers, 6);
    EXPECT_LE(timers, 7);
    EXPECT_EQ(psg, 0);  // the card writes the generator only at reset
}

}  // namespace
