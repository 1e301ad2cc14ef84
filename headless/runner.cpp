/*
 * Reads the headless command line, runs a card without a window and writes the files asked for.
 * runner_main has parse_runner_arguments fill a RunnerOptions, and hands the run to run_checks if
 * it has test options. Otherwise it checks the card, the folders and the state saves first, so
 * that a mistake shows before a long run. After headless_run the outputs are written in turn, and
 * one that fails sets the status to 1 without holding up the rest. A command line that cannot be
 * used gives 2.
 */
#include "headless/runner.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "cpu/exec.h"
#include "io/joypad.h"
#include "frontend/card_file.h"
#include "frontend/emulation.h"
#include "frontend/handheld_view.h"
#include "frontend/image_files.h"
#include "frontend/options.h"
#include "frontend/recorder.h"
#include "machine/machine.h"

// The limits named in this text are enforced elsewhere and must be changed together with it: ports
// 1 to 5, mouse counts and the 3600 frames of a test run in parse_runner_arguments, the key names
// in parse_pad_keys.
void print_usage() {
    // The whole text is one literal used as printf's format, so a percent sign added to it has to
    // be doubled.
    std::printf(
        "Usage:\n"
        "  marovane [CARD.pce]          run a card in a window\n"
        "  marovane --demo              run the built-in demonstration in a window\n"
        "  marovane --headless CARD.pce --frames N [options]\n"
        "                               run a card without a window for N frames\n"
        "\n"
        "Headless options:\n"
        "  --frames N            frames to run; the quit key is pressed at frame N\n"
        "  --screenshot FILE.png\n"
        "                        the display after the run, upright as the player\n"
        "                        sees it (320 x 240 in landscape, 240 x 320 in portrait)\n"
        "  --screenshot-raw FILE.png\n"
        "                        the 240 x 320 display memory as the handheld holds it\n"
        "  --picture FILE.png    the last presented frame as drawn: display_width\n"
        "                        wide, all 256 rows of the frame buffer\n"
        "  --wav FILE.wav        the machine's sound from the first cycle to the last\n"
        "                        (16-bit stereo; silent with --mute)\n"
        "  --sample-rate HZ      the sound's rate: 48000 (the default), 44100 or 22050\n"
        "  --record FILE.mkv     a video of the run, every frame, at twice the native\n"
        "                        size with the machine's sound (.mkv or .mp4)\n"
        "  --frame-skip 1|2|4    draw every frame, every second or every fourth (1)\n"
        "  --normal              the picture upright (also --portrait)\n"
        "  --landscape           the picture turned a quarter turn (the default)\n"
        "  --press FRAME:[PORT:]KEYS\n"
        "                        hold KEYS on port PORT (1-5, 1 when left out) from\n"
        "                        frame FRAME (counted from 0) until the next --press\n"
        "                        for that port; KEYS are names joined by '+':\n"
        "                        up down left right (or u d l r), i ii (or 1 2),\n"
        "                        iii iv v vi (the 6-button pad's, or 3 4 5 6),\n"
        "                        select, run (or start), none to release all.\n"
        "                        A mouse's buttons are i (left), ii (right), select\n"
        "                        and run. Example: --press 30:up+right+i --press 40:none\n"
        "  --mouse FRAME:[PORT:]DX,DY\n"
        "                        move the mouse on port PORT (1 when left out) by\n"
        "                        DX counts right and DY counts down in each frame\n"
        "                        from FRAME until the next --mouse for that port.\n"
        "                        Example: --port 2=mouse --mouse 10:2:3,-1 --mouse 70:2:0,0\n"
        "  --mute                the Sound setting Off\n"
        "  --frame-hash          print a hash of every presented frame, in turn\n"
        "  --no-sprite-limit     every sprite of a line shown and no overflow flagged\n"
        "                        (the console shows 16 at most, fewer on wide displays)\n"
        "  --no-idle-skip        run every pass of idle loops (same run, slower)\n"
        "  --plain-loop          one instruction and its checks at a time (same run,\n"
        "                        slower; implies --no-idle-skip)\n"
        "  --save-state FRAME:FILE  save the machine to FILE once FRAME frames have\n"
        "                        run (may be given more than once)\n"
        "  --load-state FILE     start from the state in FILE instead of power-on;\n"
        "                        the backup RAM stays as the data folder has it\n"
        "  --port N=DEVICE       what port N holds: pad (2 buttons, the default),\n"
        "                        pad6 (6 buttons), mouse or none; ports 2-5 are the\n"
        "                        multi-pad adapter's\n"
        "  --adapter on|off      the multi-pad adapter plugged in (on) or port 1\n"
        "                        straight into the console (off); on by default\n"
        "  --region pce|tg16     the console: PC Engine (the default) or TurboGrafx-16\n"
        "  --card-bits auto|normal|reversed\n"
        "                        a TurboGrafx-16 card's image has every byte\n"
        "                        bit-reversed: found from the image (auto, the\n"
        "                        default) or forced either way\n"
        "  --data-dir DIR        folder for backup.dat (made when missing); without\n"
        "                        it each run uses a fresh temporary folder, so the\n"
        "                        saved games of the window mode are never touched\n"
        "\n"
        "Test options, for a program's own tests in continuous integration:\n"
        "  --symbols FILE        the program's labels: ld65's -Ln or --dbgfile file, or a\n"
        "                        .SYM listing; labels may stand for addresses below\n"
        "  --trace FILE          one line per instruction: bank:pc, bytes, instruction,\n"
        "                        registers, the cycle and the frame line\n"
        "  --until CONDITION     end the run there: frame=N, pc=ADDRESS, pc=LABEL or\n"
        "                        mem[ADDRESS]=VALUE (a write of VALUE); with --frames\n"
        "                        (3600 unless given) as the limit, reaching which fails\n"
        "  --expect-picture REF.png\n"
        "                        the last picture as --picture writes it, pixel for\n"
        "                        pixel; on a difference REF.actual.png and REF.diff.png\n"
        "  --expect-memory ADDRESS=VALUES\n"
        "                        the bytes from ADDRESS at the end, e.g. 2200=01,02\n"
        "  --test-port           the program reports through the unconnected I/O\n"
        "                        addresses $1C00 (a character to standard output) and\n"
        "                        $1C01 (ends the run: 0 passes, any other value fails)\n"
        "  --json                the summary as one line of JSON\n"
        "                        Addresses and values are hexadecimal ($ or 0x optional).\n"
        "                        Exit status: 0 every expectation held, 1 one failed,\n"
        "                        2 a bad command line or card.\n"
        "\n"
        "Window mode options (for this run; the settings file keeps its own):\n"
        "  --fullscreen          fill the screen\n"
        "  --scale N             the window N times its view, 1 to 6\n"
        "  --aspect 4:3|square   the console's picture at the television's shape,\n"
        "                        or with each pixel as wide as high\n"
        "  --scaling integer|sharp\n"
        "                        whole multiples with black bars, or filling the\n"
        "                        window: pixels repeated to the largest whole\n"
        "                        multiple, then one smooth step\n"
        "  --crop-lines 0|8|16   lines cut off the top and the bottom, each\n"
        "  --crop-sides          8 columns cut off the left and the right\n"
        "  --scanlines PERCENT   every other row darker by PERCENT, 0 for none\n"
        "  --frame-skip 1|2|4    draw every frame, every second or every fourth\n"
        "  --normal, --landscape, --console\n"
        "                        the Video menu's views: the handheld's display\n"
        "                        upright (also --portrait) or turned, or the\n"
        "                        console's picture\n"
        "  --mute                the Sound setting Off\n"
        "  --symbols FILE        the card's labels, for the debugger's windows\n"
        "  --break ADDRESS       stop at ADDRESS or a label (F9 breaks and goes on)\n"
        "  --debug-windows       open the CPU, Memory, Video, Sound and Events windows\n"
        "  --sample-rate HZ      the sound's rate: 48000 (the default), 44100 or 22050\n"
        "  --data-dir DIR        the folder for backup.dat (default\n"
        "                        $XDG_DATA_HOME/marovane or ~/.local/share/marovane)\n"
        "\n"
        "  --version             the program's version\n"
        "  --help                this text\n");
}

// The path must have at least 4 characters: with fewer, size() - 4 wraps round to a huge position
// and substr throws. The caller tests the length first. Case does not matter, so shot.PNG passes.
static bool ends_with_png(const std::string& path) {
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

// Accepts the text only if all of it is one decimal number from low to high. Returns 1 then, or 0
// with *value left alone.
static int parse_int(const std::string& text, long low, long high, long* value) {
    // strtol would skip leading blanks and take a plus sign, so " 5" and "+5" are turned away
    // here. A minus sign is let through for the mouse counts; where negatives make no sense, low
    // refuses them.
    if (text.empty() || (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '-'))
        return 0;
    // strtol sets errno when a number overflows but does not clear it on success, so a value left
    // by an earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // *end shows what was left unread: 12x stops at the x, and a lone minus sign is not converted
    // at all, so end stays on it.
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return 0;
    *value = v;
    return 1;
}

// Turns names joined by '+' into the pad's bits. An empty name matches nothing, so an empty text,
// up++i and a trailing '+' all fail; releasing the keys has to be written as none.
int parse_pad_keys(const std::string& keys, uint16_t* pad_bits) {
    struct Name {
        const char* name;
        uint16_t bits;
    };
    // Several names may share a bit. The digits are names of buttons, so 1 is the same as i. none
    // adds no bits, which makes none+up the same as up.
    static const Name names[] = {
        {"i", pad_bit::i},           {"1", pad_bit::i},         {"ii", pad_bit::ii},
        {"2", pad_bit::ii},          {"select", pad_bit::select}, {"run", pad_bit::run},
        {"start", pad_bit::run},     {"up", pad_bit::up},       {"u", pad_bit::up},
        {"right", pad_bit::right},   {"r", pad_bit::right},     {"down", pad_bit::down},
        {"d", pad_bit::down},        {"left", pad_bit::left},   {"l", pad_bit::left},
        {"iii", pad_bit::iii},       {"3", pad_bit::iii},       {"iv", pad_bit::iv},
        {"4", pad_bit::iv},          {"v", pad_bit::v},         {"5", pad_bit::v},
        {"vi", pad_bit::vi},         {"6", pad_bit::vi},        {"none", 0x00},
    };
    uint16_t bits = 0;
    size_t start = 0;
    while (true) {
        size_t plus = keys.find('+', start);
        std::string word = keys.substr(start, plus == std::string::npos ? std::string::npos
                                                                        : plus - start);
        for (char& c : word)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const Name* found = nullptr;
        for (const Name& n : names)
            if (word == n.name)
                found = &n;
        // One unknown name refuses the whole text, and *pad_bits is not written.
        if (!found)
            return 0;
        // Combined with or, so naming a key twice does no harm.
        bits |= found->bits;
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    *pad_bits = bits;
    return 1;
}

// Works on a local copy, o, and stores it in *options only at the end, so a refused command line
// leaves the caller's options as they were. Returns 1, or 0 with a line in *error.
int parse_runner_arguments(const std::vector<std::string>& args, RunnerOptions* options,
                           std::string* error) {
    RunnerOptions o;
    bool have_frames = false;
    // Returns 0 so that a refusal is a single statement: return fail(...) both stores the text and
    // gives the parser's own failure value.
    auto fail = [&](const std::string& text) {
        *error = text;
        return 0;
    };
    SharedOptions shared;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string shared_error;
        // Both helpers get the index by address and step it over a value they use; the loop then
        // moves on to the next option. Their 0 means the option is not theirs. The order matters
        // for a name that more than one parser knows: the shared one gets it first.
        if (int read = parse_shared_option(args, &i, &shared, &shared_error); read != 0) {
            if (read < 0) return fail(shared_error);
            continue;
        }
        if (int read = parse_check_option(args, &i, &o.checks, &shared_error); read != 0) {
            if (read < 0) return fail(shared_error);
            continue;
        }
        std::string arg = args[i];
        std::string value;
        bool has_inline_value = false;
        // Only an argument with two dashes is split at '=', so a card called a=b.pce keeps its
        // whole name. The split is at the first '=', which leaves later ones in the value.
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                has_inline_value = true;
            }
        }
        // Gives the inline value or the next argument, stepping i over the latter, so it must be
        // called just once per option. An inline value may be empty, as in --wav=, and still
        // counts as given; the options that need a path test for that themselves.
        auto take_value = [&](std::string* out) {
            if (has_inline_value) {
                *out = value;
                return 1;
            }
            if (i + 1 >= args.size())
                return 0;
            *out = args[++i];
            return 1;
        };
        auto needs_value = [&](const char* what) {
            return fail("option " + arg + " needs " + what);
        };
        // True when the option came without a value. Otherwise fail stores the message and its 0
        // makes this false, so the callers need only return 0.
        auto flag = [&]() { return !has_inline_value || fail("option " + arg + " takes no value"); };

        // Accepted but stores nothing, as everything parsed here is for a headless run anyway.
        if (arg == "--headless") {
            if (!flag()) return 0;
        } else if (arg == "--frames") {
            std::string v;
            long n;
            if (!take_value(&v)) return needs_value("a number of frames");
            // The upper bound also keeps the number within an int, so the cast below loses
            // nothing.
            if (!parse_int(v, 0, 100000000, &n))
                return fail("--frames " + v + ": not a number of frames from 0 to 100000000");
            o.session.frames = int(n);
            // A flag of its own, because 0 is a number of frames one may ask for and so cannot
            // mean that none was given.
            have_frames = true;
        } else if (arg == "--frame-hash") {
            if (!flag()) return 0;
            o.session.hash_frames = true;
        } else if (arg == "--no-sprite-limit") {
            if (!flag()) return 0;
            o.session.sprite_limit = false;
        } else if (arg == "--no-idle-skip") {
            if (!flag()) return 0;
            o.shortcuts.idle_skip = false;
        } else if (arg == "--plain-loop") {
            if (!flag()) return 0;
            o.shortcuts.slices = false;
            // Switched off together with the slices, as the usage text promises that --plain-loop
            // implies --no-idle-skip.
            o.shortcuts.idle_skip = false;
        } else if (arg == "--press" || arg == "--mouse") {
            // Both options begin with FRAME:[PORT:] and share its parsing; they part once the port
            // has been taken off.
            const bool press = arg == "--press";
            std::string v;
            if (!take_value(&v)) return needs_value(press ? "FRAME:KEYS" : "FRAME:DX,DY");
            const std::string example = press ? "30:up+i or 30:2:up+i" : "30:4,-2 or 30:2:4,-2";
            size_t colon = v.find(':');
            long frame, port = 1;
            // The frame is everything before the first colon. For 30:2:up+i that is 30, which
            // leaves 2:up+i as the rest.
            if (colon == std::string::npos || !parse_int(v.substr(0, colon), 0, INT_MAX, &frame))
                return fail(arg + " " + v + ": expected " + (press ? "FRAME:KEYS" : "FRAME:DX,DY") + ", e.g. " + example);
            std::string rest = v.substr(colon + 1);
            // Neither key names nor DX,DY contain a colon, so a second one can only end a port
            // number. In 2:up+i it gives port 2 and leaves up+i; without it the port stays 1.
            if (size_t second = rest.find(':'); second != std::string::npos) {
                if (!parse_int(rest.substr(0, second), 1, joypad_ports, &port))
                    return fail(arg + " " + v + ": the port is 1 to 5, e.g. " + example);
                rest = rest.substr(second + 1);
            }
            if (press) {
                uint16_t bits;
                if (!parse_pad_keys(rest, &bits))
                    return fail("--press " + v + ": unknown key name (see --help)");
                // Ports are counted from 1 on the command line and from 0 in the session, so port
                // 2 is stored as 1.
                o.session.presses.push_back({int(frame), bits, int(port - 1)});
            } else {
                const size_t comma = rest.find(',');
                long dx, dy;
                // For 10:2:3,-1 the rest is 3,-1 by now, giving 3 to the right and 1 up. A second
                // comma would be left unread in the DY part, and parse_int refuses that.
                if (comma == std::string::npos || !parse_int(rest.substr(0, comma), -127, 127, &dx) ||
                    !parse_int(rest.substr(comma + 1), -127, 127, &dy))
                    return fail("--mouse " + v + ": expected DX,DY from -127 to 127, e.g. " + example);
                o.session.motions.push_back({int(frame), int(port - 1), {int16_t(dx), int16_t(dy)}});
            }
        } else if (arg == "--save-state") {
            std::string v;
            if (!take_value(&v)) return needs_value("FRAME:FILE");
            // Splits at the first colon, so the file name may contain more of them. An empty name,
            // as in 120:, is refused below.
            size_t colon = v.find(':');
            long frame;
            if (colon == std::string::npos || !parse_int(v.substr(0, colon), 0, INT_MAX, &frame) ||
                colon + 1 == v.size())
                return fail("--save-state " + v + ": expected FRAME:FILE, e.g. 120:level2.state");
            // Whether the run is long enough for this frame is checked in runner_main, since
            // --frames may come later on the command line.
            o.session.save_states.push_back({int(frame), v.substr(colon + 1)});
        } else if (arg == "--load-state") {
            std::string v;
            if (!take_value(&v) || v.empty()) return needs_value("a state file");
            o.session.load_state = v;
        } else if (arg == "--screenshot" || arg == "--screenshot-raw" || arg == "--picture" || arg == "--wav") {
            std::string v;
            if (!take_value(&v) || v.empty()) return needs_value("a path");
            // The sound file is the one output of this group whose name may end in anything.
            bool picture = arg != "--wav";
            // What we write is PNG; a file named otherwise would mislead.
            if (picture && (v.size() < 4 || !ends_with_png(v)))
                return fail(arg + " " + v + ": the file name must end in .png");
            if (arg == "--screenshot") o.screenshot = v;
            else if (arg == "--screenshot-raw") o.screenshot_raw = v;
            else if (arg == "--picture") o.picture = v;
            else o.wav = v;
        } else if (arg == "--record") {
            std::string v;
            if (!take_value(&v) || v.empty()) return needs_value("a video file");
            // Asked while parsing, so a system that cannot record says so before the card is run.
            if (!recording_available()) return fail(std::string("--record: ") + recording_unavailable_reason());
            // A name shorter than four characters is compared whole, as there is no suffix to cut
            // and size() - 4 would wrap round. The suffix must be all lower or all upper case;
            // .Mkv is refused.
            const std::string low = v.size() >= 4 ? v.substr(v.size() - 4) : v;
            if (low != ".mkv" && low != ".mp4" && low != ".MKV" && low != ".MP4")
                return fail("--record " + v + ": the file name must end in .mkv or .mp4");
            o.record = v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // The test above asks for more than one character, so a lone '-' is not an unknown
            // option but is taken as the card's name.
            return fail("unknown option " + arg + " (see --help)");
        } else {
            if (!o.card.empty())
                return fail("only one card can be run: " + o.card + " and " + arg);
            o.card = arg;
        }
    }
    // The shared options are copied after the loop, and those not given leave the session's
    // defaults standing. Zero means not given for the frame skip and the sample rate; the view
    // needs a negative number for that, because 0 is the upright picture.
    if (shared.frame_skip) o.session.frame_skip = shared.frame_skip;
    if (shared.landscape >= 0) o.session.landscape = shared.landscape;
    if (shared.mute) o.session.sound = 0;
    apply_setup_options(shared, &o.session.setup);
    if (shared.card_bits) o.session.card_bits = *shared.card_bits;
    if (shared.sample_rate) o.session.sample_rate = shared.sample_rate;
    o.session.data_dir = shared.data_dir;
    if (o.card.empty())
        return fail("no card given: marovane --headless CARD.pce --frames N");
    // A test ends itself; the frame limit is then only a guard.
    if (!have_frames && o.checks.any())
        o.session.frames = 3600;
    else if (!have_frames)
        return fail("--frames N is needed with --headless");
    // The run is told to keep only what will be written out after it. An output added to this
    // program needs its line here as well, or its data may be missing at the end. run_checks
    // switches the picture on by itself for its own comparison.
    o.session.capture_picture = !o.picture.empty();
    o.session.record_sound = !o.wav.empty();
    o.session.keep_display = !o.screenshot.empty() || !o.screenshot_raw.empty();
    *options = o;
    return 1;
}

// The folder an output file goes into must exist before a long run starts.
static int check_output_folder(const std::string& path, std::string* error) {
    // shots/a.png gives the folder shots, and a.png gives the current one. /a.png needs its own
    // case, since the text before its slash is empty.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + ": the folder " + folder + " does not exist";
        return 0;
    }
    // An existing ordinary file passes. Nothing is opened or created here, so the write after the
    // run can still fail and is checked again there.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = path + ": is a folder";
        return 0;
    }
    return 1;
}

// The whole frame as drawn, in its 9-bit colours: display_width columns from
// x0, and all 256 rows whatever the display window, so nothing drawn is cut off.
static std::vector<uint16_t> picture_pixels(const HeadlessResult& r) {
    // The width must lie from 1 to frame_pitch and the picture must hold a full frame buffer;
    // runner_main tests both before it calls this. The result has no margins, so its rows are
    // width entries apart, while those of the source are frame_pitch apart.
    int width = r.picture_width;
    int x0 = (frame_pitch - width) / 2;
    std::vector<uint16_t> pixels(size_t(width) * frame_rows);
    for (int y = 0; y < frame_rows; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = r.picture[size_t(y) * frame_pitch + x0 + x];
    return pixels;
}

// Returns the process's exit status.
int runner_main(const std::vector<std::string>& args) {
    // Looked for before anything is parsed, so help is printed even when the rest of the command
    // line is wrong.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            print_usage();
            return 0;
        }
    RunnerOptions options;
    std::string error;
    if (!parse_runner_arguments(args, &options, &error)) {
        std::fprintf(stderr, "marovane: %s\n", error.c_str());
        return 2;
    }
    if (options.checks.any()) {
        // run_checks writes none of these files, so asking for one is refused openly instead of
        // being passed over in silence.
        for (const std::string* out : {&options.screenshot, &options.screenshot_raw, &options.picture, &options.wav})
            if (!out->empty()) {
                std::fprintf(stderr, "marovane: --screenshot, --picture and --wav are not taken with the test options\n");
                return 2;
            }
        return run_checks(options);
    }
    if (!check_card_file(options.card, &error)) {
        std::fprintf(stderr, "marovane: cannot run the card %s\n", error.c_str());
        return 1;
    }
    // A path of exactly card_path_size bytes is already too long, which is why the message gives
    // one less as the limit.
    if (options.card.size() >= size_t(card_path_size)) {
        std::fprintf(stderr, "marovane: %s: the path is too long (at most %d bytes)\n",
                     options.card.c_str(), card_path_size - 1);
        return 1;
    }
    if (!options.session.data_dir.empty()) {
        // Points the data folder setting at the given folder just long enough to try it. The
        // setting is put back before the result is looked at, so that success and failure both
        // leave it cleared; the run gets the folder through session.data_dir.
        set_data_folder(options.session.data_dir);
        int made = ensure_data_folder(&error);
        set_data_folder({});
        if (!made) {
            std::fprintf(stderr, "marovane: cannot use the data folder %s\n", error.c_str());
            return 1;
        }
    }
    for (const std::string* out : {&options.screenshot, &options.screenshot_raw, &options.picture, &options.wav,
                                    &options.record})
        if (!out->empty() && !check_output_folder(*out, &error)) {
            std::fprintf(stderr, "marovane: %s\n", error.c_str());
            return 1;
        }
    for (const HeadlessStateSave& save : options.session.save_states) {
        // A save at the very last frame is allowed, since it is made once that many frames have
        // run: with --frames 120, 120:a.state is accepted and 121:a.state is not.
        if (save.frame > options.session.frames) {
            std::fprintf(stderr, "marovane: --save-state %d:%s: the run has only %d frames\n", save.frame,
                         save.path.c_str(), options.session.frames);
            return 2;
        }
        if (!check_output_folder(save.path, &error)) {
            std::fprintf(stderr, "marovane: %s\n", error.c_str());
            return 1;
        }
    }

    const std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    machine->shortcuts = options.shortcuts;
    // Set before the recorder is opened below, which takes its sound rate from here.
    machine->sound_format.rate = options.session.sample_rate;
    options.session.machine = machine.get();
    // Declared outside the block that opens it, together with record_error, because the frame sink
    // uses both during headless_run and they are read again afterwards.
    Recorder recorder;
    std::string record_error;
    if (!options.record.empty()) {
        if (!recorder.open(options.record, machine->sound_format.rate, 2, &error)) {
            std::fprintf(stderr, "marovane: cannot record %s\n", error.c_str());
            return 1;
        }
        // A frame the recorder cannot take ends the recording, not the run.
        struct Sink {
            Recorder* recorder;
            std::string* error;
            // A static member with a context pointer, the same pattern the session uses for its
            // run hook. The reason for a refused frame goes into record_error, which is looked at
            // after the run.
            static void take(void* context, const Machine& m, const FrameOutput& frame) {
                auto& s = *static_cast<Sink*>(context);
                if (s.recorder->is_open() && !s.recorder->add_frame(m, frame, s.error)) return;
            }
        };
        // The session keeps a pointer to this object and uses it after the block has ended, when
        // an ordinary local would be gone. It is filled afresh below on each call, because the
        // recorder and the error text belong to that call alone.
        static Sink sink;
        sink = Sink{&recorder, &record_error};
        options.session.frame_sink = Sink::take;
        options.session.frame_sink_context = &sink;
    }
    HeadlessResult result = headless_run(options.card, options.session);
    if (!result.started) {
        const std::string why = result.card_error.empty() ? options.card + ": could not be opened as a card image"
                                                          : result.card_error;
        std::fprintf(stderr, "marovane: cannot run the card %s\n", why.c_str());
        return 1;
    }
    // Only a note to the user; the status does not change.
    if (result.bits_reversed)
        std::fprintf(stderr, "marovane: %s\n", reversed_card_message(options.card).c_str());
    for (const std::string& e : result.state_errors)
        std::fprintf(stderr, "marovane: the state %s\n", e.c_str());
    // Without its starting state the run is not the one asked for, so no output is written. Other
    // state errors, already printed above, let the outputs be written and show only in the exit
    // status.
    if (result.state_not_loaded)
        return 1;

    int status = result.state_errors.empty() ? 0 : 1;
    // The display memory goes out just as it is, 240 wide and 320 high in either view.
    if (!options.screenshot_raw.empty() &&
        !write_png_handheld(options.screenshot_raw, result.display.data(), 240, 320, &error)) {
        std::fprintf(stderr, "marovane: cannot write the screenshot %s\n", error.c_str());
        status = 1;
    }
    if (!options.screenshot.empty()) {
        // Landscape turns the picture a quarter turn in the display memory;
        // turned back, the game stands upright.
        bool landscape = options.session.landscape;
        // Turning keeps the number of pixels, 240 x 320 = 320 x 240 = 76800, so one size serves
        // both views and only the width and height given to the writer change places.
        std::vector<uint16_t> upright(result.display.size());
        upright_view(result.display.data(), landscape, upright.data());
        if (!write_png_handheld(options.screenshot, upright.data(), landscape ? 320 : 240, landscape ? 240 : 320,
                              &error)) {
            std::fprintf(stderr, "marovane: cannot write the screenshot %s\n", error.c_str());
            status = 1;
        }
    }
    if (!options.picture.empty()) {
        // Has to come before picture_pixels, which reads a whole frame buffer without checking its
        // size.
        if (result.frames_presented == 0 || result.picture.size() < size_t(frame_buffer_size)) {
            std::fprintf(stderr, "marovane: %s: no frame was presented, so there is no picture\n",
                         options.picture.c_str());
            status = 1;
        } else if (result.picture_width <= 0 || result.picture_width > frame_pitch) {
            std::fprintf(stderr,
                         "marovane: %s: the last frame was %d pixels wide (the card set no "
                         "usable display width), so there is no picture\n",
                         options.picture.c_str(), result.picture_width);
            status = 1;
        } else {
            std::vector<uint16_t> pixels = picture_pixels(result);
            if (!write_png_colour9(options.picture, pixels.data(), result.picture_width,
                                  frame_rows, &error)) {
                std::fprintf(stderr, "marovane: cannot write the picture %s\n", error.c_str());
                status = 1;
            }
        }
    }
    if (!options.wav.empty() && !write_wav_stereo(options.wav, result.sound, result.sample_rate, &error)) {
        std::fprintf(stderr, "marovane: cannot write the sound %s\n", error.c_str());
        status = 1;
    }

    if (!options.record.empty()) {
        const uint64_t recorded = recorder.frames();
        // Closing can fail as well, so the success line waits for it. If a frame was refused
        // earlier, close is not called here and the first reason is the one printed.
        if (record_error.empty()) recorder.close(&record_error);
        if (!record_error.empty()) {
            std::fprintf(stderr, "marovane: the recording stopped: %s\n", record_error.c_str());
            status = 1;
        } else {
            std::printf("recorded: %llu frames to %s\n", static_cast<unsigned long long>(recorded),
                        options.record.c_str());
        }
    }

    // Emulated time over real time: 10 emulated seconds in 2.5 seconds give 4.00x. A run too short
    // to measure reports 0 instead of dividing by zero.
    double speed = result.wall_seconds > 0 ? result.emulated_seconds / result.wall_seconds : 0;
    // The number beside the hash is the frames presented, which need not equal the frames run
    // printed below.
    if (options.session.hash_frames)
        std::printf("frame hash: %016llx (%d frames)\n", static_cast<unsigned long long>(result.frame_hash),
                    result.frames_presented);
    std::printf("frames run: %d\nemulated seconds: %.3f\nwall seconds: %.3f\nspeed: %.2fx real time\n",
                result.frames_run, result.emulated_seconds, result.wall_seconds, speed);
    return status;
}
