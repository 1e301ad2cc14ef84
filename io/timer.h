// The programmable timer and the interrupt controller.
#pragma once
#include <cstdint>

struct Machine;

struct Timer {
    uint8_t timer_reload;
    uint8_t timer_running;
    uint8_t timer_counter;
    uint8_t irq_mask;
    uint8_t irq_status;
    // Set by a start from stopped; the execution loop then restarts the
    // 1,024-cycle prescaler (last_timer_cycle) when the instruction completes.
    uint8_t timer_prescaler_restart;
};

// Timer range: reg = address & 1 (0 reload, 1 control); reads ignore it.
void timer_write(Machine& m, int reg, uint8_t value);
uint8_t timer_read(const Machine& m);
// Interrupt controller range: reg = address & 15.
void irq_controller_write(Machine& m, int reg, uint8_t value);
uint8_t irq_controller_read(Machine& m, int reg);
// What irq_controller_read would answer, changing nothing.
uint8_t irq_controller_peek(const Machine& m, int reg);

// Called by the execution loop once per timer period: 0 or `timer`.
int timer_tick(Machine& m);
// The display interrupt gate used by the display's events: 0 when the
// controller masks it, else sets the status bit and answers `irq1`.
int raise_display_irq(Machine& m);
// The display's request went away before the processor could take it (the
// status read that acknowledges it came in the same instruction).
void drop_display_irq(Machine& m);
