/*
 * Turns pictures and sound in memory into PNG and WAV files, and PNG files back into RGB bytes.
 * The three picture writers first bring their input to packed 8-bit RGB, three bytes a pixel with
 * no padding between rows, then share write_png_rows(). Failures come back as 0 through fail();
 * while writing, libpng's errors first jump from png_error_handler() to the setjmp point in
 * write_png_rows(). Reading uses libpng's simplified interface, which returns errors instead of
 * jumping.
 */
#include "frontend/image_files.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <sndfile.h>

#include "frontend/handheld_view.h"
#include "video/colour.h"

static int fail(std::string* error, const std::string& path, const std::string& reason) {
    if (error)
        *error = path + ": " + reason;
    return 0;
}

// libpng reports through longjmp; the message is kept for the caller.
static void png_error_handler(png_structp png, png_const_charp message) {
    // This pointer leads to png_message in write_png_rows(), so the text outlives the jump. libpng
    // requires that an error handler never return.
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text)
        *text = message ? message : "PNG error";
    png_longjmp(png, 1);
}

static void png_warning_handler(png_structp, png_const_charp) {}

static int write_png_rows(const std::string& path, std::vector<uint8_t>& rows, int width, int height,
                          std::string* error);

int write_png_handheld(const std::string& path, const uint16_t* pixels, int width, int height,
                       std::string* error) {
    if (width <= 0 || height <= 0)
        return fail(error, path, "empty picture");
    std::vector<uint8_t> rows(size_t(width) * height * 3);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        // Display pixels go back to a 9-bit colour first, so this writer and write_png_colour9()
        // share one conversion to RGB.
        const Rgb8 c = colour_rgb8(handheld_pixel_colour(pixels[i]));
        rows[i * 3] = c.r;
        rows[i * 3 + 1] = c.g;
        rows[i * 3 + 2] = c.b;
    }
    return write_png_rows(path, rows, width, height, error);
}

int write_png_colour9(const std::string& path, const uint16_t* pixels, int width, int height,
                      std::string* error) {
    if (width <= 0 || height <= 0)
        return fail(error, path, "empty picture");
    std::vector<uint8_t> rows(size_t(width) * height * 3);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const Rgb8 c = colour_rgb8(pixels[i]);
        rows[i * 3] = c.r;
        rows[i * 3 + 1] = c.g;
        rows[i * 3 + 2] = c.b;
    }
    return write_png_rows(path, rows, width, height, error);
}

int write_png_rgb8(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height,
                   std::string* error) {
    // The size must match exactly, as the row pointers are worked out from width and height alone:
    // 320 x 240 needs 230400 bytes.
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * height * 3)
        return fail(error, path, "empty picture");
    // Copied because libpng's row pointers are not const.
    std::vector<uint8_t> rows = rgb;
    return write_png_rows(path, rows, width, height, error);
}

int read_png_rgb8(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height,
                  std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return fail(error, path, image.message[0] ? image.message : "not a PNG picture");
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        // Taken before the image is released. The caller's outputs are set only after a full read,
        // so a failure leaves them alone.
        std::string why = image.message;
        png_image_free(&image);
        return fail(error, path, why.empty() ? "not a PNG picture" : why);
    }
    *width = int(image.width);
    *height = int(image.height);
    *rgb = std::move(pixels);
    return 1;
}

static int write_png_rows(const std::string& path, std::vector<uint8_t>& rows, int width, int height,
                          std::string* error) {

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return fail(error, path, std::strerror(errno));
    std::string png_message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &png_message,
                                              png_error_handler, png_warning_handler);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        return fail(error, path, "out of memory");
    }
    // Built before setjmp() so that a later jump cannot skip the vector's construction or
    // destruction. Row 2 of a 320-wide picture starts at byte 1920.
    std::vector<png_bytep> row_pointers(height);
    for (int y = 0; y < height; ++y)
        row_pointers[y] = &rows[size_t(y) * width * 3];
    // Gives 0 when first set, and nonzero when a libpng call below fails and control comes back
    // here to free both structures and close the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return fail(error, path, png_message);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, row_pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // stdio may hold bytes back until now, so a full disk can show up only here or at fclose().
    // errno is saved before fclose() can change it.
    if (std::fflush(file) != 0 || std::ferror(file)) {
        int saved = errno;
        std::fclose(file);
        return fail(error, path, std::strerror(saved));
    }
    if (std::fclose(file) != 0)
        return fail(error, path, std::strerror(errno));
    return 1;
}

int write_wav_stereo(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate,
                     std::string* error) {
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return fail(error, path, sf_strerror(nullptr));
    // A frame is one left and right pair: 6 samples make 3 frames.
    sf_count_t frames = sf_count_t(samples.size() / 2);
    sf_count_t written = frames ? sf_writef_short(file, samples.data(), frames) : 0;
    // Read before sf_close() frees the handle; a close failure is reported only when the write
    // gave no reason.
    std::string reason = written == frames ? "" : sf_strerror(file);
    if (sf_close(file) != 0 && reason.empty())
        reason = "could not be closed";
    if (!reason.empty())
        return fail(error, path, reason);
    return 1;
}
