// Text forms of the node tree for the command line and the tests.
#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "nodetree.h"

namespace osmerin {

// A label on one line: backslash, line feed, carriage return and tab as \\ \n \r \t.
std::string escapeLabel(std::string_view label);

// The whole tree in pre-order, one node a line: two spaces per depth, the role digit, one
// space, the escaped label.
void printTree(const NodeTree& tree, std::ostream& out);
std::string treeToString(const NodeTree& tree);

// Number of nodes of each role, indexed by the role's value.
std::array<std::size_t, 4> countRoles(const NodeTree& tree);

}  // namespace osmerin
