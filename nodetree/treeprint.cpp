/*
 * Walks a node tree in pre-order and turns it into text, or tallies its nodes by role. The
 * printing walk steps through child, sibling and parent links itself, because the indent needs the
 * depth; the tally needs none and leaves the stepping to nextPreOrder(). An empty tree prints
 * nothing.
 */
#include "treeprint.h"

#include <sstream>

namespace osmerin {

std::string escapeLabel(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void printTree(const NodeTree& tree, std::ostream& out) {
  std::string line;
  int depth = 0;
  for (NodeId n = tree.firstChild(NodeTree::root()); n != kNoNode;) {
    line.assign(static_cast<std::size_t>(depth) * 2, ' ');
    line += static_cast<char>('0' + static_cast<int>(tree.role(n)));
    line += ' ';
    line += escapeLabel(tree.label(n));
    line += '\n';
    out << line;
    // Pre-order step, keeping track of the depth.
    if (tree.hasChildren(n)) {
      n = tree.firstChild(n);
      ++depth;
      continue;
    }
    // Climb from a leaf to the nearest node with a next sibling. The root is tested first, as its
    // parent is kNoNode and must not be looked up.
    while (n != NodeTree::root() && tree.nextSibling(n) == kNoNode) {
      n = tree.parent(n);
      --depth;
    }
    n = n == NodeTree::root() ? kNoNode : tree.nextSibling(n);
  }
}

std::string treeToString(const NodeTree& tree) {
  std::ostringstream s;
  printTree(tree, s);
  return s.str();
}

std::array<std::size_t, 4> countRoles(const NodeTree& tree) {
  std::array<std::size_t, 4> counts{};
  for (NodeId n = tree.firstChild(NodeTree::root()); n != kNoNode; n = tree.nextPreOrder(n))
    ++counts[static_cast<std::size_t>(tree.role(n))];
  return counts;
}

}  // namespace osmerin
