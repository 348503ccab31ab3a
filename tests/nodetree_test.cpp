/*
 * Exercises a tree whose nodes are appended one at a time under a parent, or under kNoNode to stay
 * detached until attachChildren links them. The tests build small trees, then read them back by
 * row, by label, by pre-order walk or as printed text. Staged nodes are undone through a mark
 * taken before them and a rollback to it, after which the same tree must go on taking nodes. Sizes
 * are large where storage has to grow, so that a short label or a low row alone cannot pass.
 */
#include "nodetree.h"

#include <gtest/gtest.h>

#include <string>

#include "treeprint.h"

namespace osmerin {
namespace {

TEST(NodeTree, ChildrenStayInOrderWithRowsAndParents) {
  NodeTree t;
  NodeId a = t.appendChild(NodeTree::root(), "a", Role::Element);
  std::vector<NodeId> kids;
  for (int i = 0; i < 100; ++i)
    kids.push_back(t.appendChild(a, "k" + std::to_string(i), Role::Column));
  EXPECT_EQ(t.childCount(a), 100u);
  // Random access both below and above the point where an index is built, and after it grows.
  for (std::uint32_t row : {0u, 5u, 31u, 32u, 77u, 99u}) {
    EXPECT_EQ(t.child(a, row), kids[row]);
    EXPECT_EQ(t.row(kids[row]), row);
    EXPECT_EQ(t.parent(kids[row]), a);
  }
  // Appended after the lookups above, so whatever they built to find children by row has to take
  // in row 100 as well.
  NodeId late = t.appendChild(a, "late", Role::Element);
  EXPECT_EQ(t.child(a, 100), late);
  EXPECT_EQ(t.child(a, 60), kids[60]);
  // Rows run from 0 to 100 here; one past the last gives kNoNode.
  EXPECT_EQ(t.child(a, 101), kNoNode);
  // The parent of a top-level node is the root, which does not count as a visible one.
  EXPECT_EQ(t.visibleParent(a), kNoNode);
  EXPECT_EQ(t.label(kids[42]), "k42");
}

TEST(NodeTree, LabelsOfAnySizeSurviveAndEditsReplaceThem) {
  NodeTree t;
  std::string big(5 << 20, 'x');  // larger than one arena window
  NodeId small1 = t.appendChild(NodeTree::root(), "before", Role::Element);
  NodeId huge = t.appendChild(NodeTree::root(), big, Role::Value);
  NodeId small2 = t.appendChild(NodeTree::root(), "after", Role::Element);
  NodeId empty = t.appendChild(NodeTree::root(), "", Role::Element);
  EXPECT_EQ(t.label(small1), "before");
  EXPECT_EQ(t.label(huge), big);
  EXPECT_EQ(t.label(small2), "after");
  EXPECT_EQ(t.label(empty), "");
  t.setLabel(small1, "renamed");
  EXPECT_EQ(t.label(small1), "renamed");
  EXPECT_EQ(t.role(small1), Role::Element);
}

TEST(NodeTree, RollbackForgetsStagedNodesAndLabels) {
  NodeTree t;
  NodeId a = t.appendChild(NodeTree::root(), "a", Role::Table);
  const std::string before = treeToString(t);
  NodeTree::Mark m = t.mark();
  NodeId staged = t.appendChild(kNoNode, std::string(6 << 20, 'y'), Role::Element);
  t.appendChild(staged, "child", Role::Value);
  t.noteNonElement(t.appendChild(kNoNode, "doctype", Role::Element));
  t.rollback(m);
  EXPECT_EQ(t.nodeCount(), 1u);
  EXPECT_TRUE(t.nonElements().empty());  // the ids go to the next nodes
  EXPECT_EQ(treeToString(t), before);
  // The store keeps working after a rollback.
  NodeId b = t.appendChild(a, "b", Role::Column);
  EXPECT_EQ(t.label(b), "b");
  EXPECT_EQ(t.label(a), "a");
}

// More labels than one chunk of label numbers holds, staged and forgotten, then stored again.
TEST(NodeTree, RollbackPastManyLabelsKeepsOlderLabels) {
  NodeTree t;
  NodeId a = t.appendChild(NodeTree::root(), "a", Role::Table);
  NodeId first = t.appendChild(a, "first", Role::Column);
  const NodeTree::Mark m = t.mark();
  for (int i = 0; i < 300000; ++i) t.appendChild(kNoNode, "n" + std::to_string(i), Role::Value);
  // Ids run from 1 without gaps and the root is not counted, so the count is also the newest
  // node's id: 2 + 300000 = 300002.
  EXPECT_EQ(t.label(t.nodeCount()), "n299999");
  t.rollback(m);
  EXPECT_EQ(t.nodeCount(), 2u);
  // The prefix differs from the staged labels, so a label left over from before the rollback would
  // show as n instead of m.
  for (int i = 0; i < 300000; ++i) t.appendChild(first, "m" + std::to_string(i), Role::Value);
  EXPECT_EQ(t.label(t.child(first, 299999)), "m299999");
  EXPECT_EQ(t.role(t.child(first, 262144)), Role::Value);
  EXPECT_EQ(t.label(first), "first");
  EXPECT_EQ(t.label(a), "a");
}

TEST(NodeTree, AttachLinksDetachedNodesInOrder) {
  NodeTree t;
  NodeId a = t.appendChild(NodeTree::root(), "a", Role::Element);
  t.appendChild(a, "old", Role::Element);
  NodeId x = t.appendChild(kNoNode, "x", Role::Element);
  t.appendChild(x, "x1", Role::Value);
  NodeId y = t.appendChild(kNoNode, "y", Role::Element);
  t.attachChildren(a, {x, y});
  // Two spaces of indent per level, then the role's number (0 for Element, 3 for Value) and the
  // label.
  EXPECT_EQ(treeToString(t), "0 a\n  0 old\n  0 x\n    3 x1\n  0 y\n");
  // Attached nodes follow the children already there: old is row 0, x row 1, y row 2.
  EXPECT_EQ(t.row(y), 2u);
  EXPECT_EQ(t.lastChild(a), y);
  EXPECT_EQ(t.childCount(a), 3u);
  // A node with one child: that child is first and last, at row 0.
  const NodeId x1 = t.firstChild(x);
  EXPECT_EQ(t.lastChild(x), x1);
  EXPECT_EQ(t.childCount(x), 1u);
  EXPECT_EQ(t.row(x1), 0u);
  EXPECT_EQ(t.childCount(y), 0u);
  EXPECT_EQ(t.lastChild(y), kNoNode);
}

TEST(NodeTree, PreOrderVisitsEveryNodeOnce) {
  NodeTree t;
  NodeId a = t.appendChild(NodeTree::root(), "a", Role::Element);
  NodeId b = t.appendChild(a, "b", Role::Element);
  t.appendChild(b, "c", Role::Element);
  t.appendChild(a, "d", Role::Element);
  t.appendChild(NodeTree::root(), "e", Role::Element);
  std::string order;
  // The walk starts below the root, whose label is not part of the order. After c it climbs past b
  // to d, and after d it leaves a for e.
  for (NodeId n = t.firstChild(NodeTree::root()); n != kNoNode; n = t.nextPreOrder(n))
    order += t.label(n);
  EXPECT_EQ(order, "abcde");
  // The backslash is doubled too, so a real line break and a backslash followed by n stay distinct
  // in the printed tree.
  EXPECT_EQ(escapeLabel("a\\b\nc\rd\te"), "a\\\\b\\nc\\rd\\te");
}

}  // namespace
}  // namespace osmerin
