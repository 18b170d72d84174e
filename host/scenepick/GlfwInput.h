// SPDX-License-Identifier: MIT
// GlfwInput: the GLFW 3 platform adapter of the host layer. A GLFW host
// forwards its window's callbacks here, each in a line or so, and gets them
// as the GLUT codes Selection, Manipulator and Orbit read: buttons, press
// and release, modifier bits, the wheel as GLUT's buttons 3 and 4, special
// keys, Ctrl+letter as its ASCII control code. Pointer positions are turned
// from GLFW's screen coordinates into framebuffer pixels (a high-density
// screen has several per coordinate), relative to the top-left corner of the
// 3D view, which need not fill the window (setView).
//
// It refers to the window, the Manipulator and, when given, the Orbit (none
// owned; all must outlive it). The host keeps the keys that are its own
// (Escape to quit, say) by testing them before forwarding.
//
// Built into the host library where GLFW 3 is found; a program that uses it
// links GLFW itself, as a GUI library's GLFW backend is used.
#pragma once

struct GLFWwindow;

namespace scenepick {

class Gizmo;
class Manipulator;
class Orbit;

class GlfwInput {
public:
    // A pointer position in framebuffer pixels from the 3D view's top-left
    // corner, y down, as the library's calls take it.
    struct Pixel {
        int x, y;
    };

    GlfwInput(GLFWwindow *window, Manipulator &manipulator, Orbit *orbit = nullptr);

    GlfwInput(const GlfwInput &) = delete;
    GlfwInput &operator=(const GlfwInput &) = delete;

    // Where the 3D view lies in the window, framebuffer pixels from the
    // window's top-left corner. Until set: the whole window, from (0, 0).
    void setView(int left, int top, int width, int height);
    // Transform handles the mouse goes to before the Manipulator (the
    // handles are picked before the scene), and the library's T, R, H and
    // L keys too; null (the default) for none. The host's, not owned.
    void setGizmo(Gizmo *g) { gizmo = g; }

    // Whether a GLFW screen position lies inside the 3D view.
    bool inView(double x, double y) const;

    // GLFW's callbacks' arguments, as GLFW gives them.
    void mouseButton(int button, int action, int mods);
    void cursor(double x, double y);
    void scroll(double dy);
    void key(int key, int action, int mods);
    void character(unsigned int codepoint);

    // Once per batch of events: the hover pick for the pointer's last
    // position, if the pointer moved with no button down since. True when
    // it ran.
    bool hover();

    Pixel pixel(double x, double y) const;
    Pixel pointer() const;

    // The translation tables, for a host that forwards to something else.
    // GLUT's button, state (GLUT_DOWN for a repeat too) or special key for
    // GLFW's; -1 where GLUT has none.
    static int glutButton(int glfwButton);
    static int glutState(int glfwAction);
    static int glutSpecial(int glfwKey);
    // GLUT's modifier bits (Manipulator::kShift, kCtrl, GLUT_ACTIVE_ALT).
    static int glutModifiers(int glfwMods);
    // What GLUT's keyboard callback gets for a key GLFW gives no character
    // for (Escape, Enter, Tab, Backspace, Delete, Ctrl with a letter); -1.
    static int glutCharacter(int glfwKey, int glfwMods);

private:
    GLFWwindow *window;       // The window; GLFW's.
    Manipulator *manipulator; // Gets picks, drags and keys; the host's.
    Orbit *orbit;             // Gets the middle button and the wheel; the host's, may be null.
    Gizmo *gizmo = nullptr;   // Gets the mouse first; the host's, may be null.
    int viewLeft = 0;         // The 3D view in the window, framebuffer pixels.
    int viewTop = 0;
    int viewWidth = -1; // -1: the whole window.
    int viewHeight = -1;
    bool moved = false; // The pointer moved with no button down since the last hover.
};

} // namespace scenepick
