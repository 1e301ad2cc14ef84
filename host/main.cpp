// The program: the window mode, or the headless runner with --headless.
#include <cstdio>
#include <string>
#include <vector>

#include "host/emulation.h"
#include "host/runner.h"

#if defined(MAROVANE_HAVE_DESKTOP) && __has_include("host/window.h")
#include "host/window.h"
#define MAROVANE_WINDOW_MODE 1
#endif

// Command-line mistakes in window mode return 2; a card that cannot be run, or a build with no
// window mode, returns 1.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A pass of its own, so that --help wins wherever it stands, even after --headless.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            print_usage();
            return 0;
        }
    for (const std::string& a : args)
        if (a == "--headless")
            return runner_main(args);

#ifdef MAROVANE_WINDOW_MODE
    DesktopOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--demo") {
            options.demo = true;
        } else if (a == "--data-dir" || a.rfind("--data-dir=", 0) == 0) {
            // Ten characters is the bare option, whose value is the next argument, consumed by the
            // ++i; anything longer has its value after the "=" at index 10. "--data-dir=saves"
            // gives "saves", while "--data-dir=" and a bare option at the end both give an empty
            // folder, refused below.
            std::string folder = a.size() > 10 ? a.substr(11) : (i + 1 < args.size() ? args[++i] : "");
            if (folder.empty()) {
                std::fprintf(stderr, "marovane: option --data-dir needs a path\n");
                return 2;
            }
            set_data_folder(folder);
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not taken for an option and goes on as a card name.
            std::fprintf(stderr, "marovane: unknown option %s (see --help)\n", a.c_str());
            return 2;
        } else if (!options.card.empty()) {
            std::fprintf(stderr, "marovane: only one card can be run: %s and %s\n",
                         options.card.c_str(), a.c_str());
            return 2;
        } else {
            options.card = a;
        }
    }
    std::string error;
    if (!options.card.empty() && !check_card_file(options.card, &error)) {
        std::fprintf(stderr, "marovane: cannot run the card %s\n", error.c_str());
        return 1;
    }
    return run_desktop(options);
#else
    std::fprintf(stderr,
                 "marovane: this build has no window mode; run a card with "
                 "marovane --headless CARD.pce --frames N (see --help)\n");
    return 1;
#endif
}
