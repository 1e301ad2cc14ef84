// The debugger's cost, as figures: each program run for a number of frames
// through the machine's own run_frame (nothing armed: the fast loop), then
// through the checked loop with breakpoints armed that never fire (an
// execute, a write watch and a display-register watch), and with the trace
// to /dev/null. Frames per second and multiples of real time.
//
//   debug_bench [--frames N] CARD.pce...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "debug/debugger.h"
#include "machine/clocks.h"
#include "machine/machine.h"

namespace {

// The console's frames of 262 lines a second.
constexpr double real_fps = cpu_clock / (short_frame_lines * cycles_per_line);

std::unique_ptr<Machine> load(const std::vector<uint8_t>& bytes, const char* name) {
    auto m = std::make_unique<Machine>();
    std::string error;
    if (load_card(*m, bytes.data(), bytes.size(), name, &error) != 0) {
        std::fprintf(stderr, "debug_bench: %s: %s\n", name, error.c_str());
        return nullptr;
    }
    return m;
}

enum class Way { fast, armed, traced };

double seconds_for(const std::vector<uint8_t>& bytes, const char* name, int frames, Way way) {
    auto m = load(bytes, name);
    if (!m) return -1;
    Debugger d;
    if (way != Way::fast) {
        Breakpoint e, w, v;
        e.all.push_back({Condition::execute, 0x0001});
        w.all.push_back({Condition::write, 0x3FF0, 0x3FFF});
        v.all.push_back({Condition::vdc_register, 0x13, 0, -1, 0xAB});
        d.add(e);
        d.add(w);
        d.add(v);
    }
    std::string error;
    if (way == Way::traced && !d.open_trace("/dev/null", &error)) return -1;
    FrameInput input{};
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < frames;)
        if (d.run(*m, input).frame_done) ++done;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 1200;
    std::vector<std::string> cards;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atoi(argv[++i]);
        else cards.push_back(argv[i]);
    }
    if (cards.empty() || frames <= 0) {
        std::fprintf(stderr, "usage: debug_bench [--frames N] CARD.pce...\n");
        return 2;
    }
    std::printf("== debugger, %d frames a program: fps (x real time)\n", frames);
    std::printf("%-16s %18s %18s %18s\n", "program", "nothing armed", "breakpoints armed", "trace on");
    for (const std::string& path : cards) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        std::string name = path.substr(path.find_last_of('/') + 1);
        std::printf("%-16s", name.substr(0, name.size() - 4).c_str());
        for (Way way : {Way::fast, Way::armed, Way::traced}) {
            const int n = way == Way::traced ? frames / 10 : frames;
            const double t = seconds_for(bytes, name.c_str(), n, way);
            if (t <= 0) {
                std::printf(" %18s", "failed");
                continue;
            }
            char cell[40];
            std::snprintf(cell, sizeof cell, "%.0f (%.1fx)", n / t, n / t / real_fps);
            std::printf(" %18s", cell);
        }
        std::printf("\n");
    }
    return 0;
}
