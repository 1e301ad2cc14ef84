#include "io/timer.h"

#include "cpu/cpu.h"
#include "machine/machine.h"


namespace {
constexpr uint8_t mask_display = 0x02;
constexpr uint8_t mask_timer = 0x04;
}

void timer_write(Machine& m, int reg, uint8_t value)
{
    if ((reg & 1) == 0) {
        m.timer.timer_reload = value & 0x7F;
        return;
    }
    // Only a start from stopped reloads; a second start leaves the count alone.
    if ((value & 1) && !m.timer.timer_running) {
        m.timer.timer_counter = m.timer.timer_reload;
        m.timer.timer_prescaler_restart = 1;
    }
    m.timer.timer_running = value & 1;
}

uint8_t timer_read(const Machine& m)
{
    return m.timer.timer_counter;
}

void irq_controller_write(Machine& m, int reg, uint8_t value)
{
    switch (reg & 15) {
    case 2:
        m.timer.irq_mask = value;
        break;
    case 3:
        // Acknowledge: clears the timer bit, keeps bits 0-1, adds bits 3-7 of the value.
        m.timer.irq_status = (m.timer.irq_status | (value & 0xFC)) & 0xFB;
        break;
    default:
        break;
    }
}

uint8_t irq_controller_peek(const Machine& m, int reg)
{
    switch (reg & 15) {
    case 2:
        return m.timer.irq_mask;
    case 3:
        return m.timer.irq_status;
    default:
        return 0xFF;
    }
}

uint8_t irq_controller_read(Machine& m, int reg)
{
    const uint8_t value = irq_controller_peek(m, reg);
    // Reading the status clears it.
    if ((reg & 15) == 3)
        m.timer.irq_status = 0;
    return value;
}

int timer_tick(Machine& m)
{
    if (!m.timer.timer_running)
        return 0;
    m.timer.timer_counter = uint8_t(m.timer.timer_counter - 1);
    // The counter holds 0-127 between steps, so this passes only on 0 -> 255.
    if (m.timer.timer_counter <= 128)
        return 0;
    m.timer.timer_counter = m.timer.timer_reload;
    if (m.timer.irq_mask & mask_timer)
        return 0;
    m.timer.irq_status |= mask_timer;
    return timer;
}

int raise_display_irq(Machine& m)
{
    if (m.timer.irq_mask & mask_display)
        return 0;
    m.timer.irq_status |= mask_display;
    return irq1;
}

void drop_display_irq(Machine& m)
{
    m.timer.irq_status &= uint8_t(~mask_display);
}
