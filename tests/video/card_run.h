// One of our cards run headless into a machine of the test's own, with its
// work RAM read back by logical address (page 1 is 0x2000).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "headless/session.h"
#include "machine/machine.h"

struct CardRun {
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    HeadlessResult result;
    bool built = false;

    int byte(int address) const { return machine->memory.work_ram[address - 0x2000]; }
    int word(int address) const { return byte(address) | byte(address + 1) << 8; }
};

// False when the card is not built; the caller skips.
inline bool run_card(CardRun& run, const char* name, int frames) {
    const std::string path = std::string(MAROVANE_CARDS) + "/" + name + ".pce";
    if (!std::filesystem::exists(path)) return false;
    HeadlessOptions options;
    options.machine = run.machine.get();
    options.frames = frames;
    options.sound = 0;
    options.keep_display = false;
    run.result = headless_run(path, options);
    run.built = true;
    return true;
}
