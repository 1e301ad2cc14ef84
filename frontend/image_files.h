// Picture and sound files written by the front ends: PNG and WAV.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Both write 8-bit RGB through the one colour conversion (video/colour.h).

// Writes width x height 9-bit colours (row-major) as an 8-bit RGB PNG.
int write_png_colour9(const std::string& path, const uint16_t* pixels, int width, int height,
                      std::string* error);

// Writes width x height pixels of the handheld's display memory (RGB565,
// row-major) as an 8-bit RGB PNG of the colours they show.
// Returns 1, or 0 with "<path>: <reason>" in *error.
int write_png_handheld(const std::string& path, const uint16_t* pixels, int width, int height,
                       std::string* error);

// 8-bit RGB pictures as they are, three bytes a pixel, row-major: what a
// reference picture is compared as. Both return 1, or 0 with "<path>:
// <reason>" in *error.
int write_png_rgb8(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height,
                   std::string* error);
int read_png_rgb8(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height,
                  std::string* error);

// Writes interleaved stereo 16-bit samples as a PCM WAV file of `rate` Hz.
int write_wav_stereo(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate,
                     std::string* error);
