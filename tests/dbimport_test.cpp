// The harvest and the table loop, with statements recorded instead of sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "codepage.h"
#include "codepages.h"
#include "recordingtarget.h"
#include "tableloop.h"
#include "textrules.h"
#include "treebuilder.h"
#include "words.h"
#include "workinglists.h"
#include "speaking.h"

namespace osmerin {
namespace {

using testing::buildTree;

// The shop example: two item records and a Store.
const char* kShopTree =
    "0 shop\n"
    "  1 item\n    2 code\n      3 A7\n    2 title\n      3 Chef's knife\n    2 note\n"
    "  1 item\n    2 code\n      3 B8\n    2 title\n      3 tea cup\n    2 note\n"
    "  1 Store\n    2 regionName\n      3 north\n";

// Holds what one harvest produces. The three lists belong together: a value is rendered against
// the column list it was harvested with, so values and columns from different harvests must not be
// mixed.
struct Lists {
  TableList tables;
  ColumnList columns;
  ValueList values;
  // Turns the lists into one string, so a single comparison checks contents, order and duplicates
  // at once. An empty list leaves just its heading, which is why an empty tree reads
  // "tables:\ncolumns:\nvalues:".
  std::string text() const {
    std::string s = "tables:";
    for (const auto& t : tables) s += " " + t;
    s += "\ncolumns:";
    for (const auto& c : columns) s += " " + c.text();
    s += "\nvalues:";
    for (std::size_t i = 0; i < values.size(); ++i) s += " " + values.text(columns, i);
    return s;
  }
};

// Runs tree text through buildTree and Harvest. Indentation nests the nodes and the leading digit
// sets the kind: in the cases below 1 yields a table, 2 a column, 3 a text, and 0 none of these.
// The result is a string of its own, so it outlives the local tree and lists.
std::string harvestText(const std::string& treeText) {
  NodeTree tree;
  buildTree(tree, treeText);
  Lists l;
  Harvest(tree, l.tables, l.columns, l.values);
  return l.text();
}

struct HarvestCase {
  const char* name;
  std::string tree;
  std::string lists;
  // GoogleTest finds this friend by argument-dependent lookup and prints the case name in its
  // messages, in place of a dump of the object's bytes.
  friend void PrintTo(const HarvestCase& c, std::ostream* os) { *os << c.name; }
};

class HarvestCases : public ::testing::TestWithParam<HarvestCase> {};
TEST_P(HarvestCases, ListsAsExpected) { EXPECT_EQ(harvestText(GetParam().tree), GetParam().lists); }

// A column's value is the label of its first child. In "2 a" with children "0 inner" and "3 later"
// that gives 'inner', and the later text is ignored. A text child with an empty label gives '',
// while a column with no child gives NULL, so the two stay distinct. The column key takes the
// parent's label whatever the parent's kind: "2 c" below "2 b" becomes B||C.
const HarvestCase kHarvest[] = {
    {"worked_example", kShopTree,
     "tables: ITEM STORE\n"
     "columns: ITEM||CODE ITEM||TITLE ITEM||NOTE STORE||REGIONNAME\n"
     "values: ITEM||CODE||'A7' ITEM||TITLE||'Chef''s knife' ITEM||NOTE||NULL ITEM||CODE||'B8' "
     "ITEM||TITLE||'tea cup' ITEM||NOTE||NULL STORE||REGIONNAME||'north'"},
    {"empty_tree", "", "tables:\ncolumns:\nvalues:"},
    {"table_names_ignore_case_first_wins", "1 item\n1 Item\n0 x\n  1 ITEM\n",
     "tables: ITEM\ncolumns:\nvalues:"},
    {"case_ignored_beyond_ascii_upper_only_a_to_z", "1 café\n1 CAFÉ\n1 straße\n",
     "tables: CAFé STRAßE\ncolumns:\nvalues:"},
    {"value_keeps_case_quotes_doubled_empty_label",
     "1 p\n  2 a\n    3 It's Mixed\n  2 b\n    3 \n  2 c\n",
     "tables: P\ncolumns: P||A P||B P||C\nvalues: P||A||'It''s Mixed' P||B||'' P||C||NULL"},
    {"first_child_counts_even_an_element", "1 p\n  2 a\n    0 inner\n    3 later\n",
     "tables: P\ncolumns: P||A\nvalues: P||A||'inner'"},
    {"column_under_non_table_parent_still_keyed", "0 p\n  2 a\n  2 b\n    2 c\n",
     "tables:\ncolumns: P||A P||B B||C\nvalues: P||A||NULL P||B||'c' B||C||NULL"},
    {"top_level_column_gives_nothing", "2 note\n  3 hello\n", "tables:\ncolumns:\nvalues:"},
    {"labels_with_separator_and_line_break_kept", "1 p\n  2 a||b\n    3 x||y\\nz\n",
     "tables: P\ncolumns: P||A||B\nvalues: P||A||B||'x||y\nz'"},
    {"repeated_column_one_key_value_per_node", "1 p\n  2 a\n    3 1\n1 p\n  2 A\n    3 2\n",
     "tables: P\ncolumns: P||A\nvalues: P||A||'1' P||A||'2'"},
};
// The case name becomes part of the test name, so it has to be unique within the suite and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Harvest, HarvestCases, ::testing::ValuesIn(kHarvest),
                         [](const auto& info) { return std::string(info.param.name); });

// The same lists are filled three times. If Harvest appended instead of replacing, the second pass
// would double the entries, and the empty tree at the end would leave the shop's entries standing.
TEST(Harvest, SecondHarvestReplacesTheLists) {
  NodeTree tree;
  buildTree(tree, kShopTree);
  Lists l;
  Harvest(tree, l.tables, l.columns, l.values);
  const std::string first = l.text();
  Harvest(tree, l.tables, l.columns, l.values);
  EXPECT_EQ(l.text(), first);
  NodeTree empty;
  Harvest(empty, l.tables, l.columns, l.values);
  EXPECT_EQ(l.text(), "tables:\ncolumns:\nvalues:");
}

TEST(TextRules, QuotingUpperCasingDelimitingLineBreaks) {
  EXPECT_EQ(upperAscii("abz-é1"), "ABZ-é1");
  // Each apostrophe is doubled without regard to its neighbours: the single one becomes two and
  // the existing pair becomes four. A pair in the input is therefore taken as two characters of
  // data, not as an escape already made.
  EXPECT_EQ(quoteValue("O'Neil''s"), "'O''Neil''''s'");
  EXPECT_EQ(quoteValue(""), "''");
  // Just the closing bracket is doubled; an opening bracket inside a delimited name stays as it
  // is.
  EXPECT_EQ(delimit("a]b[c"), "[a]]b[c]");
  std::string out;
  // Covers the kinds of line break in one go. "\r\n" counts as one break and stays one, a lone
  // "\r" or "\n" becomes "\r\n", and "\n\r" is two breaks because the pair is in the wrong order.
  appendCrLf(out, "a\r\nb\rc\nd\n\re");
  EXPECT_EQ(out, "a\r\nb\r\nc\r\nd\r\n\r\ne");
  // Folding removes the difference of case beyond ASCII too, but not the accent: É meets é, while
  // E and é remain different keys. upperAscii above leaves é alone, so a key and a displayed name
  // can follow different rules.
  EXPECT_EQ(foldKey("CAFÉ"), foldKey("café"));
  EXPECT_NE(foldKey("CAFE"), foldKey("café"));
}

struct ShortenCase {
  std::string text;
  // The limit counts bytes of the text that is kept. The ellipsis comes on top of it, so "abcd"
  // with a limit of 3 yields six bytes: three letters and the three-byte mark.
  std::size_t max;
  std::string expected;
};

TEST(TextRules, ShortenedTextIsCutBetweenCharacters) {
  // The four-byte character is written as two adjacent literals because a hex escape swallows the
  // hex digits that follow it, and the b would otherwise join \x80. In the last case, limit 2
  // falls inside the two-byte é, so a alone is kept.
  const ShortenCase cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"", 0, ""},
      {"背景", 6, "背景"},
      // 背 and 景 take three bytes each: a cut inside 景 keeps 背 only.
      {"背景调查", 4, "背…"},
      {"背景调查", 5, "背…"},
      {"背景调查", 6, "背景…"},
      {"背景调查", 2, "…"},
      {"a\xF0\x9F\x98\x80"
       "b",
       4, "a…"},  // a four-byte character
      {"aé", 2, "a…"},
  };
  for (const ShortenCase& c : cases)
    EXPECT_EQ(shortenText(c.text, c.max), c.expected) << c.text << " " << c.max;
}

using Recorder = testing::RecordingTarget;

// Makes the answer of a query that was really sent: asked makes the report count it as a statement
// run. The result keeps its default, success, and tests that need a failure change it afterwards.
CodePageAnswer answered(int codePage) {
  CodePageAnswer a;
  a.codePage = codePage;
  a.asked = true;
  return a;
}

// The lists go in empty and Harvest is not called first: the tree is the import's whole input. The
// report is read after the tree and lists are destroyed, so it has to own its texts. No cancel
// flag is passed; tests about cancelling call ImportTree directly.
ImportReport importText(const std::string& treeText, Recorder& rec) {
  NodeTree tree;
  buildTree(tree, treeText);
  Lists l;
  return ImportTree(tree, l.tables, l.columns, l.values, rec);
}

// Fixes the order that other tests count on: per table a drop, a create and then its inserts, with
// tables in harvest order. The shop tree gives 4 statements for ITEM and 3 for STORE, 7 in all.
// The empty note arrives as NULL in the row and still gets its column.
TEST(TableLoop, WorkedExampleStatementsByteForByte) {
  Recorder rec;
  ImportReport r = importText(kShopTree, rec);
  const std::vector<std::string> expected = {
      "drop table [ZP_ITEM]\r\n",
      "create Table [ZP_ITEM](\r\n[CODE] varchar(150),\r\n[TITLE] varchar(150),\r\n"
      "[NOTE] varchar(150),\r\nTalent_Id int)\r\n",
      "insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) values('A7','Chef''s knife',NULL)\r\n",
      "insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) values('B8','tea cup',NULL)\r\n",
      "drop table [ZP_STORE]\r\n",
      "create Table [ZP_STORE](\r\n[REGIONNAME] varchar(150),\r\nTalent_Id int)\r\n",
      "insert [ZP_STORE]([REGIONNAME]) values('north')\r\n",
  };
  EXPECT_EQ(rec.sent, expected);
  EXPECT_TRUE(r.ok());
  // Only creates count here, not drops, so seven successful statements give 2 tables and 3 rows.
  EXPECT_EQ(r.tablesCreated, 2u);
  EXPECT_EQ(r.rowsInserted, 3u);
}

struct LoopCase {
  const char* name;
  std::string tree;
  std::string statements;  // every statement followed by "--\n"
  friend void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }
};
class TableLoopCases : public ::testing::TestWithParam<LoopCase> {};
// Compares all statements as one text, so an extra, missing or reordered statement fails the case.
// The report is left unread here.
TEST_P(TableLoopCases, SendsExpectedStatements) {
  Recorder rec;
  importText(GetParam().tree, rec);
  EXPECT_EQ(rec.all(), GetParam().statements);
}

// In the first case the second name meets a row that already has NAME, so the row (Li, two sons)
// is closed and a new one starts with Wu. The create lists columns in order of first sight, with
// FAMILY before AGE, while each insert lists them in the order of its own values, with AGE before
// FAMILY. FAMILY and INQUIRY become text by whole name and regardless of case, so FAMILYNAME stays
// varchar(150).
const LoopCase kLoop[] = {
    {"family_and_inquiry_are_text_repeated_column_cuts_row",
     "1 person\n  2 name\n    3 Li\n  2 Family\n    3 two sons\n  2 name\n    3 Wu\n"
     "  2 age\n    3 40\n  2 FAMILY\n  2 inquiry\n  2 familyname\n",
     "drop table [ZP_PERSON]\r\n--\n"
     "create Table [ZP_PERSON](\r\n[NAME] varchar(150),\r\n[FAMILY] text,\r\n"
     "[AGE] varchar(150),\r\n[INQUIRY] text,\r\n[FAMILYNAME] varchar(150),\r\nTalent_Id "
     "int)\r\n--\n"
     "insert [ZP_PERSON]([NAME],[FAMILY]) values('Li','two sons')\r\n--\n"
     "insert [ZP_PERSON]([NAME],[AGE],[FAMILY],[INQUIRY],[FAMILYNAME]) "
     "values('Wu','40',NULL,NULL,NULL)\r\n--\n"},
    // Each record gives its own row: a record without a column lends nothing to the next.
    {"rows_follow_records",
     "0 staff\n  1 p\n    2 name\n      3 Li\n  1 p\n    2 age\n      3 40\n    2 name\n"
     "      3 Wu\n",
     "drop table [ZP_P]\r\n--\ncreate Table [ZP_P](\r\n[NAME] varchar(150),\r\n"
     "[AGE] varchar(150),\r\nTalent_Id int)\r\n--\n"
     "insert [ZP_P]([NAME]) values('Li')\r\n--\n"
     "insert [ZP_P]([AGE],[NAME]) values('40','Wu')\r\n--\n"},
    // Another table's record in between does not end the open row.
    {"other_tables_between_keep_row_open",
     "1 p\n  2 a\n    3 1\n  0 sub\n    1 q\n      2 x\n        3 9\n  2 b\n    3 2\n",
     "drop table [ZP_P]\r\n--\ncreate Table [ZP_P](\r\n[A] varchar(150),\r\n"
     "[B] varchar(150),\r\nTalent_Id int)\r\n--\ninsert [ZP_P]([A],[B]) values('1','2')\r\n--\n"
     "drop table [ZP_Q]\r\n--\ncreate Table [ZP_Q](\r\n[X] varchar(150),\r\nTalent_Id int)\r\n--\n"
     "insert [ZP_Q]([X]) values('9')\r\n--\n"},
    // Only entries whose table part is the table belong to it (not LINEITEM for ITEM).
    {"table_part_must_equal_the_table",
     "0 r\n  1 item\n    2 qty\n      3 1\n  1 lineitem\n    2 qty\n      3 2\n",
     "drop table [ZP_ITEM]\r\n--\ncreate Table [ZP_ITEM](\r\n[QTY] varchar(150),\r\n"
     "Talent_Id int)\r\n--\ninsert [ZP_ITEM]([QTY]) values('1')\r\n--\n"
     "drop table [ZP_LINEITEM]\r\n--\ncreate Table [ZP_LINEITEM](\r\n[QTY] varchar(150),\r\n"
     "Talent_Id int)\r\n--\ninsert [ZP_LINEITEM]([QTY]) values('2')\r\n--\n"},
    {"line_breaks_brackets_and_markers_in_values",
     "1 p\n  2 a]b\n    3 x\\ny\n  2 t\n    3 12:30? a||b\n",
     "drop table [ZP_P]\r\n--\ncreate Table [ZP_P](\r\n[A]]B] varchar(150),\r\n"
     "[T] varchar(150),\r\nTalent_Id int)\r\n--\n"
     "insert [ZP_P]([A]]B],[T]) values('x\r\ny','12:30? a||b')\r\n--\n"},
    {"table_without_columns_gets_talent_id_only", "1 lonely\n  0 x\n",
     "drop table [ZP_LONELY]\r\n--\ncreate Table [ZP_LONELY](\r\nTalent_Id int)\r\n--\n"},
    {"empty_tree_sends_nothing", "", ""},
};
INSTANTIATE_TEST_SUITE_P(TableLoop, TableLoopCases, ::testing::ValuesIn(kLoop),
                         [](const auto& info) { return std::string(info.param.name); });

// The refused text occurs in the first insert alone. The other six statements still go out, so the
// count stays 7 while one row is missing: 2 inserted, 1 failed.
TEST(TableLoop, FailuresAreCountedAndTheLoopGoesOn) {
  Recorder rec;
  rec.refuse = "'A7'";
  ImportReport r = importText(kShopTree, rec);
  EXPECT_EQ(rec.sent.size(), 7u);
  EXPECT_EQ(r.statementsFailed, 1u);
  EXPECT_EQ(r.rowsInserted, 2u);
  ASSERT_EQ(r.failures.size(), 1u);
  // The failure keeps the statement next to the database's own error, and the summary repeats the
  // error. The Chinese parts searched for below say 2 records inserted and 1 statement failed.
  EXPECT_NE(r.failures[0].statement.find("'A7'"), std::string::npos);
  EXPECT_EQ(r.failures[0].error, "refused by test");
  const std::string summary = FormatImportSummary(r);
  EXPECT_NE(summary.find("插入记录 2 条"), std::string::npos) << summary;
  EXPECT_NE(summary.find("失败语句 1 条"), std::string::npos) << summary;
  EXPECT_NE(summary.find("refused by test"), std::string::npos) << summary;
}

// The progress counts rows done, whatever became of them: inserted, refused, or not sent
// because their table could not be made; its last step has every value and every row.
TEST(TableLoop, ProgressCountsEveryRowDone) {
  for (const char* refuse : {"", "'A7'", "create Table [ZP_ITEM]"}) {
    SCOPED_TRACE(refuse);
    Recorder rec;
    rec.refuse = refuse;
    NodeTree tree;
    buildTree(tree, kShopTree);
    Lists l;
    std::vector<ImportStep> steps;
    const ImportReport r = ImportTree(tree, l.tables, l.columns, l.values, rec,
                                      [&](const ImportStep& s) { steps.push_back(s); });
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().rows, 3u);
    EXPECT_EQ(steps.back().values, steps.back().totalValues);
    EXPECT_EQ(r.rowsInserted + r.rowsRejected + r.rowsRefused, 3u);
  }
}

TEST(TableLoop, DropFailsAloneIsNoFailureButWithItsCreateItIs) {
  Recorder rec;
  rec.refuse = "drop";
  ImportReport r = importText(kShopTree, rec);
  EXPECT_EQ(r.statementsFailed, 0u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(FormatImportSummary(r).find("导入完成"), 0u);
}

// Cancelling stops after the statement under way; the summary says where.
struct CancelCase {
  // Also the exact number of statements expected in sent, because the one that raises the flag is
  // allowed to finish.
  std::size_t after;  // statements sent before the flag is seen
  std::size_t rows;
  // The summary has to begin with this text, not merely contain it.
  const char* where;
};

TEST(TableLoop, CancelStopsAfterTheCurrentStatementAndTheSummarySaysWhere) {
  // Statements 1 to 4 are ITEM's drop, create and two inserts, 5 to 7 are STORE's. Stopping after
  // 1 or 3 is inside ITEM, with 0 or 1 row in. After 4 ITEM is complete, so no table is named as
  // the stopping place and only the one untouched table is mentioned. After 6 STORE has been
  // created but has no row, and no table follows.
  const CancelCase cases[] = {
      {1, 0, "导入已取消。停止于表 ZP_ITEM（该表已插入记录 0 条），其后的 1 个表未作任何处理。"},
      {3, 1, "导入已取消。停止于表 ZP_ITEM（该表已插入记录 1 条），其后的 1 个表未作任何处理。"},
      {4, 2, "导入已取消。其后的 1 个表未作任何处理。"},
      {6, 2, "导入已取消。停止于表 ZP_STORE（该表已插入记录 0 条）。"},
  };
  for (const CancelCase& c : cases) {
    std::atomic<bool> cancel{false};
    Recorder rec;
    rec.cancel = &cancel;
    rec.cancelAfter = c.after;
    NodeTree tree;
    buildTree(tree, kShopTree);
    Lists l;
    ImportReport r = ImportTree(tree, l.tables, l.columns, l.values, rec, {}, &cancel);
    EXPECT_EQ(rec.sent.size(), c.after);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.rowsInserted, c.rows);
    // An undo is requested even though this recorder answers that it cannot undo, and the import
    // must not be committed on this path.
    EXPECT_TRUE(rec.undone);
    EXPECT_FALSE(rec.committed);
    const std::string summary = FormatImportSummary(r);
    EXPECT_EQ(summary.find(c.where), 0u) << summary;
  }
  // Cancelled before the first statement: nothing is sent, nothing begun.
  std::atomic<bool> cancel{true};
  // With the flag set beforehand there is nothing to take back, so undoImport must not be called.
  // The summary then reports both tables as untouched.
  Recorder rec;
  NodeTree tree;
  buildTree(tree, kShopTree);
  Lists l;
  ImportReport r = ImportTree(tree, l.tables, l.columns, l.values, rec, {}, &cancel);
  EXPECT_TRUE(rec.sent.empty());
  EXPECT_FALSE(rec.undone);
  EXPECT_NE(FormatImportSummary(r).find("其后的 2 个表未作任何处理"), std::string::npos);
}

TEST(TableLoop, UndoneImportSaysTheDatabaseIsAsItWas) {
  std::atomic<bool> cancel{false};
  Recorder rec;
  rec.cancel = &cancel;
  // The third statement is ITEM's first insert, so at that point one table has been created. The
  // summary still gives that count, but marked as the state before the undo.
  rec.cancelAfter = 3;
  rec.undoes = true;
  NodeTree tree;
  buildTree(tree, kShopTree);
  Lists l;
  ImportReport r = ImportTree(tree, l.tables, l.columns, l.values, rec, {}, &cancel);
  EXPECT_TRUE(r.undone);
  const std::string summary = FormatImportSummary(r);
  EXPECT_NE(summary.find("所有更改均已撤销，数据库保持导入前的原样。"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("撤销前：创建表 1 个"), std::string::npos) << summary;
}

// 'B8' is in the fourth statement, and nothing may follow it. The broken statement is reported as
// the point of interruption with its own error, not as a failed statement, so statementsFailed
// stays 0. The first row went in, which gives 1 record for ITEM.
TEST(TableLoop, LostConnectionEndsTheImportAtThatStatement) {
  Recorder rec;
  rec.lostAt = "'B8'";
  ImportReport r = importText(kShopTree, rec);
  EXPECT_EQ(rec.sent.size(), 4u);
  EXPECT_TRUE(r.connectionLost);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(rec.undone);
  EXPECT_EQ(r.statementsFailed, 0u);
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(summary.find("数据库连接已中断，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM"
                         "（该表已插入记录 1 条），其后的 1 个表未作任何处理。\n中断时的语句："
                         "insert [ZP_ITEM]"),
            0u)
      << summary;
  EXPECT_NE(summary.find("错误：Communication link failure"), std::string::npos) << summary;
}

// A database that cannot go on (its disk full, say) ends the import at the statement that met
// it, as a lost connection does: nothing more is sent, and the summary says what happened in
// plain words, where, what the database kept, and the database's own words.
struct FaultCase {
  const char* name;
  const char* faultAt;
  DatabaseFault fault;
  bool undoes;  // the database rolled the whole import back
  StatementSink::LostRows uncommitted;
  std::size_t sent;  // statements sent, the one that met the fault included
  std::size_t rows;
  std::string summary;  // the summary's beginning
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};
class DatabaseFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DatabaseFaults, EndTheImportAtThatStatement) {
  const FaultCase& c = GetParam();
  Recorder rec;
  rec.faultAt = c.faultAt;
  rec.fault = c.fault;
  rec.undoes = c.undoes;
  rec.uncommitted = c.uncommitted;
  const ImportReport r = importText(kShopTree, rec);
  EXPECT_EQ(rec.sent.size(), c.sent);
  EXPECT_NE(rec.sent.back().find(c.faultAt), std::string::npos);
  EXPECT_EQ(r.fault, c.fault);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.rowsInserted, c.rows);
  EXPECT_EQ(r.statementsFailed, 0u);  // the statement that met it is no refusal
  EXPECT_TRUE(rec.undone);
  EXPECT_FALSE(rec.committed);
  EXPECT_EQ(r.undone, c.undoes);
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(summary.substr(0, c.summary.size()), c.summary) << summary;
  EXPECT_NE(summary.find("\n出错的语句：" + rec.sent.back().substr(0, rec.sent.back().size() - 2) +
                         "\n数据库的错误：[13] database or disk is full\n\n"),
            std::string::npos)
      << summary;
}

const FaultCase kFaults[] = {
    {"full_at_a_first_row_all_undone", "'A7'", DatabaseFault::Full, true, {}, 3, 0,
     "数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM（该表已插入"
     "记录 0 条），其后的 1 个表未作任何处理。本次导入的所有更改均已撤销，数据库保持导入前的原样。"
     "\n出错的语句：insert [ZP_ITEM]"},
    {"log_full_at_a_second_row_kept_before", "'B8'", DatabaseFault::LogFull, false, {}, 4, 1,
     "数据库的事务日志已满，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM（该表已插入记录 1 "
     "条），其后的 1 个表未作任何处理。停止前完成的部分保留在数据库中。"},
    {"read_only_at_the_first_drop", "drop table [ZP_ITEM]", DatabaseFault::ReadOnly, false, {}, 1,
     0,
     "数据库是只读的，不能写入，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM（该表已插入记录 "
     "0 条），其后的 1 个表未作任何处理。停止前完成的部分保留在数据库中。"},
    {"no_right_at_a_create", "create Table [ZP_ITEM]", DatabaseFault::NoRight, false, {}, 2, 0,
     "当前登录没有写入该数据库的权限，导入已停止"},
    // The first table is whole; the next one's drop met it.
    {"io_error_at_the_next_tables_drop", "drop table [ZP_STORE]", DatabaseFault::IoError, true,
     {}, 5, 2,
     "数据库读写文件时发生 I/O 错误，导入已停止，此后未再发送任何语句。停止于表 ZP_STORE（该表已"
     "插入记录 0 条）。本次导入的所有更改均已撤销"},
    // Rows the database had not yet committed are not kept, and the summary says how many.
    {"uncommitted_rows_not_kept", "'north'", DatabaseFault::Full, false, {1, "ITEM", false}, 7, 2,
     "数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。停止于表 ZP_STORE（该表已插入"
     "记录 0 条）。表 ZP_ITEM 最后插入的 1 条记录未能提交，已撤销；此前提交的记录保留在数据库中。"},
    // All the rows inserted were not committed: none stays, and the counts say so.
    {"no_row_committed", "'north'", DatabaseFault::Full, false, {2, "ITEM", false}, 7, 2,
     "数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。停止于表 ZP_STORE（该表已插入"
     "记录 0 条）。本次导入插入的 2 条记录（均在表 ZP_ITEM 中）未能提交，已撤销：本次导入的记录没有"
     "一条保留在数据库中。"},
    {"locked", "'A7'", DatabaseFault::Locked, true, {}, 3, 0,
     "数据库被其他程序锁定，在 Command Timeout 内未能解锁，导入已停止"},
};
INSTANTIATE_TEST_SUITE_P(TableLoop, DatabaseFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TableLoop, FaultSummaryCountsWhatTheDatabaseKept) {
  Recorder undone;
  undone.faultAt = "'B8'";
  undone.undoes = true;
  EXPECT_NE(FormatImportSummary(importText(kShopTree, undone))
                .find("\n\n撤销前：创建表 1 个（共 2 个），插入记录 1 条，失败语句 0 条。"),
            std::string::npos);
  Recorder kept;
  kept.faultAt = "'B8'";
  EXPECT_NE(FormatImportSummary(importText(kShopTree, kept))
                .find("\n\n已完成：创建表 1 个（共 2 个），插入记录 1 条，失败语句 0 条。"),
            std::string::npos);
  // Rows inserted that the database did not keep are not counted as kept.
  Recorder lost;
  lost.faultAt = "'north'";
  lost.uncommitted = {2, "ITEM", false};
  EXPECT_NE(FormatImportSummary(importText(kShopTree, lost))
                .find("\n\n已完成：创建表 2 个（共 2 个），插入记录 2 条，其中 2 条已撤销、0 条保留在"
                      "数据库中，失败语句 0 条。"),
            std::string::npos);
}

// A connection lost at the commit is no failed statement of a finished import: the summary
// says that the connection was lost there, and which rows may be gone with it.
TEST(TableLoop, ConnectionLostAtTheCommitSaysWhatMayBeGone) {
  Recorder rec;
  rec.commitResult.ok = false;
  rec.commitResult.connectionLost = true;
  rec.commitResult.error = "[2013] Lost connection to server during query";
  rec.uncommitted = {1, "STORE", true};
  const ImportReport r = importText(kShopTree, rec);
  EXPECT_TRUE(r.connectionLost);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.statementsFailed, 0u);
  EXPECT_EQ(r.lostStatement, "commit");
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(summary.find("数据库连接已中断，导入已停止，此后未再发送任何语句。表 ZP_STORE 最后插入的 1 "
                         "条记录在连接中断时尚未提交"),
            0u)
      << summary;
  EXPECT_NE(summary.find("\n中断时的语句：commit\n错误：[2013] Lost connection to server during "
                         "query\n\n已完成：创建表 2 个（共 2 个），插入记录 3 条，其中最后 1 条可能"
                         "已撤销，失败语句 0 条。"),
            std::string::npos)
      << summary;
  EXPECT_EQ(summary.find("导入完成"), std::string::npos) << summary;
}

// A commit that the database could not carry out keeps nothing of the import: no "导入完成".
TEST(TableLoop, FailedCommitThatNamesAFaultIsNoCompletedImport) {
  Recorder rec;
  rec.commitResult.ok = false;
  rec.commitResult.fault = DatabaseFault::Full;
  rec.commitResult.error = "[13] database or disk is full";
  rec.undoes = true;
  const ImportReport r = importText(kShopTree, rec);
  EXPECT_EQ(rec.sent.size(), 7u);
  EXPECT_TRUE(rec.undoneAfterCommit);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.undone);
  EXPECT_EQ(r.faultStatement, "commit");
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(summary.find("数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。本次导入的所"
                         "有更改均已撤销，数据库保持导入前的原样。\n出错的语句：commit\n数据库的错误："
                         "[13] database or disk is full\n\n撤销前：创建表 2 个"),
            0u)
      << summary;
  // One that names no fault is counted as a failed statement, as before.
  Recorder plain;
  plain.commitResult.ok = false;
  plain.commitResult.error = "refused by test";
  const ImportReport p = importText(kShopTree, plain);
  EXPECT_EQ(p.fault, DatabaseFault::None);
  EXPECT_EQ(p.statementsFailed, 1u);
  EXPECT_FALSE(plain.undone);
}

TEST(TableLoop, LongFailedStatementIsCutBetweenCharacters) {
  Recorder rec;
  // The drop and the create pass and only the single insert fails, so the report holds exactly one
  // failure to look at.
  rec.refuse = "insert";
  NodeTree tree;
  // A value long enough to be cut, of three-byte characters after an odd-length head.
  std::string value = "x";
  // The value comes to 601 bytes, one for x and 600 for the repeated character.
  for (int i = 0; i < 200; ++i) value += "背";
  buildTree(tree, "0 R\n  1 T\n    2 C\n      3 " + value + "\n");
  Lists l;
  ImportReport r = ImportTree(tree, l.tables, l.columns, l.values, rec);
  ASSERT_EQ(r.failures.size(), 1u);
  const std::string& shown = r.failures[0].statement;
  ASSERT_GT(shown.size(), 3u);
  // The ellipsis is three bytes in UTF-8, hence the last three bytes here and the same length
  // taken off for head below.
  EXPECT_EQ(shown.substr(shown.size() - 3), "…");
  // Everything before the mark is whole characters: the text is valid UTF-8 throughout.
  const std::string head = shown.substr(0, shown.size() - 3);
  // If the cut fell inside a character, the last three bytes would not be a whole one and the
  // comparison would fail. The length check comes first because size() - 3 on a shorter head would
  // wrap around and make substr throw.
  EXPECT_TRUE(head.size() < 4 || head.substr(head.size() - 3) == "背") << head;
}

// Here the connection is never made, which the report keeps apart from one that is lost midway.
// One attempt is enough: the remaining six statements would fail in the same way. The default code
// page answer asks nothing, so it is the first drop that finds out.
TEST(TableLoop, UnreachableDatabaseStopsAtTheFirstStatement) {
  Recorder rec;
  rec.unreachable = true;
  ImportReport r = importText(kShopTree, rec);
  EXPECT_EQ(rec.sent.size(), 1u);
  EXPECT_TRUE(r.connectionFailed);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(FormatImportSummary(r).find("无法连接数据库"), std::string::npos);
}

// Takes inserts in batches and answers each statement as a server would; statements holding
// `endsBatch` fail and end their batch (the first `endsTimes` times), those holding `lost`
// meet a lost connection, and the first `runsNothing` batches run nothing at all.
class BatchRecorder : public Recorder {
 public:
  std::size_t batchLimit() const override { return limit; }
  std::vector<ExecResult> executeBatch(std::string_view joined,
                                       std::span<const std::size_t> ends) override {
    std::vector<ExecResult> results(ends.size());
    std::vector<std::string>& batch = batches.emplace_back();
    bool ended = runsNothing > 0;
    if (runsNothing > 0) --runsNothing;
    std::size_t from = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const std::string text(joined.substr(from, ends[i] - from));
      from = ends[i];
      batch.push_back(text);
      ExecResult& r = results[i];
      if (ended) {
        r.notRun = true;
        r.connectionFailed = !results[0].ok && results[i - 1].connectionFailed;
        continue;
      }
      sent.push_back(text);
      if (!lost.empty() && text.find(lost) != std::string::npos) {
        r = ExecResult{false, true, false, "link lost"};
        ended = true;
      } else if (!endsBatch.empty() && text.find(endsBatch) != std::string::npos && endsTimes > 0) {
        --endsTimes;
        r = ExecResult{false, false, false, "refused by test"};
        ended = true;
      } else if (!refuse.empty() && text.find(refuse) != std::string::npos) {
        r = ExecResult{false, false, false, "refused by test"};
      } else if (std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
                   return text.find(f) != std::string::npos;
                 })) {
        r.ok = false;
        r.fault = DatabaseFault::LogFull;
        r.error = "[9002] The transaction log for database 'hr' is full";
      }
    }
    return results;
  }
  std::size_t limit = 3;
  std::vector<std::string> faults;  // rows holding one of these meet a full log
  std::string endsBatch, lost;
  int endsTimes = 1000, runsNothing = 0;
  std::vector<std::vector<std::string>> batches;
};

// A table the database would not drop and create anew is not this import's: none of its rows
// go (they would join the rows of the table there before, or of another import's), the
// summary names it with the database's words and its rows, and the other tables go on. The
// same whether rows go one at a time or in batches.
struct RefusedTableCase {
  const char* name;
  std::string tree;
  std::string refuse;     // statements holding this are refused
  std::string dropError;  // the words of a refused drop, when not those of the create
  std::size_t batch;      // SQL Server's batches of this many statements; 1: one at a time
  std::vector<std::string> sent;
  std::vector<ImportReport::RefusedTable> refused;
  std::size_t tablesRefused, rowsInserted, statementsFailed;
  std::string summary;  // what the summary begins with
  friend void PrintTo(const RefusedTableCase& c, std::ostream* os) { *os << c.name; }
};
class RefusedTables : public ::testing::TestWithParam<RefusedTableCase> {};

TEST_P(RefusedTables, GetNoneOfTheirRowsAndTheSummaryNamesThem) {
  const RefusedTableCase& c = GetParam();
  BatchRecorder rec;
  rec.limit = c.batch;
  rec.refuse = c.refuse;
  rec.dropError = c.dropError;
  ImportReport r = importText(c.tree, rec);
  EXPECT_EQ(rec.sent, c.sent);
  ASSERT_EQ(r.tablesRefused.size(), c.refused.size());
  for (std::size_t i = 0; i < c.refused.size(); ++i) {
    EXPECT_EQ(r.tablesRefused[i].table, c.refused[i].table);
    EXPECT_EQ(r.tablesRefused[i].error, c.refused[i].error);
    EXPECT_EQ(r.tablesRefused[i].rows, c.refused[i].rows);
  }
  EXPECT_EQ(r.tablesRefusedCount, c.tablesRefused);
  EXPECT_EQ(r.rowsInserted, c.rowsInserted);
  EXPECT_EQ(r.statementsFailed, c.statementsFailed);
  EXPECT_FALSE(r.ok());
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(summary.find(c.summary), 0u) << summary;
  EXPECT_EQ(summary.find("导入完成"), std::string::npos) << summary;
}

const std::string kItemDrop = "drop table [ZP_ITEM]\r\n";
const std::string kItemCreate =
    "create Table [ZP_ITEM](\r\n[CODE] varchar(150),\r\n[TITLE] varchar(150),\r\n"
    "[NOTE] varchar(150),\r\nTalent_Id int)\r\n";
const std::string kStoreDrop = "drop table [ZP_STORE]\r\n";
const std::string kStoreCreate =
    "create Table [ZP_STORE](\r\n[REGIONNAME] varchar(150),\r\nTalent_Id int)\r\n";
const std::string kStoreRow = "insert [ZP_STORE]([REGIONNAME]) values('north')\r\n";
const std::string kItemRows[] = {
    "insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) values('A7','Chef''s knife',NULL)\r\n",
    "insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) values('B8','tea cup',NULL)\r\n"};

// Seven tables of one row each, every one refused.
std::string sevenTables() {
  std::string tree = "0 r\n";
  for (char t = 'a'; t < 'h'; ++t) tree += std::string("  1 ") + t + "\n    2 x\n      3 1\n";
  return tree;
}
std::vector<std::string> sevenTablesSent() {
  std::vector<std::string> sent;
  for (char t = 'A'; t < 'H'; ++t) {
    const std::string table = std::string("[ZP_") + t + "]";
    sent.push_back("drop table " + table + "\r\n");
    sent.push_back("create Table " + table + "(\r\n[X] varchar(150),\r\nTalent_Id int)\r\n");
  }
  return sent;
}

const RefusedTableCase kRefusedTables[] = {
    // A view on the table, say: the drop is refused, and so the create.
    {"drop_and_create_refused_first_table", kShopTree, "[ZP_ITEM]",
     "Cannot drop table because other objects depend on it", 1,
     {kItemDrop, kItemCreate, kStoreDrop, kStoreCreate, kStoreRow},
     {{"ITEM", "Cannot drop table because other objects depend on it; refused by test", 2}},
     1, 1, 2,
     "表 ZP_ITEM 未导入：本次导入未能删除并重建该表，因此其 2 条记录均未写入，否则它们会写"
     "进一个并非本次导入所建的表。原因：Cannot drop table because other objects depend on "
     "it; refused by test\n\n已完成：创建表 1 个（共 2 个），插入记录 1 条，失败语句 2 条。"},
    // Another import holds it: the same words for the drop and the create, given once.
    {"same_words_for_both_given_once", kShopTree, "[ZP_STORE]", "", 1,
     {kItemDrop, kItemCreate, kItemRows[0], kItemRows[1], kStoreDrop, kStoreCreate},
     {{"STORE", "refused by test", 1}},
     1, 2, 2,
     "表 ZP_STORE 未导入：本次导入未能删除并重建该表，因此其 1 条记录均未写入"},
    // The drop went (the table is gone), the create was refused: nothing goes in either.
    {"only_the_create_refused_in_batches", kShopTree, "create Table [ZP_ITEM]", "", 3,
     {kItemDrop, kItemCreate, kStoreDrop, kStoreCreate, kStoreRow},
     {{"ITEM", "refused by test", 2}},
     1, 1, 1,
     "表 ZP_ITEM 未导入：本次导入未能删除并重建该表，因此其 2 条记录均未写入，否则它们会写"
     "进一个并非本次导入所建的表。原因：refused by test\n\n已完成："},
    {"more_tables_than_are_named", sevenTables(), "[ZP_", "", 1, sevenTablesSent(),
     {{"A", "refused by test", 1},
      {"B", "refused by test", 1},
      {"C", "refused by test", 1},
      {"D", "refused by test", 1},
      {"E", "refused by test", 1}},
     7, 0, 14,
     "表 ZP_A 未导入：本次导入未能删除并重建该表，因此其 1 条记录均未写入"},
};
INSTANTIATE_TEST_SUITE_P(TableLoop, RefusedTables, ::testing::ValuesIn(kRefusedTables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TableLoop, RefusedTablesAreSaidInEnglishTooAndTheRestAreCounted) {
  const testing::Speaking english(Language::English);
  Recorder rec;
  rec.refuse = "[ZP_";
  const ImportReport r = importText(sevenTables(), rec);
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(summary.find("Table ZP_A was not imported: this import could not drop it and "
                         "create it anew, so its 1 row did not go in, as it would "
                         "have gone into a table this import did not make. Why: "
                         "refused by test\n\n"),
            0u)
      << summary;
  EXPECT_NE(summary.find("…and 2 more tables were not imported in the same way (rows not "
                         "imported: 2).\n\nDone: tables created: 0 of 7, rows inserted: 0, failed "
                         "statements: 14."),
            std::string::npos)
      << summary;
}

// A table whose drop met a sentence of ours (no answer in time) and whose create was refused:
// the report keeps the kind with the words inside, and the summary, the failures and the
// JSON say both, the sentence written in the user's language.
TEST(TableLoop, ARefusedTableSaysOurSentenceAndTheDatabasesWords) {
  Recorder rec;
  rec.refuse = "[ZP_ITEM]";
  rec.dropError = "Lock request time out period exceeded";
  rec.dropWhy = Because(Why::NoAnswerWithin, AsWords(rec.dropError), {5});
  const ImportReport r = importText(kShopTree, rec);
  ASSERT_EQ(r.tablesRefused.size(), 1u);
  EXPECT_EQ(r.tablesRefused[0].error, rec.dropError + "; refused by test");
  EXPECT_EQ(r.tablesRefused[0].why,
            (std::vector<Reason>{rec.dropWhy, AsWords("refused by test")}));
  ASSERT_EQ(r.failures.size(), 2u);
  EXPECT_EQ(r.failures[0].why, rec.dropWhy);
  const std::string said =
      "服务器在 5 秒内没有回答（Command Timeout）：Lock request time out period exceeded";
  EXPECT_EQ(FailureText(r.failures[0]), said);
  EXPECT_EQ(FailureText(r.failures[1]), "refused by test");
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(summary.find("表 ZP_ITEM 未导入：本次导入未能删除并重建该表，因此其 2 条记录均未写入，"
                         "否则它们会写进一个并非本次导入所建的表。原因：" +
                         said + "; refused by test\n\n"),
            0u)
      << summary;
  EXPECT_NE(ImportReportJson(r, {}).find(
                "\"error\": \"服务器在 5 秒内没有回答（Command Timeout）：Lock request time out "
                "period exceeded; refused by test\""),
            std::string::npos)
      << ImportReportJson(r, {});
}

// Six one-column rows give enough inserts to fill and split batches. The Store after them checks
// that rows still waiting are sent before the next table's drop.
const char* kSixRows =
    "0 shop\n"
    "  1 item\n    2 code\n      3 A1\n  1 item\n    2 code\n      3 A2\n"
    "  1 item\n    2 code\n      3 A3\n  1 item\n    2 code\n      3 A4\n"
    "  1 item\n    2 code\n      3 A5\n  1 item\n    2 code\n      3 A6\n"
    "  1 Store\n    2 regionName\n      3 north\n";

struct BatchLoopCase {
  const char* name;
  std::size_t limit;
  const char* refuse;
  const char* endsBatch;
  int endsTimes;
  int runsNothing;
  std::vector<std::size_t> batchSizes;  // of the item table's batches, resends included
  friend void PrintTo(const BatchLoopCase& c, std::ostream* os) { *os << c.name; }
};
class BatchedTableLoop : public ::testing::TestWithParam<BatchLoopCase> {};

// Runs the same tree through a sink without batching and through a batching one, and demands the
// same executed statements, counts and summary. Batching may change how statements travel, but not
// what happens or what the user reads.
TEST_P(BatchedTableLoop, RunsWhatOneByOneRunsAndReportsTheSame) {
  const BatchLoopCase& c = GetParam();
  Recorder one;
  one.refuse = c.refuse;
  // The first recorder has no batches to end, so the text that ends a batch is an ordinary refusal
  // for it. Both runs then meet the same failing statement.
  if (*c.endsBatch) one.refuse = c.endsTimes > 0 ? c.endsBatch : c.refuse;
  BatchRecorder batched;
  batched.limit = c.limit;
  batched.refuse = c.refuse;
  batched.endsBatch = c.endsBatch;
  batched.endsTimes = c.endsTimes;
  batched.runsNothing = c.runsNothing;
  const ImportReport a = importText(kSixRows, one);
  const ImportReport b = importText(kSixRows, batched);
  EXPECT_EQ(batched.sent, one.sent);  // each ran once, in order
  EXPECT_EQ(FormatImportSummary(b), FormatImportSummary(a));
  EXPECT_EQ(b.statementsRun, a.statementsRun);
  std::vector<std::size_t> sizes;
  // STORE's insert also travels as a batch. It is left out here so that the expected sizes
  // describe the item table alone.
  for (const auto& batch : batched.batches)
    if (batch[0].find("[ZP_ITEM]") != std::string::npos) sizes.push_back(batch.size());
  EXPECT_EQ(sizes, c.batchSizes);
}

// With limit 6 and the batch ended at 'A3', A1 and A2 are in, A3 has failed, and A4 to A6 go
// again: sizes 6 and 3. The failed statement itself is not repeated. Ended at 'A1', five remain.
// Ended at the last of three, nothing is left to resend, so the second 3 is simply A4 to A6.
const BatchLoopCase kBatchLoop[] = {
    {"full_batches_then_the_rest_before_the_next_table", 4, "", "", 0, 0, {4, 2}},
    {"refusals_inside_a_batch_do_not_end_it", 3, "'A2'", "", 0, 0, {3, 3}},
    {"the_rest_of_an_ended_batch_goes_again", 6, "", "'A3'", 1, 0, {6, 3}},
    {"ended_at_its_first_statement", 6, "", "'A1'", 1, 0, {6, 5}},
    {"ended_at_its_last_statement", 3, "", "'A3'", 1, 0, {3, 3}},
    // A batch that runs nothing still moves on: its first statement goes alone.
    {"batch_that_runs_nothing", 6, "", "", 0, 1, {6, 5}},
};
INSTANTIATE_TEST_SUITE_P(TableLoop, BatchedTableLoop, ::testing::ValuesIn(kBatchLoop),
                         [](const auto& info) { return std::string(info.param.name); });

// A1 to A3 ran before the link broke at A4, so their 3 rows count. A5 and A6 come back as not run
// and must not be resent. A4 is the last entry of sent because the recorder leaves out statements
// that did not run.
TEST(TableLoop, LostConnectionInABatchEndsTheImportAfterTheRowsThatRan) {
  BatchRecorder rec;
  rec.limit = 6;
  rec.lost = "'A4'";
  const ImportReport r = importText(kSixRows, rec);
  EXPECT_TRUE(r.connectionFailed);
  EXPECT_EQ(r.rowsInserted, 3u);
  EXPECT_EQ(r.connectionError, "link lost");
  // Nothing after the batch in flight: no second batch, no statement for the next table.
  EXPECT_EQ(rec.batches.size(), 1u);
  EXPECT_EQ(rec.sent.back(), "insert [ZP_ITEM]([CODE]) values('A4')\r\n");
}

// A batch's statements after the one that met a full log ran before its answer was read: the
// rows the server stored of them stay and are counted, and nothing more is sent.
TEST(TableLoop, FaultInABatchEndsTheImportCountingTheRowsStoredAfterIt) {
  BatchRecorder rec;
  rec.limit = 6;
  rec.faults = {"'A3'", "'A5'"};
  const ImportReport r = importText(kSixRows, rec);
  EXPECT_EQ(r.fault, DatabaseFault::LogFull);
  EXPECT_EQ(r.rowsInserted, 4u);  // A1, A2, A4, A6
  EXPECT_EQ(r.stoppedTableRows, 4u);
  EXPECT_EQ(r.statementsFailed, 0u);
  ASSERT_EQ(rec.batches.size(), 1u);
  EXPECT_EQ(rec.sent.size(), 8u);  // the drop, the create and the batch
  EXPECT_EQ(r.faultStatement, "insert [ZP_ITEM]([CODE]) values('A3')");
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(summary.find("数据库的事务日志已满，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM"
                         "（该表已插入记录 4 条），其后的 1 个表未作任何处理。"),
            0u)
      << summary;
  // A sink that runs a batch a statement at a time runs none after the fault.
  class OneAtATime : public Recorder {
   public:
    std::size_t batchLimit() const override { return 6; }
  } one;
  one.faultAt = "'A3'";
  const ImportReport o = importText(kSixRows, one);
  EXPECT_EQ(o.fault, DatabaseFault::Full);
  EXPECT_EQ(o.rowsInserted, 2u);
  EXPECT_EQ(one.sent.back(), "insert [ZP_ITEM]([CODE]) values('A3')\r\n");
}

// A record nested in a record becomes a column (its end rule), so its own fields have no
// table to go to: the summary says so.
TEST(TableLoop, ValuesOfNoTableAreReportedNotDroppedSilently) {
  // address is a column of PERSON, so STREET and ZIP are keyed as ADDRESS||STREET and
  // ADDRESS||ZIP. There is no table ADDRESS to take them, which leaves two values over. This is a
  // note and not a failure, so the report stays ok.
  Recorder rec;
  ImportReport r = importText(
      "0 staff\n  1 person\n    2 ID\n      3 1\n    2 address\n      2 STREET\n"
      "        3 Main\n      2 ZIP\n        3 100\n",
      rec);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.valuesWithoutTable, 2u);
  EXPECT_EQ(r.tablelessColumns, (std::vector<std::string>{"ADDRESS||STREET", "ADDRESS||ZIP"}));
  const std::string summary = FormatImportSummary(r);
  EXPECT_NE(
      summary.find("有 2 个值所在的列不属于任何表，未导入（如 ADDRESS||STREET、ADDRESS||ZIP）"),
      std::string::npos)
      << summary;
  // The recorder is used again, but only the new report is examined. The word searched for last is
  // the one that introduces the note, so its absence shows that a complete import gets none.
  ImportReport clean = importText(kShopTree, rec);
  EXPECT_EQ(clean.valuesWithoutTable, 0u);
  EXPECT_EQ(FormatImportSummary(clean).find("注意"), std::string::npos);
}

// SQLite keeps the square brackets and differs in the insert keyword. Index 2 is the insert, after
// the drop and the create.
TEST(TableLoop, SqliteDialectWritesInsertInto) {
  Recorder rec;
  rec.dialect_ = Dialect::SQLite;
  importText("1 p\n  2 a\n    3 1\n", rec);
  ASSERT_EQ(rec.sent.size(), 3u);
  EXPECT_EQ(rec.sent[2], "insert into [ZP_P]([A]) values('1')\r\n");
}

struct FitCase {
  int codePage;
  const char* text;
  bool fits;
  friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.codePage << " " << c.text; }
};
class CodePageFits : public ::testing::TestWithParam<FitCase> {};
TEST_P(CodePageFits, AsTheServerWouldStoreIt) {
  // The same object is asked twice on purpose: the first call works the characters out, the second
  // meets the answers it has kept.
  CodePageFit fit(GetParam().codePage);
  EXPECT_EQ(fit.fits(GetParam().text), GetParam().fits);
  // The answer kept for each character is the same the second time.
  EXPECT_EQ(fit.fits(GetParam().text), GetParam().fits);
}
// One character the code page lacks fails the whole text: "José 张" does not fit 1252 although the
// accented letters do. 65001 is UTF-8 and takes all the scripts tried. Code page 0 means no answer
// from the server, and then plain ASCII fits while é does not. "\xC3" is the first byte of a
// two-byte character with nothing after it.
const FitCase kFits[] = {
    {1252, "", true},
    {1252, "plain ASCII, 12:30? 'x'", true},
    {1252, "José Müller, 5 € – ½", true},
    {1252, "张三", false},
    {1252, "José 张", false},
    {1252, "Ā", false},  // a letter 1252 lacks, whatever look-alike it might become
    {1252, "😀", false},
    {1252, "\xC3", false},  // a broken character is reported, not sent
    {936, "张三 張三 あ é €", true},
    {936, "한", false},
    {936, "😀", false},
    {950, "張三", true},
    {950, "张三", false},  // simplified characters are not in Big5
    {932, "あ張", true},
    {932, "¥", false},  // would come back as a backslash
    {949, "한국", true},
    {874, "ภาษาไทย", true},
    {1250, "Łódź ő", true},
    {1250, "ø", false},
    {1251, "Жук", true},
    {1251, "é", false},
    {1253, "λόγος", true},
    {1254, "ğüş", true},
    {1255, "שלום", true},
    {1256, "عربي", true},
    {1257, "ųė", true},
    {1258, "ơư", true},
    {1258, "ạ", false},  // only as a letter and a combining accent, not as itself
    {437, "é", true},
    {850, "Ø", true},
    {936, "张\uE000", true},  // a rare name character in the user-defined area (AA A1)
    {65001, "张三 😀 Ж", true},
    {0, "ASCII only", true},  // the server did not say
    {0, "é", false},
    {1361, "é", false},  // a code page unknown here
};
// No name generator is given here, so GoogleTest numbers these cases, and PrintTo's code page and
// text tell which one failed.
INSTANTIATE_TEST_SUITE_P(CodePage, CodePageFits, ::testing::ValuesIn(kFits));

// The East Asian code pages are checked against the Windows tables the loader reads files
// with, in both directions: what Windows writes for the character, and that those bytes read
// back as it. Each has a user-defined area (where Windows puts rare name characters, in the
// private use area) and single bytes of its own in the private use area; each lacks others.
struct WindowsFitCase {
  const char* name;
  int codePage;
  char32_t c;
  std::vector<unsigned char> bytes;  // what Windows writes; none: the code page lacks it
  friend void PrintTo(const WindowsFitCase& c, std::ostream* os) { *os << c.name; }
};
// Encodes one character independently of the code under test. It writes at most three bytes, so c
// must lie below 0x10000, as in the table below. For 0x2170 the result is E2 85 B0.
std::string utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}
class WindowsCodePageFits : public ::testing::TestWithParam<WindowsFitCase> {};
TEST_P(WindowsCodePageFits, BothDirectionsOfTheWindowsTable) {
  const WindowsFitCase& c = GetParam();
  const CodePage* cp = WindowsCodePage(c.codePage);
  // Stops the test before the pointer is dereferenced if there is no table for this number.
  ASSERT_NE(cp, nullptr);
  const Encoded e = EncodeChar(*cp, c.c);
  // A character the code page lacks has size 0, which makes an empty vector and equals the empty
  // list of the case.
  EXPECT_EQ(std::vector<unsigned char>(e.bytes, e.bytes + e.size), c.bytes);
  if (!c.bytes.empty()) {
    unsigned char out[8];
    const Decoded d = DecodeToUtf8(*cp, c.bytes.data(), c.bytes.size(), out, sizeof out);
    EXPECT_EQ(d.status, Decoded::Done);
    // The text is taken by d.written, since out still holds unrelated bytes behind it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), d.written), utf8Of(c.c));
  }
  CodePageFit fit(c.codePage);
  EXPECT_TRUE(fit.known());
  // Ties the check made before an import to the table itself: a character fits exactly when
  // Windows has bytes for it.
  EXPECT_EQ(fit.fits(utf8Of(c.c)), !c.bytes.empty());
}
// 0xAC00 is a Hangul syllable and 0x5F20 is 张, so these rows confirm on the table what the text
// cases above say about code pages 936 and 950.
const WindowsFitCase kWindowsFits[] = {
    {"cp932_user_defined", 932, 0xE000, {0xF0, 0x40}},
    {"cp932_private_use_single_byte", 932, 0xF8F0, {0xA0}},
    {"cp932_lacks_hangul", 932, 0xAC00, {}},
    // Read as both EE EF (NEC-selected) and FA 40 (IBM): Windows writes the IBM one.
    {"cp932_written_as_the_ibm_extension", 932, 0x2170, {0xFA, 0x40}},
    {"cp936_user_defined", 936, 0xE000, {0xAA, 0xA1}},
    {"cp936_private_use_single_byte", 936, 0xF8F5, {0xFF}},
    {"cp936_lacks_hangul", 936, 0xAC00, {}},
    {"cp949_user_defined", 949, 0xE000, {0xC9, 0xA1}},
    {"cp949_private_use_single_byte", 949, 0xF8F7, {0xFF}},
    {"cp949_lacks_simplified_han", 949, 0x5F20, {}},
    {"cp950_user_defined", 950, 0xE000, {0xFA, 0x40}},
    {"cp950_private_use_single_byte", 950, 0xF8F8, {0xFF}},
    {"cp950_lacks_simplified_han", 950, 0x5F20, {}},
    // Read as both A2 A4 and F9 F9: Windows writes F9 F9.
    {"cp950_written_as_its_later_sequence", 950, 0x2550, {0xF9, 0xF9}},
};
INSTANTIATE_TEST_SUITE_P(CodePage, WindowsCodePageFits, ::testing::ValuesIn(kWindowsFits),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte sequence of the four tables: the character it reads as is written as bytes
// that read as it again, and as itself unless it is one Windows only reads.
TEST(WindowsCodePages, EveryCharacterReadIsWrittenAsBytesThatReadBackAsIt) {
  for (int number : {932, 936, 949, 950}) {
    SCOPED_TRACE(number);
    const CodePage& cp = *WindowsCodePage(number);
    // Indexed by the byte sequence read as a 16-bit number, not by the character. The list it is
    // filled from ends at a zero entry.
    std::vector<bool> readOnly(0x10000, false);
    for (const std::uint16_t* r = cp.readOnly; *r; ++r) readOnly[*r] = true;
    std::size_t sequences = 0;
    // The assertions inside return from the lambda only, so a mismatch ends the check of one
    // sequence and the sweep goes on to the next.
    auto check = [&](std::vector<unsigned char> seq) {
      unsigned char out[8];
      const Decoded d = DecodeToUtf8(cp, seq.data(), seq.size(), out, sizeof out);
      if (d.status != Decoded::Done) return;  // no character: nothing to write
      ++sequences;
      const std::string text(reinterpret_cast<char*>(out), d.written);
      char32_t c = 0;  // the text is one character of the Basic Multilingual Plane
      // Decodes the UTF-8 text by hand: the first byte gives its low five bits in a two-byte text
      // or low four in a three-byte one, and each later byte adds six. For C3 A9 that is 3 shifted
      // by six plus 0x29, which is 0xE9. A text of one byte would be masked wrongly, so the sweep
      // starts at 0x80.
      for (std::size_t i = 0; i < text.size(); ++i)
        c = i == 0 ? static_cast<unsigned char>(text[0]) & (text.size() == 2 ? 0x1F : 0x0F)
                   : (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
      const Encoded e = EncodeChar(cp, c);
      const std::vector<unsigned char> written(e.bytes, e.bytes + e.size);
      // Puts the lead byte high, so F9 F9 becomes 0xF9F9, the form in which readOnly is indexed. A
      // single byte stands for itself.
      const std::uint16_t code = seq.size() == 2 ? (seq[0] << 8 | seq[1]) : seq[0];
      // A sequence that is only read must be written differently, yet the other bytes must give
      // the same character. Decoding them reuses out, which is fine because text is a copy made
      // earlier.
      if (readOnly[code]) {
        ASSERT_NE(written, seq);
        const Decoded back = DecodeToUtf8(cp, e.bytes, e.size, out, sizeof out);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), back.written), text);
      } else {
        ASSERT_EQ(written, seq) << std::hex << code;
      }
    };
    for (unsigned b = 0x80; b <= 0xFF; ++b) check({static_cast<unsigned char>(b)});
    // The test on cp.single belongs to the inner loop's condition, so a byte that is no lead byte
    // ends that loop at once and is never paired with a trail byte. The table starts at 0x80,
    // hence the subtraction.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE && cp.single[lead - 0x80] == kLeadByte; ++trail)
        check({static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)});
    // Sequences without a character are skipped silently, so a decoder that rejected everything
    // would pass the checks above. This lower bound rules that out.
    EXPECT_GT(sequences, 9000u);
  }
}

// Two tables; the first value 1252 cannot hold is in the second table's second row (a
// column repeated within a record starts a row); a later one is counted too; NULLs are no
// values.
const char* kMixedTree =
    "0 staff\n"
    "  1 dept\n    2 name\n      3 Café\n"
    "  1 person\n    2 name\n      3 Ann\n    2 note\n    2 name\n      3 张三\n"
    "    2 note\n      3 李四\n";

// Café fits 1252, so DEPT passes. In PERSON, Ann and the empty note form row 1 and the repeated
// name opens row 2, where 张三 is the first value that does not fit. 李四 makes the count 2. All
// values are checked before the first drop, so no table is lost to an import that could not
// finish.
TEST(CodePageCheck, ValueTheCodePageLacksStopsTheImportBeforeItsFirstStatement) {
  Recorder rec;
  rec.codePageAnswer = answered(1252);
  ImportReport r = importText(kMixedTree, rec);
  EXPECT_TRUE(rec.sent.empty()) << rec.all();
  EXPECT_EQ(rec.codePageQueries, 1);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.statementsRun, 1u);  // the query
  EXPECT_EQ(r.codePage.codePage, 1252);
  EXPECT_EQ(r.codePage.values, 2u);
  EXPECT_EQ(r.codePage.table, "PERSON");
  EXPECT_EQ(r.codePage.column, "NAME");
  // Rows are counted from 1 within their own table, not across the import.
  EXPECT_EQ(r.codePage.row, 2u);
  EXPECT_EQ(r.codePage.value, "张三");
  const std::string summary = FormatImportSummary(r);
  // The message has to say that the database was not changed, where the first value is, and which
  // setting avoids the problem.
  for (const char* part : {"数据库未作任何更改", "代码页为 1252", "有 2 个值", "表 PERSON",
                           "列 NAME", "第 2 条记录", "“张三”", "Unicode Columns=True"})
    EXPECT_NE(summary.find(part), std::string::npos) << part << "\n" << summary;
}

struct CheckCase {
  const char* name;
  CodePageAnswer answer;
  bool sends;           // the import goes on
  const char* summary;  // a part of the summary when it does not
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};
// The query reached the server and was refused: there is no code page, but the connection flags
// stay unset, so this differs from an unreachable database.
CodePageAnswer failedQuery() {
  CodePageAnswer a = answered(0);
  a.result.ok = false;
  a.result.error = "Invalid object name";
  return a;
}
class CodePageChecks : public ::testing::TestWithParam<CheckCase> {};
// The plain recorder answers UTF-8 without being asked. When the code page can hold the values,
// the statements must equal that run exactly, so the check itself adds nothing to them.
TEST_P(CodePageChecks, SendTodaysStatementsOrNothing) {
  Recorder rec;
  rec.codePageAnswer = GetParam().answer;
  ImportReport r = importText(kMixedTree, rec);
  Recorder plain;  // a database that holds everything
  importText(kMixedTree, plain);
  if (GetParam().sends) {
    EXPECT_EQ(rec.sent, plain.sent);
    EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
  } else {
    EXPECT_TRUE(rec.sent.empty()) << rec.all();
    const std::string summary = FormatImportSummary(r);
    EXPECT_NE(summary.find(GetParam().summary), std::string::npos) << summary;
  }
}
// kMixedTree holds accented and Chinese text, so an unknown code page or a failed query stops it:
// nothing shows that the server could store the values.
const CheckCase kChecks[] = {
    {"chinese_code_page", answered(936), true, ""},
    {"utf8_collation", answered(65001), true, ""},
    {"latin_code_page", answered(1252), false, "代码页为 1252"},
    {"unknown_code_page", answered(1361), false, "不认识该代码页"},
    {"query_failed", failedQuery(), false, "Invalid object name"},
};
INSTANTIATE_TEST_SUITE_P(CodePage, CodePageChecks, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// The shop tree is plain ASCII, which needs no knowledge of the code page, so a failed query is no
// reason to stop. All 7 statements go out and the failed query does not spoil ok().
TEST(CodePageCheck, FailedQueryStillLetsPureAsciiThrough) {
  Recorder rec;
  rec.codePageAnswer = failedQuery();
  ImportReport r = importText(kShopTree, rec);
  EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
  EXPECT_EQ(rec.sent.size(), 7u);
}

// The prepared 1252 answer would stop this text, so the import succeeding shows that it is not
// consulted. The N goes before quoted literals but not before NULL, doubling of apostrophes and
// line breaks work as usual, and the long columns become nvarchar(max).
TEST(CodePageCheck, UnicodeColumnsAskNothingAndWriteNvarcharAndNLiterals) {
  Recorder rec;
  rec.unicode = true;
  rec.codePageAnswer = answered(1252);
  ImportReport r = importText(
      "1 p\n  2 name\n    3 张'三\n  2 Family\n    3 两个\\n儿子\n  2 inquiry\n  2 age\n"
      "    3 40\n",
      rec);
  EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
  EXPECT_EQ(rec.codePageQueries, 0);
  EXPECT_EQ(rec.all(),
            "drop table [ZP_P]\r\n--\n"
            "create Table [ZP_P](\r\n[NAME] nvarchar(150),\r\n[FAMILY] nvarchar(max),\r\n"
            "[INQUIRY] nvarchar(max),\r\n[AGE] nvarchar(150),\r\nTalent_Id int)\r\n--\n"
            "insert [ZP_P]([NAME],[FAMILY],[INQUIRY],[AGE]) "
            "values(N'张''三',N'两个\r\n儿子',NULL,N'40')\r\n--\n");
}

// The query is the first contact with the server, so the failure shows up before any drop is
// recorded. It counts as the one statement run.
TEST(CodePageCheck, UnreachableDatabaseIsFoundByTheQuery) {
  Recorder rec;
  rec.codePageAnswer = answered(0);
  rec.codePageAnswer.result.ok = false;
  rec.codePageAnswer.result.connectionFailed = true;
  rec.codePageAnswer.result.error = "no server";
  ImportReport r = importText(kShopTree, rec);
  EXPECT_TRUE(rec.sent.empty());
  EXPECT_TRUE(r.connectionFailed);
  EXPECT_EQ(r.statementsRun, 1u);
  EXPECT_NE(FormatImportSummary(r).find("无法连接数据库"), std::string::npos);
}

// Each database its own quotes, its own escape and its own long-text type.
struct DialectCase {
  Dialect dialect;
  const char* tree;
  std::vector<std::string> sent;
};
TEST(TableLoop, EachDialectQuotesItsOwnWay) {
  const char* tree = "1 p\n  2 a\"`]b\n    3 it's\n  2 family\n    3 x\\ny\n";
  const DialectCase cases[] = {
      {Dialect::PostgreSQL,
       tree,
       {"drop table \"ZP_P\"\r\n",
        "create Table \"ZP_P\"(\r\n\"A\"\"`]B\" varchar(150),\r\n\"FAMILY\" text,\r\n"
        "\"Talent_Id\" int)\r\n",
        "insert into \"ZP_P\"(\"A\"\"`]B\",\"FAMILY\") values('it''s','x\r\ny')\r\n"}},
      {Dialect::MariaDB,
       tree,
       {"drop table `ZP_P`\r\n",
        "create Table `ZP_P`(\r\n`A\"``]B` varchar(150),\r\n`FAMILY` longtext,\r\n"
        "`Talent_Id` int) default charset=utf8mb4\r\n",
        "insert into `ZP_P`(`A\"``]B`,`FAMILY`) values('it''s','x\r\ny')\r\n"}},
      // SQL Server's statements (SQLite's are the same) keep Talent_Id bare, as always.
      {Dialect::SqlServer,
       tree,
       {"drop table [ZP_P]\r\n",
        "create Table [ZP_P](\r\n[A\"`]]B] varchar(150),\r\n[FAMILY] text,\r\nTalent_Id int)\r\n",
        "insert [ZP_P]([A\"`]]B],[FAMILY]) values('it''s','x\r\ny')\r\n"}},
      {Dialect::SQLite,
       tree,
       {"drop table [ZP_P]\r\n",
        "create Table [ZP_P](\r\n[A\"`]]B] varchar(150),\r\n[FAMILY] text,\r\nTalent_Id int)\r\n",
        "insert into [ZP_P]([A\"`]]B],[FAMILY]) values('it''s','x\r\ny')\r\n"}},
  };
  for (const DialectCase& c : cases) {
    Recorder rec;
    rec.dialect_ = c.dialect;
    ImportReport r = importText(c.tree, rec);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(rec.sent, c.sent) << static_cast<int>(c.dialect);
    // The table a drop or create names is read back as it was given, whatever it holds.
    const std::string awkward = "A\"`]B[";
    EXPECT_EQ(statementTable(c.dialect, dropStatement(awkward, c.dialect)), "ZP_" + awkward);
    EXPECT_EQ(statementTable(c.dialect, createStatement(awkward, {"X\"`]"}, false, c.dialect)),
              "ZP_" + awkward);
  }
}

// Names the database would cut (PostgreSQL: 63 bytes) or refuse (MariaDB: 64 characters).
struct NameCase {
  const char* name;
  Dialect dialect;
  // The prefix counts towards the limit: 60 letters plus the three characters of ZP_ make 63.
  std::string table;  // without ZP_
  std::string column;
  std::string problem;  // a part of the message, or "" when the names are kept
};
class IdentifierLimits : public ::testing::TestWithParam<NameCase> {};
TEST_P(IdentifierLimits, TooLongNamesAreFound) {
  const testing::Speaking english(Language::English);  // the messages below are the code's
  const NameCase& c = GetParam();
  const std::string found = identifierProblem(c.dialect, c.table, {c.column});
  if (c.problem.empty())
    EXPECT_EQ(found, "");
  else
    EXPECT_NE(found.find(c.problem), std::string::npos) << found;
}
const std::string k60(60, 'T');
const std::string k63(63, 'C');
const std::string kHan32 = [] {  // 32 characters, 96 bytes
  std::string s;
  for (int i = 0; i < 32; ++i) s += "\xE5\x90\x8D";
  return s;
}();
const NameCase kNames[] = {
    {"pg_table_of_63_bytes_kept", Dialect::PostgreSQL, k60, "A", ""},
    {"pg_table_of_64_bytes_refused", Dialect::PostgreSQL, k60 + "X", "A",
     "table name ZP_" + k60 + "X is longer than 63 bytes"},
    {"pg_column_of_63_bytes_kept", Dialect::PostgreSQL, "P", k63, ""},
    {"pg_column_of_64_bytes_refused", Dialect::PostgreSQL, "P", k63 + "D",
     "column name " + k63 + "D of table ZP_P"},
    {"pg_counts_bytes_not_characters", Dialect::PostgreSQL, "P", kHan32, "longer than 63"},
    {"maria_counts_characters", Dialect::MariaDB, "P", kHan32, ""},
    {"maria_column_of_64_kept", Dialect::MariaDB, "P", k63 + "D", ""},
    {"maria_column_of_65_refused", Dialect::MariaDB, "P", k63 + "DE", "longer than 64 characters"},
    {"maria_table_of_65_refused", Dialect::MariaDB, k60 + "XY", "A", "table name"},
    {"sql_server_leaves_it_to_the_server", Dialect::SqlServer, k60 + k60, k63 + k63, ""},
};
INSTANTIATE_TEST_SUITE_P(Names, IdentifierLimits, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

// Two long columns that PostgreSQL would cut to one name: the table is not sent at all (not
// even its drop, which could hit a table of the cut name), the others are.
TEST(TableLoop, TableWithTooLongNameIsRefusedBeforeSending) {
  const testing::Speaking english(Language::English);  // the messages below are the code's
  Recorder rec;
  rec.dialect_ = Dialect::PostgreSQL;
  const std::string a = k63 + "_A", b = k63 + "_B";
  ImportReport r = importText("0 r\n  1 p\n    2 " + a + "\n      3 1\n    2 " + b +
                                  "\n      3 2\n  1 q\n    2 x\n      3 9\n",
                              rec);
  EXPECT_EQ(r.tablesCreated, 1u);
  EXPECT_EQ(r.rowsInserted, 1u);
  EXPECT_EQ(r.statementsFailed, 1u);
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].why.why, Why::TableNotImported);
  const std::string said = FailureText(r.failures[0]);
  EXPECT_NE(said.find("column name " + a), std::string::npos) << said;
  EXPECT_NE(said.find("2 values are not imported"), std::string::npos) << said;
  for (const std::string& st : rec.sent) EXPECT_EQ(st.find("ZP_P\""), std::string::npos) << st;
  EXPECT_EQ(rec.sent.size(), 3u);
}

}  // namespace
}  // namespace osmerin
