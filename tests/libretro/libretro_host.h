// A small libretro front end for tests: loads the core with dlopen, answers
// its environment calls, holds the keys of five ports and keeps what each
// frame hands over (the picture in XRGB8888 and the sound).
#pragma once
#include <libretro.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CorePicture {
    unsigned width = 0, height = 0;
    std::vector<uint32_t> pixels;   // width x height, rows packed, 0xFFRRGGBB
    bool operator==(const CorePicture&) const = default;
};

class LibretroHost {
public:
    // Loads the core from path; ok() says whether every entry point is there.
    explicit LibretroHost(const std::string& path);
    ~LibretroHost();
    LibretroHost(const LibretroHost&) = delete;
    LibretroHost& operator=(const LibretroHost&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // retro_init, then retro_load_game with the file's bytes and its path.
    bool load(const std::string& card_path);
    bool load_bytes(const std::vector<uint8_t>& bytes, const char* path);
    void run();   // one retro_run

    // Pad bits as the machine lays them out (I, II, Select, Run, Up, Right,
    // Down, Left, III-VI), turned into RetroPad buttons for the port, or
    // for a mouse into its buttons (I, II, Select, Run); and each mouse's
    // motion in the next frame, in host pixels.
    uint16_t pads[5] = {};
    struct Motion {
        int16_t dx = 0, dy = 0;
    } mouse[5];
    std::string frame_skip = "1";   // the core option's value
    std::map<std::string, std::string> options;   // the other core options given
    std::vector<std::vector<unsigned>> controllers;   // the device types of each port
    std::vector<std::string> messages;               // shown to the player
    bool can_dupe = true;

    CorePicture picture;            // the last picture handed over
    int pictures = 0, dupes = 0;
    std::vector<int16_t> sound;     // every stereo frame handed over
    int input_descriptors = 0;
    retro_pixel_format pixel_format = RETRO_PIXEL_FORMAT_0RGB1555;
    std::vector<std::string> variables;
    std::vector<retro_memory_descriptor> memory_map;   // as the core last described it
    retro_game_geometry geometry{};                     // as the core last set it
    int geometry_changes = 0;
    std::vector<double> rates_announced;                // each SET_SYSTEM_AV_INFO's frame rate

    // The entry points, for the tests to call directly.
    void (*retro_init)();
    void (*retro_deinit)();
    unsigned (*retro_api_version)();
    void (*retro_get_system_info)(retro_system_info*);
    void (*retro_get_system_av_info)(retro_system_av_info*);
    void (*retro_set_environment)(retro_environment_t);
    void (*retro_set_video_refresh)(retro_video_refresh_t);
    void (*retro_set_audio_sample)(retro_audio_sample_t);
    void (*retro_set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*retro_set_input_poll)(retro_input_poll_t);
    void (*retro_set_input_state)(retro_input_state_t);
    void (*retro_set_controller_port_device)(unsigned, unsigned);
    void (*retro_reset)();
    void (*retro_run)();
    size_t (*retro_serialize_size)();
    bool (*retro_serialize)(void*, size_t);
    bool (*retro_unserialize)(const void*, size_t);
    bool (*retro_load_game)(const retro_game_info*);
    void (*retro_unload_game)();
    void* (*retro_get_memory_data)(unsigned);
    size_t (*retro_get_memory_size)(unsigned);
    void (*retro_cheat_reset)();
    void (*retro_cheat_set)(unsigned, bool, const char*);

private:
    static bool environment(unsigned cmd, void* data);
    static void video(const void* data, unsigned width, unsigned height, size_t pitch);
    static size_t audio_batch(const int16_t* data, size_t frames);
    static void audio_sample(int16_t left, int16_t right);
    static void input_poll();
    static int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id);

    void* library_ = nullptr;
    bool ok_ = false;
    bool loaded_ = false;
    bool initialised_ = false;
    std::string error_;
    static LibretroHost* current_;
};
