// The single step over the instruction set of cpu/step.h.
#include "cpu/cpu.h"
#include "cpu/record_bus.h"

bool set_redirects(uint8_t op) { return cpu_step::redirects(op); }

int cpu_execute(Machine& m) {
    cpu_step::NoAccessWatch none;
    return cpu_step::execute_watched(m, none);
}
