/* A test of sum_to() that reports through the runner's test port. */
#include <stdint.h>

#define PORT_CHAR (*(volatile uint8_t*)0x1C00) /* a character to standard output */
#define PORT_EXIT (*(volatile uint8_t*)0x1C01) /* ends the run: 0 passes */

/* cc65's start-up code for the console clears the uninitialised variables
   with one block transfer of their size less one: they need two bytes at least. */
uint16_t failures;

static uint16_t sum_to(uint8_t n) {
    uint16_t total = 0;
#ifdef BROKEN
    while (--n) total += n; /* the bug: stops one short */
#else
    while (n) total += n--;
#endif
    return total;
}

static void say(const char* s) { while (*s) PORT_CHAR = *s++; }

static void check(uint8_t ok, const char* what) {
    say(ok ? "ok " : "not ok ");
    say(what);
    say("\n");
    if (!ok) ++failures;
}

int main(void) {
    check(sum_to(10) == 55, "sum_to(10)");
    check(sum_to(255) == 32640, "sum_to(255)");
    PORT_EXIT = failures;
    for (;;) {}
    return 0;
}
