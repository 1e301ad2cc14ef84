// Marovane as a libretro core: the front end calls these entry points and
// the machine runs one frame per retro_run, its picture handed over in
// XRGB8888 and its sound in one batch; cheats hold their bytes after each
// frame, and the memory map shows the front end's tools the RAM.
#include <libretro.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/cheats.h"
#include "machine/machine.h"
#include "machine/state.h"
#include "video/colour.h"

namespace {

retro_environment_t environment;
retro_video_refresh_t video_refresh;
retro_audio_sample_batch_t audio_batch;
retro_input_poll_t input_poll;
retro_input_state_t input_state;
retro_log_printf_t log_printf;

// The core's machine, from retro_init to retro_deinit.
std::unique_ptr<Machine> machine;
bool card_loaded = false;
// Asked of the front end at each load. When true, a frame that was not drawn is passed on as a
// null picture instead of the buffer again.
bool can_dupe = false;
int frame_skip = 1;
// Measured once from a real save when a card loads, and 0 again after retro_unload_game, so asking
// for the size costs no save.
size_t state_size = 0;

// The heights a picture is shown at; the display window inside them.
constexpr int min_lines = 224;
constexpr int max_lines = 240;

uint32_t xrgb_of_colour[512];
uint32_t video_buffer[widest_picture * max_lines];
int video_width = 256;
int video_height = max_lines;
bool have_picture = false;

// The picture as the player likes it: the console's 4:3 or square pixels,
// and the lines (top and bottom) and columns (left and right) a
// television's frame hid, cropped from each edge.
bool square_pixels = false;
int crop_lines = 0;
int crop_columns = 0;
retro_game_geometry geometry_sent{};

// The front end's cheats by its index; codes that did not parse hold nothing.
std::vector<std::vector<CheatWrite>> cheats;

// Text past 511 characters is cut off. Without a log interface from the front end the line goes to
// the standard error.
void report(retro_log_level level, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (log_printf) log_printf(level, "%s\n", text);
    else std::fprintf(stderr, "[Marovane] %s\n", text);
}

void fill_colour_table() {
    for (int c = 0; c < 512; ++c) xrgb_of_colour[c] = colour_xrgb8888(uint16_t(c));
}

// The display window's lines, from its first, between 224 and 240.
int picture_lines() {
    const int last = machine->scan.last_line < 262 ? machine->scan.last_line : 261;
    int lines = last - machine->scan.first_line + 1;
    if (lines < min_lines) lines = min_lines;
    if (lines > max_lines) lines = max_lines;
    return lines;
}

void convert_picture(const FrameOutput& frame) {
    int width = frame.picture_width;
    if (width < 1) width = 1;
    if (width > widest_picture) width = widest_picture;
    int x0 = (frame_pitch - width) / 2;
    int first = machine->scan.first_line;
    int lines = picture_lines();
    if (first < 0) first = 0;
    if (first > frame_rows - lines) first = frame_rows - lines;
    first += crop_lines;
    lines -= 2 * crop_lines;
    x0 += crop_columns;
    width -= 2 * crop_columns;
    for (int y = 0; y < lines; ++y) {
        const uint16_t* src = frame.picture + (first + y) * frame_pitch + x0;
        uint32_t* dst = video_buffer + y * width;
        for (int x = 0; x < width; ++x) dst[x] = xrgb_of_colour[src[x] & 0x1FF];
    }
    video_width = width;
    video_height = lines;
    have_picture = true;
}

const char* option(const char* key) {
    retro_variable var{key, nullptr};
    if (environment && environment(RETRO_ENVIRONMENT_GET_VARIABLE, &var) && var.value) return var.value;
    return "";
}

void read_options() {
    const char* skip = option("marovane_frame_skip");
    frame_skip = std::strcmp(skip, "2") == 0 ? 2 : std::strcmp(skip, "4") == 0 ? 4 : 1;
    square_pixels = std::strcmp(option("marovane_aspect"), "square pixels") == 0;
    const char* lines = option("marovane_crop_lines");
    crop_lines = std::strcmp(lines, "8") == 0 ? 8 : std::strcmp(lines, "16") == 0 ? 16 : 0;
    crop_columns = std::strcmp(option("marovane_crop_columns"), "8") == 0 ? 8 : 0;
}

// The console's 4:3 is that of the whole picture, 256 pixels by 240
// lines whatever the width; a crop takes its share away.
retro_game_geometry geometry_now() {
    retro_game_geometry g{};
    const int full_width = video_width + 2 * crop_columns, full_lines = video_height + 2 * crop_lines;
    g.base_width = unsigned(video_width);
    g.base_height = unsigned(video_height);
    g.max_width = widest_picture;
    g.max_height = max_lines;
    g.aspect_ratio = square_pixels ? float(video_width) / float(video_height)
                                   : float(4.0 / 3.0 * video_width / full_width * full_lines / video_height);
    return g;
}

void send_geometry() {
    const retro_game_geometry g = geometry_now();
    if (g.base_width == geometry_sent.base_width && g.base_height == geometry_sent.base_height &&
        g.aspect_ratio == geometry_sent.aspect_ratio)
        return;
    geometry_sent = g;
    environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &geometry_sent);
}

// Work RAM where the processor finds it (logical 2000, as games map it) and
// at its physical address, backup RAM, and card RAM on a card that has it;
// the physical addresses are bank x 0x2000, as cheat codes give them.
void set_memory_map() {
    static retro_memory_descriptor descriptors[4];
    unsigned n = 0;
    auto add = [&](uint64_t flags, void* ptr, size_t start, size_t len, const char* space) {
        retro_memory_descriptor& d = descriptors[n++];
        d = retro_memory_descriptor{};
        d.flags = flags;
        d.ptr = ptr;
        d.start = start;
        d.len = len;
        d.addrspace = space;
    };
    Memory& mem = machine->memory;
    add(RETRO_MEMDESC_SYSTEM_RAM, mem.work_ram, logical_work_ram, sizeof mem.work_ram, "logical");
    add(RETRO_MEMDESC_SYSTEM_RAM, mem.work_ram, work_ram_address, sizeof mem.work_ram, nullptr);
    add(RETRO_MEMDESC_SAVE_RAM, machine->backup.backup_ram, backup_ram_address, sizeof machine->backup.backup_ram,
        nullptr);
    if (machine->card.has_card_ram) add(0, mem.card_ram, card_ram_address, sizeof mem.card_ram, nullptr);
    static retro_memory_map map;
    map.descriptors = descriptors;
    map.num_descriptors = n;
    environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

// RetroPad buttons in the pad word's order: I, II, Select, Run, Up, Right,
// Down, Left, III, IV, V, VI. The pad's I sits on the right, where the
// RetroPad has A; III and IV are the face buttons left of and above them,
// V and VI the shoulders.
constexpr unsigned pad_buttons[12] = {
    RETRO_DEVICE_ID_JOYPAD_A,  RETRO_DEVICE_ID_JOYPAD_B,     RETRO_DEVICE_ID_JOYPAD_SELECT,
    RETRO_DEVICE_ID_JOYPAD_START, RETRO_DEVICE_ID_JOYPAD_UP, RETRO_DEVICE_ID_JOYPAD_RIGHT,
    RETRO_DEVICE_ID_JOYPAD_DOWN, RETRO_DEVICE_ID_JOYPAD_LEFT, RETRO_DEVICE_ID_JOYPAD_Y,
    RETRO_DEVICE_ID_JOYPAD_X,  RETRO_DEVICE_ID_JOYPAD_L,     RETRO_DEVICE_ID_JOYPAD_R,
};
// The mouse's buttons in the same order: I, II, Select, Run.
constexpr unsigned mouse_buttons[4] = {
    RETRO_DEVICE_ID_MOUSE_LEFT, RETRO_DEVICE_ID_MOUSE_RIGHT, RETRO_DEVICE_ID_MOUSE_BUTTON_4,
    RETRO_DEVICE_ID_MOUSE_MIDDLE,
};
constexpr unsigned pad_ports = 5;

// The devices a port takes.
constexpr unsigned device_pad = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0);
constexpr unsigned device_pad6 = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1);

PortDevice port_device[pad_ports] = {};
bool adapter = true;
bool turbografx = false;
CardBits card_bits = CardBits::automatic;
bool sprite_limit = true;

uint16_t read_pad(unsigned port) {
    if (!input_state) return 0;
    uint16_t bits = 0;
    switch (port_device[port]) {
    case PortDevice::none: break;
    case PortDevice::mouse:
        for (int b = 0; b < 4; ++b)
            if (input_state(port, RETRO_DEVICE_MOUSE, 0, mouse_buttons[b])) bits |= uint16_t(1 << b);
        break;
    case PortDevice::pad:
    case PortDevice::pad6: {
        const int buttons = port_device[port] == PortDevice::pad6 ? 12 : 8;
        for (int b = 0; b < buttons; ++b)
            if (input_state(port, RETRO_DEVICE_JOYPAD, 0, pad_buttons[b])) bits |= uint16_t(1 << b);
        break;
    }
    }
    return bits;
}

MouseMotion read_motion(unsigned port) {
    if (!input_state || port_device[port] != PortDevice::mouse) return {};
    // One count for each of the host's pixels.
    return {input_state(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X),
            input_state(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_Y)};
}

void set_input_descriptors() {
    static const char* const names[12] = {"I", "II", "Select", "Run", "Up", "Right", "Down", "Left",
                                          "III", "IV", "V", "VI"};
    static retro_input_descriptor descriptors[pad_ports * 12 + 1];
    int n = 0;
    for (unsigned port = 0; port < pad_ports; ++port)
        for (int b = 0; b < 12; ++b)
            descriptors[n++] = {port, RETRO_DEVICE_JOYPAD, 0, pad_buttons[b], names[b]};
    descriptors[n] = {0, 0, 0, 0, nullptr};
    environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, descriptors);
}

const char* variable(const char* key) {
    retro_variable var{key, nullptr};
    if (environment && environment(RETRO_ENVIRONMENT_GET_VARIABLE, &var)) return var.value;
    return nullptr;
}

void read_console_options() {
    const char* value = variable("marovane_adapter");
    adapter = !value || std::strcmp(value, "off") != 0;
    value = variable("marovane_region");
    turbografx = value && std::strcmp(value, "TurboGrafx-16") == 0;
    value = variable("marovane_card_bits");
    card_bits = !value ? CardBits::automatic
                : std::strcmp(value, "normal") == 0 ? CardBits::normal
                : std::strcmp(value, "reversed") == 0 ? CardBits::reversed
                                                      : CardBits::automatic;
    value = variable("marovane_sprite_limit");
    sprite_limit = !value || std::strcmp(value, "none") != 0;
}

void show_message(const char* text) {
    report(RETRO_LOG_INFO, "%s", text);
    retro_message message{text, 240};
    environment(RETRO_ENVIRONMENT_SET_MESSAGE, &message);
}

}  // namespace

extern "C" {

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb) {
    environment = cb;
    bool no_game = false;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    static const retro_variable variables[] = {
        {"marovane_frame_skip", "Frame skip (draw one frame in N); 1|2|4"},
        {"marovane_adapter", "Multi-pad adapter (ports 2-5); on|off"},
        {"marovane_region", "Console; PC Engine|TurboGrafx-16"},
        {"marovane_card_bits", "Card bit order (at load); auto|normal|reversed"},
        {"marovane_aspect", "Aspect; 4:3|square pixels"},
        {"marovane_crop_lines", "Lines cropped at the top and the bottom; 0|8|16"},
        {"marovane_crop_columns", "Columns cropped at the left and the right; 0|8"},
        {"marovane_sprite_limit", "Sprite limit; as the console|none"},
        {nullptr, nullptr},
    };
    cb(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(variables));
    static const retro_controller_description devices[] = {
        {"2-button pad", device_pad},
        {"6-button pad", device_pad6},
        {"Mouse", RETRO_DEVICE_MOUSE},
    };
    static const retro_controller_info ports[] = {
        {devices, 3}, {devices, 3}, {devices, 3}, {devices, 3}, {devices, 3}, {nullptr, 0},
    };
    cb(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info*>(ports));
    retro_log_callback logging;
    log_printf = cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { video_refresh = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audio_batch = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { input_poll = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { input_state = cb; }

RETRO_API void retro_init(void) {
    fill_colour_table();
    machine = std::make_unique<Machine>();
}

RETRO_API void retro_deinit(void) {
    machine.reset();
    card_loaded = false;
}

RETRO_API void retro_get_system_info(retro_system_info* info) {
    std::memset(info, 0, sizeof *info);
    info->library_name = "Marovane";
    info->library_version = MAROVANE_VERSION;
    info->valid_extensions = "pce";
    info->need_fullpath = false;
    info->block_extract = false;
}

// The frame length the front end was last told of: a program that switches
// between frames of 262 and 263 lines changes the rate, and the front end
// hears of it after the frame that switched.
static int32_t reported_frame_cycles = short_frame_lines * cycles_per_line;

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    std::memset(info, 0, sizeof *info);
    info->geometry = geometry_now();
    if (machine && card_loaded) reported_frame_cycles = current_frame_cycles(*machine);
    info->timing.fps = cpu_clock / double(reported_frame_cycles);
    info->timing.sample_rate = SoundFormat{}.rate;
}

RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
    if (port >= pad_ports) return;
    // A plain RetroPad is the 2-button pad.
    if (device == RETRO_DEVICE_NONE) port_device[port] = PortDevice::none;
    else if (device == device_pad6) port_device[port] = PortDevice::pad6;
    else if (device == RETRO_DEVICE_MOUSE) port_device[port] = PortDevice::mouse;
    else port_device[port] = PortDevice::pad;
}

RETRO_API void retro_reset(void) {
    if (!card_loaded) return;
    reset_machine(*machine);
}

RETRO_API void retro_run(void) {
    if (!card_loaded) return;
    bool updated = false;
    if (environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) {
        read_options();
        read_console_options();
    }
    if (input_poll) input_poll();
    FrameInput input;
    input.pad = read_pad(0);
    for (unsigned port = 1; port < pad_ports; ++port) input.other_pads[port - 1] = read_pad(port);
    for (unsigned port = 0; port < pad_ports; ++port) {
        input.setup.device[port] = port_device[port];
        input.mouse[port] = read_motion(port);
    }
    input.setup.adapter = adapter;
    input.setup.turbografx = turbografx;
    input.frame_skip = frame_skip;
    input.sprite_limit = sprite_limit;
    const FrameOutput& frame = run_frame(*machine, input);
    for (const std::vector<CheatWrite>& writes : cheats) apply_cheat_writes(*machine, writes);

    if (frame.presented) {
        convert_picture(frame);
        send_geometry();
        video_refresh(video_buffer, unsigned(video_width), unsigned(video_height),
                      size_t(video_width) * sizeof(uint32_t));
    } else if (can_dupe) {
        video_refresh(nullptr, unsigned(video_width), unsigned(video_height), 0);
    } else {
        if (!have_picture) std::memset(video_buffer, 0, sizeof video_buffer);
        video_refresh(video_buffer, unsigned(video_width), unsigned(video_height),
                      size_t(video_width) * sizeof(uint32_t));
    }

    if (audio_batch && frame.sample_frames) audio_batch(frame.samples, frame.sample_frames);

    if (current_frame_cycles(*machine) != reported_frame_cycles) {
        retro_system_av_info info;
        retro_get_system_av_info(&info);
        environment(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &info);
    }
}

RETRO_API size_t retro_serialize_size(void) { return state_size; }

RETRO_API bool retro_serialize(void* data, size_t size) {
    if (!card_loaded) return false;
    const std::vector<uint8_t> state = save_state(*machine);
    if (state.size() > size) return false;
    std::memcpy(data, state.data(), state.size());
    return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    if (!card_loaded) return false;
    std::string error;
    // The front end's state is the whole machine, its saved games included.
    if (load_state(*machine, static_cast<const uint8_t*>(data), size, BackupRamOnLoad::from_state, &error) != 0) {
        report(RETRO_LOG_ERROR, "%s", error.c_str());
        return false;
    }
    if (machine->output.presented) convert_picture(machine->output);
    return true;
}

RETRO_API void retro_cheat_reset(void) { cheats.clear(); }

RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char* code) {
    if (index > 4096) return;
    if (cheats.size() <= index) cheats.resize(index + 1);
    cheats[index].clear();
    if (!enabled || !code) return;
    std::string error;
    if (!parse_cheat_code(code, &cheats[index], &error)) report(RETRO_LOG_WARN, "Cheat %u ignored: %s", index, error.c_str());
}

RETRO_API bool retro_load_game(const retro_game_info* game) {
    if (!game) return false;
    // 8 bits a channel, so that the picture has the colours every front end
    // of ours shows (video/colour.h).
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        report(RETRO_LOG_ERROR, "The front end cannot take XRGB8888 pictures.");
        return false;
    }
    if (!machine) return false;
    if (card_loaded) unload_card(*machine);
    card_loaded = false;
    // The card RAM rule goes by the file's name, when the content has one.
    const char* name = game->path ? game->path : "";
    // The core asks for the content's bytes (need_fullpath is false), so a
    // front end reads the file; content without them is refused.
    std::string why = "the front end passed no bytes of the card";
    read_console_options();
    if (!game->data ||
        load_card(*machine, static_cast<const uint8_t*>(game->data), game->size, name, &why, card_bits) != 0) {
        report(RETRO_LOG_ERROR, "%s: %s", game->path ? game->path : "the content", why.c_str());
        return false;
    }
    card_loaded = true;
    if (machine->card.bits_reversed) {
        const std::string text = std::string(game->path ? game->path : "The card") +
                                 ": a TurboGrafx-16 card's image, its bits reversed; read the other way round";
        show_message(text.c_str());
    }
    set_input_descriptors();
    can_dupe = false;
    environment(RETRO_ENVIRONMENT_GET_CAN_DUPE, &can_dupe);
    read_options();
    have_picture = false;
    video_width = 256 - 2 * crop_columns;
    video_height = max_lines - 2 * crop_lines;
    geometry_sent = geometry_now();
    cheats.clear();
    set_memory_map();
    state_size = save_state(*machine).size();
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game(void) {
    if (card_loaded) unload_card(*machine);
    card_loaded = false;
    state_size = 0;
    cheats.clear();
}

RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }

RETRO_API void* retro_get_memory_data(unsigned id) {
    if (!card_loaded) return nullptr;
    switch (id) {
    case RETRO_MEMORY_SAVE_RAM: return machine->backup.backup_ram;
    case RETRO_MEMORY_SYSTEM_RAM: return machine->memory.work_ram;
    default: return nullptr;
    }
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
    if (!card_loaded) return 0;
    switch (id) {
    case RETRO_MEMORY_SAVE_RAM: return sizeof machine->backup.backup_ram;
    case RETRO_MEMORY_SYSTEM_RAM: return sizeof machine->memory.work_ram;
    default: return 0;
    }
}

}  // extern "C"
