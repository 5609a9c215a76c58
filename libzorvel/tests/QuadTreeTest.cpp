// The quad tree: where primitives are filed, pruning, listing order, rectangles that never
// straddle a centre line, and point queries against a brute-force list under random edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "libzorvel/ui/QuadTree.h"

namespace
{
using CPrimitive = CQuadTreeSimplePrimitive<int>;
using CNode = CQuadTreeNode<int>;

// Null when the primitive is in no tree. The cast is unchecked: it relies on the node being a
// CQuadTreeNode<int>.
const CNode* node_of(const CPrimitive& p) { return static_cast<const CNode*>(p.Get_tree_node()); }

struct SSquare
{
    int x, y, side;
};
SSquare square_of(const CPrimitive& p)
{
    const CNode* n = node_of(p);
    // A side of -1 matches no real node, so a primitive that was never filed fails the comparison
    // instead of crashing the test.
    return n ? SSquare{n->Get_x(), n->Get_y(), n->Get_side()} : SSquare{-1, -1, -1};
}
bool operator==(const SSquare& a, const SSquare& b) { return a.x == b.x && a.y == b.y && a.side == b.side; }
std::ostream& operator<<(std::ostream& os, const SSquare& s) { return os << '(' << s.x << ',' << s.y << " side " << s.side << ')'; }

std::vector<int> all_of(const CQuadTree<int>& tree)
{
    // The null entry is there to be cleared: if Get_all_primitives only appended, the loop below
    // would dereference it.
    std::list<CQuadTreePrimitive<int>*> out{nullptr};  // emptied first
    tree.Get_all_primitives(out);
    std::vector<int> ids;
    for (auto* p : out)
        ids.push_back(p->Get_user_data());
    return ids;
}

// Counts levels, the given node included: a node without children gives 1, and each level below
// adds one.
int depth_of(const CNode* node)
{
    int deepest = 0;
    for (int q = 0; q < 4; ++q)
        if (const CNode* child = node->Get_child(q))
            deepest = std::max(deepest, depth_of(child));
    return deepest + 1;
}
}

TEST(QuadTree, SecondPrimitiveSplitsTheRootIntoTheQuadrantsTheyFallIn)
{
    CQuadTree<int> tree;
    // The root spans 0 to 1024 with its centre lines at 512. a ends at 110 and b begins at 600
    // both ways, so they fit quadrants 0 and 3; the third runs from x 500 to 530, across the
    // vertical line.
    CPrimitive a(100, 100, 10, 10, 1), b(600, 600, 10, 10, 2), straddling(500, 10, 30, 10, 3);
    tree.Insert(&a);
    EXPECT_EQ(square_of(a), (SSquare{0, 0, 1024})) << "an empty node takes any primitive";
    // The root already holds a, so this insert pushes both primitives down; that is why a is in a
    // smaller square afterwards without having been touched.
    tree.Insert(&b);
    EXPECT_EQ(square_of(a), (SSquare{0, 0, 512}));
    EXPECT_EQ(square_of(b), (SSquare{512, 512, 512}));
    tree.Insert(&straddling);
    EXPECT_EQ(square_of(straddling), (SSquare{0, 0, 1024}));
    EXPECT_EQ(all_of(tree), (std::vector<int>{3, 1, 2})) << "own items first, then quadrants 0..3";
}

TEST(QuadTree, EmptyRectanglesOnACentreLineGoLeftAndUp)
{
    CQuadTree<int> tree;
    // It covers the whole root, so it fits no quadrant. With the root never empty, each later
    // primitive has to choose a quadrant.
    CPrimitive anchor(0, 0, 1024, 1024, 0);  // keeps the root busy
    // Each lies exactly on one centre line and clearly to one side of the other: the first has x
    // 512 but y 700 to 710, so it is in the lower half; the second has y 512 but x 700 to 710, so
    // it is in the right half.
    CPrimitive zero_width(512, 700, 0, 10, 1), zero_height(700, 512, 10, 0, 2);
    tree.Insert(&anchor);
    tree.Insert(&zero_width);
    tree.Insert(&zero_height);
    EXPECT_EQ(square_of(zero_width), (SSquare{0, 512, 512})) << "left of the vertical line";
    EXPECT_EQ(square_of(zero_height), (SSquare{512, 0, 512})) << "upper half";
}

TEST(QuadTree, RemovingTheOnlyPrimitiveOfALeafPrunesThatLeafOnly)
{
    CQuadTree<int> tree;
    CPrimitive anchor(500, 500, 40, 40, 0), a(10, 10, 10, 10, 1), b(300, 300, 10, 10, 2), c(600, 600, 10, 10, 3);
    tree.Insert(&anchor);  // straddles: stays in the root, so later ones go down
    tree.Insert(&a);
    tree.Insert(&c);
    tree.Insert(&b);  // quadrant 0 splits: a -> (0,0,256), b -> (256,256,256)
    const CNode* q0 = tree.Get_root().Get_child(0);
    ASSERT_NE(q0, nullptr);
    ASSERT_EQ(square_of(b), (SSquare{256, 256, 256}));
    tree.Remove(&b);
    EXPECT_EQ(b.Get_tree_node(), nullptr);
    EXPECT_EQ(q0->Get_child(3), nullptr);
    tree.Remove(&a);
    // Pruning stops after one level. Removing a deletes its leaf of side 256, while q0, left with
    // no primitive and no child, is still the root's child; the pointer taken earlier therefore
    // stays valid.
    EXPECT_EQ(tree.Get_root().Get_child(0), q0) << "the emptied parent stays";
    tree.Remove(&a);  // in no tree: nothing happens
    EXPECT_EQ(all_of(tree), (std::vector<int>{0, 3}));
}

TEST(QuadTree, MovingReFilesFromTheRootAndATreelessPrimitiveOnlyStores)
{
    CQuadTree<int> tree;
    CPrimitive a(10, 10, 10, 10, 1), b(600, 600, 10, 10, 2), loose(0, 0, 5, 5, 3);
    tree.Insert(&a);
    tree.Insert(&b);
    // The move files a again from the root. The earlier split sent both primitives down, so the
    // root holds none of its own and keeps a, although a would now fit quadrant 1.
    a.Set_position(700, 10);
    EXPECT_EQ(square_of(a), (SSquare{0, 0, 1024})) << "the emptied root takes it as it is";
    b.Set_rect(500, 500, 40, 40);  // the root splits again: b straddles, a goes to quadrant 1
    EXPECT_EQ(square_of(b), (SSquare{0, 0, 1024}));
    EXPECT_EQ(square_of(a), (SSquare{512, 0, 512}));
    loose.Set_position(40, 40);
    EXPECT_EQ(loose.Get_tree_node(), nullptr);
    EXPECT_EQ(loose.Get_x(), 40);
}

TEST(QuadTree, ContainedInIsSignedWithExclusiveEdges)
{
    // Covers 10 to 19 both ways, with 20 as the exclusive edge. A rectangle at (19,19) shares one
    // unit with it, and one starting at x 20 shares none. In the last case the right edge is
    // -2147483648 + 4294967295 = 2147483647, a sum that needs more than 32 bits on the way.
    CPrimitive p(10, 10, 10, 10, 0);
    struct SCase
    {
        int x, y;
        unsigned w, h;
        // partial asks for any overlap; without it the primitive must lie wholly inside the given
        // rectangle.
        bool partial, expected;
    } cases[] = {
        {20, 10, 5, 5, true, false},   // touches the right edge only
        {10, 20, 5, 5, true, false},   // touches the bottom edge only
        {19, 19, 5, 5, true, true},
        {-5, -5, 16, 16, true, true},
        {10, 10, 10, 10, false, true},  // equal
        {11, 10, 10, 10, false, false},
        {0, 0, 20, 19, false, false},
        {-2147483647 - 1, 0, 4294967295u, 100, false, true},  // no wrap-around
    };
    for (const SCase& c : cases)
        EXPECT_EQ(p.Contained_in(c.x, c.y, c.w, c.h, c.partial), c.expected) << c.x << ',' << c.y << ' ' << c.w << 'x' << c.h;
}

TEST(QuadTree, RectanglesThatNeverStraddleStopAtTheMinimumSide)
{
    // Declared before the primitives so that it is destroyed after them: a primitive still filed
    // takes itself out of its tree when it is destroyed.
    CQuadTree<int> tree;
    // Pairs at one place can never be told apart by a split, so only the minimum side ends their
    // descent.
    std::vector<std::unique_ptr<CPrimitive>> ps;
    ps.push_back(std::make_unique<CPrimitive>(5000, 5000, 3, 3, 0));       // outside the root
    ps.push_back(std::make_unique<CPrimitive>(5001, 5001, 1, 1, 1));
    ps.push_back(std::make_unique<CPrimitive>(-300, -300, 2, 2, 2));       // negative
    ps.push_back(std::make_unique<CPrimitive>(-300, -300, 2, 2, 3));
    ps.push_back(std::make_unique<CPrimitive>(40, 40, 1, 1, 4));           // two at one place
    ps.push_back(std::make_unique<CPrimitive>(40, 40, 1, 1, 5));
    ps.push_back(std::make_unique<CPrimitive>(77, 77, 0, 0, 6));           // empty
    ps.push_back(std::make_unique<CPrimitive>(77, 77, 0, 0, 7));
    ps.push_back(std::make_unique<CPrimitive>(-2147483647 - 1, -2147483647 - 1, 4294967295u, 4294967295u, 8));  // huge
    for (auto& p : ps)
        tree.Insert(p.get());
    for (auto& p : ps)
        EXPECT_GE(node_of(*p)->Get_side(), CNode::minimum_side) << p->Get_user_data();
    // The side halves at each level, from 1024 at level 1 to 1024 / 512 = 2 at level 10.
    EXPECT_LE(depth_of(&tree.Get_root()), 10);
    EXPECT_EQ(all_of(tree).size(), ps.size());
}

TEST(QuadTree, PointQueriesMatchABruteForceListUnderRandomEdits)
{
    // The fixed seed makes a failing step come back when the same build is run again.
    std::mt19937 random(1234);
    // Reaches past the root's 0 to 1024 on both sides, so primitives and query points outside it
    // are tried too.
    auto coordinate = [&] { return std::uniform_int_distribution<int>(-200, 1300)(random); };
    auto extent = [&] { return static_cast<unsigned>(std::uniform_int_distribution<int>(0, 300)(random)); };
    CQuadTree<int> tree;
    std::vector<std::unique_ptr<CPrimitive>> live;
    int next_id = 0;
    for (int step = 0; step < 3000; ++step)
    {
        int action = std::uniform_int_distribution<int>(0, 9)(random);
        // Of ten equally likely actions, 0 to 3 insert, 4 and 5 move, 6 and 7 also resize, 8
        // removes and then destroys, and 9 destroys a primitive still in the tree. Inserting is
        // twice as likely as deleting, so the list grows over the run.
        if (live.empty() || action < 4)
        {
            // Action 0 divides the width by 40, which leaves 0 to 7 and so gives many thin or
            // empty rectangles.
            live.push_back(std::make_unique<CPrimitive>(coordinate(), coordinate(), extent() / (action == 0 ? 40 : 1), extent(), next_id++));
            tree.Insert(live.back().get());
        }
        else if (action < 8)
        {
            CPrimitive& p = *live[std::uniform_int_distribution<size_t>(0, live.size() - 1)(random)];
            if (action < 6)
                p.Set_position(coordinate(), coordinate());
            else
                p.Set_rect(coordinate(), coordinate(), extent(), extent());
        }
        else
        {
            size_t i = std::uniform_int_distribution<size_t>(0, live.size() - 1)(random);
            if (action == 8)
                tree.Remove(live[i].get());  // the destructor then finds it in no tree
            live.erase(live.begin() + static_cast<long>(i));
        }
        // The checks run at step 0 and every 50 steps after it, as each compares 40 points with
        // the whole list.
        if (step % 50 != 0)
            continue;
        ASSERT_EQ(all_of(tree).size(), live.size()) << step;
        for (int q = 0; q < 40; ++q)
        {
            int x = coordinate(), y = coordinate();
            std::vector<int> expected, found;
            for (auto& p : live)
                if (p->Contained_in(x, y, 1, 1, true))
                    expected.push_back(p->Get_user_data());
            std::list<CQuadTreePrimitive<int>*> hits;
            tree.Get_primitives_at(x, y, hits);
            for (auto* p : hits)
                found.push_back(p->Get_user_data());
            // The tree lists hits by node and the list by insertion, so both are sorted and only
            // the set of hits is compared.
            std::sort(expected.begin(), expected.end());
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, expected) << "step " << step << " at " << x << ',' << y;
        }
    }
}
