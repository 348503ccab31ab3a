// Loading an XML file into the node tree, with the role rules: an element that directly
// holds text becomes a column, the element above it a table, the text a value node.
// In the attributes mode, attributes are fields as well: an element with attributes is a
// record (a table) whose attributes are its first columns, labelled "@name"; an element that
// holds text and has attributes stays a field, and its attributes become further fields of
// the record above it, labelled "element@name".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nodetree.h"

namespace osmerin {

// Why a file did not load, and where.
struct LoadError {
  std::string file;
  int line = 0;  // 0 when the fault has no place in the file (it cannot be opened, say)
  std::string reason;
  // "file:line: reason", or "file: reason" without a line.
  std::string toString() const;
};

struct LoadOptions {
  // Called now and then while the file is read: bytes read so far, file size.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // Attributes become fields (the attributes mode); off, they are left out as always.
  bool attributes = false;
};

// A parsed file whose nodes wait in the tree, detached, for CommitLoad to put them under
// `parent`. Their roles are already those they get there; the roles that the load gives
// `parent` and the node above it are applied by CommitLoad.
struct PendingLoad {
  NodeId parent = NodeTree::root();
  std::vector<NodeId> tops;  // the document's top-level nodes, in document order
  Role parentRole = Role::Element;
  Role grandRole = Role::Element;
  std::size_t nodesAdded = 0;
};

struct LoadResult {
  bool ok = false;
  LoadError error;      // set when !ok
  PendingLoad pending;  // set when ok
};

// Maximum element nesting the parser accepts; deeper files fail with a load error.
inline constexpr int kMaxNestingDepth = 256;

// Reads and parses `path`, staging its nodes in `tree` as they will stand under `parent`
// (NodeTree::root() for the top level). The file is read afresh every time. On failure the
// tree is exactly as before and the result says why.
LoadResult ParseXMLFile(NodeTree& tree, const std::string& path, NodeId parent,
                        const LoadOptions& options = {});

// Attaches what ParseXMLFile staged and applies the roles it gave the attach point.
void CommitLoad(NodeTree& tree, const PendingLoad& pending);

// Both steps: the load command's work without its dialog and messages.
LoadResult LoadXMLToTree(NodeTree& tree, const std::string& path, NodeId parent,
                         const LoadOptions& options = {});

}  // namespace osmerin
