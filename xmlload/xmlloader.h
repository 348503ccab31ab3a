// Loading an XML file into the node tree, with the role rules: an element that directly
// holds text becomes a column, the element above it a table, the text a value node.
// In the attributes mode, attributes are fields as well: an element with attributes is a
// record (a table) whose attributes are its first columns, labelled "@name"; an element that
// holds text and has attributes stays a field, and its attributes become further fields of
// the record above it, labelled "element@name".
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nodetree.h"
#include "reason.h"

namespace osmerin {

// Why a file did not load, and where.
struct LoadError {
  // What failed: the file could not be opened at all (it is missing, may not be read, is a
  // folder), what it holds could not be loaded (not well-formed, a damaged archive...), or
  // the memory ran out or the tree met its bound on memory (the file may be sound).
  enum class Kind { Content, Open, Memory };
  Kind kind = Kind::Content;
  std::string file;    // the input as named (kStandardInput for standard input)
  std::string member;  // the archive's member that failed, empty for the input itself
  int line = 0;  // 0 when the fault has no place in the file (it cannot be opened, say)
  int column = 0;  // the parser's column on that line, 0 when it gave none
  Reason reason;  // words/ writes it (LoadErrorText: "file:line: reason")
  // The XML parser's own words, when the fault is one it found (reason holds them too).
  std::string parserText;
};

// Text that entity references may expand to in one document: this much, plus
// kEntityExpansionFactor times the bytes of the document read before the reference. Real
// files stay far below; a file of a few kilobytes that expands to gigabytes is refused early.
// The floor is half a tree label's length: a small file's entities never make a text the tree
// would refuse and the streaming reading would take.
inline constexpr std::uint64_t kEntityExpansionFloor = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kEntityExpansionFactor = 10;

// The load modes: how elements and attributes become records, columns and values, the same
// for a load into the tree and for the reading of an import without one.
struct LoadModes {
  // Attributes become fields (the attributes mode); off, they are left out as always.
  bool attributes = false;
  // Records nested in records keep their own tables (the nested mode): a record stays a
  // table wherever it stands, and an element that holds records is no column.
  bool nested = false;
  // Texts holding "//" load like any other text; off, the rule leaves them out of the tree
  // (and the import counts them).
  bool keepSlashes = false;
  bool any() const { return attributes || nested || keepSlashes; }
  bool operator==(const LoadModes&) const = default;
};

struct LoadOptions : LoadModes {
  // Called now and then while the file is read: bytes read so far, file size.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // When set, holds before each progress call the elements that have become records so far
  // (read from any thread).
  std::atomic<std::uint64_t>* records = nullptr;
  // Once set (from any thread), the load stops at its next read and leaves the tree as it
  // was.
  const std::atomic<bool>* cancel = nullptr;
  // The threads a reading without a tree (ParseXMLStream) may parse a file on: 0 for the
  // machine's cores (at most kDefaultReadThreads), 1 for one thread. The nodes reach the
  // observer the same way whatever the number.
  unsigned threads = 1;
  // The bytes of a part of a file read on several threads, 0 for the usual size; tiny parts
  // let small files (the tests') cross many parts.
  std::size_t partBytes = 0;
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
  bool nested = false;  // loaded in the nested mode
};

struct LoadResult {
  bool ok = false;
  LoadError error;         // set when !ok
  bool cancelled = false;  // !ok because LoadOptions::cancel was set
  PendingLoad pending;     // set when ok
};

// The path that stands for standard input.
inline constexpr const char* kStandardInput = "-";

// Maximum element nesting a load accepts (libxml2's own bound is no lower); deeper files fail
// with a load error.
inline constexpr int kMaxNestingDepth = 256;

// Reads and parses `path`, staging its nodes in `tree` as they will stand under `parent`
// (NodeTree::root() for the top level). The file is read afresh every time. On failure the
// tree is exactly as before and the result says why.
// A file compressed with gzip, xz, bzip2 or zstd is read as the XML file it holds; a zip or
// tar archive (compressed or not) as its members named *.xml, one after another in the
// archive's order, as files named in turn would load, and the other members are noted in the
// tree as skipped. Which it is, the first bytes tell, not the name. A damaged archive or
// stream refuses the whole file, as a malformed one does. `path` kStandardInput reads
// standard input (once).
LoadResult ParseXMLFile(NodeTree& tree, const std::string& path, NodeId parent,
                        const LoadOptions& options = {});

// Attaches what ParseXMLFile staged and applies the roles it gave the attach point.
void CommitLoad(NodeTree& tree, const PendingLoad& pending);

// Both steps: the load command's work without its dialog and messages.
LoadResult LoadXMLToTree(NodeTree& tree, const std::string& path, NodeId parent,
                         const LoadOptions& options = {});

// Reading a file without keeping its tree: the same parser and the same role rules, but each
// node is handed over as it starts and again as it ends, when its role is final, and only
// the open nodes are held. For imports of files larger than memory.

inline constexpr std::uint32_t kNoName = 0xFFFFFFFFu;

struct StreamNode {
  std::uint64_t order = 0;  // the node's place in pre-order, counted over all files read
  Role role = Role::Element;
  std::string_view label;
  // Element, attribute and other names get a number each (equal names, equal numbers), so
  // that a reader can keep what it derives from a name; kNoName for a value's text.
  std::uint32_t name = kNoName;
  // False for a node that stands for no element of the file (the XML declaration, a DOCTYPE,
  // a processing instruction, a comment, a CDATA section).
  bool element = true;
};

class NodeObserver {
 public:
  virtual ~NodeObserver() = default;
  // `parent` is null for a top-level node. The roles given may still change.
  virtual void opened(const StreamNode& node, const StreamNode* parent) = 0;
  // `node` has ended and holds its final role; `firstChild` is its first child's label, null
  // when it has no child. Views are valid during the call only.
  virtual void finished(const StreamNode& node, const StreamNode* parent,
                        const std::string* firstChild) = 0;
  // A value node, which ends as soon as it starts: the two calls above in one.
  virtual void value(const StreamNode& node, const StreamNode* parent) {
    opened(node, parent);
    finished(node, parent, nullptr);
  }
  // A text of the open node `element` that the load leaves out; `parent` as above.
  virtual void leftOutText(const StreamNode& element, const StreamNode* parent, TextLeftOut why) {
    (void)element;
    (void)parent;
    (void)why;
  }
  // A member of an archive that was not read: it is not XML by its name, or is no file.
  virtual void skippedMember(const SkippedMember& member) { (void)member; }
};

// What goes on from one file to the next within one reading: orders and name numbers.
class StreamContext {
 public:
  std::uint64_t nextOrder = 0;
  std::uint32_t nameNumber(std::string_view name);
  std::string_view nameText(std::uint32_t n) const { return *strings_[n]; }
  const std::string& nameString(std::uint32_t n) const { return *strings_[n]; }
  std::size_t names() const { return texts_.size(); }

 private:
  std::deque<std::string> texts_;  // stays put as it grows
  std::vector<const std::string*> strings_;  // of texts_, for a lookup without the deque's steps
  std::unordered_map<std::string, std::uint32_t> numbers_;
};

// Reads `path` at the top level and reports its nodes to `observer`, compressed files and
// archives as ParseXMLFile reads them (the members skipped go to skippedMember). False, with
// `error` as a tree load gives it, when the file does not load; the observer may have been
// told about nodes before the fault.
bool ParseXMLStream(const std::string& path, StreamContext& context, NodeObserver& observer,
                    const LoadOptions& options, LoadError& error);

}  // namespace osmerin
