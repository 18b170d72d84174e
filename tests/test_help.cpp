// SPDX-License-Identifier: MIT
// The help block Selection prints for A, a and printHelp, whatever its state.
#include <functional>
#include <string>
#include <vector>

#include "selection_fixture.h"

using namespace testing_gl;

namespace {

TEST_F(SelectionTest, HelpPrintsTheFixedBlock) {
    // Twenty lines, a rule first and last; the size pins every byte.
    const std::string block = console::helpBlock();
    ASSERT_EQ(console::helpLines().size(), 20u);
    ASSERT_EQ(block.size(), 675u);

    Knot *h = holder(root);
    const struct {
        const char *name;
        std::function<std::string()> run;
        int blocks;
    } cases[] = {
        {"a", [&] { return key('a'); }, 1},
        {"A", [&] { return key('A'); }, 1},
        {"printHelp",
         [&] {
             CoutCapture out;
             sel->printHelp();
             return out.text();
         },
         1},
        {"a twice", [&] { return keys("aa"); }, 2},
        {"printHelp then A",
         [&] {
             CoutCapture out;
             sel->printHelp();
             sel->keyPressed('A', 0, 0);
             return out.text();
         },
         2},
    };
    // Whatever the state: fresh, then selected in rotation mode with a raised speed.
    for (int state = 0; state < 2; ++state) {
        if (state == 1) {
            keys("r+");
            click();
            ASSERT_EQ(sel->getSelectedObject(), h->getID());
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (state ? ", selected" : ", fresh"));
            const long before = redisplayCount();
            std::string expected;
            for (int i = 0; i < c.blocks; ++i) {
                expected += block;
            }
            EXPECT_EQ(c.run(), expected);
            EXPECT_EQ(redisplayCount(), before);
            EXPECT_EQ(sel->getSelectedObject(), state ? h->getID() : -1);
        }
    }
    EXPECT_EQ(keys("+"), console::rotationSpeed("0.3"));
}

} // namespace
