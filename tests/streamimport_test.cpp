// The streaming import against the tree's: every XML shape the tests know goes through both,
// and the statements, the summaries and the SQLite contents must be the same.
#include "streamimport.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "cli.h"
#include "columnpolicy.h"
#include "database.h"
#include "loadbounds.h"
#include "recordingtarget.h"
#include "tableloop.h"
#include "testutil.h"
#include "treeprint.h"
#include "words.h"
#include "xmlloader.h"
#include "xmlshapes.h"
#include "speaking.h"

namespace osmerin {
namespace {

using testing::TempDir;

using Recorder = testing::RecordingTarget;

struct Outcome {
  bool loaded = false;
  std::string error, statements, summary, sqlite, sqliteSummary, leftOut;
  std::string tree;  // by the tree only
};

// The values an import says reached no row, by cause, with their places: "no table 2 (Q||M,
// Q||K); // 1 (P||U)"; empty when there are none.
std::string leftOutOf(const ImportReport& r) {
  std::string out;
  auto add = [&](const char* cause, std::size_t n, const std::vector<std::string>& places) {
    if (n == 0) return;
    out += (out.empty() ? "" : "; ") + std::string(cause) + " " + std::to_string(n) + " (";
    for (std::size_t i = 0; i < places.size(); ++i) out += (i ? ", " : "") + places[i];
    out += ")";
  };
  add("no table", r.valuesWithoutTable, r.tablelessColumns);
  add("//", r.leftOut.slashTexts.count, r.leftOut.slashTexts.places);
  add("cdata", r.leftOut.cdataTexts.count, r.leftOut.cdataTexts.places);
  add("external", r.leftOut.externalEntities.count, r.leftOut.externalEntities.places);
  add("passed over", r.leftOut.passedOver.count, r.leftOut.passedOver.places);
  add("skipped", r.leftOut.membersSkipped, SkippedMemberTexts(r.leftOut.skippedMembers));
  return out;
}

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
        // Each value with its storage class: a column's type decides it.
        for (int i = 0; i < rows.record().count(); ++i) {
          const QVariant v = rows.value(i);
          const int type = v.typeId();
          out += (v.isNull() ? std::string("NULL")
                             : "'" + v.toString().toStdString() + "'" +
                                   (type == QMetaType::LongLong ? "i"
                                    : type == QMetaType::Double ? "r"
                                                                : "")) +
                 " ";
        }
        out += "\n";
      }
    }
  }
  QSqlDatabase::removeDatabase("dump");
  return out;
}

// The load modes a shape is imported in.
struct Modes {
  bool attributes = false, nested = false, keepSlashes = false;
  ColumnPolicy columns = ColumnPolicy::Fixed;
};

Outcome byTree(const std::vector<std::string>& files, Modes modes, const TempDir& dir) {
  Outcome o;
  NodeTree tree;
  LoadOptions options;
  options.attributes = modes.attributes;
  options.nested = modes.nested;
  options.keepSlashes = modes.keepSlashes;
  for (const std::string& f : files) {
    LoadResult r = LoadXMLToTree(tree, f, NodeTree::root(), options);
    if (!r.ok) {
      o.error = LoadErrorText(r.error);
      return o;
    }
  }
  o.loaded = true;
  o.tree = treeToString(tree);
  TableList t;
  ColumnList c;
  ValueList v;
  Recorder rec;
  ImportOptions importOptions;
  importOptions.columns = modes.columns;
  const ImportReport report = ImportTree(tree, t, c, v, rec, {}, nullptr, importOptions);
  o.summary = FormatImportSummary(report);
  o.leftOut = leftOutOf(report);
  o.statements = rec.text;
  const std::string db = dir.path("tree.db");
  {
    const auto sqliteHeld = MakeDatabase("Provider=SQLite;Data Source=" + db);
    Database& sqlite = *sqliteHeld;
    o.sqliteSummary =
        FormatImportSummary(ImportTree(tree, t, c, v, sqlite, {}, nullptr, importOptions));
    o.summary += "\n" + o.sqliteSummary;
  }
  o.sqlite = dumpSqlite(db);
  return o;
}

Outcome byStream(const std::vector<std::string>& files, Modes modes, const TempDir& dir) {
  Outcome o;
  StreamImportOptions options;
  options.attributes = modes.attributes;
  options.nested = modes.nested;
  options.keepSlashes = modes.keepSlashes;
  options.columns = modes.columns;
  options.threads = 1;
  Recorder rec;
  StreamImportResult r = ImportFilesStreaming(files, rec, options);
  {
    // Read in parts of a few bytes on several threads: the same statements and summary, or
    // the same error.
    for (std::size_t part : {1, 13, 64}) {
      StreamImportOptions split = options;
      split.threads = 4;
      split.partBytes = part;
      Recorder again;
      const StreamImportResult s = ImportFilesStreaming(files, again, split);
      EXPECT_EQ(s.loaded, r.loaded) << "in parts of " << part << " bytes";
      EXPECT_EQ(LoadErrorText(s.error), LoadErrorText(r.error)) << "in parts of " << part << " bytes";
      EXPECT_EQ(s.error.column, r.error.column) << "in parts of " << part << " bytes";
      EXPECT_EQ(again.text, rec.text) << "in parts of " << part << " bytes";
      if (r.loaded)
        EXPECT_EQ(FormatImportSummary(s.report), FormatImportSummary(r.report))
            << "in parts of " << part << " bytes";
    }
  }
  if (!r.loaded) {
    o.error = LoadErrorText(r.error);
    EXPECT_EQ(rec.text, "") << "statements sent for a file that does not load";
    return o;
  }
  o.loaded = true;
  o.summary = FormatImportSummary(r.report);
  o.leftOut = leftOutOf(r.report);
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

// `leftOut`, when given, is what both imports must say reached no row (as leftOutOf writes
// it).
void expectSame(const std::vector<std::string>& files, Modes modes,
                const std::string* leftOut = nullptr) {
  TempDir dir;
  const Outcome tree = byTree(files, modes, dir);
  const Outcome stream = byStream(files, modes, dir);
  EXPECT_EQ(stream.loaded, tree.loaded);
  EXPECT_EQ(stream.error, tree.error);
  EXPECT_EQ(stream.statements, tree.statements);
  EXPECT_EQ(stream.summary, tree.summary);
  EXPECT_EQ(stream.sqlite, tree.sqlite);
  EXPECT_EQ(stream.leftOut, tree.leftOut);
  if (leftOut && tree.loaded) EXPECT_EQ(tree.leftOut, *leftOut);
  // With the option no text is left out for its "//".
  if (modes.keepSlashes) EXPECT_EQ(tree.leftOut.find("// "), std::string::npos) << tree.leftOut;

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
    options.attributes = modes.attributes;
    options.nested = modes.nested;
    options.keepSlashes = modes.keepSlashes;
    options.columns = modes.columns;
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
  std::string leftOut;  // what reached no row (see leftOutOf; kLeftOut below)
  bool nested = false;
  bool leftOutKnown = true;  // false: only the two imports are compared
  bool keepSlashes = false;
  ColumnPolicy columns = ColumnPolicy::Fixed;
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
    // The loader's bounds and refusals stop both readings alike, with the same words.
    {"nesting_one_level_deeper_than_the_bound",
     {[] {
        std::string s = "<r><p><a>1</a></p>";
        for (int i = 0; i < kMaxNestingDepth; ++i) s += "<q>";
        s += "x";
        for (int i = 0; i < kMaxNestingDepth; ++i) s += "</q>";
        return s + "</r>";
      }()}},
    {"nul_byte_between_records", {std::string("<r><p><a>1</a></p>\n\0<p><a>2</a></p></r>", 38)}},
    {"entity_expansion_past_the_bound",
     {"<!DOCTYPE r [<!ENTITY e \"" + std::string(100000, 'y') + "\">]>\n<r><p><a>1</a></p><p><a>" +
      [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "&e;";
        return s;
      }() +
      "</a></p></r>"}},
    // An external entity's text is never read: each reference is named as left out.
    {"external_entity_references_are_left_out",
     {"<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><p><a>&x;</a><b>&x;t</b>"
      "<c>1</c></p><p><b>u&x;v</b><c>2</c></p></r>"},
     false,
     "external 3 (P||A, P||B)"},
    // Every cause of a value that reaches no row at once.
    {"values_left_out_by_every_cause",
     {"<r><p><a>x</a><u>http://h</u><a2>y<!--c-->z</a2><q><m>1</m></q><d><![CDATA[<b>]]></d>"
      "</p><p><u>a//b</u></p></r>"},
     false,
     "no table 1 (Q||M); // 2 (P||U); cdata 1 (P||D); passed over 1 (P||A2)"},
    // A ends after B, but the value of A's passed over comes first: places go by the values.
    {"places_of_values_passed_over_in_tree_order",
     {"<r><p><A>1<!--c-->4<B>2<!--c-->3</B></A></p></r>"},
     false,
     "no table 1 (A||B); passed over 2 (P||A, A||B)"},
    {"only_the_first_places_are_named",
     {"<r><p><z>1</z><a1>x//</a1><a2>x//</a2><a3>//</a3><a1>//</a1><a4>//</a4><a5>//</a5>"
      "<a6>//</a6><a7>//</a7></p></r>"},
     false,
     "// 8 (P||A1, P||A2, P||A3, P||A4, P||A5)"},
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
    // Attributes never make a column of a record the role rules keep a table.
    {"root_with_attributes_keeps_the_records_below_it",
     {"<r v=\"1\"><p><a>1</a></p><p><a>2</a></p></r>"},
     true},
};

// What reaches no row, by shape; every shape not named here leaves nothing out.
const std::map<std::string, std::string> kLeftOut = {
    {"column_whose_first_child_is_an_element", "no table 1 (B||D)"},
    {"values_of_no_table_named_in_order", "no table 3 (Q||M, Q||K, Q2||Z)"},
    {"field_attributes_with_children_after_the_text",
     "no table 4 (F||G, G||H, G||H@D, F||G@C)"},
    {"role_rules_worked_example", "// 1 (PERSON||LINK)"},
    {"role_rules_slashes_at_start_give_no_value_and_no_role", "// 1 (P||A)"},
    {"role_rules_comment_pi_cdata_before_and_after_text", "cdata 2 (R||P)"},
    {"role_rules_cdata_only_element_is_no_column", "cdata 1 (P||A)"},
    {"role_rules_root_holding_text_is_top_level_column", "passed over 1 (NOTE)"},
    {"role_rules_nesting_overwrites_roles", "no table 1 (R||C)"},
    {"role_rules_mixed_content", "no table 1 (P||B)"},
    {"role_rules_text_split_by_comment_gives_two_values", "passed over 1 (R||A)"},
    {"attributes_top_level_field_keeps_its_attributes_under_it",
     "no table 1 (NOTE||@LANG); passed over 1 (NOTE)"},
    {"attributes_field_whose_text_gives_no_value_is_a_record", "// 1 (R||LINK)"},
    {"nested_rss_feed_attributes_only",
     "no table 5 (ITEM||TITLE, ITEM||GUID, ITEM||GUID@ISPERMALINK)"},
    {"nested_rss_feed_no_mode", "no table 4 (ITEM||TITLE, ITEM||GUID)"},
    {"nested_field_whose_first_child_is_a_record", "passed over 1 (PERSON||PHONE)"},
    {"nested_field_text_first_stays_a_field", "no table 1 (Q||B)"},
    {"nested_worked_example_of_the_load", "// 1 (PERSON||LINK)"},
    {"nested_mixed_record_with_attributes_keeps_the_record_inside_it", "passed over 1 (R||Q)"},
    {"nested_mixed_record_no_mode", "no table 1 (Q||A); passed over 1 (R||Q)"},
};

std::vector<Shape> allShapes() {
  std::vector<Shape> shapes(std::begin(kTraps), std::end(kTraps));
  for (const auto& c : testing::kCases)
    shapes.push_back({std::string("role_rules_") + c.name, {c.xml}, false});
  for (const auto& c : testing::kAttributeCases)
    shapes.push_back({std::string("attributes_") + c.name, {c.xml}, true});
  for (const auto& c : testing::kNestedCases)
    shapes.push_back({std::string("nested_") + c.name, {c.xml}, c.attributes, "", c.nested});
  for (Shape& s : shapes)
    if (auto it = kLeftOut.find(s.name); it != kLeftOut.end()) s.leftOut = it->second;
  for (const auto& c : testing::kSlashCases) {
    shapes.push_back(
        {std::string("slashes_") + c.name, {c.xml}, c.attributes, c.leftOut, c.nested});
    // The option's only left-out values are the CDATA case's own.
    Shape kept{std::string("keep_slashes_") + c.name, {c.xml}, c.attributes, "", c.nested};
    if (c.leftOut.starts_with("cdata")) kept.leftOut = c.leftOut;
    kept.keepSlashes = true;
    shapes.push_back(std::move(kept));
  }
  // Every other shape whose files hold "//" with the option as well.
  for (std::size_t i = 0, n = shapes.size(); i < n; ++i) {
    if (shapes[i].keepSlashes) continue;
    bool slashes = false;
    for (const std::string& x : shapes[i].xml) slashes |= x.find("//") != std::string::npos;
    if (!slashes || shapes[i].name.starts_with("slashes_")) continue;
    Shape s = shapes[i];
    s.name = "keeping_slashes_" + s.name;
    s.keepSlashes = true;
    s.leftOutKnown = false;
    shapes.push_back(std::move(s));
  }
  // Every other shape in the nested mode as well, where only the two imports are compared.
  const std::size_t before = shapes.size();
  for (std::size_t i = 0; i < before; ++i) {
    if (shapes[i].nested) continue;
    Shape s = shapes[i];
    s.name = "in_nested_mode_" + s.name;
    s.nested = true;
    s.leftOutKnown = false;
    shapes.push_back(std::move(s));
  }
  // Every shape under the typed column policy as well (fit's lengths are typed's text): the
  // pass over each table's values before its create reads the tree and the temporary file of
  // rows alike.
  for (std::size_t i = 0, n = shapes.size(); i < n; ++i) {
    Shape s = shapes[i];
    s.name = "typed_" + s.name;
    s.columns = ColumnPolicy::Typed;
    shapes.push_back(std::move(s));
  }
  return shapes;
}

class BothImports : public ::testing::TestWithParam<Shape> {};

TEST_P(BothImports, SameStatementsSummaryAndRows) {
  TempDir dir;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < GetParam().xml.size(); ++i)
    files.push_back(dir.write("in" + std::to_string(i) + ".xml", GetParam().xml[i]));
  expectSame(files,
             {GetParam().attributes, GetParam().nested, GetParam().keepSlashes, GetParam().columns},
             GetParam().leftOutKnown ? &GetParam().leftOut : nullptr);
}

INSTANTIATE_TEST_SUITE_P(StreamImport, BothImports, ::testing::ValuesIn(allShapes()),
                         [](const auto& info) { return info.param.name; });

// The summary words each cause in a sentence of its own, with the count and the first places,
// the same from the tree and from the streaming reading.
TEST(StreamImport, SummaryNamesWhatReachedNoRowByCause) {
  TempDir dir;
  const std::string file = dir.write(
      "causes.xml",
      "<r><p><a>x</a><u>http://h</u><a2>y<!--c-->z</a2><q><m>1</m></q><d><![CDATA[<b>]]></d>"
      "</p><p><a>w</a><u>a//b</u></p></r>");
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, file, NodeTree::root()).ok);
  TableList t;
  ColumnList c;
  ValueList v;
  Recorder byTree, byStream;
  const std::string summary = FormatImportSummary(ImportTree(tree, t, c, v, byTree));
  const StreamImportResult streamed = ImportFilesStreaming({file}, byStream);
  ASSERT_TRUE(streamed.loaded);
  EXPECT_EQ(FormatImportSummary(streamed.report), summary);
  for (const char* sentence : {
           "导入完成：创建表 1 个（共 1 个），插入记录 2 条，失败语句 0 条。",
           "注意：有 1 个值所在的列不属于任何表，未导入（如 Q||M）。",
           "注意：有 2 个文本含有“//”，按载入规则未放入树中，未导入（如 P||U）。",
           "注意：有 1 个 CDATA 段的文本按载入规则未放入树中，未导入（如 P||D）。",
           "注意：有 1 个值没有被任何列取用（只有上级节点之下的列，其第一个子节点才是该列的值），"
           "未导入（如 P||A2）。"})
    EXPECT_NE(summary.find(sentence), std::string::npos) << sentence << "\n" << summary;
}

// The values holding "//" in the database, from the tree and from the streaming reading (which
// BothImports compares): with the option every one, without it only attribute values.
TEST(StreamImport, SlashCasesReachTheDatabaseWithTheOptionOnly) {
  for (const testing::SlashCase& c : testing::kSlashCases) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? " with the option" : " without it"));
      TempDir dir;
      const Outcome o = byTree({dir.write("in.xml", c.xml)}, {c.attributes, c.nested, keep}, dir);
      ASSERT_TRUE(o.loaded) << o.error;
      for (const std::string& v : c.kept)
        EXPECT_EQ(o.sqlite.find("'" + v + "'") != std::string::npos, keep) << v << "\n" << o.sqlite;
      for (const std::string& v : c.always)
        EXPECT_NE(o.sqlite.find("'" + v + "'"), std::string::npos) << v << "\n" << o.sqlite;
      // The summary's note, which names the option, only where a text was left out.
      EXPECT_EQ(o.summary.find("--keep-slashes") != std::string::npos,
                !keep && c.leftOut.starts_with("//"))
          << o.summary;
    }
  }
}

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
      expectSame({f}, {attributes, false});
    }
  }
}

// Sets TMPDIR for the life of the object, and puts back what was there.
class TmpDirSetting {
 public:
  explicit TmpDirSetting(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDirSetting() {
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

// This process's open file descriptors whose files lie in `dir`, with what they point at.
std::vector<std::pair<int, std::string>> openFilesIn(const std::string& dir) {
  std::vector<std::pair<int, std::string>> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(dir + "/", 0) == 0)
      found.emplace_back(std::stoi(e.path().filename().string()), target);
  }
  return found;
}

// Passes everything on to another sink, and calls `hook` before the first statement whose
// text holds `at`.
class HookedSink : public StatementSink {
 public:
  HookedSink(StatementSink& inner, std::string at, std::function<void()> hook)
      : inner_(inner), at_(std::move(at)), hook_(std::move(hook)) {}
  Dialect dialect() const override { return inner_.dialect(); }
  void beginImport() override { inner_.beginImport(); }
  ExecResult endImport() override { return inner_.endImport(); }
  bool undoImport() override { return inner_.undoImport(); }
  LostRows lostUncommittedRows() const override { return inner_.lostUncommittedRows(); }
  ExecResult execute(const Statement& st) override {
    if (hook_ && st.text.find(at_) != std::string::npos) std::exchange(hook_, nullptr)();
    return inner_.execute(st);
  }
  bool bindsValues() const override { return inner_.bindsValues(); }
  ExecResult insert(const InsertRow& row) override { return inner_.insert(row); }
  bool unicodeColumns() const override { return inner_.unicodeColumns(); }
  CodePageAnswer codePage() override { return inner_.codePage(); }

 private:
  StatementSink& inner_;
  std::string at_;
  std::function<void()> hook_;
};

// Two tables, the second's values many blocks of 64 bytes long.
std::string twoTables() {
  std::string xml = "<r><a><x>1</x></a><a><x>2</x></a>";
  for (int i = 0; i < 40; ++i) xml += "<b><y>value " + std::to_string(i) + "</y></b>";
  return xml + "</r>";
}

// The temporary file of rows is made in $TMPDIR, unnamed, readable by its owner only.
TEST(StreamImport, TemporaryFileOfRowsIsUnnamedInTmpdir) {
  TempDir dir, tmp;
  const std::string xml = dir.write("in.xml", twoTables());
  const std::string tmpDir = std::filesystem::path(tmp.path("")).parent_path().string();
  TmpDirSetting setting(tmpDir);
  std::vector<std::pair<int, std::string>> seen;
  struct stat st {};
  Recorder rec;
  HookedSink sink(rec, "[ZP_B]", [&] {
    seen = openFilesIn(tmpDir);
    if (seen.size() == 1) ::fstat(seen[0].first, &st);
  });
  StreamImportOptions options;
  options.spoolBlockBytes = 64;
  const StreamImportResult r = ImportFilesStreaming({xml}, sink, options);
  ASSERT_TRUE(r.loaded) << LoadErrorText(r.error);
  EXPECT_TRUE(r.report.ok()) << FormatImportSummary(r.report);
  ASSERT_EQ(seen.size(), 1u) << "one file open in TMPDIR while the import runs";
  EXPECT_NE(seen[0].second.find("(deleted)"), std::string::npos) << seen[0].second;
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_GT(st.st_size, 64);
  EXPECT_TRUE(std::filesystem::is_empty(tmpDir)) << "nothing left in TMPDIR";
  EXPECT_TRUE(openFilesIn(tmpDir).empty()) << "the file goes with the import";
}

// A TMPDIR that cannot take the file refuses the import before anything is sent.
TEST(StreamImport, TmpdirThatCannotTakeTheFileSendsNothing) {
  const testing::Speaking english(Language::English);  // the messages below are the code's
  TempDir dir;
  const std::string xml = dir.write("in.xml", twoTables());
  const std::string missing = dir.path("no-such-folder");
  TmpDirSetting setting(missing);
  Recorder rec;
  StreamImportOptions options;
  options.spoolBlockBytes = 64;
  const StreamImportResult r = ImportFilesStreaming({xml}, rec, options);
  EXPECT_FALSE(r.loaded);
  EXPECT_NE(ReasonText(r.error.reason)
                .find("cannot create the temporary file of rows in " + missing),
            std::string::npos)
      << LoadErrorText(r.error);
  EXPECT_EQ(rec.text, "");
}

// The temporary file of rows stops at its bound, before it would fill the disk, with the
// figure: nothing is sent, nor kept by an import into SQLite begun while reading. Without the
// variable the bound is nine tenths of the space free in the folder.
TEST(StreamImport, TemporaryFileOfRowsStopsAtItsBound) {
  const testing::Speaking english(Language::English);  // the messages below are the code's
  TempDir dir, tmp;
  // The rows of the second table wait in the file whatever the pace of an import begun while
  // reading, which takes the first table's as they come.
  std::string xml = "<r><q><x>1</x></q>";
  for (int i = 0; i < 3000; ++i) xml += "<p><a>" + std::to_string(i) + "</a><b>b</b></p>";
  const std::string file = dir.write("in.xml", xml + "</r>");
  const std::string tmpDir = std::filesystem::path(tmp.path("")).parent_path().string();
  TmpDirSetting setting(tmpDir);
  StreamImportOptions options;
  options.spoolBlockBytes = 1024;
  {
    testing::EnvSetting bound(kRowsFileVariable, "16K");
    Recorder rec;
    const StreamImportResult r = ImportFilesStreaming({file}, rec, options);
    EXPECT_FALSE(r.loaded);
    EXPECT_NE(ReasonText(r.error.reason)
                  .find("the temporary file of rows in " + tmpDir +
                        " would grow past 16.0 KiB, the bound that OSMERIN_ROWS_FILE_LIMIT sets"),
              std::string::npos)
        << LoadErrorText(r.error);
    EXPECT_EQ(rec.text, "");
    const std::string db = dir.path("hr.db");
    {
      const auto sqlite = MakeDatabase("Provider=SQLite;Data Source=" + db);
      StreamImportOptions early = options;
      early.beginAfterNodes = 10;
      const StreamImportResult s = ImportFilesStreaming({file}, *sqlite, early);
      EXPECT_FALSE(s.loaded);
      EXPECT_EQ(s.error.reason, r.error.reason);
    }
    EXPECT_EQ(dumpSqlite(db), "");
  }
  testing::EnvSetting none(kRowsFileVariable, nullptr);
  const MachineBound machine = RowsFileBound(tmpDir);
  EXPECT_FALSE(machine.fromEnvironment);
  EXPECT_GT(machine.basis, 0u);
  EXPECT_EQ(machine.bytes, machine.basis / 10 * 9);
  Recorder rec;
  EXPECT_TRUE(ImportFilesStreaming({file}, rec, options).loaded);
}

// A value longer than the temporary file of rows can hold (4 GiB less a byte; 100 bytes
// here) stops the reading with the reason, the file and the line, and sends nothing, rather
// than going in cut to what the entry's length holds: as the sql command prints it, into
// SQLite begun while reading (and undone), held back inside a record of its own name, and in
// the nested mode. A value of exactly that length goes in whole.
TEST(StreamImport, ValueLongerThanTheImportHoldsStopsTheReading) {
  TempDir dir;
  const std::string fits(100, 'f'), over(101, 'o');
  struct Case {
    const char* name;
    std::string xml;
    bool nested, sqlite, loads;
    int line;
  };
  std::string many = "<r>\n";
  for (int i = 0; i < 50; ++i) many += "<p><a>" + std::to_string(i) + "</a></p>\n";
  const Case cases[] = {
      {"printed", "<r>\n<p><a>1</a></p>\n<p><a>" + over + "</a></p>\n</r>", false, false, false,
       3},
      {"exactly_the_length", "<r>\n<p><a>1</a></p>\n<p><a>" + fits + "</a></p>\n</r>", false,
       false, true, 0},
      {"into_sqlite_begun_while_reading", many + "<p><a>" + over + "</a></p>\n</r>", false, true,
       false, 52},
      // Held back until the inner P ends (line 3), in case it turns out a field of the outer.
      {"held_back_inside_a_record_of_its_name",
       "<r>\n<p><a>1</a><p><a>" + over + "</a>\n</p>\n</p>\n</r>", false, false, false, 3},
      {"in_the_nested_mode", "<r>\n<p><a>1</a><p><a>" + over + "</a>\n</p>\n</p>\n</r>", true,
       false, false, 3},
  };
  const std::string db = dir.path("hr.db");
  {
    QSqlDatabase setup = QSqlDatabase::addDatabase("QSQLITE", "setup");
    setup.setDatabaseName(QString::fromStdString(db));
    ASSERT_TRUE(setup.open());
    QSqlQuery q(setup);
    ASSERT_TRUE(q.exec("create table ZP_P(a, Talent_Id int)"));
    ASSERT_TRUE(q.exec("insert into ZP_P values ('old', NULL)"));
  }
  QSqlDatabase::removeDatabase("setup");
  const std::string before = dumpSqlite(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("in.xml", c.xml);
    StreamImportOptions options;
    options.valueBytesAtMost = 100;
    options.nested = c.nested;
    Recorder rec;
    StreamImportResult r;
    if (c.sqlite) {
      const auto sqlite = MakeDatabase("Provider=SQLite;Data Source=" + db);
      options.beginAfterNodes = 10;
      r = ImportFilesStreaming({file}, *sqlite, options);
    } else {
      r = ImportFilesStreaming({file}, rec, options);
    }
    if (c.loads) {
      ASSERT_TRUE(r.loaded) << LoadErrorText(r.error);
      EXPECT_NE(rec.text.find("'" + fits + "'"), std::string::npos) << rec.text;
      continue;
    }
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.error.line, c.line) << LoadErrorText(r.error);
    EXPECT_NE(ReasonText(r.error.reason).find("有一个值长 101 字节，超过了导入能容纳的长度（100 字节）"),
              std::string::npos)
        << LoadErrorText(r.error);
    EXPECT_EQ(rec.text, "");
  }
  EXPECT_EQ(dumpSqlite(db), before);
}

// The temporary file of rows cut short under the import, before the second table's rows are
// read back: the import stops there, as a cancel would, and says why and what the database
// kept: the first table's rows on a database that keeps what was done, nothing in SQLite,
// whose import is one transaction.
TEST(StreamImport, TemporaryFileOfRowsThatCannotBeReadBackStopsTheImport) {
  TempDir dir, tmp;
  const std::string xml = dir.write("in.xml", twoTables());
  const std::string tmpDir = std::filesystem::path(tmp.path("")).parent_path().string();
  TmpDirSetting setting(tmpDir);
  auto cut = [&] {
    const auto files = openFilesIn(tmpDir);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(::ftruncate(files[0].first, 0), 0);
  };
  StreamImportOptions options;
  options.spoolBlockBytes = 64;

  Recorder rec;
  HookedSink kept(rec, "[ZP_B]", cut);
  const StreamImportResult r = ImportFilesStreaming({xml}, kept, options);
  ASSERT_TRUE(r.loaded) << LoadErrorText(r.error);
  EXPECT_FALSE(r.report.ok());
  EXPECT_EQ(r.report.readError.why, Why::RowsFileEndsEarly);
  EXPECT_NE(ReasonText(r.report.readError).find("无法读回 " + tmpDir + " 中记录的临时文件"),
            std::string::npos)
      << ReasonText(r.report.readError);
  EXPECT_EQ(r.report.rowsInserted, 2u);
  EXPECT_EQ(r.report.stoppedTable, "B");
  EXPECT_EQ(r.report.stoppedTableRows, 0u);
  EXPECT_EQ(rec.text.find("insert [ZP_B]"), std::string::npos) << rec.text;
  const std::string summary = FormatImportSummary(r.report);
  EXPECT_NE(summary.find("无法读取待导入的记录，导入已停止"), std::string::npos) << summary;
  EXPECT_NE(summary.find("停止于表 ZP_B（该表已插入记录 0 条）"), std::string::npos) << summary;
  EXPECT_NE(summary.find("停止前完成的部分保留在数据库中"), std::string::npos) << summary;
  EXPECT_NE(summary.find(ReasonText(r.report.readError)), std::string::npos) << summary;

  const std::string db = dir.path("hr.db");
  {
    const auto sqlite = MakeDatabase("Provider=SQLite;Data Source=" + db);
    HookedSink undone(*sqlite, "ZP_B", cut);
    const StreamImportResult s = ImportFilesStreaming({xml}, undone, options);
    ASSERT_TRUE(s.loaded) << LoadErrorText(s.error);
    EXPECT_FALSE(s.report.readError.empty());
    EXPECT_TRUE(s.report.undone);
    EXPECT_NE(FormatImportSummary(s.report).find("所有更改均已撤销，数据库保持导入前的原样"),
              std::string::npos)
        << FormatImportSummary(s.report);
  }
  EXPECT_EQ(dumpSqlite(db), "");
}

// Passes everything on to a database, but its `at`-th row meets a database that cannot go on.
class FullAtRow : public StatementSink {
 public:
  FullAtRow(Database& inner, std::size_t at) : inner_(inner), at_(at) {}
  Dialect dialect() const override { return inner_.dialect(); }
  void beginImport() override { inner_.beginImport(); }
  ExecResult endImport() override { return inner_.endImport(); }
  bool undoImport() override { return inner_.undoImport(); }
  bool beginsWhileReading() const override { return inner_.beginsWhileReading(); }
  ExecResult execute(const Statement& st) override { return inner_.execute(st); }
  bool bindsValues() const override { return inner_.bindsValues(); }
  ExecResult insert(const InsertRow& row) override {
    if (++rows == at_) {
      ExecResult r;
      r.ok = false;
      r.fault = DatabaseFault::Full;
      r.error = "[13] database or disk is full";
      return r;
    }
    return inner_.insert(row);
  }
  std::size_t rows = 0;  // rows given

 private:
  Database& inner_;
  std::size_t at_;
};

// An import begun while the file is read that meets a database that cannot go on is not sent
// again, even when the lists at the end are not those it began by (a column first met at the
// end): its summary stands, and the file is as it was.
TEST(StreamImport, ImportBegunWhileReadingThatMeetsAFullDatabaseIsNotSentAgain) {
  TempDir dir;
  std::string xml = "<r>";
  for (int i = 0; i < 300; ++i)
    xml += "<p><a>" + std::to_string(i) + std::string(290, 'a') + "</a></p>";
  xml += "<p><a>last</a><d>new</d></p><q><m>1</m></q></r>";
  const std::string file = dir.write("in.xml", xml);
  const std::string db = dir.path("hr.db");
  for (const bool early : {true, false}) {
    SCOPED_TRACE(early ? "begun while reading" : "begun after reading");
    const auto sqlite = MakeDatabase("Provider=SQLite;Data Source=" + db);
    FullAtRow sink(*sqlite, 5);
    StreamImportOptions options;
    if (early) options.beginAfterNodes = 10;
    const StreamImportResult r = ImportFilesStreaming({file}, sink, options);
    ASSERT_TRUE(r.loaded) << LoadErrorText(r.error);
    EXPECT_EQ(sink.rows, 5u);
    EXPECT_EQ(r.report.fault, DatabaseFault::Full);
    EXPECT_TRUE(r.report.undone);
    const std::string summary = FormatImportSummary(r.report);
    EXPECT_EQ(summary.find("数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。停止于表 "
                           "ZP_P（该表已插入记录 4 条），其后的 1 个表未作任何处理。本次导入的所有"
                           "更改均已撤销，数据库保持导入前的原样。"),
              0u)
        << summary;
  }
  EXPECT_EQ(dumpSqlite(db), "");
}

// Passes everything on to a database, and counts its creates; its retype() refuses when told.
class RetypeWatch : public StatementSink {
 public:
  RetypeWatch(Database& inner, bool refuse) : inner_(inner), refuse_(refuse) {}
  Dialect dialect() const override { return inner_.dialect(); }
  void beginImport() override { inner_.beginImport(); }
  ExecResult endImport() override { return inner_.endImport(); }
  bool undoImport() override { return inner_.undoImport(); }
  bool beginsWhileReading() const override { return inner_.beginsWhileReading(); }
  bool retypesMadeTables() const override { return inner_.retypesMadeTables(); }
  ExecResult execute(const Statement& st) override {
    if (st.kind == Statement::Kind::Create) ++creates;
    return inner_.execute(st);
  }
  bool bindsValues() const override { return inner_.bindsValues(); }
  ExecResult insert(const InsertRow& row) override { return inner_.insert(row); }
  bool retype(const TargetTable& made, const TargetTable& wanted) override {
    ++retypes;
    return !refuse_ && inner_.retype(made, wanted);
  }
  int creates = 0, retypes = 0;

 private:
  Database& inner_;
  bool refuse_;
};

// Under fit and typed an import into SQLite begun while the file is read creates its first
// table with the types its values so far give (fit: the default ones) and, once every value is
// known, gives it the policy's: the file then holds what the import that waits for the end
// makes (the declaration, each value and its storage class, the summary), the file read once.
// Where that cannot be exact (a column typed a number by its first values, which turn out to
// hold a text as well; a target that refuses), the import is undone and sent again once the file
// is read to its end, to the same.
TEST(StreamImport, ColumnPolicyImportBegunWhileReadingGetsThePolicysTypes) {
  TempDir dir;
  std::string records = "<r>";
  for (int i = 0; i < 300; ++i)
    records += "<p><n>v" + std::to_string(i) + "</n><z>007</z><i>" + std::to_string(i) +
               "</i><d>2024-01-05</d><m>" + std::to_string(i % 7) + ".5</m><e/></p>";
  // At the end: a longer text, and numbers in a column that had none.
  const std::string settled = dir.write(
      "settled.xml", records + "<p><n>" + std::string(400, 'y') + "</n><e>12</e></p><q><k>1</k></q></r>");
  // At the end: a text among numbers, a date of another shape, a negative number.
  const std::string unsettled = dir.write(
      "unsettled.xml", records + "<p><n>" + std::string(400, 'y') +
                           "</n><z>12</z><i>abc</i><d>05/01/2024</d><m>-4</m></p><q><k>1</k></q></r>");
  const struct Case {
    const std::string* file;
    ColumnPolicy policy;
    bool sentAgain;
  } cases[] = {
      {&settled, ColumnPolicy::Fit, false},
      {&settled, ColumnPolicy::Typed, false},
      {&unsettled, ColumnPolicy::Fit, false},
      {&unsettled, ColumnPolicy::Typed, true},  // I was a number
  };
  for (const Case& c : cases) {
    for (const bool nested : {false, true}) {
      SCOPED_TRACE(*c.file + " " + ColumnPolicyName(c.policy) + (nested ? " nested" : ""));
      StreamImportOptions options;
      options.columns = c.policy;
      options.nested = nested;
      // Small, the file is never begun while read unless told: the import that waits.
      const std::string waited = dir.path("waited.db");
      std::filesystem::remove(waited);
      std::string summary;
      {
        const auto sqlite = MakeDatabase("Provider=SQLite;Data Source=" + waited);
        RetypeWatch watch(*sqlite, false);
        const StreamImportResult r = ImportFilesStreaming({*c.file}, watch, options);
        ASSERT_TRUE(r.loaded) << LoadErrorText(r.error);
        EXPECT_EQ(watch.retypes, 0);
        summary = FormatImportSummary(r.report);
      }
      for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "retype refused" : "retyped");
        const std::string db = dir.path(refuse ? "refused.db" : "retyped.db");
        std::filesystem::remove(db);
        StreamImportOptions early = options;
        early.beginAfterNodes = 40;
        const auto sqlite = MakeDatabase("Provider=SQLite;Data Source=" + db);
        RetypeWatch watch(*sqlite, refuse);
        const StreamImportResult r = ImportFilesStreaming({*c.file}, watch, early);
        ASSERT_TRUE(r.loaded) << LoadErrorText(r.error);
        EXPECT_EQ(watch.retypes, 1);
        // ZP_P and ZP_Q, and ZP_P once more when it was sent again.
        EXPECT_EQ(watch.creates, c.sentAgain || refuse ? 3 : 2);
        EXPECT_EQ(FormatImportSummary(r.report), summary);
        EXPECT_EQ(dumpSqlite(db), dumpSqlite(waited));
        // The declarations are the policy's, not the default's.
        EXPECT_NE(dumpSqlite(db).find("[N] varchar(400)"), std::string::npos) << dumpSqlite(db);
      }
    }
  }
}

// Compressed and archived files: the records of a.xml and b.xml, and of gbk.xml (code page
// 936, under the label gb2312, holding 镕, which GB 2312 lacks), made into the input `in` by
// the system's own tools. Its name says nothing: the first bytes tell what it is.
const char kRecordsA[] =
    "<?xml version=\"1.0\"?>\n<staff>\n"
    "<person><ID>1</ID><NAME>Li</NAME><LINK>n//a</LINK></person>\n"
    "<person><ID>2</ID><NAME>Wang</NAME></person>\n</staff>\n";
const char kRecordsB[] = "<staff><person><ID>3</ID><DEPT>R&amp;D</DEPT></person></staff>\n";
const char kRecordsGbk[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
    "<staff><person><ID>4</ID><NAME>\xCD\xF5\xE9\x46</NAME></person></staff>\n";
// 20,000 records on lines of their own.
const char kMakeBig[] = "{ echo '<r>'; seq 20000 | sed 's|.*|<p><a>&</a></p>|'; echo '</r>'; } > big.xml";

// Writes the fixtures the cases make their inputs from into `dir`.
void writeRecords(const TempDir& dir) {
  dir.write("a.xml", kRecordsA);
  dir.write("b.xml", kRecordsB);
  dir.write("gbk.xml", kRecordsGbk);
  dir.write("readme.txt", "not XML\n");
  dir.write("bad.xml", "<staff>\n<person></persons>\n</staff>\n");
}

// Python that reads x.zip, made of a.xml and b.xml, into its bytes d, its directory cd at
// off, the first entry's length l in it, and the end record at e.
const char kZipParts[] =
    "import struct, zipfile; z = zipfile.ZipFile('x.zip', 'w'); z.write('a.xml'); "
    "z.write('b.xml'); z.close(); d = open('x.zip', 'rb').read(); e = d.rfind(b'PK\\x05\\x06'); "
    "size, off = struct.unpack('<II', d[e + 12:e + 20]); cd = d[off:off + size]; "
    "l = 46 + sum(struct.unpack('<HHH', cd[28:34])); ";

struct InputCase {
  const char* name;
  std::string make;  // the shell command, run in the fixtures' folder, that makes `in`
  std::vector<std::string> sameAs;   // the plain files `in` loads as, in order; none: refused
  std::vector<std::string> skipped;  // its members skipped, by name
  // Refused: the file the error names (below the folder), its line (-1: some line past the
  // first), and part of the reason.
  std::string file;
  int line = 0;
  std::string reason;
  friend void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }
};

const InputCase kInputCases[] = {
    {"plain", "cp a.xml in", {"a.xml"}},
    {"gzip", "gzip -c a.xml > in", {"a.xml"}},
    {"xz", "xz -c a.xml > in", {"a.xml"}},
    {"bzip2", "bzip2 -c a.xml > in", {"a.xml"}},
    {"zstd", "zstd -q -c a.xml > in", {"a.xml"}},
    {"zip_of_two_files_and_a_text",
     "zip -q x.zip a.xml readme.txt b.xml && mv x.zip in",
     {"a.xml", "b.xml"},
     {"readme.txt"}},
    // Written to a pipe: sizes follow each member's data.
    {"zip_streamed_with_data_descriptors", "zip -q - a.xml b.xml > in", {"a.xml", "b.xml"}},
    {"zip_with_a_folder", "mkdir d && cp b.xml d/ && zip -q -r x.zip a.xml d && mv x.zip in",
     {"a.xml", "d/b.xml"}},
    // Larger than the files read on the parser's own thread: read ahead on a thread.
    {"zip_stored_larger_than_half_a_megabyte",
     std::string(kMakeBig) + " && cp big.xml big2.xml && zip -q -0 x.zip big.xml big2.xml && "
                             "mv x.zip in",
     {"big.xml", "big2.xml"}},
    {"tar_gz_of_two_files_and_a_text", "tar -czf in a.xml readme.txt b.xml", {"a.xml", "b.xml"},
     {"readme.txt"}},
    {"zip_holding_a_gbk_file", "zip -q x.zip gbk.xml && mv x.zip in", {"gbk.xml"}},
    {"xz_of_a_gbk_file", "xz -c gbk.xml > in", {"gbk.xml"}},
    {"gzip_with_a_damaged_byte",
     "gzip -c a.xml > in && printf '\\377\\377' | dd of=in bs=1 seek=25 conv=notrunc 2>/dev/null",
     {}, {}, "in", 1, "无法读取 gzip 压缩流：gzip decompression failed"},
    {"gzip_cut_short_in_the_middle",
     std::string(kMakeBig) + " && gzip -c big.xml | head -c 20000 > in", {}, {}, "in", -1,
     "无法读取 gzip 压缩流：truncated gzip input"},
    {"zstd_cut_short", "zstd -q -c a.xml | head -c 50 > in", {}, {}, "in", 0,
     "无法读取 zstd 压缩流"},
    {"zip_cut_short_in_a_member",
     std::string(kMakeBig) + " && zip -q x.zip a.xml big.xml && head -c 9000 x.zip > in", {}, {},
     "in/big.xml", -1, "无法读取 zip 压缩包："},
    {"zip_cut_short_in_its_directory",
     "zip -q x.zip a.xml b.xml && head -c $(($(wc -c < x.zip) - 10)) x.zip > in", {}, {}, "in", 0,
     "zip 压缩包不完整：缺少结尾记录"},
    {"zip_whose_second_file_is_not_well_formed", "zip -q x.zip a.xml bad.xml && mv x.zip in", {},
     {}, "in/bad.xml", 2, "mismatch"},
    {"zip_without_an_xml_file", "zip -q x.zip readme.txt && mv x.zip in", {}, {}, "in", 0,
     "压缩包中没有 XML 文件"},
    {"zip_with_a_password", "zip -q -P secret x.zip a.xml && mv x.zip in", {}, {}, "in/a.xml", 1,
     "无法读取 zip 压缩包：Passphrase required"},
    // A byte of the data flipped where it is stored as it stands: it inflates, to other text.
    {"gzip_whose_data_does_not_match_its_checksum",
     "python3 -c \"import gzip; d = bytearray(gzip.compress(open('a.xml', 'rb').read(), 0)); "
     "d[d.find(b'Wang') + 3] ^= 1; open('in', 'wb').write(d)\"",
     {}, {}, "in", 0, "无法读取 gzip 压缩流：其数据与校验和（CRC-32）不符：已损坏"},
    {"gzip_whose_length_does_not_match",
     "gzip -c a.xml > in && printf '\\001' | dd of=in bs=1 seek=$(($(wc -c < in) - 2)) "
     "conv=notrunc 2>/dev/null",
     {}, {}, "in", 0, "无法读取 gzip 压缩流：其数据与记录的长度不符：已损坏"},
    {"gzip_of_two_members_the_second_damaged",
     "python3 -c \"import gzip; d = bytearray(gzip.compress(b'<staff>', 0) + "
     "gzip.compress(open('a.xml', 'rb').read()[22:], 0)); d[d.find(b'Wang') + 3] ^= 1; "
     "open('in', 'wb').write(d)\"",
     {}, {}, "in", 0, "其数据与校验和（CRC-32）不符"},
    {"gzip_of_two_members", "gzip -c a.xml | head -c 0 > in && head -c 30 a.xml | gzip > in && "
                            "tail -c +31 a.xml | gzip >> in", {"a.xml"}},
    // The check of each block, the last bytes before the stream's index.
    {"xz_whose_check_does_not_match",
     "xz -c a.xml > in && python3 -c \"d = bytearray(open('in', 'rb').read()); "
     "b = (int.from_bytes(d[-8:-4], 'little') + 1) * 4; d[-12 - b - 1] ^= 1; "
     "open('in', 'wb').write(d)\"",
     {}, {}, "in", 0, "无法读取 xz 压缩流：Lzma library error: Corrupted input data"},
    {"zstd_whose_checksum_does_not_match",
     "zstd -q -c a.xml > in && printf '\\001' | dd of=in bs=1 seek=$(($(wc -c < in) - 1)) "
     "conv=notrunc 2>/dev/null",
     {}, {}, "in", 0, "无法读取 zstd 压缩流：Zstd decompression failed: Restored data doesn't "
                       "match checksum"},
    {"bzip2_whose_checksum_does_not_match",
     "bzip2 -c a.xml > in && printf '\\001' | dd of=in bs=1 seek=$(($(wc -c < in) - 3)) "
     "conv=notrunc 2>/dev/null",
     {}, {}, "in", 0, "无法读取 bzip2 压缩流：bzip decompression failed"},
    // What a stream holds is a tar archive by its own first bytes, as a plain file is.
    {"tar_xz", "tar -cJf in a.xml readme.txt b.xml", {"a.xml", "b.xml"}, {"readme.txt"}},
    {"tar_gz_of_nothing_is_read_as_its_zero_bytes", "tar -czf in -T /dev/null", {}, {}, "in", 1,
     ""},
    {"tar_gz_with_links",
     "ln -s a.xml s.xml && ln a.xml h.xml && ln -s gone.txt t.txt && "
     "tar -czf in a.xml s.xml h.xml t.txt b.xml",
     {"a.xml", "b.xml"},
     {"s.xml（指向 a.xml 的符号链接）", "h.xml（指向 a.xml 的硬链接）", "t.txt"}},
    {"tar_gz_whose_xml_files_are_links", "ln -s a.xml s.xml && tar -czf in s.xml readme.txt", {},
     {}, "in", 0, "压缩包中没有 XML 文件：名为 *.xml 的成员都是链接等并非文件的条目，不予读取"},
    // Its central directory lists only what other programs extract.
    {"zip_whose_directory_leaves_a_member_out",
     "python3 -c \"" + std::string(kZipParts) +
         "open('in', 'wb').write(d[:off] + cd[:l] + d[e:e + 8] + "
         "struct.pack('<HHII', 1, 1, l, off) + d[e + 20:])\"",
     {}, {}, "in", 0, "zip 压缩包已损坏：其成员 b.xml 不在中央目录中"},
    {"zip_whose_directory_lists_a_member_not_there",
     "python3 -c \"" + std::string(kZipParts) +
         "b = struct.unpack('<I', cd[l + 42:l + 46])[0]; open('in', 'wb').write(d[:b] + cd + "
         "d[e:e + 16] + struct.pack('<I', b) + d[e + 20:])\"",
     {}, {}, "in", 0, "zip 压缩包已损坏：其中央目录列出了 b.xml，但成员中没有它"},
    {"zip64", "zip -q -fz x.zip a.xml b.xml && mv x.zip in", {"a.xml", "b.xml"}},
    // Refused before the parser meets it, compressed or not.
    {"gzip_of_a_start_tag_with_too_many_attributes",
     "{ printf '<r>\\n<a'; seq 10001 | sed 's/.*/ a&=\"1\"/' | tr -d '\\n'; echo '/></r>'; } | "
     "gzip > in",
     {}, {}, "in", 2, "一个开始标签的属性多于 10000 个，超出了载入对单个标签的上限"},
};

class Inputs : public ::testing::TestWithParam<InputCase> {};

// The same tree, statements, summary and SQLite rows as the plain files, from the tree and
// from the streaming reading, the summary naming the members skipped; or the refusal, with
// the reason and where, and nothing added anywhere.
TEST_P(Inputs, LoadAsThePlainFilesOrAreRefusedAddingNothing) {
  const InputCase& c = GetParam();
  TempDir dir;
  writeRecords(dir);
  ASSERT_EQ(testing::ShellIn(dir.path(""), c.make), 0) << c.make;
  const std::string in = dir.path("in");
  TempDir dbs;
  if (!c.sameAs.empty()) {
    std::vector<std::string> plain;
    for (const std::string& f : c.sameAs) plain.push_back(dir.path(f));
    const Outcome want = byTree(plain, {}, dbs);
    ASSERT_TRUE(want.loaded) << want.error;
    std::string note, skipped, listed;
    for (const std::string& m : c.skipped) {
      skipped += (skipped.empty() ? "" : ", ") + in + "/" + m;
      listed += (listed.empty() ? "" : "、") + in + "/" + m;
    }
    if (!c.skipped.empty())
      note = "\n\n注意：压缩包中有 " + std::to_string(c.skipped.size()) +
             " 个成员已跳过：按文件名不是 XML 文件，或是链接等并非文件的条目（如 " + listed + "）。";
    const Outcome tree = byTree({in}, {}, dbs);
    EXPECT_EQ(tree.tree, want.tree);
    for (const Outcome& got : {tree, byStream({in}, {}, dbs)}) {
      ASSERT_TRUE(got.loaded) << got.error;
      EXPECT_EQ(got.statements, want.statements);
      EXPECT_EQ(got.sqlite, want.sqlite);
      std::string summary = got.summary;
      for (std::size_t at; !note.empty() && (at = summary.find(note)) != std::string::npos;)
        summary.erase(at, note.size());
      EXPECT_EQ(summary, want.summary) << got.summary;
      if (!note.empty()) EXPECT_NE(got.summary.find(note), std::string::npos) << got.summary;
      EXPECT_EQ(got.leftOut, want.leftOut + (skipped.empty() ? "" : "; skipped " +
                                                std::to_string(c.skipped.size()) + " (" +
                                                skipped + ")"));
    }
    return;
  }

  const std::string place = dir.path(c.file);
  auto expectRefusal = [&](const std::string& error) {
    ASSERT_EQ(error.rfind(place + ":", 0), 0u) << error;
    const std::string rest = error.substr(place.size() + 1);
    if (c.line == 0) {
      EXPECT_EQ(rest.rfind(" ", 0), 0u) << error;
    } else {
      const int line = std::atoi(rest.c_str());
      EXPECT_TRUE(c.line < 0 ? line > 1 : line == c.line) << error;
    }
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  };
  // Into a tree that holds a file, under its table node: nothing changes.
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, dir.path("a.xml"), NodeTree::root()).ok);
  const std::string before = treeToString(tree);
  const std::size_t leftOut = tree.leftOutTexts().size();
  const LoadResult r =
      LoadXMLToTree(tree, in, tree.firstChild(tree.child(NodeTree::root(), 1)));
  ASSERT_FALSE(r.ok);
  expectRefusal(LoadErrorText(r.error));
  EXPECT_EQ(treeToString(tree), before);
  EXPECT_EQ(tree.leftOutTexts().size(), leftOut);
  EXPECT_TRUE(tree.skippedMembers().empty());
  // The streaming reading sends nothing (byStream checks), and an import into SQLite begun
  // while the file is read, by the lists as they stand after its first node, is undone.
  const Outcome streamed = byStream({in}, {}, dbs);
  EXPECT_FALSE(streamed.loaded);
  expectRefusal(streamed.error);
  const std::string db = dbs.path("early.db");
  {
    const auto sqlite = MakeDatabase("Provider=SQLite;Data Source=" + db);
    StreamImportOptions options;
    options.beginAfterNodes = 1;
    const StreamImportResult s = ImportFilesStreaming({in}, *sqlite, options);
    EXPECT_FALSE(s.loaded);
    expectRefusal(LoadErrorText(s.error));
  }
  EXPECT_EQ(dumpSqlite(db), "");
}

INSTANTIATE_TEST_SUITE_P(StreamImport, Inputs, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A compressed stream is refused for what it holds as the plain file of those bytes is, at the
// same line, whether or not it could pass for an empty tar archive (a block of zeros); a tar
// archive inside is told by its own first bytes.
TEST(Inputs, CompressedStreamIsRefusedAsTheFileItHolds) {
  TempDir dir;
  const std::string contents[] = {
      std::string(4096, '\0'), std::string(10240, '\0'), std::string(1024, '\0') + "<r/>",
      std::string(300, ' ') + "<r>\n" + std::string(300, 'x') + "ustar</s>",
  };
  for (const std::string& content : contents) {
    const std::string plain = dir.write("plain", content);
    NodeTree plainTree;
    const LoadResult want = LoadXMLToTree(plainTree, plain, NodeTree::root());
    ASSERT_FALSE(want.ok);
    for (const char* compress : {"gzip", "xz", "bzip2", "zstd -q"}) {
      SCOPED_TRACE(std::string(compress) + " of " + std::to_string(content.size()) + " bytes");
      std::filesystem::remove(dir.path("in"));
      ASSERT_EQ(testing::ShellIn(dir.path(""), std::string(compress) + " -c plain > in"), 0);
      NodeTree tree;
      const LoadResult got = LoadXMLToTree(tree, dir.path("in"), NodeTree::root());
      ASSERT_FALSE(got.ok);
      EXPECT_EQ(got.error.line, want.error.line);
      EXPECT_EQ(got.error.reason, want.error.reason);
      Recorder rec;
      const StreamImportResult streamed = ImportFilesStreaming({dir.path("in")}, rec, {});
      EXPECT_FALSE(streamed.loaded);
      EXPECT_EQ(streamed.error.line, want.error.line);
      EXPECT_EQ(streamed.error.reason, want.error.reason);
    }
  }
}

// Runs `run` with standard input reading `bytes` from a pipe, as `curl ... | osmerin-cli`
// gives it.
int withStdin(const std::string& bytes, const std::function<int()>& run) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(pipeEnds[0], STDIN_FILENO);
  ::close(pipeEnds[0]);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(pipeEnds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(pipeEnds[1]);
  });
  const int code = run();
  // What was not read goes: the writer ends however far the reading went.
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  writer.join();
  return code;
}

// osmerin-cli reads standard input for the FILE -, compressed or not: the same tree,
// statements and SQLite rows as the plain files, or the refusal with nothing imported.
TEST(Inputs, StandardInputReadsAsTheFileItHolds) {
  TempDir dir;
  writeRecords(dir);
  struct Case {
    const char* name;
    std::string make;                 // makes `in`, which goes to standard input
    std::vector<std::string> sameAs;  // none: refused
    std::string skipped = {};         // the members the summary names as skipped
    std::string error = {};           // refused: the error's first words
  };
  const Case cases[] = {
      {"plain", "cp a.xml in", {"a.xml"}},
      {"gzip", "gzip -c a.xml > in", {"a.xml"}},
      {"zip_of_two_files_and_a_text", "zip -q x.zip a.xml readme.txt b.xml && mv x.zip in",
       {"a.xml", "b.xml"}, "\n\n注意：压缩包中有 1 个成员已跳过：按文件名不是 XML 文件，或是链接等并非文件的条目（如 标准输入/readme.txt）。"},
      {"gzip_of_a_gbk_file", "gzip -c gbk.xml > in", {"gbk.xml"}},
      {"zip_cut_short", "zip -q x.zip a.xml b.xml && head -c $(($(wc -c < x.zip) - 10)) x.zip > in",
       {}, "", "osmerin-cli: 标准输入: zip 压缩包不完整"},
      {"not_well_formed", "cp bad.xml in", {}, "", "osmerin-cli: 标准输入:2: "},
  };
  auto cli = [](std::vector<std::string> args, std::string* out, std::string* err) {
    std::ostringstream o, e;
    const int code = RunCli(args, o, e);
    *out = o.str();
    if (err) *err = e.str();
    return code;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.path("in"));
    ASSERT_EQ(testing::ShellIn(dir.path(""), c.make), 0) << c.make;
    const std::string bytes = testing::FileText(dir.path("in"));
    const std::string db = dir.path(std::string(c.name) + ".db");
    for (const std::string command : {"tree", "sql", "import"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> args = {command, "-"};
      if (command == "import") args.insert(args.end(), {"--connection", "Provider=SQLite;Data Source=" + db});
      std::string out, err;
      const int code = withStdin(bytes, [&] { return cli(args, &out, &err); });
      if (c.sameAs.empty()) {
        EXPECT_EQ(code, 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
        EXPECT_FALSE(std::filesystem::exists(db)) << "an import that read nothing made its file";
        continue;
      }
      std::vector<std::string> plainArgs = {command};
      for (const std::string& f : c.sameAs) plainArgs.push_back(dir.path(f));
      const std::string plainDb = dir.path(std::string(c.name) + "-plain.db");
      if (command == "import")
        plainArgs.insert(plainArgs.end(), {"--connection", "Provider=SQLite;Data Source=" + plainDb});
      std::string want;
      ASSERT_EQ(cli(plainArgs, &want, nullptr), 0);
      EXPECT_EQ(code, 0) << err;
      if (command == "import") {
        want = testing::WithoutTarget(want);  // each names a database of its own
        out = testing::WithoutTarget(out);
        want.insert(want.size() - 1, c.skipped);  // before the summary's line end
        EXPECT_EQ(dumpSqlite(db), dumpSqlite(plainDb));
      }
      EXPECT_EQ(out, want);
    }
  }
  // It can be read once only.
  std::string out, err;
  EXPECT_EQ(cli({"tree", "-", "-"}, &out, &err), 2);
  EXPECT_NE(err.find("tree 只能读取一次标准输入（-）：- 只能出现一次。"), std::string::npos) << err;
}

}  // namespace
}  // namespace osmerin
