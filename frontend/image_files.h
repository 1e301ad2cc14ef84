// Picture and sound files written by the runner: PNG and WAV.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Expands an RGB565 value to 8 bits per channel by bit replication.
void rgb565_to_rgb888(uint16_t pixel, uint8_t rgb[3]);

// Expands a 9-bit colour (GGGRRRBBB) to 8 bits per channel.
void colour9_to_rgb888(uint16_t colour, uint8_t rgb[3]);

// Writes width x height 9-bit colours (row-major) as an 8-bit RGB PNG.
int write_png_colour9(const std::string& path, const uint16_t* pixels, int width, int height,
                      std::string* error);

// Writes width x height RGB565 pixels (row-major) as an 8-bit RGB PNG.
// Returns 1, or 0 with "<path>: <reason>" in *error.
int write_png_rgb565(const std::string& path, const uint16_t* pixels, int width, int height,
                     std::string* error);

// Writes interleaved stereo 16-bit samples as a 22050 Hz PCM WAV file.
int write_wav_stereo(const std::string& path, const std::vector<int16_t>& samples,
                     std::string* error);
