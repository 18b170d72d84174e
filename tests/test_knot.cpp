#include "gl_fixture.h"

using namespace testing_gl;

namespace {

class Geometry : public Knot {
public:
    Geometry() { setNodeType(SG_GEOMETRY); }
    int traversal(int s) override {
        glBegin(GL_POINTS);
        glVertex3f(0.0f, 0.0f, 0.0f);
        glEnd();
        return Knot::traversal(s);
    }
};

class KnotTest : public GLTest {};

TEST_F(KnotTest, GeometryChildIsNamedWithItsHolder) {
    Knot root;
    Knot holder;
    Geometry geometry;
    root.addChild(&holder);
    holder.addChild(&geometry);
    const auto hits = selectHits([&] { root.traversal(-1); });
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].names, std::vector<GLuint>{static_cast<GLuint>(holder.getID())});
}

} // namespace
