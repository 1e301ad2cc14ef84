/*
 * Puts the built-in card image on disk by way of a temporary name and a rename, with one lambda
 * that reports and clears up after a failed step.
 */
#include "desktop/demo_card.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string write_demo_card(const std::string& folder, std::string* error) {
    if (demo_card_size == 0) {
        if (error) *error = "this build has no demo card (the card assembler ca65 was missing)";
        return {};
    }
    std::string path = folder + "/demo.pce";
    std::string temporary = path + ".tmp";
    auto fail = [&](const std::string& where) {
        if (error) *error = where + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return std::string();
    };
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return fail(temporary);
    bool written = std::fwrite(demo_card_image, 1, demo_card_size, f) == demo_card_size;
    // fclose stands first in the test, so the file is closed even after a short write.
    if (std::fclose(f) != 0 || !written) return fail(temporary);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail(path);
    return path;
}
