// SPDX-License-Identifier: MIT
// Reading back the demo's screenshots: a PNG file as RGB rows, top row
// first, for the tests that look at what the demo drew.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <string>
#include <vector>

namespace demo_run {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // Top row first.
    const unsigned char *at(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

// The file's pixels; empty, and the test failed with libpng's reason, if
// it cannot be read.
inline Image readPng(const std::string &path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Image out;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
    }
    return out;
}

} // namespace demo_run
