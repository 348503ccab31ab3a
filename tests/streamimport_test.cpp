// The streaming import against the tree's: every XML shape the tests know goes through both,
// and the statements, the summaries and the SQLite contents must be the same.
#include "streamimport.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <filesystem>

#include "database.h"
#include "tableloop.h"
#include "testutil.h"
#include "xmlloader.h"
#include "xmlshapes.h"

namespace osmerin {
namespace {

using testing::TempDir;

// Records every statement's text, as the sql command prints them.
class Recorder : public StatementSink {
 public:
  Dialect dialect() const override { return Dialect::SqlServer; }
  ExecResult execute(const Statement& st) override {
    text += st.text + "GO\r\n";
    return {};
  }
  std::string text;
};

struct Outcome {
  bool loaded = false;
  std::string error, statements, summary, sqlite, sqliteSummary;
};

// Every ZP_ table of a SQLite file: its create statement and its rows in rowid order.
std::string dumpSqlite(const std::string& file) {
  std::string out;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dump");
    db.setDatabaseName(QString::fromStdString(file));
    db.open();
    QSqlQuery q(db);
    q.exec("select name, sql from sqlite_master where type='table' order by rowid");
    std::vector<std::string> names;
    while (q.next()) {
      names.push_back(q.value(0).toString().toStdString());
      out += q.value(1).toString().toStdString() + "\n";
    }
    for (const std::string& t : names) {
      QSqlQuery rows(db);
      rows.exec(QString::fromStdString("select * from [" + t + "] order by rowid"));
      while (rows.next()) {
        out += "  ";
        for (int i = 0; i < rows.record().count(); ++i)
          out += (rows.value(i).isNull() ? std::string("NULL")
                                         : "'" + rows.value(i).toString().toStdString() + "'") +
                 " ";
        out += "\n";
      }
    }
  }
  QSqlDatabase::removeDatabase("dump");
  return out;
}

Outcome byTree(const std::vector<std::string>& files, bool attributes, const TempDir& dir) {
  Outcome o;
  NodeTree tree;
  LoadOptions options;
  options.attributes = attributes;
  for (const std::string& f : files) {
    LoadResult r = LoadXMLToTree(tree, f, NodeTree::root(), options);
    if (!r.ok) {
      o.error = r.error.toString();
      return o;
    }
  }
  o.loaded = true;
  TableList t;
  ColumnList c;
  ValueList v;
  Recorder rec;
  o.summary = FormatImportSummary(ImportTree(tree, t, c, v, rec));
  o.statements = rec.text;
  const std::string db = dir.path("tree.db");
  {
    const auto sqliteHeld = MakeDatabase("Provider=SQLite;Data Source=" + db);
    Database& sqlite = *sqliteHeld;
    o.sqliteSummary = FormatImportSummary(ImportTree(tree, t, c, v, sqlite));
    o.summary += "\n" + o.sqliteSummary;
  }
  o.sqlite = dumpSqlite(db);
  return o;
}

Outcome byStream(const std::vector<std::string>& files, bool attributes, const TempDir& dir) {
  Outcome o;
  StreamImportOptions options;
  options.attributes = attributes;
  Recorder rec;
  StreamImportResult r = ImportFilesStreaming(files, rec, options);
  if (!r.loaded) {
    o.error = r.error.toString();
    EXPECT_EQ(rec.text, "") << "statements sent for a file that does not load";
    return o;
  }
  o.loaded = true;
  o.summary = FormatImportSummary(r.report);
  o.statements = rec.text;
  {
    // Blocks of a few entries each: rows cross many of them on their way back.
    StreamImportOptions tiny = options;
    tiny.spoolBlockBytes = 64;
    Recorder again;
    const StreamImportResult t = ImportFilesStreaming(files, again, tiny);
    EXPECT_TRUE(t.loaded);
    EXPECT_EQ(again.text, rec.text) << "with blocks of 64 bytes";
    EXPECT_EQ(FormatImportSummary(t.report), o.summary) << "with blocks of 64 bytes";
  }
  const std::string db = dir.path("stream.db");
  {
    const auto sqliteHeld = MakeDatabase("Provider=SQLite;Data Source=" + db);
    Database& sqlite = *sqliteHeld;
    StreamImportResult s = ImportFilesStreaming(files, sqlite, options);
    EXPECT_TRUE(s.loaded);
    o.summary += "\n" + FormatImportSummary(s.report);
  }
  o.sqlite = dumpSqlite(db);
  return o;
}

void expectSame(const std::vector<std::string>& files, bool attributes) {
  TempDir dir;
  const Outcome tree = byTree(files, attributes, dir);
  const Outcome stream = byStream(files, attributes, dir);
  EXPECT_EQ(stream.loaded, tree.loaded);
  EXPECT_EQ(stream.error, tree.error);
  EXPECT_EQ(stream.statements, tree.statements);
  EXPECT_EQ(stream.summary, tree.summary);
  EXPECT_EQ(stream.sqlite, tree.sqlite);

  // The import into SQLite that begins while the files are read, by the lists as they stand
  // after node after node: whether what was sent then stands or is undone and sent again, the
  // same rows and the same summary; nothing at all when a file does not load.
  // Blocks of the usual size, and of 64 bytes, which a small file fills many of: the reading
  // then hands more than the inserting thread takes at once, and blocks are written and
  // read back while the import follows them.
  for (std::size_t block : {std::size_t{0}, std::size_t{64}})
  for (std::uint64_t n : {1, 2, 3, 4, 5, 7, 10, 14, 20, 30, 60, 300, 1000, 3000}) {
    SCOPED_TRACE("begun after node " + std::to_string(n) + ", blocks of " +
                 (block ? std::to_string(block) + " bytes" : std::string("the usual size")));
    StreamImportOptions options;
    options.attributes = attributes;
    options.beginAfterNodes = n;
    options.spoolBlockBytes = block;
    const std::string db =
        dir.path("early" + std::to_string(n) + "-" + std::to_string(block) + ".db");
    std::string summary;
    {
      const auto sqliteHeld = MakeDatabase("Provider=SQLite;Data Source=" + db);
      Database& sqlite = *sqliteHeld;
      const StreamImportResult r = ImportFilesStreaming(files, sqlite, options);
      EXPECT_EQ(r.loaded, tree.loaded);
      if (r.loaded) summary = FormatImportSummary(r.report);
    }
    EXPECT_EQ(summary, tree.sqliteSummary);
    EXPECT_EQ(dumpSqlite(db), tree.loaded ? tree.sqlite : "");
  }
}

struct Shape {
  std::string name;
  std::vector<std::string> xml;  // one or more files, imported together
  bool attributes = false;
  friend void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }
};

// Shapes where the order of starts and the order of ends part, where tables interleave, and
// where roles settle late.
const Shape kTraps[] = {
    {"same_named_record_nested", {"<r><P><a>1</a><P><a>2</a></P></P></r>"}},
    {"same_named_records_nested_three_deep_with_fields_after",
     {"<r><P><a>1</a><P><a>2</a><P><a>3</a><b>x</b></P><b>y</b></P><c>z</c></P>"
      "<P><a>4</a></P></r>"}},
    {"nested_record_every_other_person_and_a_table_named_last",
     {"<r><p><n>1</n></p><p><n>2</n><addr><s>x</s><t>u</t></addr><m>3</m></p><p><n>4</n></p>"
      "<p><addr><s>y</s></addr></p><late><v>9</v></late></r>"}},
    {"table_name_first_met_in_an_outer_node_that_ends_last",
     {"<r><Ä><Q><b>2</b></Q><ä><a>1</a></ä><z>3</z></Ä></r>"}},
    {"column_key_first_met_in_an_outer_column_that_ends_last",
     {"<r><X><k>0</k><C><Y><j>5</j></Y><X><C>1</C></X></C></X></r>"}},
    {"root_becomes_a_table_at_its_end", {"<r><p><n>1</n></p><p><n>2</n></p><x>top</x></r>"}},
    {"names_differing_in_case_first_spelling_wins",
     {"<r><Item><Code>1</Code></Item><ITEM><code>2</code><CODE>3</CODE></ITEM>"
      "<item><cOdE>4</cOdE></item><Ä><x>1</x></Ä><ä><X>2</X></ä></r>"}},
    {"column_whose_first_child_is_an_element", {"<r><p><a>1</a><b><c/><d>2</d></b></p></r>"}},
    {"repeated_column_starts_a_row", {"<r><p><a>1</a><a>2</a><b>3</b></p><p><b>4</b></p></r>"}},
    {"values_of_no_table_named_in_order",
     {"<r><p><n>1</n><q><m>2</m><k>3</k></q><q2><z>1</z></q2></p><w><v><u>1</u></v></w></r>"}},
    {"quotes_line_breaks_and_long_text",
     {"<r><p><a>it's \"x\"\r\nnext\rline\nend</a><b>" + std::string(70000, 'x') + "</b></p></r>"}},
    {"two_files_one_import",
     {"<?xml version=\"1.0\"?><r><p><a>1</a></p><q><b>2</b></q></r>",
      "<r><q><b>3</b></q><p><a>4</a><c>5</c></p></r>"}},
    // Rows whose values lie on both sides of a block of the temporary file.
    {"rows_across_the_temporary_files_blocks",
     {"<r>" +
      [] {
        std::string s;
        for (int i = 0; i < 300; ++i) {
          const std::string n = std::to_string(i);
          s += "<p><a>" + n + std::string(290, 'a') + "</a><b>" + n + std::string(290, 'b') +
               "</b><c>" + n + std::string(290, 'c') + "</c></p>";
        }
        return s;
      }() +
      "</r>"}},
    // A value larger than a block between two others: the row crosses three blocks, and
    // what was kept of it at the first crossing is kept again at the second.
    {"value_larger_than_a_block_between_fields",
     {"<r>" +
      [] {
        std::string s;
        for (int i = 0; i < 3; ++i) {
          const std::string n = std::to_string(i);
          s += "<p><a>" + n + "-first</a><b>" + std::string(40000, char('x' + i)) + "</b><c>" + n +
               "-last</c></p>";
        }
        return s;
      }() +
      "</r>"}},
    // The same, and a column first met at the end: an import begun by the lists as they
    // stood earlier is undone and runs again from the temporary file.
    {"column_first_met_after_many_blocks",
     {"<r>" +
      [] {
        std::string s;
        for (int i = 0; i < 300; ++i)
          s += "<p><a>" + std::to_string(i) + std::string(290, 'a') + "</a><b>" +
               std::to_string(i) + std::string(290, 'b') + "</b></p>";
        return s;
      }() +
      "<p><a>last</a><d>new</d></p></r>"}},
    {"second_file_not_well_formed", {"<r><p><a>1</a></p></r>", "<r><p><a>2</a></p>"}},
    {"fault_after_many_good_records",
     {"<r>" +
      [] {
        std::string s;
        for (int i = 0; i < 3000; ++i) s += "<p><a>" + std::to_string(i) + "</a></p>";
        return s;
      }() +
      "<p><a>x</b></p></r>"}},
    {"field_attributes_with_children_after_the_text",
     {"<r><rec id=\"1\"><f b=\"2\">text<g c=\"3\">t2<h d=\"4\">t3</h></g></f><k>5</k></rec>"
      "<rec id=\"2\"><f b=\"6\">u</f></rec></r>"},
     true},
    {"records_by_attributes_nested_in_same_named_records",
     {"<r><n id=\"1\"><n id=\"2\"><n id=\"3\"/></n><t>x</t></n></r>"},
     true},
    {"root_with_attributes_makes_every_child_a_column",
     {"<r v=\"1\"><p><a>1</a></p><p><a>2</a></p></r>"},
     true},
};

std::vector<Shape> allShapes() {
  std::vector<Shape> shapes(std::begin(kTraps), std::end(kTraps));
  for (const auto& c : testing::kCases)
    shapes.push_back({std::string("role_rules_") + c.name, {c.xml}, false});
  for (const auto& c : testing::kAttributeCases)
    shapes.push_back({std::string("attributes_") + c.name, {c.xml}, true});
  return shapes;
}

class BothImports : public ::testing::TestWithParam<Shape> {};

TEST_P(BothImports, SameStatementsSummaryAndRows) {
  TempDir dir;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < GetParam().xml.size(); ++i)
    files.push_back(dir.write("in" + std::to_string(i) + ".xml", GetParam().xml[i]));
  expectSame(files, GetParam().attributes);
}

INSTANTIATE_TEST_SUITE_P(StreamImport, BothImports, ::testing::ValuesIn(allShapes()),
                         [](const auto& info) { return info.param.name; });

// The project's own files: the example, the test peer's fixtures (code pages among them).
TEST(StreamImport, FixtureFilesGiveTheSameImport) {
  std::vector<std::string> files = {testing::sourcePath("examples/staff.xml")};
  for (const auto& e :
       std::filesystem::directory_iterator(testing::sourcePath("tests/tds/fixtures")))
    if (e.path().extension() == ".xml") files.push_back(e.path().string());
  ASSERT_GT(files.size(), 2u);
  for (const std::string& f : files) {
    for (bool attributes : {false, true}) {
      SCOPED_TRACE(f + (attributes ? " (attributes)" : ""));
      expectSame({f}, attributes);
    }
  }
}

}  // namespace
}  // namespace osmerin
