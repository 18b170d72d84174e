// SPDX-License-Identifier: MIT
// A host on core-profile OpenGL: GLFW 3 opens a 3.3 core, forward-compatible
// debug context, where neither selection mode nor the fixed-function
// pipeline exists. Picks are the geometry pick's (no OpenGL call); what is
// drawn comes from the host layer's draw list (scenepick/DrawList.h), each
// model mesh with a small shader in its material's colour under one
// directional light, the selected part's box in white and the part under
// the pointer's in yellow with a line shader. The Manipulator moves the
// selected part with Shift and the left button, turns it with Ctrl, and
// undoes and redoes (Ctrl+Z, Ctrl+Y); the title names the selection as
// scenepick-glfw's does. Escape quits.
//
//   scenepick-glfw-core [--quiet | --log FILE] MODEL
//
// Every message the debug context gives of an error, and every error
// glGetError reports after a frame, goes to standard error; at exit the
// count of both ("OpenGL errors: N"). The library's console lines go to
// standard output (UTF-8 where the locale is), to FILE with --log, nowhere
// with --quiet.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <scenepick/Camera.h>
#include <scenepick/DrawList.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Matrix.h>
#include <scenepick/MeshNode.h>
#include <scenepick/Model.h>
#include <scenepick/Printable.h>
#include <scenepick/SGRoot.h>
#include <scenepick/Selection.h>
#include <scenepick/Utf8Console.h>
#include <scenepick/scenepick_gl.h> // before GLFW; its GL/gl.h brings glext.h, the types below
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace {

constexpr const char *kProgram = "scenepick-glfw-core";
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The view scenepick-glfw starts with, through the same lens.
constexpr double kEye[3] = {0.0, 1.2, 4.2};
constexpr double kAt[3] = {0.0, 0.0, 0.0};
constexpr double kFovy = 40.0, kNear = 1.0, kFar = 40.0;

// The entry points past OpenGL 1.1, which a core context gives through
// GLFW: one table of type, field and name.
#define SCENEPICK_CORE_ENTRIES(X)                                                                  \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                         \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                         \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                       \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                           \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                 \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                         \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                       \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                         \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                           \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                         \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                               \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                       \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                             \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                             \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                                 \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)                                                 \
    X(PFNGLUNIFORM3FPROC, Uniform3f)                                                               \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                   \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                   \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                             \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                             \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                             \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                             \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                           \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)

struct CoreGl {
#define SCENEPICK_FIELD(type, name) type name = nullptr;
    SCENEPICK_CORE_ENTRIES(SCENEPICK_FIELD)
#undef SCENEPICK_FIELD
    PFNGLDEBUGMESSAGECALLBACKPROC DebugMessageCallback = nullptr; // Where the context has one.
};
CoreGl gl;

// False, naming what is missing, when an entry point is not to be had.
bool loadEntries() {
#define SCENEPICK_LOAD(type, name)                                                                 \
    gl.name = reinterpret_cast<type>(glfwGetProcAddress("gl" #name));                              \
    if (gl.name == nullptr) {                                                                      \
        std::fprintf(stderr, "%s: no gl" #name "\n", kProgram);                                    \
        return false;                                                                              \
    }
    SCENEPICK_CORE_ENTRIES(SCENEPICK_LOAD)
#undef SCENEPICK_LOAD
    // OpenGL 4.3, or KHR_debug on a 3.3 context.
    for (const char *name : {"glDebugMessageCallback", "glDebugMessageCallbackKHR"}) {
        if (gl.DebugMessageCallback == nullptr) {
            gl.DebugMessageCallback =
                reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(glfwGetProcAddress(name));
        }
    }
    return true;
}

long glErrors = 0; // What the debug output and glGetError have reported.

void APIENTRY onDebugMessage(GLenum /*source*/, GLenum type, GLuint id, GLenum severity,
                             GLsizei /*length*/, const GLchar *message, const void * /*user*/) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) {
        ++glErrors;
        std::fprintf(stderr, "%s: OpenGL debug error %u: %s\n", kProgram, id, message);
    }
}

// Every error glGetError holds, said with where it was found.
void checkErrors(const char *where) {
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        ++glErrors;
        std::fprintf(stderr, "%s: glGetError 0x%04x %s\n", kProgram, e, where);
    }
}

// The viewing transform gluLookAt makes, formed on the processor.
scenepick::Matrix lookAt(const double *eye, const double *at) {
    double f[3], s[3], u[3];
    const double up[3] = {0.0, 1.0, 0.0};
    double length = 0.0;
    for (int i = 0; i < 3; ++i) {
        f[i] = at[i] - eye[i];
        length += f[i] * f[i];
    }
    for (double &c : f) {
        c /= std::sqrt(length);
    }
    s[0] = f[1] * up[2] - f[2] * up[1];
    s[1] = f[2] * up[0] - f[0] * up[2];
    s[2] = f[0] * up[1] - f[1] * up[0];
    const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (double &c : s) {
        c /= sl;
    }
    u[0] = s[1] * f[2] - s[2] * f[1];
    u[1] = s[2] * f[0] - s[0] * f[2];
    u[2] = s[0] * f[1] - s[1] * f[0];
    scenepick::Matrix m = scenepick::Matrix::identity();
    for (int i = 0; i < 3; ++i) {
        m[4 * i + 0] = s[i];
        m[4 * i + 1] = u[i];
        m[4 * i + 2] = -f[i];
    }
    return m * scenepick::Matrix::translation(-eye[0], -eye[1], -eye[2]);
}

// A matrix as the shaders take it.
void toFloats(const scenepick::Matrix &m, GLfloat *out) {
    for (std::size_t i = 0; i < 16; ++i) {
        out[i] = static_cast<GLfloat>(m[i]);
    }
}

// The inverse transpose of the upper 3 x 3 of m, which carries normals.
void normalMatrix(const scenepick::Matrix &m, GLfloat *out) {
    const std::optional<scenepick::Matrix> inverse = m.inverse();
    const scenepick::Matrix n = inverse ? *inverse : scenepick::Matrix::identity();
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            out[3 * c + r] = static_cast<GLfloat>(n[4 * r + c]);
        }
    }
}

// Lit meshes: the material's colour under a light above and to the left of
// the eye, at most 0.95 of the colour, so that pure white is left to the
// selection's box.
constexpr const char *kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 modelView;
uniform mat4 projection;
uniform mat3 normals;
out vec3 eyeNormal;
void main() {
    eyeNormal = normals * normal;
    gl_Position = projection * modelView * vec4(position, 1.0);
}
)";
constexpr const char *kMeshFragment = R"(#version 330 core
in vec3 eyeNormal;
uniform vec3 colour;
out vec4 fragment;
void main() {
    vec3 light = normalize(vec3(-3.0, 4.0, 5.0));
    float lit = max(dot(normalize(eyeNormal), light), 0.0);
    fragment = vec4(colour * (0.2 + 0.75 * lit), 1.0);
}
)";
// Boxes: unlit lines in one colour.
constexpr const char *kLineVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 modelView;
uniform mat4 projection;
void main() {
    gl_Position = projection * modelView * vec4(position, 1.0);
}
)";
constexpr const char *kLineFragment = R"(#version 330 core
uniform vec3 colour;
out vec4 fragment;
void main() {
    fragment = vec4(colour, 1.0);
}
)";

GLuint compile(GLenum kind, const char *source) {
    const GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "%s: a shader does not compile: %s\n", kProgram, log);
    }
    return shader;
}

// One linked program and the uniforms the drawing sets.
struct Shader {
    GLuint program = 0;
    GLint modelView = -1, projection = -1, normals = -1, colour = -1;

    Shader(const char *vertex, const char *fragment) {
        const GLuint v = compile(GL_VERTEX_SHADER, vertex);
        const GLuint f = compile(GL_FRAGMENT_SHADER, fragment);
        program = gl.CreateProgram();
        gl.AttachShader(program, v);
        gl.AttachShader(program, f);
        gl.LinkProgram(program);
        gl.DeleteShader(v);
        gl.DeleteShader(f);
        GLint ok = GL_FALSE;
        gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            char log[1024] = {};
            gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
            std::fprintf(stderr, "%s: a shader program does not link: %s\n", kProgram, log);
        }
        modelView = gl.GetUniformLocation(program, "modelView");
        projection = gl.GetUniformLocation(program, "projection");
        normals = gl.GetUniformLocation(program, "normals");
        colour = gl.GetUniformLocation(program, "colour");
    }
    ~Shader() { gl.DeleteProgram(program); }
    Shader(const Shader &) = delete;
    Shader &operator=(const Shader &) = delete;
};

// A mesh's vertices, normals and triangles on the GPU; owns its buffers.
struct MeshBuffers {
    GLuint vao = 0;
    GLuint buffers[3] = {}; // Positions, normals, indices.
    GLsizei count = 0;      // Indices.

    explicit MeshBuffers(const scenepick::Mesh &m) {
        gl.GenVertexArrays(1, &vao);
        gl.BindVertexArray(vao);
        gl.GenBuffers(3, buffers);
        const std::vector<GLfloat> *attributes[] = {&m.positions, &m.normals};
        for (GLuint a = 0; a < 2; ++a) {
            gl.BindBuffer(GL_ARRAY_BUFFER, buffers[a]);
            gl.BufferData(GL_ARRAY_BUFFER,
                          static_cast<GLsizeiptr>(attributes[a]->size() * sizeof(GLfloat)),
                          attributes[a]->data(), GL_STATIC_DRAW);
            gl.VertexAttribPointer(a, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            gl.EnableVertexAttribArray(a);
        }
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                      static_cast<GLsizeiptr>(m.indices.size() * sizeof(GLuint)), m.indices.data(),
                      GL_STATIC_DRAW);
        count = static_cast<GLsizei>(m.indices.size());
        gl.BindVertexArray(0);
    }
    ~MeshBuffers() {
        gl.DeleteBuffers(3, buffers);
        gl.DeleteVertexArrays(1, &vao);
    }
    MeshBuffers(const MeshBuffers &) = delete;
    MeshBuffers &operator=(const MeshBuffers &) = delete;
};

// Draws a draw list: the meshes lit, then the boxes. Owns its shaders and
// buffers, made on first use of each mesh; the meshes stay the Model's.
class Renderer {
public:
    Renderer() {
        // The twelve edges of the unit cube 0..1, corner k's x from bit 0,
        // y from bit 1, z from bit 2.
        std::vector<GLfloat> edges;
        for (int k = 0; k < 8; ++k) {
            for (int bit = 1; bit < 8; bit <<= 1) {
                if ((k & bit) == 0) {
                    for (const int c : {k, k | bit}) {
                        for (int axis = 0; axis < 3; ++axis) {
                            edges.push_back(((c >> axis) & 1) != 0 ? 1.0f : 0.0f);
                        }
                    }
                }
            }
        }
        edgeCount = static_cast<GLsizei>(edges.size() / 3);
        gl.GenVertexArrays(1, &boxVao);
        gl.BindVertexArray(boxVao);
        gl.GenBuffers(1, &boxBuffer);
        gl.BindBuffer(GL_ARRAY_BUFFER, boxBuffer);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(edges.size() * sizeof(GLfloat)),
                      edges.data(), GL_STATIC_DRAW);
        gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl.EnableVertexAttribArray(0);
        gl.BindVertexArray(0);
    }
    ~Renderer() {
        meshes.clear();
        gl.DeleteBuffers(1, &boxBuffer);
        gl.DeleteVertexArrays(1, &boxVao);
    }
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    void draw(const scenepick::DrawList &list, const double *projection) {
        GLfloat p[16], mv[16], n[9];
        toFloats(scenepick::Matrix::load(projection), p);
        gl.UseProgram(lit.program);
        gl.UniformMatrix4fv(lit.projection, 1, GL_FALSE, p);
        for (const scenepick::DrawItem &item : list.items) {
            const auto *node = dynamic_cast<const scenepick::MeshNode *>(item.node);
            if (node == nullptr) {
                continue; // the model's other nodes draw nothing
            }
            for (const scenepick::Mesh *m : node->meshes()) {
                const scenepick::Matrix placed =
                    item.modelView * scenepick::Matrix::scaling(m->unit, m->unit, m->unit);
                toFloats(placed, mv);
                normalMatrix(placed, n);
                gl.UniformMatrix4fv(lit.modelView, 1, GL_FALSE, mv);
                gl.UniformMatrix3fv(lit.normals, 1, GL_FALSE, n);
                gl.Uniform3f(lit.colour, m->colour.r, m->colour.g, m->colour.b);
                const MeshBuffers &b = buffersOf(*m);
                gl.BindVertexArray(b.vao);
                glDrawElements(GL_TRIANGLES, b.count, GL_UNSIGNED_INT, nullptr);
            }
        }
        // The fitted boxes, the hovered one last so that it shows over the
        // selected one where they meet; the walk's cubes are left out.
        gl.UseProgram(lines.program);
        gl.UniformMatrix4fv(lines.projection, 1, GL_FALSE, p);
        gl.BindVertexArray(boxVao);
        glDepthFunc(GL_LEQUAL);
        for (const scenepick::DrawBox::Kind kind :
             {scenepick::DrawBox::Selected, scenepick::DrawBox::Hovered}) {
            for (const scenepick::DrawBox &box : list.boxes) {
                if (box.kind == kind) {
                    drawBox(box);
                }
            }
        }
        glDepthFunc(GL_LESS);
        gl.BindVertexArray(0);
        gl.UseProgram(0);
    }

private:
    const MeshBuffers &buffersOf(const scenepick::Mesh &m) {
        std::unique_ptr<MeshBuffers> &b = meshes[&m];
        if (!b) {
            b = std::make_unique<MeshBuffers>(m);
        }
        return *b;
    }

    // A hair larger than the box, as the Manipulator draws it, so that its
    // edges are not lost in the faces they lie on.
    void drawBox(const scenepick::DrawBox &box) {
        const scenepick::Box &b = box.box;
        const double grow =
            0.005 * std::hypot(b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]);
        const scenepick::Matrix frame =
            box.modelView *
            scenepick::Matrix::translation(b.lo[0] - grow, b.lo[1] - grow, b.lo[2] - grow) *
            scenepick::Matrix::scaling(b.hi[0] - b.lo[0] + 2 * grow, b.hi[1] - b.lo[1] + 2 * grow,
                                       b.hi[2] - b.lo[2] + 2 * grow);
        GLfloat mv[16];
        toFloats(frame, mv);
        gl.UniformMatrix4fv(lines.modelView, 1, GL_FALSE, mv);
        const bool hovered = box.kind == scenepick::DrawBox::Hovered;
        gl.Uniform3f(lines.colour, 1.0f, 1.0f, hovered ? 0.0f : 1.0f);
        glDrawArrays(GL_LINES, 0, edgeCount);
    }

    Shader lit{kMeshVertex, kMeshFragment};
    Shader lines{kLineVertex, kLineFragment};
    std::map<const scenepick::Mesh *, std::unique_ptr<MeshBuffers>> meshes;
    GLuint boxVao = 0, boxBuffer = 0;
    GLsizei edgeCount = 0;
};

// The camera the Manipulator reads the projection from. The geometry pick
// never asks it to redraw.
class CoreCamera : public Camera {
public:
    void redraw() override {}
};

// GLFW's codes and the GLUT codes Selection and the Manipulator read.
struct Code {
    enum Kind { Button, Action, Modifier, Key, Special } kind;
    int glfw;
    int glut;
};
constexpr Code kCodes[] = {
    {Code::Button, GLFW_MOUSE_BUTTON_LEFT, GLUT_LEFT_BUTTON},
    {Code::Button, GLFW_MOUSE_BUTTON_MIDDLE, GLUT_MIDDLE_BUTTON},
    {Code::Button, GLFW_MOUSE_BUTTON_RIGHT, GLUT_RIGHT_BUTTON},
    {Code::Action, GLFW_PRESS, GLUT_DOWN},
    {Code::Action, GLFW_REPEAT, GLUT_DOWN},
    {Code::Action, GLFW_RELEASE, GLUT_UP},
    {Code::Modifier, GLFW_MOD_SHIFT, GLUT_ACTIVE_SHIFT},
    {Code::Modifier, GLFW_MOD_CONTROL, GLUT_ACTIVE_CTRL},
    {Code::Modifier, GLFW_MOD_ALT, GLUT_ACTIVE_ALT},
    {Code::Key, GLFW_KEY_ESCAPE, 27},
    {Code::Key, GLFW_KEY_ENTER, 13},
    {Code::Key, GLFW_KEY_BACKSPACE, 8},
    {Code::Key, GLFW_KEY_DELETE, 127},
    {Code::Special, GLFW_KEY_LEFT, GLUT_KEY_LEFT},
    {Code::Special, GLFW_KEY_UP, GLUT_KEY_UP},
    {Code::Special, GLFW_KEY_RIGHT, GLUT_KEY_RIGHT},
    {Code::Special, GLFW_KEY_DOWN, GLUT_KEY_DOWN},
    {Code::Special, GLFW_KEY_PAGE_UP, GLUT_KEY_PAGE_UP},
    {Code::Special, GLFW_KEY_PAGE_DOWN, GLUT_KEY_PAGE_DOWN},
};

int glutCode(Code::Kind kind, int glfw) {
    for (const Code &c : kCodes) {
        if (c.kind == kind && c.glfw == glfw) {
            return c.glut;
        }
    }
    return -1;
}

int glutModifiers(int glfwMods) {
    int bits = 0;
    for (const Code &c : kCodes) {
        if (c.kind == Code::Modifier && (glfwMods & c.glfw) != 0) {
            bits |= c.glut;
        }
    }
    return bits;
}

// Ctrl with a letter as its ASCII control code (Ctrl+Z is 26), the table's
// control characters; -1 for none.
int glutCharacter(int key, int glfwMods) {
    if ((glutModifiers(glfwMods) & GLUT_ACTIVE_CTRL) != 0 && key >= GLFW_KEY_A &&
        key <= GLFW_KEY_Z) {
        return key - GLFW_KEY_A + 1;
    }
    return glutCode(Code::Key, key);
}

// At most 60 bytes of a name as printable() shows it, cut between whole
// characters and escapes.
std::string titleText(const std::string &name) {
    constexpr std::size_t kLongest = 60;
    const std::string shown = scenepick::printable(name);
    std::size_t end = 0;
    while (end < shown.size()) {
        const auto lead = static_cast<unsigned char>(shown[end]);
        const std::size_t unit = lead == '\\'  ? (shown[end + 1] == 'x' ? 4 : 2)
                                 : lead < 0x80 ? 1
                                 : lead < 0xE0 ? 2
                                 : lead < 0xF0 ? 3
                                               : 4;
        if (end + unit > kLongest) {
            break;
        }
        end += unit;
    }
    return shown.substr(0, end);
}

// The window, the scene and what the callbacks reach, through GLFW's user
// pointer; built once the context is current. Owns the model; GLFW owns
// the window.
class Host {
public:
    Host(GLFWwindow *window, std::unique_ptr<scenepick::Model> model, std::ostream *console);
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    void mouseButton(int button, int action, int mods);
    void cursor(double x, double y);
    void key(int key, int action, int mods);
    void character(unsigned int codepoint);
    void resize(int w, int h);
    void refresh() { stale = true; }
    void update();

private:
    struct Pixel {
        int x, y; // Framebuffer pixels, y down.
    };
    Pixel pixel(double x, double y) const;
    Pixel pointer() const;
    void heard(const Selection::Event &event);
    void showTitle();
    std::string nameOf(int id) const;

    GLFWwindow *window;
    Selection selection;
    CoreCamera camera;                       // Holds the projection.
    double view[16];                         // The viewing transform; read by each pick.
    scenepick::SGRoot root;                  // Holds the model's top node.
    std::unique_ptr<scenepick::Model> model; // The nodes shown.
    scenepick::Manipulator manipulator;
    Renderer renderer;
    std::map<int, std::string> names;
    bool stale = true;
    bool moved = false;
    int selected = -1;
    int moves = 0;
    int underPointer = -1;
};

Host::Host(GLFWwindow *window, std::unique_ptr<scenepick::Model> loaded, std::ostream *console)
    : window(window), model(std::move(loaded)),
      manipulator(selection, camera, [this](double *out) { std::copy(view, view + 16, out); }) {
    root.addChild(&model->top());
    for (const scenepick::ModelNode &node : model->nodes()) {
        names[node.placing->getID()] = node.name;
    }
    lookAt(kEye, kAt).store(view);
    // [snippet: core-pick]
    // Every pick on the processor: the tree and view it walks, the viewport
    // given (and again at each resize), so that no pick calls OpenGL.
    selection.setPickMethod(Selection::PickMethod::Geometry);
    selection.setPickScene(&root, view);
    // [end snippet]
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    resize(w, h);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.10f, 0.11f, 0.16f, 1.0f);

    selection.setRedisplay([this] { stale = true; });
    manipulator.setRedisplay([this] { stale = true; });
    manipulator.setOutput(console);
    selection.setOutput(console);
    selection.setListener([this](const Selection::Event &e) { heard(e); });
    showTitle();
}

void Host::heard(const Selection::Event &event) {
    switch (event.kind) {
    case Selection::Event::Selected:
        selected = event.node;
        moves = 0;
        break;
    case Selection::Event::Released: selected = -1; break;
    case Selection::Event::Transformed: ++moves; break;
    case Selection::Event::ModeChanged:
    case Selection::Event::SpeedChanged: return;
    }
    showTitle();
}

Host::Pixel Host::pixel(double x, double y) const {
    int windowW = 0, windowH = 0, pixelsW = 0, pixelsH = 0;
    glfwGetWindowSize(window, &windowW, &windowH);
    glfwGetFramebufferSize(window, &pixelsW, &pixelsH);
    const double sx = windowW > 0 ? static_cast<double>(pixelsW) / windowW : 1.0;
    const double sy = windowH > 0 ? static_cast<double>(pixelsH) / windowH : 1.0;
    return {static_cast<int>(x * sx), static_cast<int>(y * sy)};
}

Host::Pixel Host::pointer() const {
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    return pixel(x, y);
}

void Host::mouseButton(int button, int action, int mods) {
    const int b = glutCode(Code::Button, button), state = glutCode(Code::Action, action);
    const Pixel at = pointer();
    if (b >= 0) {
        manipulator.mousePressed(b, state, at.x, at.y, glutModifiers(mods));
    }
}

void Host::key(int key, int action, int mods) {
    if (glutCode(Code::Action, action) != GLUT_DOWN) {
        return;
    }
    const Pixel at = pointer();
    const int special = glutCode(Code::Special, key);
    const int c = glutCharacter(key, mods);
    if (special >= 0) {
        manipulator.specialPressed(special, at.x, at.y);
    } else if (c == 27) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    } else if (c >= 0) {
        manipulator.keyPressed(static_cast<unsigned char>(c), at.x, at.y);
    }
}

void Host::character(unsigned int codepoint) {
    const Pixel at = pointer();
    if (codepoint < 256) {
        manipulator.keyPressed(static_cast<unsigned char>(codepoint), at.x, at.y);
    }
}

void Host::cursor(double x, double y) {
    const Pixel at = pixel(x, y);
    bool held = false;
    for (int b : {GLFW_MOUSE_BUTTON_LEFT, GLFW_MOUSE_BUTTON_MIDDLE, GLFW_MOUSE_BUTTON_RIGHT}) {
        held = held || glfwGetMouseButton(window, b) == GLFW_PRESS;
    }
    if (held) {
        manipulator.motion(at.x, at.y);
    } else {
        moved = true;
    }
}

void Host::resize(int w, int h) {
    h = h > 0 ? h : 1;
    glViewport(0, 0, w, h);
    selection.setPickViewport(0, 0, w, h);
    scenepick::Matrix::perspective(kFovy, static_cast<double>(w) / h, kNear, kFar)
        .store(camera.getProjection());
    stale = true;
}

void Host::update() {
    if (moved) {
        moved = false;
        const Pixel at = pointer();
        manipulator.passiveMotion(at.x, at.y);
        if (manipulator.hovered() != underPointer) {
            underPointer = manipulator.hovered();
            showTitle();
        }
    }
    if (stale) {
        stale = false;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // [snippet: core-draw]
        // What the walk would draw, with no matrix call: each node's
        // model-view, the selected and hovered parts' boxes.
        const scenepick::DrawList list =
            scenepick::drawList(root, view, selection.getSelectedObject(), manipulator.hovered());
        renderer.draw(list, camera.getProjection());
        // [end snippet]
        checkErrors("after a frame");
        glfwSwapBuffers(window);
    }
}

std::string Host::nameOf(int id) const {
    const auto found = names.find(id);
    const std::string name = found != names.end() ? titleText(found->second) : "";
    return name.empty() ? "node " + std::to_string(id) : name;
}

// As scenepick-glfw titles its window.
void Host::showTitle() {
    std::string title = kProgram;
    title += selected >= 0 ? " | selected: " + nameOf(selected) : " | nothing selected";
    if (selected >= 0 && moves > 0) {
        title += " | moved " + std::to_string(moves);
    }
    if (underPointer >= 0) {
        title += " | under the pointer: " + nameOf(underPointer);
    }
    glfwSetWindowTitle(window, title.c_str());
}

Host &hostOf(GLFWwindow *w) {
    return *static_cast<Host *>(glfwGetWindowUserPointer(w));
}
void onButton(GLFWwindow *w, int button, int action, int mods) {
    hostOf(w).mouseButton(button, action, mods);
}
void onCursor(GLFWwindow *w, double x, double y) {
    hostOf(w).cursor(x, y);
}
void onKey(GLFWwindow *w, int key, int /*scancode*/, int action, int mods) {
    hostOf(w).key(key, action, mods);
}
void onCharacter(GLFWwindow *w, unsigned int codepoint) {
    hostOf(w).character(codepoint);
}
void onResize(GLFWwindow *w, int width, int height) {
    hostOf(w).resize(width, height);
}
void onRefresh(GLFWwindow *w) {
    hostOf(w).refresh();
}

void onError(int code, const char *what) {
    std::fprintf(stderr, "%s: GLFW error %d: %s\n", kProgram, code, what);
}

// [snippet: core-context]
// OpenGL 3.3 core, forward-compatible: nothing deprecated is there. A debug
// context, so that the driver says what it refuses.
GLFWwindow *openWindow(const char *title, int w, int h) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    return glfwCreateWindow(w, h, title, nullptr, nullptr);
}
// [end snippet]

int usage() {
    std::fprintf(stderr, "usage: %s [--quiet | --log FILE] MODEL\n", kProgram);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    scenepick::Utf8Console utf8(std::cout);
    std::ofstream log;
    std::ostream *console = scenepick::environmentIsUtf8() ? &utf8 : &std::cout;
    const char *modelName = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) {
            console = nullptr;
        } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            log.open(argv[++i], std::ios::binary);
            if (!log) {
                std::fprintf(stderr, "%s: %s: cannot write\n", kProgram, argv[i]);
                return 2;
            }
            console = &log;
        } else if (argv[i][0] == '-' || modelName != nullptr) {
            return usage();
        } else {
            modelName = argv[i];
        }
    }
    if (modelName == nullptr) {
        return usage();
    }

    glfwSetErrorCallback(onError);
    if (glfwInit() == GLFW_FALSE) {
        return 1;
    }
    GLFWwindow *window = openWindow(kProgram, kWidth, kHeight);
    if (window == nullptr) {
        std::fprintf(stderr, "%s: no OpenGL 3.3 core context\n", kProgram);
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    if (!loadEntries()) {
        glfwDestroyWindow(window);
        glfwTerminate();
        return 1;
    }
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    const bool debug =
        gl.DebugMessageCallback != nullptr && (flags & GL_CONTEXT_FLAG_DEBUG_BIT) != 0;
    if (debug) {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        gl.DebugMessageCallback(onDebugMessage, nullptr);
    }
    std::fprintf(stderr, "%s: OpenGL %s, %s\n", kProgram,
                 reinterpret_cast<const char *>(glGetString(GL_VERSION)),
                 debug ? "debug output on" : "no debug output");

    int status = 0;
    std::string why;
    std::unique_ptr<scenepick::Model> model = scenepick::Model::load(modelName, why);
    if (!model) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, modelName, why.c_str());
        status = 1;
    } else {
        Host host(window, std::move(model), console);
        glfwSetWindowUserPointer(window, &host);
        glfwSetMouseButtonCallback(window, onButton);
        glfwSetCursorPosCallback(window, onCursor);
        glfwSetKeyCallback(window, onKey);
        glfwSetCharCallback(window, onCharacter);
        glfwSetFramebufferSizeCallback(window, onResize);
        glfwSetWindowRefreshCallback(window, onRefresh);
        while (glfwWindowShouldClose(window) == GLFW_FALSE) {
            host.update();
            glfwWaitEvents();
        }
        glfwSetWindowUserPointer(window, nullptr);
    }
    checkErrors("at exit");
    std::fprintf(stderr, "%s: OpenGL errors: %ld\n", kProgram, glErrors);
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
