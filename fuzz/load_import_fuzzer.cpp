// Fuzzes the whole way from file to statement texts: the bytes are loaded as an XML file (at
// the top and once more under a loaded node, so that the roles given to an attach point are
// exercised too), harvested, and run through the table loop in both dialects, once as
// statement texts and once as bound rows, with some statements refused so that failures and
// the summary are built as well. The import that keeps no tree must send the same statements
// and give the same summary as the tree's, or refuse the file with the same error; it runs
// twice, the second time with blocks of its temporary file a few bytes long. All of it runs
// once more in the nested mode (and the attributes mode too, for inputs whose first byte is
// odd).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "streamimport.h"
#include "tableloop.h"
#include "workinglists.h"
#include "xmlloader.h"

namespace {

using namespace osmerin;

[[noreturn]] void fault(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s:\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// Every line of a statement ends CR LF, the last one too; a bare CR or LF would let a value
// change how the server splits the batch.
void checkLineBreaks(std::string_view text) {
  if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n")
    fault("statement does not end CR LF", text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
      fault("bare CR in a statement", text);
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) fault("bare LF in a statement", text);
  }
}

// Builds every statement's text, refuses every third one, and sees whether texts are sound.
class CheckingSink : public StatementSink {
 public:
  CheckingSink(Dialect dialect, bool binds) : dialect_(dialect), binds_(binds) {}
  Dialect dialect() const override { return dialect_; }
  bool bindsValues() const override { return binds_; }
  ExecResult execute(const Statement& statement) override {
    checkLineBreaks(statement.text);
    return answer();
  }
  ExecResult insert(const InsertRow& row) override {
    if (row.columns.size() != row.values.size() || row.columns.empty())
      fault("row with mismatched columns", row.table);
    return answer();
  }

 private:
  ExecResult answer() {
    ExecResult r;
    if (++count_ % 3 == 0) {
      r.ok = false;
      r.error = "refused";
    }
    return r;
  }
  Dialect dialect_;
  bool binds_;
  std::size_t count_ = 0;
};

// Records statement texts, refusing every third one.
class RecordingSink : public StatementSink {
 public:
  Dialect dialect() const override { return Dialect::SqlServer; }
  ExecResult execute(const Statement& statement) override {
    text += statement.text;
    ExecResult r;
    if (++count_ % 3 == 0) {
      r.ok = false;
      r.error = "refused";
    }
    return r;
  }
  std::string text;

 private:
  std::size_t count_ = 0;
};

// The tree's import of `tree` against the streaming import of `path` in the same modes, with
// blocks of the temporary file of the usual size and of `tinyBlock` bytes (rows then cross
// many blocks).
void compareWithStreaming(const NodeTree& tree, const std::string& path, const LoadOptions& modes,
                          std::size_t tinyBlock) {
  TableList tables;
  ColumnList columns;
  ValueList values;
  RecordingSink byTree;
  const std::string treeSummary =
      FormatImportSummary(ImportTree(tree, tables, columns, values, byTree));
  for (const std::size_t block : {std::size_t{0}, tinyBlock}) {
    RecordingSink byStream;
    StreamImportOptions options;
    options.attributes = modes.attributes;
    options.nested = modes.nested;
    options.spoolBlockBytes = block;
    const StreamImportResult r = ImportFilesStreaming({path}, byStream, options);
    if (!r.loaded) fault("streaming import refused a file the tree loads", r.error.toString());
    if (byStream.text != byTree.text)
      fault("streaming import sent other statements", byStream.text);
    if (FormatImportSummary(r.report) != treeSummary)
      fault("streaming import gave another summary", FormatImportSummary(r.report));
  }
}

std::string scratchFile() {
  char name[] = "/tmp/osmerin-fuzz-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) std::abort();
  ::close(fd);
  return name;
}

void importAll(const NodeTree& tree) {
  TableList tables;
  ColumnList columns;
  ValueList values;
  Harvest(tree, tables, columns, values);
  std::optional<RecordNumbering> numbering;
  if (tree.holdsNestedLoad()) numbering.emplace().build(tree, tables, columns, values);
  for (const Dialect d : {Dialect::SqlServer, Dialect::SQLite}) {
    for (const bool binds : {false, true}) {
      CheckingSink sink(d, binds);
      const ImportReport report = RunTableLoop(tables, columns, values, sink, {}, nullptr,
                                               numbering ? &*numbering : nullptr);
      for (const StatementFailure& f : report.failures)
        if (f.error != "refused") fault("failure with a foreign text", f.error);
      (void)FormatImportSummary(report);
    }
  }
}

// Loads `path` again under the first node below the first top, where roles of parent and
// grandparent come into play.
void loadAgainBelow(NodeTree& tree, const std::string& path, const LoadOptions& modes) {
  const NodeId first = tree.firstChild(NodeTree::root());
  const NodeId below = first == kNoNode ? kNoNode : tree.firstChild(first);
  if (below == kNoNode) return;
  const std::size_t before = tree.nodeCount();
  const LoadResult again = LoadXMLToTree(tree, path, below, modes);
  if (!again.ok) fault("second load of a loaded file failed", again.error.toString());
  if (tree.nodeCount() != before + again.pending.nodesAdded)
    fault("second load added other than it says", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = scratchFile();
  static const bool cleanUp = [] {
    std::atexit([] { std::remove(path.c_str()); });
    return true;
  }();
  (void)cleanUp;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  NodeTree tree;
  const LoadResult top = LoadXMLToTree(tree, path, NodeTree::root());
  if (!top.ok) {
    if (!tree.empty()) fault("failed load left nodes behind", top.error.toString());
    RecordingSink sink;
    const StreamImportResult r = ImportFilesStreaming({path}, sink);
    if (r.loaded || !sink.text.empty()) fault("streaming import took a bad file", path);
    if (r.error.toString() != top.error.toString())
      fault("streaming import gave another load error", r.error.toString());
    return 0;
  }
  const std::size_t tinyBlock = 1 + (size ? data[size - 1] % 96 : 0);
  compareWithStreaming(tree, path, {}, tinyBlock);
  loadAgainBelow(tree, path, {});
  importAll(tree);
  // The nested mode, with the attributes mode as well for inputs whose first byte is odd.
  LoadOptions nested;
  nested.nested = true;
  nested.attributes = size && (data[0] & 1);
  NodeTree nestedTree;
  if (!LoadXMLToTree(nestedTree, path, NodeTree::root(), nested).ok)
    fault("the nested mode refused a file that loads", path);
  compareWithStreaming(nestedTree, path, nested, tinyBlock);
  loadAgainBelow(nestedTree, path, nested);
  importAll(nestedTree);
  return 0;
}
