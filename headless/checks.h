// The runner's checks for program authors' continuous integration: labels,
// a trace, conditions that end the run, expectations of the picture and of
// memory at the end, and the test port through which a program reports.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The test port: two offsets of the I/O page that the console leaves
// unconnected (its last 1 KB, 0x1C00-0x1FFF: no device answers there on a
// HuCard system; reads give 0xFF and writes are lost). With the I/O page at
// page 0, as every card maps it, they are logical 0x1C00 and 0x1C01.
constexpr uint16_t test_port_char = 0x1C00;   // a character to standard output
constexpr uint16_t test_port_exit = 0x1C01;   // ends the run: 0 passes, any other value fails

struct Until {
    enum Kind { frame, pc, memory } kind;
    std::string text;      // as given: "pc=main"
    long frame_number = 0;
    std::string where;     // an address or a label, resolved at the run's start
    uint8_t value = 0;
};

struct MemoryExpectation {
    std::string text;      // as given: "buffer=03,04"
    std::string where;
    std::vector<uint8_t> values;
};

struct Checks {
    std::string symbols;
    std::string trace;
    std::vector<Until> until;
    std::string expect_picture;
    std::vector<MemoryExpectation> expect_memory;
    bool test_port = false;
    bool json = false;
    bool any() const {
        return !symbols.empty() || !trace.empty() || !until.empty() || !expect_picture.empty() ||
               !expect_memory.empty() || test_port || json;
    }
};

// Reads one check option at args[*i] (and its value): 1 when it was one,
// 0 when it was not, -1 with one line in *error when it is malformed.
int parse_check_option(const std::vector<std::string>& args, size_t* i, Checks* checks, std::string* error);

struct RunnerOptions;
// Runs the card with the checks; returns the exit status: 0 when every
// expectation held, 1 when one failed, 2 on a bad command line or card.
int run_checks(const RunnerOptions& options);
