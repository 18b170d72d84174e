// SPDX-License-Identifier: MIT
// The links of the tree as a host reads and changes them: parent, children
// and kind read back, removeChild with duplicates and several parents, a
// destroyed node leaving no list or link that names it (the next walk runs
// clean under AddressSanitizer), a wide parent losing its children in any
// order, children taken out during a pass, and the identities at the end of
// the range.
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "selection_fixture.h"
#include <scenepick/Visit.h>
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

// A wide parent P, some of whose children Q lists too and some P lists
// twice, loses its children one at a time in some order, each destroyed or
// taken out with removeChild: P's and Q's lists hold what is left in the
// order added, and each child left names the newest parent still listing it.
TEST_F(GLTest, AWideParentLosesItsChildrenInAnyOrderTheRestAsTheyWere) {
    constexpr int kChildren = 600;
    enum Order { AsMade, Reversed, Shuffled };
    const struct {
        const char *name;
        Order order;
    } cases[] = {{"in the order made", AsMade}, {"reversed", Reversed}, {"shuffled", Shuffled}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Knot p;
        Knot q;
        std::vector<std::unique_ptr<Knot>> kids;
        // Every listing made, in order: (parent, child index); a model of
        // what the lists must hold.
        std::vector<std::pair<Knot *, int>> listings;
        const auto list = [&](Knot &parent, int k) {
            parent.addChild(kids[static_cast<std::size_t>(k)].get());
            listings.emplace_back(&parent, k);
        };
        for (int k = 0; k < kChildren; ++k) {
            kids.push_back(std::make_unique<Knot>());
            list(p, k);
            if (k % 5 == 0) {
                list(q, k);
            }
            if (k % 7 == 0) {
                list(p, k);
            }
        }
        for (int k = 0; k < kChildren; k += 13) {
            list(k % 2 == 0 ? p : q, k); // late listings, past every other
        }
        std::vector<int> order(kChildren);
        for (int k = 0; k < kChildren; ++k) {
            order[static_cast<std::size_t>(k)] = k;
        }
        if (c.order == Reversed) {
            std::reverse(order.begin(), order.end());
        } else if (c.order == Shuffled) {
            std::shuffle(order.begin(), order.end(), std::mt19937(17));
        }
        const auto check = [&] {
            for (Knot *parent : {&p, &q}) {
                std::vector<Knot *> expected;
                for (const auto &[by, k] : listings) {
                    if (by == parent) {
                        expected.push_back(kids[static_cast<std::size_t>(k)].get());
                    }
                }
                ASSERT_EQ(children(*parent), expected) << (parent == &p ? "P" : "Q");
            }
            for (std::size_t k = 0; k < kids.size(); ++k) {
                if (!kids[k]) {
                    continue;
                }
                Knot *newest = nullptr;
                for (const auto &[by, listed] : listings) {
                    newest = listed == static_cast<int>(k) ? by : newest;
                }
                ASSERT_EQ(kids[k]->getParent(), newest) << "child " << k;
            }
        };
        for (std::size_t step = 0; step < order.size(); ++step) {
            const int k = order[step];
            if (k % 3 == 0) { // P's newest listing of it taken out; it lives on
                const auto at =
                    std::find(listings.rbegin(), listings.rend(), std::make_pair(&p, k));
                EXPECT_EQ(p.removeChild(kids[static_cast<std::size_t>(k)].get()),
                          at != listings.rend());
                if (at != listings.rend()) {
                    listings.erase(std::next(at).base());
                }
            } else {
                kids[static_cast<std::size_t>(k)].reset();
                listings.erase(std::remove_if(listings.begin(), listings.end(),
                                              [k](const auto &l) { return l.second == k; }),
                               listings.end());
            }
            if (step % 37 == 0 || step + 1 == order.size()) {
                check();
            }
        }
    }
}

// A child that counts the passes reaching it, and may do something to the
// tree when one does.
class Counted : public Knot {
public:
    int updates = 0;
    int walks = 0;
    std::function<void()> onPass; // run at each pass, before the children

    void update() override {
        ++updates;
        if (onPass) {
            onPass();
        }
        Knot::update();
    }
    int traversal(int s) override {
        ++walks;
        if (onPass) {
            onPass();
        }
        return Knot::traversal(s);
    }
};

// Regression: a child that took earlier siblings out during an update or a
// walk made the pass skip as many of the siblings after it.
TEST_F(GLTest, ChildrenTakenOutDuringAPassLeaveTheRestToBeReached) {
    const struct {
        const char *name;
        bool walk;
    } passes[] = {{"update", false}, {"walk", true}};
    for (const auto &pass : passes) {
        SCOPED_TRACE(pass.name);
        Knot parent;
        std::vector<std::unique_ptr<Counted>> kids;
        for (int k = 0; k < 10; ++k) {
            kids.push_back(std::make_unique<Counted>());
            parent.addChild(kids.back().get());
        }
        // The fifth takes out the second, destroys the third and takes out
        // the ninth, which is then not reached.
        kids[4]->onPass = [&] {
            kids[4]->onPass = nullptr;
            parent.removeChild(kids[1].get());
            kids[2].reset();
            parent.removeChild(kids[8].get());
        };
        if (pass.walk) {
            parent.traversal(Knot::kNoSelection);
        } else {
            parent.update();
        }
        const int expected[] = {1, 1, -1, 1, 1, 1, 1, 1, 0, 1};
        for (std::size_t k = 0; k < kids.size(); ++k) {
            if (kids[k]) {
                EXPECT_EQ(pass.walk ? kids[k]->walks : kids[k]->updates, expected[k])
                    << "child " << k;
            }
        }
        EXPECT_EQ(children(parent),
                  (std::vector<Knot *>{kids[0].get(), kids[3].get(), kids[4].get(), kids[5].get(),
                                       kids[6].get(), kids[7].get(), kids[9].get()}));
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
        scenepick::IdentityRange range(c.first);
        std::vector<int> taken;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            taken.push_back(range.take([&](int id) { return c.inUse.count(id) != 0; }));
        }
        EXPECT_EQ(taken, c.expected);
    }

    // Round twice: what was taken after the wrap is in use on the second
    // round, and once every identity is in use taking one throws.
    scenepick::IdentityRange full(INT_MAX);
    EXPECT_EQ(full.take([](int) { return true; }), INT_MAX);
    EXPECT_THROW(full.take([](int) { return true; }), std::overflow_error);
}

} // namespace

TEST(VisitSubtree, GoesInTheWalksOrderThroughEachListingAndNoDeeperThanIt) {
    Knot top, a, b, shared, inner;
    top.addChild(&a);
    top.addChild(&b);
    a.addChild(&shared);
    b.addChild(&shared);
    shared.addChild(&inner);
    std::vector<std::pair<int, int>> entered;
    std::vector<int> left;
    scenepick::visitSubtree(
        top,
        [&](const Knot &n, int depth) {
            entered.emplace_back(n.getID(), depth);
            return &n != &b || entered.size() < 2; // b's children are passed over
        },
        [&](const Knot &n, int) { left.push_back(n.getID()); });
    const std::vector<std::pair<int, int>> walkOrder = {
        {top.getID(), 0}, {a.getID(), 1}, {shared.getID(), 2}, {inner.getID(), 3}, {b.getID(), 1}};
    EXPECT_EQ(entered, walkOrder);
    EXPECT_EQ(left, (std::vector<int>{inner.getID(), shared.getID(), a.getID(), top.getID()}))
        << "b was refused: no leave for it";

    // A chain deeper than the walk goes is visited down to kMaxDepth below
    // the top, on no stack of its own.
    std::vector<std::unique_ptr<Knot>> chain(Knot::kMaxDepth + 5);
    for (auto &k : chain) {
        k = std::make_unique<Knot>();
    }
    for (std::size_t i = 1; i < chain.size(); ++i) {
        chain[i - 1]->addChild(chain[i].get());
    }
    int deepest = -1;
    scenepick::visitSubtree(*chain.front(), [&](const Knot &, int depth) {
        deepest = std::max(deepest, depth);
        return true;
    });
    EXPECT_EQ(deepest, Knot::kMaxDepth);
}
