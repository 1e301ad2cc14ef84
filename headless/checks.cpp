/*
 * Turns a headless run into a pass-or-fail test. parse_check_option fills a Checks; run_checks
 * resolves its addresses and labels, makes a debugger breakpoint of each end condition and gives
 * headless_run the hook CheckRun::frame to run the machine through the debugger. The hook and the
 * test port's write routine share one CheckRun, which records why the run ended and reads the
 * expected memory at that point. The picture is compared after the run, and the ending and the
 * expectations are then folded into one exit status.
 */
#include "headless/checks.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "debug/debugger.h"
#include "frontend/card_file.h"
#include "frontend/image_files.h"
#include "headless/runner.h"
#include "headless/session.h"
#include "machine/machine.h"
#include "machine/peek.h"
#include "video/colour.h"

namespace {

// A byte in hexadecimal, with or without $ or 0x, as the addresses are.
bool parse_byte(const std::string& text, uint8_t* value) {
    uint16_t v;
    // No symbol table is passed, so a label cannot stand for a byte. The number is read at 16 bits
    // first, so 100 (hexadecimal) is refused instead of being cut down to 00.
    if (!parse_address(text, nullptr, &v) || v > 0xFF) return false;
    *value = uint8_t(v);
    return true;
}

// Splits at the last '=', so pc=main gives the key pc and the value main. The kind may already be
// set when the value proves bad, so after false the caller must drop *u, as parse_check_option
// does.
bool parse_until(const std::string& text, Until* u) {
    u->text = text;
    const size_t eq = text.rfind('=');
    if (eq == std::string::npos || eq + 1 == text.size()) return false;
    const std::string key = text.substr(0, eq), value = text.substr(eq + 1);
    if (key == "frame") {
        char* end = nullptr;
        u->kind = Until::frame;
        u->frame_number = std::strtol(value.c_str(), &end, 10);
        // *end is 0 only if the whole value was a number: 12x stops at the x and is refused. A
        // number too large for long comes back from strtol as the largest long, which the upper
        // bound catches. run_checks narrows the range further, to 65535.
        return *end == 0 && u->frame_number >= 0 && u->frame_number <= 100000000;
    }
    if (key == "pc") {
        u->kind = Until::pc;
        // Kept as text, because the labels are not loaded until run_checks; a misspelt label is
        // therefore reported there and not here.
        u->where = value;
        return true;
    }
    // mem[] alone is 5 characters, so more than 5 means that something stands between the
    // brackets. For mem[2200] the key has 9 characters, and the 4 from position 4 are the address,
    // 2200.
    if (key.size() > 5 && key.rfind("mem[", 0) == 0 && key.back() == ']') {
        u->kind = Until::memory;
        u->where = key.substr(4, key.size() - 5);
        return parse_byte(value, &u->value);
    }
    return false;
}

// Splits at the first '=' and then at the commas: 2200=01,02 gives the place 2200 and the values
// 01 and 02. Values read before a bad one stay in *e, so a failed expectation must be dropped
// whole.
bool parse_expect_memory(const std::string& text, MemoryExpectation* e) {
    e->text = text;
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
    e->where = text.substr(0, eq);
    size_t from = eq + 1;
    for (;;) {
        const size_t comma = text.find(',', from);
        uint8_t v;
        if (!parse_byte(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from), &v))
            return false;
        e->values.push_back(v);
        // The limit is tested once, when the last value has been read.
        if (comma == std::string::npos) return e->values.size() <= 4096;
        // After a trailing comma this equals the text's length, which substr accepts and answers
        // with an empty piece for parse_byte to judge.
        from = comma + 1;
    }
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Pads with zeros to the given width, so hex(3, 2) is 03. The buffer has room for 7 digits and the
// terminating zero; the callers here ask for 2 or 4.
std::string hex(unsigned v, int digits) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// One expectation after the run. A memory outcome fills found even when it held; a picture that
// matched leaves it empty, and the JSON then leaves the field out.
struct Outcome {
    std::string expect;   // "memory buffer=03", "picture ref.png"
    bool held;
    std::string found;    // what was there instead, for the message
};

// What the run hook keeps between frames and leaves for the summary.
struct CheckRun {
    // Holds references and is itself handed out by address, to the debugger's listener and to the
    // session. The checks and the debugger must therefore outlive it, and it must stay where it is
    // during the run.
    CheckRun(const Checks& c, Debugger& debugger) : checks(c), d(debugger) {}
    const Checks& checks;
    Debugger& d;
    // Indexed by the breakpoint number the debugger reports, so it must grow in step with the
    // calls of Debugger::add.
    std::vector<int> until_of_breakpoint;   // the --until each breakpoint stands for
    // Runs parallel to checks.expect_memory and must be filled before the run, as finish indexes
    // both with the same i.
    std::vector<uint16_t> memory_at;        // the address of each --expect-memory
    std::string port_output;
    int port_status = -1;
    bool port_ended = false;
    // An index into checks.until; -1 while no condition has been met.
    int until_reached = -1;
    bool finished = false;
    uint64_t frames = 0;
    uint16_t pc = 0;
    std::vector<Outcome> outcomes;

    // Takes the frame count, the program counter and the expected memory as they are at the end of
    // the run. It appends to outcomes, so a second call would list the memory expectations twice;
    // run_checks looks at finished before calling it.
    void finish(Machine& m) {
        finished = true;
        frames = d.frames();
        pc = m.cpu.cpu_regs.pc;
        for (size_t i = 0; i < checks.expect_memory.size(); ++i) {
            const MemoryExpectation& e = checks.expect_memory[i];
            std::string found;
            bool held = true;
            for (size_t k = 0; k < e.values.size(); ++k) {
                // The cast wraps the address at 16 bits: the byte after FFFF is read from 0000.
                const uint8_t v = peek(m, uint16_t(memory_at[i] + k));
                if (!found.empty()) found += ",";
                found += hex(v, 2);
                // The loop goes on after a mismatch, so the message shows all the bytes. With
                // 03,04 expected at 2200 and 03,05 there, held becomes false and found ends up as
                // "03,05 at $2200".
                held = held && v == e.values[k];
            }
            outcomes.push_back({"memory " + e.text, held, found + " at $" + hex(memory_at[i], 4)});
        }
    }

    // Receives the program's writes to the test port. Every offset but test_port_char counts as
    // the exit port, so it must be registered for those two offsets and no others. The context is
    // the CheckRun given to listen.
    static int port_write(void* context, uint16_t offset, uint8_t value) {
        auto& run = *static_cast<CheckRun*>(context);
        if (offset == test_port_char) {
            std::fputc(value, stdout);
            // Kept as well as printed, because the JSON summary repeats the whole output as
            // port_output.
            run.port_output += char(value);
            return 0;
        }
        run.port_status = value;
        run.port_ended = true;
        return 1;
    }

    // Runs the machine until a frame is complete or the test is over. A stop that is neither the
    // test port's nor a breakpoint's goes round the loop again, carrying on with the same input.
    static const FrameOutput& frame(void* context, Machine& m, const FrameInput& input) {
        auto& run = *static_cast<CheckRun*>(context);
        for (;;) {
            const DebugRun r = run.d.run(m, input);
            if (r.frame_done) {
                if (m.output.stopped) {
                    run.finish(m);
                    // The quitting frame ends at its vertical blank: not a frame run.
                    if (run.frames > 0) --run.frames;
                }
                return m.output;
            }
            if (r.stopped) {
                // The program's own report goes first: once it has written the exit port, a
                // breakpoint hit at the same stop is not recorded, and the run counts as ended by
                // the port.
                if (!run.port_ended && r.breakpoint >= 0) run.until_reached = run.until_of_breakpoint[size_t(r.breakpoint)];
                if (run.port_ended || run.until_reached >= 0) {
                    // The run ends inside the frame: what it has made so far
                    // is not a frame's output.
                    m.output.stopped = true;
                    m.output.presented = false;
                    m.output.sample_frames = 0;
                    run.finish(m);
                    return m.output;
                }
            }
        }
    }
};

// The last presented picture against the reference, pixel for pixel; on a
// difference the actual picture and a difference image beside the reference.
Outcome compare_picture(const std::string& reference, const HeadlessResult& r) {
    // Starts as not held, so each early return is a failure with its reason in found; only a
    // comparison without a differing pixel sets held.
    Outcome o{"picture " + reference, false, {}};
    std::vector<uint8_t> want;
    int want_w = 0, want_h = 0;
    std::string error;
    if (!read_png_rgb8(reference, &want, &want_w, &want_h, &error)) {
        o.found = error;
        return o;
    }
    // These tests guard the loops below, which read frame_rows rows of frame_pitch entries. A
    // width above the pitch would also make x0 negative and put the reads outside the row.
    if (r.frames_presented == 0 || r.picture.size() < size_t(frame_buffer_size) || r.picture_width <= 0 ||
        r.picture_width > frame_pitch) {
        o.found = "no frame was presented";
        return o;
    }
    // The picture sits in the middle of each row, with equal margins left and right, so column x
    // of the picture is column x0 + x of the buffer.
    const int w = r.picture_width, h = frame_rows, x0 = (frame_pitch - w) / 2;
    std::vector<uint8_t> got(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb8 c = colour_rgb8(r.picture[size_t(y) * frame_pitch + x0 + x]);
            uint8_t* p = &got[(size_t(y) * w + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    // Cuts the four characters of .png, which parse_check_option has made sure are there: ref.png
    // leaves ref, giving ref.actual.png and ref.diff.png in the same folder.
    const std::string stem = reference.substr(0, reference.size() - 4);
    size_t differing = 0;
    if (w == want_w && h == want_h) {
        // A difference image makes sense only between equal sizes. It is laid out like got, three
        // bytes a pixel; a matching pixel of 200,100,40 goes in as 50,25,10.
        std::vector<uint8_t> diff(got.size());
        for (size_t i = 0; i < got.size(); i += 3) {
            const bool same = got[i] == want[i] && got[i + 1] == want[i + 1] && got[i + 2] == want[i + 2];
            differing += !same;
            // What matches, dimmed; what differs, red.
            diff[i] = same ? uint8_t(got[i] / 4) : 255;
            diff[i + 1] = same ? uint8_t(got[i + 1] / 4) : 0;
            diff[i + 2] = same ? uint8_t(got[i + 2] / 4) : 0;
        }
        if (differing == 0) {
            o.held = true;
            return o;
        }
        write_png_rgb8(stem + ".diff.png", diff, w, h, &error);
        o.found = std::to_string(differing) + " pixels differ; see " + stem + ".actual.png and " + stem + ".diff.png";
    } else {
        o.found = "the picture is " + std::to_string(w) + " x " + std::to_string(h) + ", the reference " +
                  std::to_string(want_w) + " x " + std::to_string(want_h) + "; see " + stem + ".actual.png";
    }
    // Reached only on a difference, in size or in pixels. A failed write adds its reason to the
    // message.
    if (!write_png_rgb8(stem + ".actual.png", got, w, h, &error)) o.found += " (" + error + ")";
    return o;
}

}  // namespace

// Leaves *i on the last argument it used, so the caller's own ++i moves to the next option. With 0
// returned, *i and *checks are untouched and another parser may try the argument.
int parse_check_option(const std::vector<std::string>& args, size_t* i, Checks* checks, std::string* error) {
    std::string arg = args[*i], value;
    bool inline_value = false;
    const size_t eq = arg.find('=');
    // Splits at the first '=', so --until=pc=main becomes --until with the value pc=main, whose
    // own '=' is left for parse_until.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        inline_value = true;
    }
    static const char* const with_value[] = {"--symbols", "--trace", "--until", "--expect-picture", "--expect-memory"};
    bool takes_value = false, known = arg == "--test-port" || arg == "--json";
    for (const char* name : with_value)
        if (arg == name) known = takes_value = true;
    // Has to come before the complaints about values: an option that belongs to another parser
    // must be passed over without an error.
    if (!known) return 0;
    if (!takes_value) {
        if (inline_value) {
            *error = "option " + arg + " takes no value";
            return -1;
        }
        (arg == "--json" ? checks->json : checks->test_port) = true;
        return 1;
    }
    if (!inline_value) {
        if (*i + 1 >= args.size()) {
            *error = "option " + arg + " needs a value";
            return -1;
        }
        // The next argument is the value whatever it looks like, even if it begins with two
        // dashes.
        value = args[++*i];
    }
    // Catches both forms of an empty value, --trace= and a separate empty argument.
    if (value.empty()) {
        *error = "option " + arg + " needs a value";
        return -1;
    }
    if (arg == "--symbols") {
        checks->symbols = value;
    } else if (arg == "--trace") {
        checks->trace = value;
    } else if (arg == "--expect-picture") {
        // At least five characters, so that a name is left before the suffix compare_picture cuts
        // off. The suffix must be in lower case.
        if (value.size() < 5 || value.substr(value.size() - 4) != ".png") {
            *error = "--expect-picture " + value + ": the reference must be a .png file";
            return -1;
        }
        checks->expect_picture = value;
    } else if (arg == "--until") {
        Until u;
        if (!parse_until(value, &u)) {
            *error = "--until " + value + ": expected frame=N, pc=ADDRESS or pc=LABEL, or mem[ADDRESS]=VALUE";
            return -1;
        }
        // Conditions add up when the option is repeated, and whichever is met first ends the run.
        // Memory expectations add up too, while a repeated --symbols, --trace or --expect-picture
        // replaces the one before.
        checks->until.push_back(u);
    } else {
        MemoryExpectation e;
        if (!parse_expect_memory(value, &e)) {
            *error = "--expect-memory " + value + ": expected ADDRESS=VALUES, e.g. 2200=01,02 (hexadecimal)";
            return -1;
        }
        checks->expect_memory.push_back(e);
    }
    return 1;
}

// Whatever can be refused is tried before the card runs, so a bad option, label or reference gives
// status 2 without the cost of a run.
int run_checks(const RunnerOptions& options) {
    const Checks& c = options.checks;
    std::string error;
    if (!check_card_file(options.card, &error)) {
        std::fprintf(stderr, "marovane: cannot run the card %s\n", error.c_str());
        return 2;
    }
    auto d = std::make_unique<Debugger>();
    // Must come before the addresses are resolved below. A file that cannot be read is only a
    // warning here; a condition that needs one of its labels then ends with status 2.
    if (!c.symbols.empty() && d->symbols.load_file(c.symbols, &error) < 0)
        std::fprintf(stderr, "marovane: %s; going on without its labels\n", error.c_str());
    if (!c.trace.empty() && !d->open_trace(c.trace, &error)) {
        std::fprintf(stderr, "marovane: %s\n", error.c_str());
        return 2;
    }
    // A trial read whose pixels are thrown away; compare_picture reads the file again after the
    // run. It makes an unreadable reference a status 2 at the start and not a failed expectation
    // at the end.
    if (!c.expect_picture.empty()) {
        std::vector<uint8_t> rgb;
        int w, h;
        if (!read_png_rgb8(c.expect_picture, &rgb, &w, &h, &error)) {
            std::fprintf(stderr, "marovane: cannot read the reference picture %s\n", error.c_str());
            return 2;
        }
    }
    auto address_of = [&](const std::string& where, const std::string& option, uint16_t* a) {
        if (parse_address(where, &d->symbols, a)) return true;
        std::fprintf(stderr, "marovane: %s: %s is neither an address nor a label%s\n", option.c_str(), where.c_str(),
                     d->symbols.size() ? "" : " (no labels: see --symbols)");
        return false;
    };
    CheckRun run(c, *d);
    for (size_t i = 0; i < c.until.size(); ++i) {
        const Until& u = c.until[i];
        Breakpoint b;
        b.name = "until " + u.text;
        uint16_t a = 0;
        // A frame condition has no address to resolve, so a stays 0 for it.
        if (u.kind != Until::frame && !address_of(u.where, "--until " + u.text, &a)) return 2;
        if (u.kind == Until::frame) b.all.push_back({Condition::frame, uint16_t(0)});
        else if (u.kind == Until::pc) b.all.push_back({Condition::execute, a});
        else b.all.push_back({Condition::write, a, a, -1, u.value});
        if (u.kind == Until::frame) {
            // Frames past the 16 bits of a condition are counted by --frames.
            if (u.frame_number > 0xFFFF) {
                std::fprintf(stderr, "marovane: --until %s: at most frame=65535\n", u.text.c_str());
                return 2;
            }
            // Filled in only after the range check, since the cast would turn frame 65536 into
            // frame 0.
            b.all[0].first = uint16_t(u.frame_number);
        }
        d->add(b);
        run.until_of_breakpoint.push_back(int(i));
    }
    for (const MemoryExpectation& e : c.expect_memory) {
        uint16_t a = 0;
        if (!address_of(e.where, "--expect-memory " + e.text, &a)) return 2;
        run.memory_at.push_back(a);
    }
    if (c.test_port) d->listen({test_port_char, test_port_exit, CheckRun::port_write, &run});

    const std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    machine->shortcuts = options.shortcuts;
    HeadlessOptions session = options.session;
    session.machine = machine.get();
    session.run = CheckRun::frame;
    session.run_context = &run;
    // The comparison needs the picture even if the session did not ask for it.
    session.capture_picture = session.capture_picture || !c.expect_picture.empty();
    const HeadlessResult result = headless_run(options.card, session);
    d->close_trace();
    if (!result.started) {
        std::fprintf(stderr, "marovane: cannot run the card %s\n",
                     result.card_error.empty() ? options.card.c_str() : result.card_error.c_str());
        return 2;
    }
    // The hook finishes the run when it is stopped; a run that merely used up its frames is
    // finished here, while the machine still exists. Coming before the picture, it also keeps the
    // memory outcomes first in the summary.
    if (!run.finished) run.finish(*machine);
    if (!c.expect_picture.empty()) run.outcomes.push_back(compare_picture(c.expect_picture, result));

    // How the run ended, and whether that is a pass.
    std::string ended = "frames";
    // Without an end condition or test port, using up the frames is a normal end. With --until
    // pc=main and --frames 600, a run that gets through 600 frames without reaching main fails,
    // even if all its expectations held.
    bool pass = true;
    if (run.port_ended) {
        ended = "test-port";
        pass = run.port_status == 0;
    } else if (run.until_reached >= 0) {
        ended = "until";
    } else if (!c.until.empty() || c.test_port) {
        // The limit came first: the condition or the program's report never did.
        pass = false;
    }
    size_t held = 0;
    for (const Outcome& o : run.outcomes) {
        held += o.held;
        pass = pass && o.held;
        if (!o.held) std::fprintf(stderr, "marovane: expected %s: %s\n", o.expect.c_str(), o.found.c_str());
    }
    const int status = pass ? 0 : 1;
    if (c.json) {
        std::string j = "{\"result\":" + json_string(pass ? "pass" : "fail") + ",\"exit\":" + std::to_string(status) +
                        ",\"card\":" + json_string(options.card) + ",\"frames\":" + std::to_string(run.frames) +
                        ",\"pc\":" + json_string(hex(run.pc, 4)) + ",\"ended\":" + json_string(ended);
        if (run.until_reached >= 0) j += ",\"until\":" + json_string(c.until[size_t(run.until_reached)].text);
        // With the port in use but never written to end the run, the status is null, which tells
        // it apart from a reported 0.
        if (c.test_port)
            j += ",\"port_status\":" + (run.port_ended ? std::to_string(run.port_status) : std::string("null")) +
                 ",\"port_output\":" + json_string(run.port_output);
        j += ",\"expectations\":[";
        for (size_t i = 0; i < run.outcomes.size(); ++i) {
            const Outcome& o = run.outcomes[i];
            j += std::string(i ? "," : "") + "{\"expect\":" + json_string(o.expect) + ",\"held\":" +
                 (o.held ? "true" : "false");
            if (!o.found.empty()) j += ",\"found\":" + json_string(o.found);
            j += "}";
        }
        std::printf("%s]}\n", j.c_str());
    } else {
        std::string how = ended;
        if (run.until_reached >= 0) how += " " + c.until[size_t(run.until_reached)].text;
        if (run.port_ended) how += " status " + std::to_string(run.port_status);
        std::printf("%s: %s after %llu frames at pc $%s, ended by %s; %zu of %zu expectations held\n",
                    pass ? "PASS" : "FAIL", options.card.c_str(), static_cast<unsigned long long>(run.frames),
                    hex(run.pc, 4).c_str(), how.c_str(), held, run.outcomes.size());
    }
    return status;
}
