// SPDX-License-Identifier: MIT
#include "replay.h"

#include <iostream>
#include <vector>

#include <png.h>

#include <scenepick/FileReplacer.h>
#include <scenepick/Scene.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

// Turns parsed script events into the callback calls GLUT would make, and writes frames as PNG
// files. After each event that succeeds, replay runs one pass of GLUT's loop, so that pending
// redraws are handled before the next event starts. A shot does not depend on that pass: writeShot
// renders the scene itself, reads the pixels, encodes them in memory and hands the bytes to
// FileReplacer. A failed shot or save ends the run at once with its own status. A GL context must
// be current, since the size comes from its viewport.
scenepick::Problem writeShot(Scene &scene, const std::string &path) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int w = viewport[2], h = viewport[3];

    scene.render();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
    // Rows are padded to four bytes by default: at width 5 a row takes 16 bytes instead of 15,
    // which would skew the image and overrun pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glutSwapBuffers();

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    // OpenGL's rows run bottom up; a negative stride makes libpng flip them.
    const int stride = -3 * w;
    // This is an upper bound for the encoded image; the encoder then sets size to the bytes it
    // really used, and only those are written.
    std::vector<unsigned char> png(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = png.size();
    if (png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), stride, nullptr) ==
        0) {
        return scenepick::Problem(image.message);
    }
    FileReplacer replacer(path);
    scenepick::Problem why = replacer.write(png.data(), size);
    // A failed write skips the commit, so the target is not replaced by a partial file.
    return why ? why : replacer.commit();
}

int replay(const std::vector<script::Event> &events, const Callbacks &callbacks, Scene &scene,
           const std::string &name) {
    for (const script::Event &e : events) {
        switch (e.kind) {
        case script::Event::Click:
            callbacks.mouse(e.button, GLUT_DOWN, e.x, e.y, e.modifiers);
            callbacks.mouse(e.button, GLUT_UP, e.x, e.y, e.modifiers);
            break;
        case script::Event::Drag:
            callbacks.mouse(e.button, GLUT_DOWN, e.x, e.y, e.modifiers);
            // The path leaves out the start, where the button was just pressed, and ends on the
            // release point.
            for (const script::Point &p : script::dragPath(e)) {
                callbacks.motion(p.x, p.y);
            }
            callbacks.mouse(e.button, GLUT_UP, e.toX, e.toY, e.modifiers);
            break;
        case script::Event::Box:
        case script::Event::Lasso:
            callbacks.mouse(e.button, GLUT_DOWN, e.x, e.y, e.modifiers);
            for (const script::Point &p :
                 e.kind == script::Event::Box ? script::dragPath(e) : script::lassoPath(e)) {
                callbacks.motion(p.x, p.y);
            }
            callbacks.mouse(e.button, GLUT_UP, e.toX, e.toY, e.modifiers);
            break;
        case script::Event::Escape: callbacks.escape(); break;
        case script::Event::Hover: callbacks.hover(e.x, e.y); break;
        case script::Event::Wheel:
            // freeglut reports each wheel step as a press and a release.
            callbacks.mouse(e.button, GLUT_DOWN, 0, 0, 0);
            callbacks.mouse(e.button, GLUT_UP, 0, 0, 0);
            break;
        case script::Event::Nodes: callbacks.nodes(); break;
        case script::Event::Save:
            if (!callbacks.save(e.path)) {
                // No message is printed here, because the save callback has already given the
                // reason.
                return 2;
            }
            break;
        case script::Event::Key:
            callbacks.keyboard(static_cast<unsigned char>(e.code), 0, 0);
            break;
        case script::Event::Special: callbacks.special(e.code, 0, 0); break;
        case script::Event::Shot: {
            if (const scenepick::Problem why = writeShot(scene, e.path)) {
                std::cerr << name << ':' << e.line << ": cannot write shot file "
                          << script::quotedPath(e.path) << ": " << why.reason() << '\n';
                return 1;
            }
            break;
        }
        }
        // The redisplay the event asked for, as the main loop would run it.
        glutMainLoopEvent();
    }
    return 0;
}
