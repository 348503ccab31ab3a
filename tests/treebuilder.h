// Builds a node tree from an indented text, the format printTree writes ("  2 label"), so
// that tests can state a tree the way they expect it back.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "nodetree.h"

namespace osmerin::testing {

inline void buildTree(NodeTree& tree, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::vector<NodeId> open;  // open[d] is the last node at depth d
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::size_t spaces = line.find_first_not_of(' ');
    std::size_t depth = spaces / 2;
    Role role = static_cast<Role>(line[spaces] - '0');
    std::string label = line.substr(spaces + 2);
    // \n in the text stands for a line break inside a label.
    for (std::size_t at; (at = label.find("\\n")) != std::string::npos;) label.replace(at, 2, "\n");
    NodeId parent = depth == 0 ? NodeTree::root() : open[depth - 1];
    NodeId id = tree.appendChild(parent, label, role);
    open.resize(depth + 1);
    open[depth] = id;
  }
}

}  // namespace osmerin::testing
