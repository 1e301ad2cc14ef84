// Cards made for the TurboGrafx-16 have their data lines the other way
// round: an image read from one holds every byte bit-reversed. A reversed
// copy of each shared program must be recognised and run exactly as the
// original; no original may be taken for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/digest.h"
#include "machine/machine.h"

namespace {

std::string shared_dir() {
    const char* env = std::getenv("MAROVANE_SHARED");
    return env ? env : MAROVANE_SHARED_DIR;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = uint8_t(r | ((b >> i) & 1) << (7 - i));
    return r;
}

// Reverses the image and leaves a copier's header as it is.
std::vector<uint8_t> reversed_copy(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> out = file;
    for (size_t i = file.size() % bank_size; i < out.size(); ++i) out[i] = reversed(out[i]);
    return out;
}

// Runs both machines side by side, with a few presses so that programs
// that answer the pad show it: the first frame whose picture or sound
// differs, or -1.
int first_difference(Machine& a, Machine& b, int frames) {
    for (int f = 0; f < frames; ++f) {
        FrameInput in;
        in.pad = uint16_t((f / 40) % 3 == 1 ? pad_bit::right | pad_bit::i : (f / 40) % 3 == 2 ? pad_bit::run : 0);
        const FrameOutput& x = run_frame(a, in);
        const FrameOutput& y = run_frame(b, in);
        if (x.presented != y.presented || x.sample_frames != y.sample_frames ||
            std::memcmp(x.samples, y.samples, sizeof(int16_t) * 2 * x.sample_frames) != 0)
            return f;
        if (x.presented && (x.picture_width != y.picture_width ||
                            std::memcmp(x.picture, y.picture, sizeof(uint16_t) * frame_buffer_size) != 0))
            return f;
    }
    return -1;
}

std::vector<std::filesystem::path> shared_cards() {
    std::vector<std::filesystem::path> cards;
    const std::filesystem::path folder = shared_dir() + "/roms";
    if (!std::filesystem::is_directory(folder)) return cards;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".pce") cards.push_back(entry.path());
    std::sort(cards.begin(), cards.end());
    return cards;
}

TEST(ReversedCards, EachSharedProgramRunsTheSameFromAReversedCopy) {
    const auto cards = shared_cards();
    if (cards.empty()) GTEST_SKIP() << "no shared programs";
    for (const auto& path : cards) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> file = read_file(path);
        const std::vector<uint8_t> copy = reversed_copy(file);
        const size_t header = file.size() % bank_size;
        EXPECT_FALSE(card_looks_reversed(file.data() + header, file.size() - header));
        EXPECT_TRUE(card_looks_reversed(copy.data() + header, copy.size() - header));

        auto original = std::make_unique<Machine>(), turned = std::make_unique<Machine>();
        const std::string name = path.filename().string();
        ASSERT_EQ(load_card(*original, file.data(), file.size(), name.c_str()), 0);
        ASSERT_EQ(load_card(*turned, copy.data(), copy.size(), name.c_str()), 0);
        EXPECT_FALSE(original->card.bits_reversed);
        EXPECT_TRUE(turned->card.bits_reversed);
        // The digest that names the card's states and backup is the file's.
        EXPECT_EQ(turned->card.sha1, sha1(copy.data() + header, copy.size() - header));
        EXPECT_NE(turned->card.sha1, original->card.sha1);
        EXPECT_EQ(first_difference(*turned, *original, 600), -1);
    }
}

TEST(ReversedCards, TheOrderCanBeForcedEitherWay) {
    const auto cards = shared_cards();
    if (cards.empty()) GTEST_SKIP() << "no shared programs";
    const std::vector<uint8_t> file = read_file(cards.front());
    const std::vector<uint8_t> copy = reversed_copy(file);
    const size_t header = file.size() % bank_size;
    auto m = std::make_unique<Machine>();
    struct Row {
        const std::vector<uint8_t>* bytes;
        CardBits bits;
        bool reversed;
        const std::vector<uint8_t>* image;   // what the machine holds
    } rows[] = {
        {&file, CardBits::normal, false, &file},   {&file, CardBits::reversed, true, &copy},
        {&copy, CardBits::normal, false, &copy},   {&copy, CardBits::reversed, true, &file},
        {&copy, CardBits::automatic, true, &file}, {&file, CardBits::automatic, false, &file},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(&row - rows));
        ASSERT_EQ(load_card(*m, row.bytes->data(), row.bytes->size(), "card.pce", nullptr, row.bits), 0);
        EXPECT_EQ(m->card.bits_reversed, row.reversed);
        EXPECT_EQ(m->card.sha1, sha1(row.bytes->data() + header, row.bytes->size() - header));
        EXPECT_EQ(0, std::memcmp(m->card.image.get(), row.image->data() + header, row.image->size() - header));
    }
    // Run the wrong way round, the copy is not the program.
    auto original = std::make_unique<Machine>();
    ASSERT_EQ(load_card(*original, file.data(), file.size(), "card.pce"), 0);
    ASSERT_EQ(load_card(*m, copy.data(), copy.size(), "card.pce", nullptr, CardBits::normal), 0);
    EXPECT_NE(first_difference(*m, *original, 60), -1);
}

}  // namespace
