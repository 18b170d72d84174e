#include "replay.h"

#include <cstdio>
#include <vector>

#include <png.h>

#include "Scene.h"
#include "scenepick_gl.h"

bool writeShot(Scene &scene, const char *path) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int w = viewport[2], h = viewport[3];

    scene.render();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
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
    if (png_image_write_to_file(&image, path, 0, pixels.data(), stride, nullptr) == 0) {
        std::fprintf(stderr, "%s: %s\n", path, image.message);
        return false;
    }
    return true;
}

int replay(const std::vector<script::Event> &events, const Callbacks &callbacks, Scene &scene) {
    for (const script::Event &e : events) {
        switch (e.kind) {
        case script::Event::CLICK:
            callbacks.mouse(e.button, GLUT_DOWN, e.x, e.y);
            callbacks.mouse(e.button, GLUT_UP, e.x, e.y);
            break;
        case script::Event::KEY:
            callbacks.keyboard(static_cast<unsigned char>(e.code), 0, 0);
            break;
        case script::Event::SPECIAL: callbacks.special(e.code, 0, 0); break;
        case script::Event::SHOT:
            if (!writeShot(scene, e.path.c_str())) {
                return 1;
            }
            break;
        }
        // The redisplay the event asked for, as the main loop would run it.
        glutMainLoopEvent();
    }
    return 0;
}
