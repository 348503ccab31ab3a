// Fuzzes the whole way from file to statement texts: the bytes are loaded as an XML file (at
// the top and once more under a loaded node, so that the roles given to an attach point are
// exercised too), harvested, and run through the table loop in both dialects, once as
// statement texts and once as bound rows, with some statements refused so that failures and
// the summary are built as well. The import that keeps no tree must send the same statements
// and give the same summary as the tree's, or refuse the file with the same error; it runs
// twice, the second time with blocks of its temporary file a few bytes long. All of it runs
// once more in the nested mode (and the attributes mode too, for inputs whose first byte is
// odd; texts holding "//" kept, for inputs whose first byte has its second bit set).
//
// An input whose first byte is 1 to 6 is the rest made into a compressed file or an archive
// first (see Form): it must load as the plain files it holds, or be refused for the same
// reason at the same line; for an archive everything above then runs on it. Other inputs are
// the file as they are: XML, or compressed and archived files the mutations damage.
//
// The reading without a tree also runs in parts of a few bytes on several threads: every call
// its observer hears (orders, roles, labels, name numbers), its result and its error must be
// those of the reading on one thread, and the import's statements those of the tree's.
//
// Files live in memory (memfd), and so does the temporary file of rows: the disk's file
// system would cost more than the rest of a run.
#include <archive.h>
#include <archive_entry.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recordingtarget.h"
#include "streamimport.h"
#include "treeprint.h"
#include "tableloop.h"
#include "words.h"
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
struct RecordingSink : testing::RecordingTarget {
  RecordingSink() {
    end.clear();
    refuseEvery = 3;
  }
};

// The tree's import of `tree` against the streaming import of `path` in the same modes, with
// blocks of the temporary file of the usual size and of `tinyBlock` bytes (rows then cross
// many blocks); only the latter for a compressed file, whose reading costs more and has
// nothing to do with the blocks.
void compareWithStreaming(const NodeTree& tree, const std::string& path, const LoadOptions& modes,
                          std::size_t tinyBlock, bool compressed,
                          ColumnPolicy policy = ColumnPolicy::Fixed) {
  TableList tables;
  ColumnList columns;
  ValueList values;
  RecordingSink byTree;
  ImportOptions importOptions;
  importOptions.columns = policy;
  const std::string treeSummary = FormatImportSummary(
      ImportTree(tree, tables, columns, values, byTree, {}, nullptr, importOptions));
  for (const std::size_t block : {std::size_t{0}, tinyBlock}) {
    if (compressed && block == 0) continue;
    RecordingSink byStream;
    StreamImportOptions options;
    options.spoolBlockBytes = block;
    // The run with tiny blocks reads in tiny parts as well.
    options.threads = block ? 3 : 1;
    options.partBytes = block;
    options.attributes = modes.attributes;
    options.nested = modes.nested;
    options.keepSlashes = modes.keepSlashes;
    options.columns = policy;
    const StreamImportResult r = ImportFilesStreaming({path}, byStream, options);
    if (!r.loaded) fault("streaming import refused a file the tree loads", LoadErrorText(r.error));
    if (byStream.text != byTree.text)
      fault("streaming import sent other statements", byStream.text);
    if (FormatImportSummary(r.report) != treeSummary)
      fault("streaming import gave another summary", FormatImportSummary(r.report));
  }
}

// Every call an observer hears, written down.
class Transcript : public NodeObserver {
 public:
  std::string text;
  void opened(const StreamNode& node, const StreamNode* parent) override {
    text += "o" + node_(node) + node_(parent) + "\n";
  }
  void finished(const StreamNode& node, const StreamNode* parent,
                const std::string* firstChild) override {
    text += "f" + node_(node) + node_(parent) + (firstChild ? "[" + *firstChild + "]" : "-") +
            "\n";
  }
  void value(const StreamNode& node, const StreamNode* parent) override {
    text += "v" + node_(node) + node_(parent) + "\n";
  }
  void leftOutText(const StreamNode& element, const StreamNode* parent, TextLeftOut why) override {
    text += "l" + node_(element) + node_(parent) + std::to_string(static_cast<int>(why)) + "\n";
  }
  void skippedMember(const SkippedMember& m) override {
    text += "s" + m.name + " " + std::to_string(static_cast<int>(m.kind)) + " " + m.linkTo + "\n";
  }

 private:
  static std::string node_(const StreamNode* n) { return n ? node_(*n) : " top"; }
  static std::string node_(const StreamNode& n) {
    return " " + std::to_string(n.order) + "/" + std::to_string(static_cast<int>(n.role)) + "/" +
           std::to_string(n.name) + "/" + (n.element ? "e" : "x") + "/" + std::string(n.label);
  }
};

// The reading in parts of `partBytes` against the reading on one thread.
void compareParts(const std::string& path, const LoadOptions& modes, std::size_t partBytes) {
  std::string text[2];
  for (int split = 0; split < 2; ++split) {
    LoadOptions options;
    static_cast<LoadModes&>(options) = modes;
    options.threads = split ? 3 : 1;
    options.partBytes = partBytes;
    StreamContext context;
    Transcript t;
    LoadError error;
    const bool ok = ParseXMLStream(path, context, t, options, error);
    text[split] = t.text + "orders " + std::to_string(context.nextOrder) + " names";
    for (std::uint32_t n = 0; n < context.names(); ++n)
      text[split] += " " + std::string(context.nameText(n));
    text[split] += ok ? " ok" : " " + LoadErrorText(error) + " column " +
                                    std::to_string(error.column) + " " + error.parserText;
  }
  if (text[0] != text[1]) fault("the reading in parts told another story", text[1]);
}

// A file in memory, with a path that opens it as a regular file.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("osmerin-fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  // Makes the file hold `bytes`; its path.
  const std::string& hold(std::string_view bytes) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    if (!bytes.empty() && ::pwrite(fd_, bytes.data(), bytes.size(), 0) !=
                              static_cast<ssize_t>(bytes.size()))
      std::abort();
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

// The forms an input's first byte may ask for: compressed streams of the rest, and archives
// of its parts (split at the first NUL, which no XML holds) with a member between them that
// is not XML by its name.
enum Form : std::uint8_t { Plain, Gzip, Xz, Bzip2, Zstd, Zip, TarGz, kForms };
constexpr char kTextMember[] = "notes.txt";

[[noreturn]] void cannotWrite(archive* a) {
  const char* why = archive_error_string(a);
  fault("libarchive cannot write", why ? why : "");
}

la_ssize_t appendTo(archive*, void* out, const void* bytes, std::size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), n);
  return static_cast<la_ssize_t>(n);
}

// The parts in the form, written by libarchive at its quickest settings; a zip's members are
// stored or deflated as `deflate` says.
std::string wrap(Form form, const std::vector<std::string_view>& parts, bool deflate) {
  archive* a = archive_write_new();
  switch (form) {
    case Gzip: case TarGz: archive_write_add_filter_gzip(a); break;
    case Xz: archive_write_add_filter_xz(a); break;
    case Bzip2: archive_write_add_filter_bzip2(a); break;
    case Zstd: archive_write_add_filter_zstd(a); break;
    default: break;
  }
  if (form != Zip) archive_write_set_options(a, form == Xz ? "compression-level=0" : "compression-level=1");
  if (form == Zip) {
    archive_write_set_format_zip(a);
    archive_write_set_options(a, deflate ? "zip:compression=deflate,zip:compression-level=1"
                                         : "zip:compression=store");
  }
  else if (form == TarGz)
    archive_write_set_format_pax_restricted(a);
  else
    archive_write_set_format_raw(a);
  archive_write_set_bytes_in_last_block(a, 1);  // no padding after the stream
  std::string out;
  if (archive_write_open2(a, &out, nullptr, appendTo, nullptr, nullptr) != ARCHIVE_OK)
    cannotWrite(a);
  auto member = [&](const char* name, std::string_view bytes) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    if (archive_write_header(a, e) != ARCHIVE_OK) cannotWrite(a);
    if (!bytes.empty() && archive_write_data(a, bytes.data(), bytes.size()) < 0)
      cannotWrite(a);
    archive_entry_free(e);
  };
  const bool archive = form == Zip || form == TarGz;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (archive && i == 1) member(kTextMember, "not XML");
    member(archive ? (i == 0 ? "a.xml" : "b.xml") : "data", parts[i]);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Whether a part is itself compressed or an archive, by the first bytes the loader goes by:
// inside a stream it is read as one only where libarchive finds a compression there.
bool packed(std::string_view b) {
  for (std::string_view s : {std::string_view("\x1F\x8B"), std::string_view("\xFD" "7zXZ\0", 6),
                             std::string_view("BZh"), std::string_view("\x28\xB5\x2F\xFD"),
                             std::string_view("PK\x03\x04"), std::string_view("PK\x05\x06"),
                             std::string_view("PK\x07\x08")})
    if (b.substr(0, s.size()) == s) return true;
  return b.size() >= 262 && b.substr(257, 5) == "ustar";
}

// The wrapped file at `path`, as `w` loaded it into `wrapped` at the top, against its parts
// loaded as plain files, one after another: the same tree, or the same reason at the same line.
void compareWithParts(const std::string& path, const NodeTree& wrapped, const LoadResult& w,
                      const std::vector<std::string_view>& parts, bool archive) {
  static MemoryFile partFiles[2];
  for (std::string_view part : parts)
    if (packed(part)) return;
  NodeTree plain;
  LoadResult p;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    p = LoadXMLToTree(plain, partFiles[i].hold(parts[i]), NodeTree::root());
    if (!p.ok) break;
  }
  if (w.ok != p.ok)
    fault("a compressed file and the files it holds load differently",
          w.ok ? LoadErrorText(p.error) : LoadErrorText(w.error));
  if (!w.ok) {
    if (w.error.reason != p.error.reason || w.error.line != p.error.line)
      fault("a compressed file is refused otherwise than the file it holds",
            LoadErrorText(w.error) + "\n" + LoadErrorText(p.error));
    return;
  }
  if (treeToString(wrapped) != treeToString(plain))
    fault("a compressed file gives another tree", treeToString(wrapped));
  const std::vector<std::string> skipped =
      archive && parts.size() > 1 ? std::vector<std::string>{path + "/" + kTextMember}
                                  : std::vector<std::string>{};
  if (SkippedMemberTexts(wrapped.skippedMembers()) != skipped)
    fault("members skipped otherwise", path);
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
        if (FailureText(f) != "refused") fault("failure with a foreign text", FailureText(f));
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
  if (!again.ok) fault("second load of a loaded file failed", LoadErrorText(again.error));
  if (tree.nodeCount() != before + again.pending.nodesAdded)
    fault("second load added other than it says", path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The temporary file of rows in memory too.
  ::setenv("TMPDIR", "/dev/shm", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool wrapped =
      !bytes.empty() && static_cast<std::uint8_t>(bytes[0]) < kForms && bytes[0] != Plain;
  const auto form = wrapped ? static_cast<Form>(bytes[0]) : Plain;
  const bool archive = form == Zip || form == TarGz;
  std::vector<std::string_view> parts;
  if (wrapped) {
    const std::string_view body = bytes.substr(1);
    parts = {body};
    if (archive && body.find('\0') != std::string_view::npos)
      parts = {body.substr(0, body.find('\0')), body.substr(body.find('\0') + 1)};
  }
  const std::string path =
      file.hold(wrapped ? wrap(form, parts, data[size - 1] & 1) : std::string(bytes));

  const std::size_t partBytes = 1 + (size ? data[size - 1] % 96 : 0);
  if (!wrapped) {
    LoadOptions modes;
    modes.attributes = size && (data[0] & 1);
    modes.nested = size && (data[0] & 4);
    modes.keepSlashes = size && (data[0] & 2);
    compareParts(path, modes, partBytes);
  }

  NodeTree tree;
  const LoadResult top = LoadXMLToTree(tree, path, NodeTree::root());
  if (wrapped) compareWithParts(path, tree, top, parts, archive);
  // A compressed stream, once decompressed, is read by the same code as the plain file it
  // holds, which the comparison above has checked; the rest would repeat a plain input's run.
  // An archive goes on: its members are documents of their own.
  if (wrapped && !archive) return 0;
  if (!top.ok) {
    if (!tree.empty()) fault("failed load left nodes behind", LoadErrorText(top.error));
    RecordingSink sink;
    const StreamImportResult r = ImportFilesStreaming({path}, sink);
    if (r.loaded || !sink.text.empty()) fault("streaming import took a bad file", path);
    if (LoadErrorText(r.error) != LoadErrorText(top.error))
      fault("streaming import gave another load error", LoadErrorText(r.error));
    StreamImportOptions split;
    split.threads = 3;
    split.partBytes = partBytes;
    RecordingSink none;
    const StreamImportResult s = ImportFilesStreaming({path}, none, split);
    if (s.loaded || !none.text.empty() || LoadErrorText(s.error) != LoadErrorText(top.error))
      fault("the reading in parts gave another load error", LoadErrorText(s.error));
    return 0;
  }
  const std::size_t tinyBlock = 1 + (size ? data[size - 1] % 96 : 0);
  compareWithStreaming(tree, path, {}, tinyBlock, wrapped);
  loadAgainBelow(tree, path, {});
  importAll(tree);
  // The nested mode, with the attributes mode as well for inputs whose first byte is odd, and
  // texts holding "//" kept for those whose first byte has its second bit set (a line feed or
  // a byte order mark, say).
  LoadOptions nested;
  nested.nested = true;
  nested.attributes = size && (data[0] & 1);
  nested.keepSlashes = size && (data[0] & 2);
  NodeTree nestedTree;
  if (!LoadXMLToTree(nestedTree, path, NodeTree::root(), nested).ok)
    fault("the nested mode refused a file that loads", path);
  // Under a column policy chosen by the first byte's third and fourth bits: the types from the
  // values, gathered from the tree and from the temporary file of rows alike.
  const ColumnPolicy policy = !size || !(data[0] & 12) ? ColumnPolicy::Fixed
                              : (data[0] & 4)          ? ColumnPolicy::Typed
                                                       : ColumnPolicy::Fit;
  compareWithStreaming(nestedTree, path, nested, tinyBlock, wrapped, policy);
  loadAgainBelow(nestedTree, path, nested);
  importAll(nestedTree);
  return 0;
}
