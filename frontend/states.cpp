/*
 * Saves a machine's state to a file and loads it back. Saving packs a thumbnail and the state into
 * one buffer, then replaces the file through a temporary one. Loading reads the whole file within
 * a size limit, skips the thumbnail, unpacks the state if it is compressed and only then hands it
 * to load_state. The slot functions check the slot number, build a path from the card's SHA-1 and
 * use the same two file routines. Errors travel up as text through fail.
 */
#include "frontend/states.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <zstd.h>

#include <algorithm>

#include "frontend/emulation.h"
#include "machine/cartridge.h"
#include "machine/digest.h"
#include "video/present.h"

namespace {

// Returns 0 so that a caller can return it directly, as an int result or as false. A null error
// means the caller wants no reason.
int fail(std::string* error, const std::string& path, const std::string& reason) {
    if (error) *error = path + ": " + reason;
    return 0;
}

// "/a/b.state" gives "/a" and "b.state" gives ".". "/b.state" needs its own case, as the part
// before its slash is empty.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// One write may take just part of the data, so it goes on from where the last one stopped. A
// signal's interruption is retried; a result of 0 counts as failure, or the loop might never end.
bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool valid_slot(int slot) { return slot >= 1 && slot <= state_slots; }

// The file: a skippable frame with the thumbnail, then the state as one
// zstd frame. The thumbnail's frame holds "THMB", its width and lines (16
// bits each, low byte first) and its pixels compressed as a zstd frame.
constexpr uint32_t skippable_magic = 0x184D2A50u, zstd_magic = 0xFD2FB528u;
constexpr int state_compression = 3;   // quick: a save must not hold up the game

// Put together byte by byte, so the host's byte order doesn't matter. The top byte is widened to
// unsigned first: 0xFD shifted by 24 doesn't fit a signed int.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

StateThumbnail thumbnail_of(const Machine& m) {
    StateThumbnail t;
    const FrameOutput& f = m.output;
    const int width = std::clamp(f.picture_width, 0, widest_picture);
    const int from = std::clamp(m.scan.first_line, 0, frame_rows);
    const int to = std::clamp(m.scan.last_line + 1, from, frame_rows);
    if (!f.picture || width == 0 || to == from) return t;
    t.width = width / 2;
    t.lines = (to - from) / 2;
    // The picture sits centred in its row, with half of the unused pitch on its left.
    const int x0 = (frame_pitch - width) / 2;
    t.pixels.resize(size_t(t.width) * size_t(t.lines));
    for (int y = 0; y < t.lines; ++y)
        for (int x = 0; x < t.width; ++x)
            t.pixels[size_t(y * t.width + x)] = f.picture[(from + 2 * y) * frame_pitch + x0 + 2 * x] & 0x1FF;
    return t;
}

// Appends to out, keeping what it holds: room for the worst case is added, then cut to the size
// used. After a failure out keeps the extra room, so the caller must discard it.
bool compress(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    const size_t start = out->size();
    out->resize(start + ZSTD_compressBound(size));
    const size_t n = ZSTD_compress(out->data() + start, out->size() - start, data, size, state_compression);
    if (ZSTD_isError(n)) return false;
    out->resize(start + n);
    return true;
}

// The file's bytes for state with the thumbnail t.
bool packed_state(const std::vector<uint8_t>& state, const StateThumbnail& t, std::vector<uint8_t>* out) {
    std::vector<uint8_t> thumb{'T', 'H', 'M', 'B', uint8_t(t.width), uint8_t(t.width >> 8), uint8_t(t.lines),
                               uint8_t(t.lines >> 8)};
    // The pixels are packed as they lie in memory, two bytes each, so in the host's byte order.
    if (!compress(reinterpret_cast<const uint8_t*>(t.pixels.data()), t.pixels.size() * 2, &thumb)) return false;
    out->clear();
    put32(*out, skippable_magic);
    // The length counts what follows these two words: the 8 bytes of "THMB" and sizes, and the
    // packed pixels.
    put32(*out, uint32_t(thumb.size()));
    out->insert(out->end(), thumb.begin(), thumb.end());
    return compress(state.data(), state.size(), out);
}

// Where the state's zstd frame starts in bytes, past a thumbnail's frame.
size_t past_thumbnail(const std::vector<uint8_t>& bytes) {
    // The low four bits are masked off because zstd sets aside sixteen magic numbers for skippable
    // frames. 0 means that no such frame comes first.
    if (bytes.size() < 8 || (get32(bytes.data()) & 0xFFFFFFF0u) != skippable_magic) return 0;
    // Added in 64 bits, as a damaged length near 4 GB would wrap in 32. A length of 100 gives 108;
    // if the file has just 50 bytes, the result is 50, which leaves nothing after the thumbnail.
    const uint64_t end = 8 + uint64_t(get32(bytes.data() + 4));
    return end <= bytes.size() ? size_t(end) : bytes.size();
}

// The state inside a file's bytes: unpacked when compressed, as it stands
// otherwise. "" or the reason it cannot be.
std::string unpacked_state(std::vector<uint8_t>* bytes) {
    const size_t at = past_thumbnail(*bytes);
    // Without the zstd magic the bytes are taken as a plain state and left for load_state to
    // judge, unless a thumbnail came first, since a compressed state must follow one.
    if (bytes->size() - at < 4 || get32(bytes->data() + at) != zstd_magic) {
        if (at > 0) return "cut short: the state after its thumbnail is missing";
        return "";
    }
    // The size comes from the frame's header, so it can be checked against the limit before any
    // memory is taken for it.
    const unsigned long long size = ZSTD_getFrameContentSize(bytes->data() + at, bytes->size() - at);
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) return "its compressed state is damaged";
    // Walks the frame's blocks without unpacking them, which tells a file cut short from one with
    // damaged contents.
    if (ZSTD_isError(ZSTD_findFrameCompressedSize(bytes->data() + at, bytes->size() - at)))
        return "cut short: its compressed state ends early";
    if (size > max_state_size) return "too large to be a saved state (" + std::to_string(size) + " bytes unpacked)";
    std::vector<uint8_t> state(static_cast<size_t>(size));
    const size_t n = ZSTD_decompress(state.data(), state.size(), bytes->data() + at, bytes->size() - at);
    if (ZSTD_isError(n) || n != state.size()) return "its compressed state is damaged";
    bytes->swap(state);
    return "";
}

bool read_whole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    // Non-blocking, so that a FIFO in its place cannot hold the run.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(error, path, std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(error, path, "is not a regular file");
    }
    if (size_t(st.st_size) > max_state_size) {
        close(fd);
        return fail(error, path, "too large to be a saved state (" + std::to_string(st.st_size) + " bytes)");
    }
    bytes->resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may change errno.
            const int reason = errno;
            close(fd);
            return fail(error, path, std::strerror(reason));
        }
        // The file shrank after fstat; the buffer is cut to what was read.
        if (n == 0) break;
        got += size_t(n);
    }
    close(fd);
    bytes->resize(got);
    return true;
}

}  // namespace

// Named by the card's hash, so a card finds its slots again whatever its file is called.
std::string state_slot_path(const Machine& m, int slot) {
    return data_folder() + "/states/" + sha1_hex(m.card.sha1) + "." + std::to_string(slot) + ".state";
}

int write_state_file(Machine& m, const std::string& path, std::string* error) {
    std::vector<uint8_t> state;
    if (!packed_state(save_state(m), thumbnail_of(m), &state)) return fail(error, path, "the state did not compress");
    std::string temp = path + ".XXXXXX";
    // Made in the target's own folder, because rename can't cross file systems. The random ending
    // keeps two writers from sharing one temporary file.
    const int fd = mkstemp(temp.data());
    if (fd < 0) return fail(error, path, std::strerror(errno));
    int reason = 0;
    // mkstemp makes the file private to its owner, hence the fchmod. The data is synced before the
    // rename, or a crash could leave the new name on a file without its contents.
    if (fchmod(fd, 0644) != 0 || !write_all(fd, state.data(), state.size()) || fsync(fd) != 0)
        reason = errno ? errno : EIO;
    // Closed in every case, but an earlier error keeps its place as the reason.
    if (close(fd) != 0 && !reason) reason = errno;
    if (!reason && std::rename(temp.c_str(), path.c_str()) != 0) reason = errno;
    if (reason) {
        unlink(temp.c_str());
        return fail(error, path, std::strerror(reason ? reason : EIO));
    }
    // Make the rename itself durable.
    const int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a failure here isn't reported.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 1;
}

int read_state_file(Machine& m, const std::string& path, BackupRamOnLoad backup, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_whole(path, &bytes, error)) return 0;
    std::string why = unpacked_state(&bytes);
    if (!why.empty()) return fail(error, path, why);
    // load_state gets the bytes only after they are read and unpacked in full, so an earlier
    // failure can't touch the machine.
    if (load_state(m, bytes.data(), bytes.size(), backup, &why) != 0) return fail(error, path, why);
    return 1;
}

int read_state_thumbnail(const std::string& path, StateThumbnail* thumbnail) {
    std::vector<uint8_t> bytes;
    if (!read_whole(path, &bytes, nullptr)) return 0;
    const size_t end = past_thumbnail(bytes);
    // 16 is the frame's 8-byte header plus "THMB" and the two sizes; the packed pixels start
    // there.
    if (end < 16 || std::memcmp(bytes.data() + 8, "THMB", 4) != 0) return 0;
    StateThumbnail t;
    t.width = bytes[12] | bytes[13] << 8;
    t.lines = bytes[14] | bytes[15] << 8;
    // Checked before the buffer is sized: two 16-bit numbers from a damaged file could ask for
    // billions of pixels.
    if (t.width > widest_picture || t.lines > frame_rows) return 0;
    t.pixels.resize(size_t(t.width) * size_t(t.lines));
    const size_t n = ZSTD_decompress(t.pixels.data(), t.pixels.size() * 2, bytes.data() + 16, end - 16);
    if (ZSTD_isError(n) || n != t.pixels.size() * 2) return 0;
    // Keeps each colour within 9 bits, whatever the file held.
    for (uint16_t& c : t.pixels) c &= 0x1FF;
    *thumbnail = std::move(t);
    return 1;
}

int save_state_slot(Machine& m, int slot, std::string* error) {
    if (!valid_slot(slot)) return fail(error, "slot " + std::to_string(slot), "there are slots 1 to 10");
    std::string why;
    if (!ensure_data_folder(&why)) return fail(error, data_folder(), why);
    const std::string folder = data_folder() + "/states";
    // A folder that is already there is fine.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(error, folder, std::strerror(errno));
    return write_state_file(m, state_slot_path(m, slot), error);
}

int load_state_slot(Machine& m, int slot, std::string* error) {
    if (!valid_slot(slot)) return fail(error, "slot " + std::to_string(slot), "there are slots 1 to 10");
    return read_state_file(m, state_slot_path(m, slot), BackupRamOnLoad::keep_live, error);
}

// Looks at the file's metadata alone: used means that a regular file is there, not that it would
// load.
StateSlot state_slot_info(const Machine& m, int slot) {
    StateSlot info;
    struct stat st;
    if (valid_slot(slot) && stat(state_slot_path(m, slot).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        info.used = true;
        info.saved = st.st_mtime;
    }
    return info;
}
