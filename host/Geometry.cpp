#include "Geometry.h"

#include "scenepick_gl.h"

SGGeometry::SGGeometry(Colour colour) : colour(colour) {
    setNodeType(SG_GEOMETRY);
}

int SGGeometry::traversal(int s) {
    // With GL_COLOR_MATERIAL on, the colour is also the lit material.
    // Lighting is on for the solid's faces alone: the outline the walk draws
    // around a selection must come out in its own pure white, unshaded.
    // A query and two switches rather than an attribute push: Mesa copies
    // its whole enable state on every glPushAttrib, which costs more than a
    // small solid.
    glColor3f(colour.r, colour.g, colour.b);
    const bool wasLit = glIsEnabled(GL_LIGHTING) == GL_TRUE;
    if (!wasLit) {
        glEnable(GL_LIGHTING);
    }
    drawShape();
    if (!wasLit) {
        glDisable(GL_LIGHTING);
    }
    return Knot::traversal(s);
}

void SGCube::drawShape() const {
    glutSolidCube(size);
}

void SGSphere::drawShape() const {
    glutSolidSphere(radius, 24, 16);
}

void SGCone::drawShape() const {
    glutSolidCone(base, height, 24, 8);
}

void SGTorus::drawShape() const {
    glutSolidTorus(inner, outer, 16, 32);
}

void SGTeapot::drawShape() const {
    // GLUT's teapot winds its faces the other way round.
    glFrontFace(GL_CW);
    glutSolidTeapot(size);
    glFrontFace(GL_CCW);
}

void SGQuad::drawQuad(double size) {
    const auto h = static_cast<GLfloat>(size / 2.0);
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glVertex3f(-h, -h, 0.0f);
    glVertex3f(h, -h, 0.0f);
    glVertex3f(h, h, 0.0f);
    glVertex3f(-h, h, 0.0f);
    glEnd();
}

void SGQuad::drawShape() const {
    drawQuad(size);
}
