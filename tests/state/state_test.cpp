// Saved states through the core's own entry points, as a plug-in core uses
// them: a card loaded, frames run, the machine saved and loaded in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <zstd.h>

#include "machine/digest.h"
#include "frontend/card_file.h"
#include "machine/machine.h"
#include "machine/state.h"

namespace fs = std::filesystem;

namespace {

fs::path card(const std::string& name) { return fs::path(MAROVANE_CARDS) / (name + ".pce"); }

#define NEED_CARD(name) \
    if (!fs::exists(card(name))) GTEST_SKIP() << "no " << card(name) << " (cc65 missing?)"

// What frames made, compact enough to compare: a checksum of each finished
// picture and of each frame's samples.
struct Trace {
    std::vector<uint32_t> items;
    bool operator==(const Trace&) const = default;
};

// The pad pressed now and then, so that input moves the games along.
FrameInput input_at(int frame) {
    FrameInput in;
    static const uint8_t pads[] = {0x00, 0x01, 0x20, 0x21, 0x40, 0x02, 0x80, 0x10};
    in.pad = pads[(frame / 7) % 8];
    return in;
}

Trace trace_frames(Machine& machine, int from, int count) {
    Trace t;
    for (int f = from; f < from + count; ++f) {
        const FrameOutput& out = run_frame(machine, input_at(f));
        if (out.presented) {
            t.items.push_back(uint32_t(out.picture_width));
            t.items.push_back(crc32(reinterpret_cast<const uint8_t*>(out.picture), sizeof(uint16_t) * frame_buffer_size));
        }
        t.items.push_back(out.sample_frames);
        t.items.push_back(crc32(reinterpret_cast<const uint8_t*>(out.samples), out.sample_frames * 4));
        t.items.push_back(0xF0000000u | uint32_t(f));
    }
    return t;
}

class State : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    void load(const std::string& name) {
        std::string error;
        ASSERT_EQ(load_card_file(machine, card(name).c_str(), &error), 0) << name << ": " << error;
    }
    Trace run_frames(int from, int count) { return trace_frames(machine, from, count); }
};

TEST(Digest, KnownVectors) {
    auto sha = [](const std::string& s) {
        return sha1_hex(sha1(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(sha(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // 64 bytes: the padding takes a block of its own.
    EXPECT_EQ(sha(std::string(64, 'x')), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163");
    const std::string check = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(crc32(nullptr, 0), 0u);
}

// Save at frame N, run M, load, run M again: the same pictures and sound,
// and the same state at the end. The cards cover sprites and the pad, a
// timer interrupt feeding direct samples, noise, and backup RAM.
class SaveAndLoad : public State, public ::testing::WithParamInterface<const char*> {};

TEST_P(SaveAndLoad, RunsOnExactlyAsBefore) {
    NEED_CARD(GetParam());
    load(GetParam());
    run_frames(0, 45);
    const std::vector<uint8_t> saved = save_state(machine);
    const Trace first = run_frames(45, 70);
    const std::vector<uint8_t> after_first = save_state(machine);
    std::string error;
    ASSERT_EQ(load_state(machine, saved.data(), saved.size(), BackupRamOnLoad::from_state, &error), 0) << error;
    EXPECT_TRUE(save_state(machine) == saved);
    const Trace second = run_frames(45, 70);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(save_state(machine) == after_first);
}

INSTANTIATE_TEST_SUITE_P(Cards, SaveAndLoad,
                         ::testing::Values("demo", "sound_dda", "sound_noise", "video_sprites", "video_bg"));

// Card B after card A, in one process, is card B alone.
TEST_F(State, EachCardStartsFromTheSamePowerOn) {
    const std::pair<const char*, const char*> pairs[] = {
        {"demo", "video_bg"}, {"sound_dda", "sound_tone"}, {"video_sprites", "demo"}, {"sound_noise", "sound_dda"}};
    for (const auto& [a, b] : pairs) {
        NEED_CARD(a);
        NEED_CARD(b);
        load(b);
        const Trace alone = run_frames(0, 40);
        load(a);
        run_frames(0, 40);
        load(b);
        EXPECT_EQ(run_frames(0, 40), alone) << b << " after " << a;
    }
}

// A front end that has the card in memory (a plug-in core is handed its
// bytes) runs it as the file runs, header and all.
TEST_F(State, ACardFromMemoryRunsAsFromItsFile) {
    NEED_CARD("video_sprites");
    load("video_sprites");
    const Trace from_file = run_frames(0, 30);
    const Sha1 digest = machine.card.sha1;
    std::ifstream file(card("video_sprites"), std::ios::binary);
    std::vector<uint8_t> bytes(512, 0xEE);   // a copier's header, skipped
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(file), {});
    ASSERT_EQ(load_card(machine, bytes.data(), bytes.size(), "video_sprites.pce"), 0);
    EXPECT_EQ(machine.card.sha1, digest);
    EXPECT_EQ(run_frames(0, 30), from_file);
    std::string error;
    EXPECT_EQ(load_card(machine, nullptr, 10, "x", &error), -1);
    EXPECT_EQ(machine.card.sha1, digest);
    // Bytes that are not whole banks after a header are refused, the card staying in.
    EXPECT_EQ(load_card(machine, bytes.data(), 100, "x", &error), -1);
    EXPECT_EQ(error, "too short to be a card image");
    EXPECT_EQ(load_card(machine, bytes.data(), bytes.size() - 1, "x", &error), -1);
    EXPECT_EQ(error, "not a multiple of 8 KB after the header");
    EXPECT_EQ(machine.card.sha1, digest);
}

void set32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t>& s, size_t at) {
    return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 | uint32_t(s[at + 3]) << 24;
}
// A changed state with its checksum made right again, so that only the
// change itself can be what the loader objects to.
void fix_checksum(std::vector<uint8_t>& s) {
    set32(s, s.size() - 4, crc32(s.data(), s.size() - 4));
}
// A section's bytes, found through the table; empty when it has none.
std::vector<uint8_t> section(const std::vector<uint8_t>& s, const char* tag) {
    const uint32_t count = get32(s, 32);
    for (uint32_t i = 0; i < count; ++i)
        if (std::memcmp(&s[36 + 12 * i], tag, 4) == 0) {
            const uint32_t at = get32(s, 36 + 12 * i + 4), length = get32(s, 36 + 12 * i + 8);
            return {s.begin() + at, s.begin() + at + length};
        }
    return {};
}
size_t section_at(const std::vector<uint8_t>& s, const char* tag) {
    const uint32_t count = get32(s, 32);
    for (uint32_t i = 0; i < count; ++i)
        if (std::memcmp(&s[36 + 12 * i], tag, 4) == 0) return get32(s, 36 + 12 * i + 4);
    return 0;
}

struct BadState {
    const char* name;
    void (*spoil)(std::vector<uint8_t>&);
    const char* message;   // part of what the person is told
};

const BadState bad_states[] = {
    {"empty", [](std::vector<uint8_t>& s) { s.clear(); }, "not a saved state"},
    {"another file", [](std::vector<uint8_t>& s) { s[0] = 'P'; }, "not a saved state"},
    {"header only", [](std::vector<uint8_t>& s) { s.resize(36); }, "cut short"},
    {"cut in the table", [](std::vector<uint8_t>& s) { s.resize(60); }, "cut short"},
    {"cut in half", [](std::vector<uint8_t>& s) { s.resize(s.size() / 2); }, "cut short"},
    {"last byte missing", [](std::vector<uint8_t>& s) { s.pop_back(); }, "cut short"},
    {"a later format", [](std::vector<uint8_t>& s) { set32(s, 8, state_format_version + 1); fix_checksum(s); },
     "cannot read"},
    {"the narrow frames' format number", [](std::vector<uint8_t>& s) { set32(s, 8, 1); fix_checksum(s); },
     "wrong length"},
    {"the line-at-a-time display's format number", [](std::vector<uint8_t>& s) { set32(s, 8, 2); fix_checksum(s); },
     "wrong length"},
    {"one byte flipped", [](std::vector<uint8_t>& s) { s[s.size() / 3] ^= 0x10; }, "checksum"},
    {"checksum wrong", [](std::vector<uint8_t>& s) { s.back() ^= 1; }, "checksum"},
    {"bytes after the end", [](std::vector<uint8_t>& s) { s.push_back(0); }, "after its end"},
    {"too large", [](std::vector<uint8_t>& s) { s.resize(max_state_size + 1); }, "too large"},
    {"another card",
     [](std::vector<uint8_t>& s) {
         s[12] ^= 0xFF;
         fix_checksum(s);
     },
     "another card"},
    {"a section too short",
     [](std::vector<uint8_t>& s) {
         set32(s, 36 + 8, get32(s, 36 + 8) - 1);   // the first section, CPU
         fix_checksum(s);
     },
     "wrong length"},
    {"a section missing",
     [](std::vector<uint8_t>& s) {
         std::memcpy(&s[36], "XXXX", 4);   // unknown sections are skipped
         fix_checksum(s);
     },
     "missing"},
    {"a scanline past the frame",
     [](std::vector<uint8_t>& s) {
         set32(s, section_at(s, "SCAN"), 999);
         fix_checksum(s);
     },
     "scanline"},
    {"a frame neither 262 nor 263 lines long",
     [](std::vector<uint8_t>& s) {
         set32(s, section_at(s, "SCAN") + 540, 264 * 455);   // frame_length
         fix_checksum(s);
     },
     "frame's length"},
    {"the next event past the frame's end",
     [](std::vector<uint8_t>& s) {
         set32(s, section_at(s, "SCAN") + 544, 262 * 455 + 1);   // event_at
         fix_checksum(s);
     },
     "next events"},
    {"a clock far ahead of the sound made",
     [](std::vector<uint8_t>& s) {
         const size_t at = section_at(s, "SCAN") + 571;   // frame_origin
         set32(s, at, get32(s, at) + 1000000);
         fix_checksum(s);
     },
     "sound clock"},
    {"sound made far ahead of its clock",
     [](std::vector<uint8_t>& s) {
         const size_t at = section_at(s, "STRM");   // frames_due
         set32(s, at, get32(s, at) + 100000);
         fix_checksum(s);
     },
     "sound clock"},
    {"a waveform position past the table",
     [](std::vector<uint8_t>& s) {
         set32(s, section_at(s, "SYNT") + 24, 32);
         fix_checksum(s);
     },
     "waveform position"},
    {"an interrupt kind that never waits",
     [](std::vector<uint8_t>& s) {
         s[section_at(s, "CPU ") + 22] = nmi;   // pending_irq
         fix_checksum(s);
     },
     "waiting interrupts"},
    {"a cycle budget that would overflow",
     [](std::vector<uint8_t>& s) {
         set32(s, section_at(s, "CPU ") + 14, 0x7FFFFFF0);   // cycle_budget
         fix_checksum(s);
     },
     "cycle budget"},
};

// Every bad state is refused with its reason, and the game runs on as if
// nothing had been tried.
TEST_F(State, BadStatesChangeNothing) {
    NEED_CARD("demo");
    NEED_CARD("sound_dda");
    load("demo");
    run_frames(0, 30);
    const std::vector<uint8_t> good = save_state(machine);
    for (const BadState& b : bad_states) {
        SCOPED_TRACE(b.name);
        std::vector<uint8_t> spoiled = good;
        b.spoil(spoiled);
        std::string error;
        EXPECT_EQ(load_state(machine, spoiled.data(), spoiled.size(), BackupRamOnLoad::from_state, &error), -1);
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
        EXPECT_TRUE(save_state(machine) == good);
    }
    // A good state of another card is refused just the same.
    load("sound_dda");
    run_frames(0, 10);
    const std::vector<uint8_t> other = save_state(machine);
    load("demo");
    run_frames(0, 30);
    std::string error;
    EXPECT_EQ(load_state(machine, other.data(), other.size(), BackupRamOnLoad::keep_live, &error), -1);
    EXPECT_NE(error.find("another card"), std::string::npos) << error;
    EXPECT_TRUE(save_state(machine) == good);
}

// The backup RAM is every card's: a slot load keeps what is in it now,
// a whole restore brings back what it held.
TEST_F(State, BackupRamFromTheStateOrKeptLive) {
    NEED_CARD("demo");
    load("demo");
    run_frames(0, 20);
    machine.backup.backup_ram[100] = 0x11;
    const std::vector<uint8_t> saved = save_state(machine);
    machine.backup.backup_ram[100] = 0x22;
    ASSERT_EQ(load_state(machine, saved.data(), saved.size(), BackupRamOnLoad::keep_live, nullptr), 0);
    EXPECT_EQ(machine.backup.backup_ram[100], 0x22);
    ASSERT_EQ(load_state(machine, saved.data(), saved.size(), BackupRamOnLoad::from_state, nullptr), 0);
    EXPECT_EQ(machine.backup.backup_ram[100], 0x11);
}

// A state of ours kept in the repository: every build must read it, and
// write back the very bytes of every section it holds. A change to the
// format shows here first; it needs a new format version.
std::vector<uint8_t> read_kept(const char* name) {
    const fs::path kept = fs::path(MAROVANE_TEST_STATES) / name;
    std::ifstream file(kept, std::ios::binary);
    EXPECT_TRUE(file) << kept;
    const std::vector<uint8_t> packed{std::istreambuf_iterator<char>(file), {}};
    const unsigned long long size = ZSTD_getFrameContentSize(packed.data(), packed.size());
    if (size > max_state_size) return {};
    std::vector<uint8_t> bytes(size);
    if (ZSTD_decompress(bytes.data(), bytes.size(), packed.data(), packed.size()) != size) return {};
    return bytes;
}

// Both kept files hold the demo at frame 100 of the same run, the first
// with the narrow frame rows of format 1, the second in format 2, both of
// the line-at-a-time display. Each loads, going on from the start of a
// frame, and both give the very same machine: the newer one with every
// section the display's time did not touch as kept, the older one with its
// frames centred in the wider rows.
TEST_F(State, TheKeptStatesStillLoad) {
    NEED_CARD("demo");
    std::vector<uint8_t> machines[2];
    const char* const files[2] = {"demo-frame100.state.zst", "demo-frame100-format2.state.zst"};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(files[f]);
        const std::vector<uint8_t> bytes = read_kept(files[f]);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(get32(bytes, 8), f == 0 ? narrow_frame_version : line_timing_version - 1);
        load("demo");
        std::string error;
        ASSERT_EQ(load_state(machine, bytes.data(), bytes.size(), BackupRamOnLoad::from_state, &error), 0)
            << error << " (if demo.s changed on purpose, make the states again: see tests/state/states/README)";
        machines[f] = save_state(machine);
        // The sections the display's own time left as they were write
        // back the very bytes kept.
        if (f == 1) {
            // Saved before the 6-button pads and the mice: the sections the
            // timing left alone come back as they were, and the devices' own
            // is added, at rest.
            for (const char* tag : {"MEM ", "MAPR", "BRAM", "REND", "PSG ", "SYNT", "TIMR", "PAD ", "PICT"})
                EXPECT_TRUE(section(machines[f], tag) == section(bytes, tag)) << tag;
            EXPECT_TRUE(section(bytes, "PADX").empty());
            const std::vector<uint8_t> devices = section(machines[f], "PADX");
            ASSERT_FALSE(devices.empty());
            EXPECT_EQ(std::count(devices.begin(), devices.end(), 0), std::ptrdiff_t(devices.size()));
        }
        // Saved between two frames of the line-at-a-time display: it goes
        // on from the start of a frame.
        EXPECT_EQ(machine.scan.scanline, 0);
        EXPECT_EQ(machine.scan.next_line, 1);
        EXPECT_EQ(machine.scan.event_at, machine.scan.advance_at);
        EXPECT_TRUE(machine.output.presented);
        run_frames(100, 5);
    }
    for (const char* tag : {"CPU ", "MEM ", "MAPR", "BRAM", "VDC ", "VCE ", "SCAN", "REND", "PSG ", "SYNT", "STRM", "TIMR",
                            "PAD ", "PICT"}) {
        ASSERT_FALSE(section(machines[1], tag).empty()) << tag;
        EXPECT_TRUE(section(machines[0], tag) == section(machines[1], tag)) << tag;
    }
}

}  // namespace
