// The links of the tree as a host reads and changes them: parent, children
// and kind read back, removeChild with duplicates and several parents, a
// destroyed node leaving no list or link that names it (the next walk runs
// clean under AddressSanitizer), and the identities at the end of the range.
#include <climits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "selection_fixture.h"
#include <scenepick/identity_range.h>

using namespace testing_gl;

namespace {

// The children of k, in order.
std::vector<Knot *> children(const Knot &k) {
    std::vector<Knot *> out;
    for (std::size_t i = 0; i < k.getChildCount(); ++i) {
        out.push_back(k.getChild(i));
    }
    return out;
}

class Kind : public Knot {
public:
    explicit Kind(NODE_TYPE t) { setNodeType(t); }
};

TEST_F(GLTest, TreeReadsBackAsBuilt) {
    Knot root;
    Kind geometry(SG_GEOMETRY);
    Kind transform(SG_TRANSFORM);
    EXPECT_EQ(root.getParent(), nullptr);
    EXPECT_EQ(root.getChildCount(), 0u);
    EXPECT_EQ(root.getChild(0), nullptr);
    root.addChild(&geometry);
    geometry.addChild(&transform);
    EXPECT_EQ(children(root), std::vector<Knot *>{&geometry});
    EXPECT_EQ(geometry.getParent(), &root);
    EXPECT_EQ(transform.getParent(), &geometry);
    EXPECT_EQ(root.getChild(1), nullptr);
    EXPECT_EQ(root.getNodeType(), SG_NODE);
    EXPECT_EQ(geometry.getNodeType(), SG_GEOMETRY);
    EXPECT_EQ(transform.getNodeType(), SG_TRANSFORM);
}

// Three parents p, q, r and a child c, linked by a list of (parent, child)
// additions; then one removal or destruction; then every list and the
// child's parent link as expected.
TEST_F(GLTest, RemovalAndDestructionLeaveOnlyLiveLinks) {
    enum Who { P, Q, R, C, D, None };
    struct Case {
        const char *name;
        std::vector<std::pair<Who, Who>> adds; // (parent, child)
        Who removeFrom;                        // removeChild(C) on it, or None
        Who destroy;                           // then destroyed, or None
        bool removed;                          // what removeChild said
        std::vector<std::vector<Who>> lists;   // the children of P, Q, R, C
        Who parentOfC;                         // C's parent link afterwards
    } cases[] = {
        {"remove the only listing", {{P, C}}, P, None, true, {{}, {}, {}, {}}, None},
        {"remove from a node that does not list it",
         {{P, C}},
         Q,
         None,
         false,
         {{C}, {}, {}, {}},
         P},
        {"remove one of two listings: the last",
         {{P, C}, {P, D}, {P, C}},
         P,
         None,
         true,
         {{C, D}, {}, {}, {}},
         P},
        {"remove from the latest parent: the one before takes over",
         {{P, C}, {Q, C}},
         Q,
         None,
         true,
         {{C}, {}, {}, {}},
         P},
        {"remove from an earlier parent: the latest stays",
         {{P, C}, {Q, C}, {R, C}},
         P,
         None,
         true,
         {{}, {C}, {C}, {}},
         R},
        {"destroy a child listed twice by two parents",
         {{P, C}, {Q, C}, {P, C}, {P, D}},
         None,
         C,
         false,
         {{D}, {}, {}, {}},
         None},
        {"destroy the latest parent: the earlier one takes over",
         {{P, C}, {Q, C}, {C, D}},
         None,
         Q,
         false,
         {{C}, {}, {}, {D}},
         P},
        {"destroy the only parent: the subtree is kept",
         {{P, C}, {C, D}},
         None,
         P,
         false,
         {{}, {}, {}, {D}},
         None},
        {"destroy a parent listing it twice among others",
         {{P, C}, {Q, C}, {Q, C}, {R, C}},
         None,
         Q,
         false,
         {{C}, {}, {C}, {}},
         R},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Knot> nodes[5];
        for (auto &n : nodes) {
            n = std::make_unique<Knot>();
        }
        for (const auto &[parent, child] : c.adds) {
            nodes[parent]->addChild(nodes[child].get());
        }
        if (c.removeFrom != None) {
            EXPECT_EQ(nodes[c.removeFrom]->removeChild(nodes[C].get()), c.removed);
        }
        if (c.destroy != None) {
            nodes[c.destroy].reset();
        }
        const Who listers[] = {P, Q, R, C};
        for (int i = 0; i < 4; ++i) {
            if (!nodes[listers[i]]) {
                EXPECT_TRUE(c.lists[i].empty());
                continue;
            }
            std::vector<Knot *> expected;
            for (Who w : c.lists[i]) {
                expected.push_back(nodes[w].get());
            }
            EXPECT_EQ(children(*nodes[listers[i]]), expected) << "children of " << i;
        }
        if (nodes[C]) {
            EXPECT_EQ(nodes[C]->getParent(),
                      c.parentOfC == None ? nullptr : nodes[c.parentOfC].get());
        }
    }
}

// A host deletes a node of a live tree, the selected one or its parent, and
// draws again: the walk finds no dangling child (AddressSanitizer would
// stop it here), the selection is released at the next event, and the
// orphaned subtree can be hung elsewhere and picked.
TEST_F(GLTest, DestroyedNodesLeaveTheTreeDrawable) {
    for (bool parentToo : {false, true}) {
        SCOPED_TRACE(parentToo ? "the parent" : "the selected node");
        Knot root;
        auto parent = std::make_unique<Knot>();
        auto selected = std::make_unique<Patch>(kCentre, -0.5);
        Patch leaf(kCentre, -0.2);
        root.addChild(parent.get());
        parent->addChild(selected.get());
        selected->addChild(&leaf);
        Selection sel;
        sel.setOutput(nullptr);
        sel.selectObject(selected->getID());
        const std::vector<int> chain = sel.getChain();
        ASSERT_EQ(chain, (std::vector<int>{selected->getID(), parent->getID()}));
        if (parentToo) {
            parent.reset();
            EXPECT_EQ(root.getChildCount(), 0u);
            EXPECT_EQ(selected->getParent(), nullptr);
        } else {
            selected.reset();
            EXPECT_EQ(parent->getChildCount(), 0u);
            EXPECT_EQ(leaf.getParent(), nullptr);
        }
        EXPECT_TRUE(selectHits([&] { root.traversal(sel.getSelectedObject()); }).empty());
        if (parentToo) {
            EXPECT_EQ(sel.getChain(), chain); // as recorded; a climb passes over the dead
            root.addChild(selected.get());
            const auto hits = selectHits([&] { root.traversal(Knot::kNoSelection); });
            ASSERT_EQ(hits.size(), 2u);
            EXPECT_EQ(hits[0].names, names({&root}));
            EXPECT_EQ(hits[1].names, names({&root, selected.get()}));
        } else {
            EXPECT_EQ(sel.getChain(), std::vector<int>{});
            sel.keyPressed('t', 0, 0);
            EXPECT_EQ(sel.getSelectedObject(), -1);
        }
    }
}

// The identities at the end of the int range: INT_MAX is the last handed
// out in order; then the range starts again at 0 and passes over the ones
// still in use, never a negative one.
TEST(IdentityRange, GoesRoundOntoFreeIdentitiesOnly) {
    struct {
        const char *name;
        int first;
        std::set<int> inUse;
        std::vector<int> expected;
    } cases[] = {
        {"in order up to INT_MAX", INT_MAX - 2, {}, {INT_MAX - 2, INT_MAX - 1, INT_MAX, 0, 1}},
        {"in use before the end are not asked about",
         INT_MAX - 1,
         {INT_MAX - 1},
         {INT_MAX - 1, INT_MAX, 0}},
        {"round again past the ones in use", INT_MAX, {0, 1, 3}, {INT_MAX, 2, 4, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IdentityRange range(c.first);
        std::vector<int> taken;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            taken.push_back(range.take([&](int id) { return c.inUse.count(id) != 0; }));
        }
        EXPECT_EQ(taken, c.expected);
    }

    // Round twice: what was taken after the wrap is in use on the second
    // round, and once every identity is in use taking one throws.
    IdentityRange full(INT_MAX);
    EXPECT_EQ(full.take([](int) { return true; }), INT_MAX);
    EXPECT_THROW(full.take([](int) { return true; }), std::overflow_error);
}

} // namespace
