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
#include "machine/machine.h"

void print_usage() {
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
        "  --frame-skip 1|2|4    draw every frame, every second or every fourth (1)\n"
        "  --portrait            the picture upright\n"
        "  --landscape           the picture turned a quarter turn (the default)\n"
        "  --press FRAME:KEYS    hold KEYS from frame FRAME (counted from 0) until\n"
        "                        the next --press; KEYS are names joined by '+':\n"
        "                        up down left right (or u d l r), i ii (or 1 2),\n"
        "                        select, run (or start), none to release all.\n"
        "                        Example: --press 30:up+right+i --press 40:none\n"
        "  --mute                the Sound setting Off\n"
        "  --frame-hash          print a hash of every presented frame, in turn\n"
        "  --no-idle-skip        run every pass of idle loops (same run, slower)\n"
        "  --plain-loop          one instruction and its checks at a time (same run,\n"
        "                        slower; implies --no-idle-skip)\n"
        "  --save-state FRAME:FILE  save the machine to FILE once FRAME frames have\n"
        "                        run (may be given more than once)\n"
        "  --load-state FILE     start from the state in FILE instead of power-on;\n"
        "                        the backup RAM stays as the data folder has it\n"
        "  --data-dir DIR        folder for backup.dat (made when missing); without\n"
        "                        it each run uses a fresh temporary folder, so the\n"
        "                        saved games of the window mode are never touched\n"
        "\n"
        "Window mode options (for this run; the settings file keeps its own):\n"
        "  --fullscreen          fill the screen\n"
        "  --scale N             the window N times its view, 1 to 6\n"
        "  --frame-skip 1|2|4    draw every frame, every second or every fourth\n"
        "  --portrait, --landscape, --console\n"
        "                        the handheld's two views, or the console's picture\n"
        "  --mute                the Sound setting Off\n"
        "  --sample-rate HZ      the sound's rate: 48000 (the default), 44100 or 22050\n"
        "  --data-dir DIR        the folder for backup.dat (default\n"
        "                        $XDG_DATA_HOME/marovane or ~/.local/share/marovane)\n"
        "\n"
        "  --version             the program's version\n"
        "  --help                this text\n");
}

static bool ends_with_png(const std::string& path) {
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

static int parse_int(const std::string& text, long low, long high, long* value) {
    if (text.empty() || (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '-'))
        return 0;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return 0;
    *value = v;
    return 1;
}

int parse_pad_keys(const std::string& keys, uint8_t* pad_bits) {
    struct Name {
        const char* name;
        uint8_t bits;
    };
    static const Name names[] = {
        {"i", pad_bit::i},           {"1", pad_bit::i},         {"ii", pad_bit::ii},
        {"2", pad_bit::ii},          {"select", pad_bit::select}, {"run", pad_bit::run},
        {"start", pad_bit::run},     {"up", pad_bit::up},       {"u", pad_bit::up},
        {"right", pad_bit::right},   {"r", pad_bit::right},     {"down", pad_bit::down},
        {"d", pad_bit::down},        {"left", pad_bit::left},   {"l", pad_bit::left},
        {"none", 0x00},
    };
    uint8_t bits = 0;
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
        if (!found)
            return 0;
        bits |= found->bits;
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    *pad_bits = bits;
    return 1;
}

int parse_runner_arguments(const std::vector<std::string>& args, RunnerOptions* options,
                           std::string* error) {
    RunnerOptions o;
    bool have_frames = false;
    auto fail = [&](const std::string& text) {
        *error = text;
        return 0;
    };
    SharedOptions shared;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string shared_error;
        if (int read = parse_shared_option(args, &i, &shared, &shared_error); read != 0) {
            if (read < 0) return fail(shared_error);
            continue;
        }
        std::string arg = args[i];
        std::string value;
        bool has_inline_value = false;
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                has_inline_value = true;
            }
        }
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
        auto flag = [&]() { return !has_inline_value || fail("option " + arg + " takes no value"); };

        if (arg == "--headless") {
            if (!flag()) return 0;
        } else if (arg == "--frames") {
            std::string v;
            long n;
            if (!take_value(&v)) return needs_value("a number of frames");
            if (!parse_int(v, 0, 100000000, &n))
                return fail("--frames " + v + ": not a number of frames from 0 to 100000000");
            o.session.frames = int(n);
            have_frames = true;
        } else if (arg == "--frame-hash") {
            if (!flag()) return 0;
            o.session.hash_frames = true;
        } else if (arg == "--no-idle-skip") {
            if (!flag()) return 0;
            o.shortcuts.idle_skip = false;
        } else if (arg == "--plain-loop") {
            if (!flag()) return 0;
            o.shortcuts.slices = false;
            o.shortcuts.idle_skip = false;
        } else if (arg == "--press") {
            std::string v;
            if (!take_value(&v)) return needs_value("FRAME:KEYS");
            size_t colon = v.find(':');
            long frame;
            uint8_t bits;
            if (colon == std::string::npos || !parse_int(v.substr(0, colon), 0, INT_MAX, &frame))
                return fail("--press " + v + ": expected FRAME:KEYS, e.g. 30:up+i");
            if (!parse_pad_keys(v.substr(colon + 1), &bits))
                return fail("--press " + v + ": unknown key name (see --help)");
            o.session.presses.push_back({int(frame), bits});
        } else if (arg == "--save-state") {
            std::string v;
            if (!take_value(&v)) return needs_value("FRAME:FILE");
            size_t colon = v.find(':');
            long frame;
            if (colon == std::string::npos || !parse_int(v.substr(0, colon), 0, INT_MAX, &frame) ||
                colon + 1 == v.size())
                return fail("--save-state " + v + ": expected FRAME:FILE, e.g. 120:level2.state");
            o.session.save_states.push_back({int(frame), v.substr(colon + 1)});
        } else if (arg == "--load-state") {
            std::string v;
            if (!take_value(&v) || v.empty()) return needs_value("a state file");
            o.session.load_state = v;
        } else if (arg == "--screenshot" || arg == "--screenshot-raw" || arg == "--picture" || arg == "--wav") {
            std::string v;
            if (!take_value(&v) || v.empty()) return needs_value("a path");
            bool picture = arg != "--wav";
            // What we write is PNG; a file named otherwise would mislead.
            if (picture && (v.size() < 4 || !ends_with_png(v)))
                return fail(arg + " " + v + ": the file name must end in .png");
            if (arg == "--screenshot") o.screenshot = v;
            else if (arg == "--screenshot-raw") o.screenshot_raw = v;
            else if (arg == "--picture") o.picture = v;
            else o.wav = v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg + " (see --help)");
        } else {
            if (!o.card.empty())
                return fail("only one card can be run: " + o.card + " and " + arg);
            o.card = arg;
        }
    }
    if (shared.frame_skip) o.session.frame_skip = shared.frame_skip;
    if (shared.landscape >= 0) o.session.landscape = shared.landscape;
    if (shared.mute) o.session.sound = 0;
    if (shared.sample_rate) o.session.sample_rate = shared.sample_rate;
    o.session.data_dir = shared.data_dir;
    if (o.card.empty())
        return fail("no card given: marovane --headless CARD.pce --frames N");
    if (!have_frames)
        return fail("--frames N is needed with --headless");
    o.session.capture_picture = !o.picture.empty();
    o.session.record_sound = !o.wav.empty();
    o.session.keep_display = !o.screenshot.empty() || !o.screenshot_raw.empty();
    *options = o;
    return 1;
}

// The folder an output file goes into must exist before a long run starts.
static int check_output_folder(const std::string& path, std::string* error) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + ": the folder " + folder + " does not exist";
        return 0;
    }
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = path + ": is a folder";
        return 0;
    }
    return 1;
}

// The whole frame as drawn, in its 9-bit colours: display_width columns from
// x0, and all 256 rows whatever the display window, so nothing drawn is cut off.
static std::vector<uint16_t> picture_pixels(const HeadlessResult& r) {
    int width = r.picture_width;
    int x0 = (frame_pitch - width) / 2;
    std::vector<uint16_t> pixels(size_t(width) * frame_rows);
    for (int y = 0; y < frame_rows; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = r.picture[size_t(y) * frame_pitch + x0 + x];
    return pixels;
}

int runner_main(const std::vector<std::string>& args) {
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
    if (!check_card_file(options.card, &error)) {
        std::fprintf(stderr, "marovane: cannot run the card %s\n", error.c_str());
        return 1;
    }
    if (options.card.size() >= size_t(card_path_size)) {
        std::fprintf(stderr, "marovane: %s: the path is too long (at most %d bytes)\n",
                     options.card.c_str(), card_path_size - 1);
        return 1;
    }
    if (!options.session.data_dir.empty()) {
        set_data_folder(options.session.data_dir);
        int made = ensure_data_folder(&error);
        set_data_folder({});
        if (!made) {
            std::fprintf(stderr, "marovane: cannot use the data folder %s\n", error.c_str());
            return 1;
        }
    }
    for (const std::string* out : {&options.screenshot, &options.screenshot_raw, &options.picture, &options.wav})
        if (!out->empty() && !check_output_folder(*out, &error)) {
            std::fprintf(stderr, "marovane: %s\n", error.c_str());
            return 1;
        }
    for (const HeadlessStateSave& save : options.session.save_states) {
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
    machine->sound_format.rate = options.session.sample_rate;
    options.session.machine = machine.get();
    HeadlessResult result = headless_run(options.card, options.session);
    if (!result.started) {
        const std::string why = result.card_error.empty() ? options.card + ": could not be opened as a card image"
                                                          : result.card_error;
        std::fprintf(stderr, "marovane: cannot run the card %s\n", why.c_str());
        return 1;
    }
    for (const std::string& e : result.state_errors)
        std::fprintf(stderr, "marovane: the state %s\n", e.c_str());
    if (result.state_not_loaded)
        return 1;

    int status = result.state_errors.empty() ? 0 : 1;
    if (!options.screenshot_raw.empty() &&
        !write_png_handheld(options.screenshot_raw, result.display.data(), 240, 320, &error)) {
        std::fprintf(stderr, "marovane: cannot write the screenshot %s\n", error.c_str());
        status = 1;
    }
    if (!options.screenshot.empty()) {
        // Landscape turns the picture a quarter turn in the display memory;
        // turned back, the game stands upright.
        bool landscape = options.session.landscape;
        std::vector<uint16_t> upright(result.display.size());
        upright_view(result.display.data(), landscape, upright.data());
        if (!write_png_handheld(options.screenshot, upright.data(), landscape ? 320 : 240, landscape ? 240 : 320,
                              &error)) {
            std::fprintf(stderr, "marovane: cannot write the screenshot %s\n", error.c_str());
            status = 1;
        }
    }
    if (!options.picture.empty()) {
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

    double speed = result.wall_seconds > 0 ? result.emulated_seconds / result.wall_seconds : 0;
    if (options.session.hash_frames)
        std::printf("frame hash: %016llx (%d frames)\n", static_cast<unsigned long long>(result.frame_hash),
                    result.frames_presented);
    std::printf("frames run: %d\nemulated seconds: %.3f\nwall seconds: %.3f\nspeed: %.2fx real time\n",
                result.frames_run, result.emulated_seconds, result.wall_seconds, speed);
    return status;
}
