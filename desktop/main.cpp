// The program: the window mode, or the headless runner with --headless.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/emulation.h"
#include "frontend/options.h"
#include "headless/runner.h"

#ifdef MAROVANE_HAS_DESKTOP
#include "desktop/debug_session.h"
#include "desktop/window.h"
#endif

#ifdef MAROVANE_HAS_DESKTOP
// The value of args[*i], given as "--name=value" or as the next argument.
static std::string option_value(const std::vector<std::string>& args, size_t* i) {
    // The index moves only when the value is the next argument, so the caller's loop then steps
    // past it. Only the first '=' splits, so "--symbols=a=b" gives "a=b". As the last argument
    // with nothing after it, the option gets an empty string.
    const std::string& a = args[*i];
    size_t eq = a.find('=');
    if (eq != std::string::npos)
        return a.substr(eq + 1);
    return *i + 1 < args.size() ? args[++*i] : std::string();
}
#endif

// The arguments are gone through up to three times: help and version first, then --headless, then
// the window's options in order. The exit status is 2 for a bad command line and 1 when the build
// has no window mode.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version win wherever they stand, even after an option that would be refused below;
    // of the two, the earlier one is answered.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            print_usage();
            return 0;
        }
        if (a == "--version") {
            std::printf("marovane %s\n", MAROVANE_VERSION);
            return 0;
        }
    }
    // The runner gets the whole list, --headless included, and reads it by itself.
    for (const std::string& a : args)
        if (a == "--headless")
            return runner_main(args);

#ifdef MAROVANE_HAS_DESKTOP
    DesktopOptions options;
    SharedOptions shared;
    std::string debug_symbols, debug_break_at;
    bool debug_windows = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string error;
        // A positive result means the option was read and i moved past what it used, a negative
        // one that it was refused with the reason in error. Zero leaves the argument to the
        // window's own options below.
        if (int read = parse_shared_option(args, &i, &shared, &error); read != 0) {
            if (read < 0) {
                std::fprintf(stderr, "marovane: %s\n", error.c_str());
                return 2;
            }
        } else if (a == "--demo") {
            options.demo = true;
        } else if (a == "--scale" || a.rfind("--scale=", 0) == 0) {
            std::string value = option_value(args, &i);
            char* end = nullptr;
            long scale = std::strtol(value.c_str(), &end, 10);
            // strtol stops at the first character that is no digit, so "3x" leaves end on the x
            // and is refused; a number too big for long comes back as the largest one and fails
            // the range.
            if (value.empty() || *end != '\0' || scale < 1 || scale > 6) {
                std::fprintf(stderr, "marovane: --scale %s: must be a whole number from 1 to 6\n",
                             value.c_str());
                return 2;
            }
            options.scale = int(scale);
        } else if (a == "--aspect" || a.rfind("--aspect=", 0) == 0) {
            std::string value = option_value(args, &i);
            if (value != "4:3" && value != "square") {
                std::fprintf(stderr, "marovane: --aspect %s: must be 4:3 or square\n", value.c_str());
                return 2;
            }
            options.aspect = value == "square" ? aspect_square : aspect_tv;
        } else if (a == "--scaling" || a.rfind("--scaling=", 0) == 0) {
            std::string value = option_value(args, &i);
            if (value != "integer" && value != "sharp") {
                std::fprintf(stderr, "marovane: --scaling %s: must be integer or sharp\n", value.c_str());
                return 2;
            }
            options.scaling = value == "sharp" ? scaling_sharp : scaling_integer;
        } else if (a == "--crop-lines" || a.rfind("--crop-lines=", 0) == 0) {
            std::string value = option_value(args, &i);
            if (value != "0" && value != "8" && value != "16") {
                std::fprintf(stderr, "marovane: --crop-lines %s: must be 0, 8 or 16\n", value.c_str());
                return 2;
            }
            // The text is one of the three numbers accepted above, so atoi needs no error check.
            options.crop_lines = std::atoi(value.c_str());
        } else if (a == "--crop-sides") {
            options.crop_sides = 1;
        } else if (a == "--scanlines" || a.rfind("--scanlines=", 0) == 0) {
            std::string value = option_value(args, &i);
            char* end = nullptr;
            long percent = std::strtol(value.c_str(), &end, 10);
            // The test for an empty value matters here: strtol reads it as 0, which is in range
            // and would turn the scanlines off.
            if (value.empty() || *end != '\0' || percent < 0 || percent > 100) {
                std::fprintf(stderr, "marovane: --scanlines %s: must be a percentage from 0 (off) to 100\n",
                             value.c_str());
                return 2;
            }
            options.scanlines = int(percent);
        } else if (a == "--fullscreen") {
            options.fullscreen = true;
        } else if (a == "--symbols" || a.rfind("--symbols=", 0) == 0) {
            debug_symbols = option_value(args, &i);
        } else if (a == "--break" || a.rfind("--break=", 0) == 0) {
            debug_break_at = option_value(args, &i);
        } else if (a == "--debug-windows") {
            debug_windows = true;
        } else if (a == "--console") {
            // Only the window has the console's own view.
            shared.landscape = -1;
            // With landscape back at -1 the copy after the loop leaves this view alone. A shared
            // option further along that sets landscape again takes the view back.
            options.view = view_console;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not taken for an option and goes on to be the card's name.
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
    // Either option alone is enough to prepare the session, and a failure ends the program before
    // the window opens.
    if (!debug_symbols.empty() || !debug_break_at.empty()) {
        std::string error;
        if (!debug_session_prepare(debug_symbols, debug_break_at, &error)) {
            std::fprintf(stderr, "marovane: %s\n", error.c_str());
            return 2;
        }
    }
    if (debug_windows) debug_open_all_windows();
    if (!shared.data_dir.empty()) set_data_folder(shared.data_dir);
    options.frame_skip = shared.frame_skip;
    options.devices = shared;
    options.mute = shared.mute;
    // A rate of 0 means none was given, and the default in options stands.
    if (shared.sample_rate) options.sample_rate = shared.sample_rate;
    // Landscape has three states: -1 keeps the view already in options, 0 asks for the normal view
    // and 1 for landscape.
    if (shared.landscape >= 0) options.view = shared.landscape ? view_landscape : view_normal;
    // A card that cannot be run is refused by the window itself, with a
    // message box a person started from a launcher can see; the window then
    // stays idle.
    return run_desktop(options);
#else
    std::fprintf(stderr,
                 "marovane: this build has no window mode; run a card with "
                 "marovane --headless CARD.pce --frames N (see --help)\n");
    return 1;
#endif
}
