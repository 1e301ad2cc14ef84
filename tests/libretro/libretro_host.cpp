/*
 * Loads a libretro core from a shared library and plays the front end for it, keeping what the
 * core hands over so that a test can compare it. The core's callbacks are static functions that
 * find their host through one shared pointer, set by the constructor and again by each run. A
 * caller constructs the host, sets its options, loads a card, then changes pads and mouse between
 * runs. Pictures, sound and announcements gather in the host's members as the core calls back.
 */
#include "tests/libretro/libretro_host.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <iterator>

// The host that the static callbacks write to: the one constructed last or run last. The libretro
// callbacks carry no user pointer, so they have no other way to reach it.
LibretroHost* LibretroHost::current_ = nullptr;

namespace {

// The RetroPad button for each bit of the pad word.
constexpr unsigned button_of_bit[12] = {
    RETRO_DEVICE_ID_JOYPAD_A,     RETRO_DEVICE_ID_JOYPAD_B,  RETRO_DEVICE_ID_JOYPAD_SELECT,
    RETRO_DEVICE_ID_JOYPAD_START, RETRO_DEVICE_ID_JOYPAD_UP, RETRO_DEVICE_ID_JOYPAD_RIGHT,
    RETRO_DEVICE_ID_JOYPAD_DOWN,  RETRO_DEVICE_ID_JOYPAD_LEFT, RETRO_DEVICE_ID_JOYPAD_Y,
    RETRO_DEVICE_ID_JOYPAD_X,     RETRO_DEVICE_ID_JOYPAD_L,  RETRO_DEVICE_ID_JOYPAD_R,
};
// The mouse button for each of the pad word's I, II, Select and Run.
constexpr unsigned mouse_button_of_bit[4] = {
    RETRO_DEVICE_ID_MOUSE_LEFT, RETRO_DEVICE_ID_MOUSE_RIGHT, RETRO_DEVICE_ID_MOUSE_BUTTON_4,
    RETRO_DEVICE_ID_MOUSE_MIDDLE,
};

}  // namespace

// On failure ok_ is not set and error_ holds the reason. No callback has been registered by then,
// and the destructor calls into the core only when ok_ is set.
LibretroHost::LibretroHost(const std::string& path) {
    // RTLD_LOCAL|RTLD_NOW: the core's machine stays apart from ours.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        error_ = dlerror();
        return;
    }
    bool all = true;
    // Carries on after a missing symbol, so that error_ names them all, as in "missing
    // retro_reset, retro_run". fn is deduced as a reference, which has to be stripped before the
    // cast to the pointer type.
    auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library_, name));
        if (!fn) {
            all = false;
            error_ += std::string(error_.empty() ? "missing " : ", ") + name;
        }
    };
    get(retro_init, "retro_init");
    get(retro_deinit, "retro_deinit");
    get(retro_api_version, "retro_api_version");
    get(retro_get_system_info, "retro_get_system_info");
    get(retro_get_system_av_info, "retro_get_system_av_info");
    get(retro_set_environment, "retro_set_environment");
    get(retro_set_video_refresh, "retro_set_video_refresh");
    get(retro_set_audio_sample, "retro_set_audio_sample");
    get(retro_set_audio_sample_batch, "retro_set_audio_sample_batch");
    get(retro_set_input_poll, "retro_set_input_poll");
    get(retro_set_input_state, "retro_set_input_state");
    get(retro_set_controller_port_device, "retro_set_controller_port_device");
    get(retro_reset, "retro_reset");
    get(retro_run, "retro_run");
    get(retro_serialize_size, "retro_serialize_size");
    get(retro_serialize, "retro_serialize");
    get(retro_unserialize, "retro_unserialize");
    get(retro_load_game, "retro_load_game");
    get(retro_unload_game, "retro_unload_game");
    get(retro_get_memory_data, "retro_get_memory_data");
    get(retro_get_memory_size, "retro_get_memory_size");
    get(retro_cheat_reset, "retro_cheat_reset");
    get(retro_cheat_set, "retro_cheat_set");
    // The rest of the API must be there too, even where a test never calls it.
    for (const char* name : {"retro_load_game_special",
                             "retro_get_region"})
        if (!dlsym(library_, name)) {
            all = false;
            error_ += std::string(error_.empty() ? "missing " : ", ") + name;
        }
    if (!all) return;
    ok_ = true;
    // Must come before the callbacks are registered: the core may call environment() from inside
    // retro_set_environment, and that dereferences current_.
    current_ = this;
    // The order a front end follows: environment first, then the rest.
    retro_set_environment(environment);
    retro_set_video_refresh(video);
    retro_set_audio_sample(audio_sample);
    retro_set_audio_sample_batch(audio_batch);
    retro_set_input_poll(input_poll);
    retro_set_input_state(input_state);
}

// Unload, deinit and dlclose go in this order because the function pointers lead into the library.
// current_ is cleared only if it still points here, since a later host may have taken it over.
LibretroHost::~LibretroHost() {
    if (ok_) {
        if (loaded_) retro_unload_game();
        if (initialised_) retro_deinit();
    }
    if (current_ == this) current_ = nullptr;
    if (library_) dlclose(library_);
}

bool LibretroHost::load(const std::string& card_path) {
    std::ifstream in(card_path, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    return load_bytes(bytes, card_path.c_str());
}

// The first load runs retro_init, and later loads on the same host skip it. path may be null for
// content without a name. loaded_ keeps the result, so the destructor unloads only after a
// successful load.
bool LibretroHost::load_bytes(const std::vector<uint8_t>& bytes, const char* path) {
    if (!initialised_) {
        retro_init();
        initialised_ = true;
    }
    retro_game_info game{path, bytes.data(), bytes.size(), nullptr};
    loaded_ = retro_load_game(&game);
    return loaded_;
}

void LibretroHost::run() {
    // Another host may have been constructed or run since, and this frame's output belongs here.
    current_ = this;
    retro_run();
}

bool LibretroHost::environment(unsigned cmd, void* data) {
    LibretroHost& h = *current_;
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        // The format is recorded even when it is refused. Only XRGB8888 is accepted, because
        // video() copies four bytes a pixel.
        h.pixel_format = *static_cast<const retro_pixel_format*>(data);
        return h.pixel_format == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
        *static_cast<bool*>(data) = h.can_dupe;
        return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: {
        // Counted afresh on each announcement, up to the entry with a null description.
        h.input_descriptors = 0;
        for (auto* d = static_cast<const retro_input_descriptor*>(data); d->description; ++d)
            ++h.input_descriptors;
        return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLES:
        h.variables.clear();
        for (auto* v = static_cast<const retro_variable*>(data); v->key; ++v)
            h.variables.push_back(std::string(v->key) + "=" + v->value);
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto* v = static_cast<retro_variable*>(data);
        // Frame skip has its own member, so an entry for this key in options is never looked at.
        if (std::strcmp(v->key, "marovane_frame_skip") == 0) {
            v->value = h.frame_skip.c_str();
            return true;
        }
        auto it = h.options.find(v->key);
        // An option the test has not set is reported as unknown, which leaves the choice to the
        // core.
        if (it == h.options.end()) return false;
        v->value = it->second.c_str();
        return true;
    }
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
        const auto* map = static_cast<const retro_memory_map*>(data);
        // The descriptors are copied, but their ptr fields still point at the core's own memory.
        h.memory_map.assign(map->descriptors, map->descriptors + map->num_descriptors);
        return true;
    }
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
        h.rates_announced.push_back(static_cast<const retro_system_av_info*>(data)->timing.fps);
        return true;
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
        h.geometry = *static_cast<const retro_game_geometry*>(data);
        ++h.geometry_changes;
        return true;
    // Changes are never reported, so a test sets its options before it loads the card.
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool*>(data) = false;
        return true;
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
        h.controllers.clear();
        // The list of ports ends at a null types pointer, while the types of one port are counted
        // by num_types.
        for (auto* port = static_cast<const retro_controller_info*>(data); port->types; ++port) {
            std::vector<unsigned> ids;
            for (unsigned t = 0; t < port->num_types; ++t) ids.push_back(port->types[t].id);
            h.controllers.push_back(ids);
        }
        return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE:
        h.messages.push_back(static_cast<const retro_message*>(data)->msg);
        return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        return true;
    default:
        return false;
    }
}

void LibretroHost::video(const void* data, unsigned width, unsigned height, size_t pitch) {
    LibretroHost& h = *current_;
    // Null data means the last frame is shown again: picture keeps its pixels and only the dupe
    // count moves.
    if (!data) {
        ++h.dupes;
        return;
    }
    ++h.pictures;
    h.picture.width = width;
    h.picture.height = height;
    h.picture.pixels.resize(size_t(width) * height);
    // Source rows lie pitch bytes apart and are packed here. At width 256 and pitch 2048, each row
    // copies 1024 bytes and the next starts 2048 further on, so pixel x,y ends up at y * width +
    // x.
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(&h.picture.pixels[size_t(y) * width],
                    static_cast<const uint8_t*>(data) + y * pitch, width * sizeof(uint32_t));
}

size_t LibretroHost::audio_batch(const int16_t* data, size_t frames) {
    // A frame is a left and a right sample, so 800 frames add 1600 values. Returning frames tells
    // the core that all were taken.
    current_->sound.insert(current_->sound.end(), data, data + frames * 2);
    return frames;
}

void LibretroHost::audio_sample(int16_t left, int16_t right) {
    current_->sound.push_back(left);
    current_->sound.push_back(right);
}

// Nothing to latch: input_state() reads the pads and mouse as the test last set them.
void LibretroHost::input_poll() {}

int16_t LibretroHost::input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    if (port >= 5 || index != 0) return 0;
    const LibretroHost& h = *current_;
    // Motion is not used up by reading: the same dx and dy come back until the test changes them.
    // Buttons share the pad word, so 0x0A holds bits 1 and 3, the right and middle buttons.
    if (device == RETRO_DEVICE_MOUSE) {
        if (id == RETRO_DEVICE_ID_MOUSE_X) return h.mouse[port].dx;
        if (id == RETRO_DEVICE_ID_MOUSE_Y) return h.mouse[port].dy;
        for (int bit = 0; bit < 4; ++bit)
            if (mouse_button_of_bit[bit] == id) return (h.pads[port] >> bit) & 1;
        return 0;
    }
    if (device != RETRO_DEVICE_JOYPAD) return 0;
    // Finds the bit whose button is asked for: with pads at 0x10, UP matches bit 4 and gives 1,
    // and the other buttons give 0.
    for (int bit = 0; bit < 12; ++bit)
        if (button_of_bit[bit] == id) return (h.pads[port] >> bit) & 1;
    return 0;
}
