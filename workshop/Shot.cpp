// SPDX-License-Identifier: MIT
#include "Shot.h"

#include <vector>

#include <png.h>

#include <scenepick/FileReplacer.h>
#include <scenepick/scenepick_gl.h>

namespace workshop {

scenepick::Problem writeWindowShot(int width, int height, const std::string &path) {
    // Three bytes a pixel with no row padding; the cast comes first so the product is computed in
    // size_t.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    // The default alignment of 4 would pad rows: 5 pixels are 15 bytes, written as 16, past the
    // buffer's end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // OpenGL's rows run bottom up; a negative stride makes libpng flip them.
    const int stride = -3 * width;
    std::vector<unsigned char> png(PNG_IMAGE_PNG_SIZE_MAX(image));
    // Goes in as the buffer's capacity, comes back as the bytes used.
    png_alloc_size_t size = png.size();
    if (png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), stride, nullptr) ==
        0) {
        return scenepick::Problem(image.message);
    }
    scenepick::FileReplacer replacer(path);
    scenepick::Problem why = replacer.write(png.data(), size);
    // Commits only after a good write; otherwise the write's problem is returned.
    return why ? why : replacer.commit();
}

} // namespace workshop
