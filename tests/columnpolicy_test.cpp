// The column policies: what type each column gets from its values in each database, the
// lengths in each database's unit, and what the summary says of rows refused for long values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "columnpolicy.h"
#include "recordingtarget.h"
#include "speaking.h"
#include "statements.h"
#include "tableloop.h"
#include "treebuilder.h"
#include "words.h"

namespace osmerin {
namespace {

using Recorder = testing::RecordingTarget;

// Needed because std::string's count constructor repeats a single char, while "名" or "😀" is
// several bytes in UTF-8. Here n counts copies of the whole string, so repeat("名", 200) is 200
// characters in 600 bytes, and n of 0 gives an empty string.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// One column's values ("\x01" stands for NULL) and the type each database's create writes:
// SQL Server, SQL Server with Unicode Columns, PostgreSQL, MariaDB, SQLite.
struct TypeCase {
  // Becomes part of the gtest name, so it must be unique in the table and hold only ASCII letters,
  // digits and underscores.
  const char* name;
  ColumnPolicy policy;
  // Only a value that is exactly "\x01" is read as NULL. An empty string here is real empty text,
  // which keeps a Typed column from being numeric, where a NULL would not.
  std::vector<std::string> values;
  // Compared by position with the list the test builds, so each case needs all five entries in the
  // order given above.
  std::vector<std::string> types;
  // gtest finds this by argument-dependent lookup and prints the case's name when it fails,
  // instead of dumping the bytes of the struct.
  friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
};

class ColumnTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ColumnTypes, EachDatabaseWritesItsOwnType) {
  const TypeCase& c = GetParam();
  ColumnValues values;
  // A NULL goes in as empty text with the flag set, so the flag alone tells it from a real empty
  // string.
  for (const std::string& v : c.values) values.add(v == "\x01" ? "" : v, v == "\x01");
  // The column is decided once, without naming a database, and the same decision is then written
  // out for each of them below. That is why it has to carry lengths in more than one unit.
  const TargetColumn column = DecideColumn(c.policy, "V", values);
  // Each call passes a pointer and a count of 1, so the result has one type, at [0]. The bool asks
  // for Unicode Columns; it is true only in the second entry, the nvarchar one.
  const std::vector<std::string> got = {
      columnTypes({&column, 1}, false, Dialect::SqlServer)[0],
      columnTypes({&column, 1}, true, Dialect::SqlServer)[0],
      columnTypes({&column, 1}, false, Dialect::PostgreSQL)[0],
      columnTypes({&column, 1}, false, Dialect::MariaDB)[0],
      columnTypes({&column, 1}, false, Dialect::SQLite)[0]};
  EXPECT_EQ(got, c.types);
}

// One character past the default width of 150, the shortest value that makes Fit widen a column.
const std::string k151(151, 'x');
// Past SQL Server's 8,000 and 4,000, so both of its types become max. It has fewer than 65,535
// characters, yet MariaDB still needs text: at up to four bytes a character, 20,000 of them may
// take 80,000 bytes.
const std::string k20k(20000, 'y');
// Tells the units apart: 600 bytes for varchar, but 200 UTF-16 units for nvarchar and 200
// characters for the other databases.
const std::string kHan200 = repeat("名", 200);  // 600 bytes in UTF-8
// Each emoji is a surrogate pair. Counted as characters, 3,000 would fit nvarchar(4000); counted
// as units, 6,000 do not, so the type must be nvarchar(max).
const std::string kEmoji = repeat("😀", 3000);   // 6,000 UTF-16 units, 12,000 bytes

// Must stay below the strings it copies, since objects in one source file are initialized in the
// order they are defined. For decimals, the most digits before the point and the most after it are
// added up, even when they come from different values: "-22.25" has two and two, giving (4,2), and
// "0.5" has one and one, giving (2,1). 9223372036854775808 is one more than bigint holds and has
// 19 digits, hence (19,0), which SQLite keeps as text.
const TypeCase kTypeCases[] = {
    // The default: by the name alone, whatever the values.
    {"spec_151", ColumnPolicy::Fixed, {k151}, {"varchar(150)", "nvarchar(150)", "varchar(150)",
                                             "varchar(150)", "varchar(150)"}},
    {"fit_short_values_keep_150", ColumnPolicy::Fit, {"ab", "c"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"fit_151", ColumnPolicy::Fit, {"a", k151},
     {"varchar(151)", "nvarchar(151)", "varchar(151)", "varchar(151)", "varchar(151)"}},
    // SQL Server's varchar ends at 8,000 bytes, its nvarchar at 4,000; MariaDB's text holds
    // 65,535 bytes.
    {"fit_20000", ColumnPolicy::Fit, {k20k},
     {"varchar(max)", "nvarchar(max)", "varchar(20000)", "text", "varchar(20000)"}},
    {"fit_counts_characters_and_utf8_bytes", ColumnPolicy::Fit, {kHan200},
     {"varchar(600)", "nvarchar(200)", "varchar(200)", "varchar(200)", "varchar(200)"}},
    {"fit_counts_utf16_units_for_nvarchar", ColumnPolicy::Fit, {kEmoji},
     {"varchar(max)", "nvarchar(max)", "varchar(3000)", "varchar(3000)", "varchar(3000)"}},
    {"fit_empty_column", ColumnPolicy::Fit, {"\x01", "\x01"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"fit_numbers_stay_text", ColumnPolicy::Fit, {"12", "13"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    // Typed: the narrowest type every value fits as written; NULLs count for nothing.
    {"typed_integers", ColumnPolicy::Typed, {"0", "-5", "2147483647", "\x01"},
     {"int", "int", "integer", "int", "integer"}},
    {"typed_big_integers", ColumnPolicy::Typed, {"2147483648", "-9223372036854775808"},
     {"bigint", "bigint", "bigint", "bigint", "bigint"}},
    {"typed_beyond_bigint_is_decimal", ColumnPolicy::Typed, {"9223372036854775808"},
     {"decimal(19,0)", "decimal(19,0)", "numeric(19,0)", "decimal(19,0)", "varchar(150)"}},
    {"typed_decimals", ColumnPolicy::Typed, {"1.5", "-22.25", "3"},
     {"decimal(4,2)", "decimal(4,2)", "numeric(4,2)", "decimal(4,2)", "numeric(4,2)"}},
    {"typed_leading_zero_stays_text", ColumnPolicy::Typed, {"007", "12"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_zero_point_is_a_number", ColumnPolicy::Typed, {"0.5", "0"},
     {"decimal(2,1)", "decimal(2,1)", "numeric(2,1)", "decimal(2,1)", "numeric(2,1)"}},
    {"typed_plus_sign_stays_text", ColumnPolicy::Typed, {"+5"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_minus_zero_stays_text", ColumnPolicy::Typed, {"-0", "4"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_spaces_stay_text", ColumnPolicy::Typed, {" 5", "6"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_point_without_digits_stays_text", ColumnPolicy::Typed, {".5", "1."},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_exponent_stays_text", ColumnPolicy::Typed, {"1e5"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_mixed_numbers_and_text", ColumnPolicy::Typed, {"12", "abc", "13"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_empty_text_is_no_number", ColumnPolicy::Typed, {"12", ""},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_dates", ColumnPolicy::Typed, {"2024-01-05", "2024-02-29", "0001-12-31"},
     {"date", "date", "date", "date", "date"}},
    {"typed_date_not_in_the_calendar", ColumnPolicy::Typed, {"2023-02-29"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_dates_in_other_shapes_stay_text", ColumnPolicy::Typed,
     {"05/01/2024", "2024/01/05", "20240105", "5 Jan 2024"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_date_mixed_with_other_shapes", ColumnPolicy::Typed, {"2024-01-05", "05.01.2024"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_date_times", ColumnPolicy::Typed, {"2024-01-05 10:00:00", "2024-01-05T23:59:59"},
     {"datetime2(0)", "datetime2(0)", "timestamp(0)", "datetime", "datetime"}},
    {"typed_date_times_with_fractions", ColumnPolicy::Typed,
     {"2024-01-05 10:00:00.5", "2024-01-05T23:59:59.123456"},
     {"datetime2(6)", "datetime2(6)", "timestamp(6)", "datetime(6)", "datetime"}},
    {"typed_time_zone_stays_text", ColumnPolicy::Typed, {"2024-01-05T10:00:00Z"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_dates_and_date_times_stay_text", ColumnPolicy::Typed,
     {"2024-01-05", "2024-01-05 10:00:00"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    // MariaDB's boolean is a number that refuses the text "true".
    {"typed_booleans", ColumnPolicy::Typed, {"true", "false"},
     {"bit", "bit", "boolean", "varchar(150)", "boolean"}},
    {"typed_capital_booleans_stay_text", ColumnPolicy::Typed, {"True", "FALSE"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
    {"typed_text_is_sized_as_fit", ColumnPolicy::Typed, {k20k},
     {"varchar(max)", "nvarchar(max)", "varchar(20000)", "text", "varchar(20000)"}},
    {"typed_empty_column", ColumnPolicy::Typed, {"\x01"},
     {"varchar(150)", "nvarchar(150)", "varchar(150)", "varchar(150)", "varchar(150)"}},
};
// The lambda puts the case's name at the end of the test's name where gtest would otherwise put an
// index, so one case can be picked with a filter and keeps its name when the table is reordered.
INSTANTIATE_TEST_SUITE_P(ColumnPolicy, ColumnTypes, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColumnPolicy, SqlServerVarcharCountsBytesOfItsCodePage) {
  // The number is the code page in which bytes are counted. In 1252 "é" is one byte, and in 936
  // "名" is two, so 200 and 100 of them both come to 200. Counted as UTF-8 they would give 400 and
  // 300.
  ColumnValues oneByte(1252), twoBytes(936);
  oneByte.add(repeat("é", 200), false);
  twoBytes.add(repeat("名", 100), false);
  const TargetColumn a = DecideColumn(ColumnPolicy::Fit, "A", oneByte);
  const TargetColumn b = DecideColumn(ColumnPolicy::Fit, "B", twoBytes);
  EXPECT_EQ(columnTypes({&a, 1}, false, Dialect::SqlServer)[0], "varchar(200)");
  EXPECT_EQ(columnTypes({&b, 1}, false, Dialect::SqlServer)[0], "varchar(200)");
}

// A lone line break is stored as CR LF, so it counts two: a value that fits only as read
// would be refused once stored.
TEST(ColumnPolicy, LineBreaksCountAsStored) {
  // Each break counts two however it is written: 148 + 2 + 2 for two lone LFs, 148 + 2 + 2 for a
  // CR LF pair followed by a lone CR, and 150 + 2 for a pair that is already whole. The first
  // value is just 150 characters as read, so counting it unchanged would leave the column too
  // narrow.
  const struct {
    std::string value;
    std::size_t characters;
  } cases[] = {
      {std::string(148, 'x') + "\n\n", 152},
      {std::string(148, 'x') + "\r\n\r", 152},
      {std::string(150, 'x') + "\r\n", 152},
      {"\n" + std::string(150, 'x'), 152},
  };
  for (const auto& c : cases) {
    const TextLengths n = LengthsOf(c.value);
    EXPECT_EQ(n.characters, c.characters);
    // The values are plain ASCII, so bytes and characters must agree, added line breaks included.
    EXPECT_EQ(n.bytes, c.characters);
    ColumnValues values;
    values.add(c.value, false);
    // The same count has to come out of the column decision, so that the width created and the
    // length measured for a value do not drift apart.
    const TargetColumn column = DecideColumn(ColumnPolicy::Fit, "A", values);
    EXPECT_EQ(columnTypes({&column, 1}, false, Dialect::PostgreSQL)[0],
              "varchar(" + std::to_string(c.characters) + ")");
  }
}

// MariaDB keeps a row's varchars in 65,535 bytes: the widest become text until the rest fit.
TEST(ColumnPolicy, MariadbWidestVarcharsBecomeTextUntilTheRowFits) {
  // Five columns of 5,000 to 5,004 characters and one of 10. The lengths all differ, so which
  // column is the widest is never a tie.
  std::vector<ColumnValues> values(6);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i].add(std::string(i < 5 ? 5000 + i : 10, 'x'), false);
  std::vector<TargetColumn> columns;
  const char* names[] = {"A", "B", "C", "D", "E", "F"};
  for (std::size_t i = 0; i < values.size(); ++i)
    columns.push_back(DecideColumn(ColumnPolicy::Fit, names[i], values[i]));
  // At four bytes a character the six columns need 4 × 25,160 = 100,640 bytes. With E as text
  // 80,624 remain, still too many; with D as text too, 60,612 fit. F counts with its declared 150,
  // not the 10 characters it holds. The result keeps the order of the columns, whichever were
  // changed.
  EXPECT_EQ(columnTypes(columns, false, Dialect::MariaDB),
            (std::vector<std::string>{"varchar(5000)", "varchar(5001)", "varchar(5002)", "text",
                                      "text", "varchar(150)"}));
  // PostgreSQL has no such limit.
  EXPECT_EQ(columnTypes(columns, false, Dialect::PostgreSQL)[3], "varchar(5003)");
}

TEST(ColumnPolicy, NamesAsTheCommandLineWritesThem) {
  for (ColumnPolicy p : {ColumnPolicy::Fixed, ColumnPolicy::Fit, ColumnPolicy::Typed}) {
    ColumnPolicy read = ColumnPolicy::Fixed;
    EXPECT_TRUE(ParseColumnPolicy(ColumnPolicyName(p), read));
    EXPECT_EQ(read, p);
  }
  // Starts as Fit so that the last check can show a refused name leaves the caller's value alone.
  // Names are matched by case, and an empty one is refused rather than taken as the default.
  ColumnPolicy read = ColumnPolicy::Fit;
  EXPECT_FALSE(ParseColumnPolicy("Fit", read));
  EXPECT_FALSE(ParseColumnPolicy("", read));
  EXPECT_EQ(read, ColumnPolicy::Fit);
}

// Runs a whole import of the tree text with fresh lists. The recorder belongs to the caller, who
// sets its dialect and refusals before the call and reads the statements sent afterwards.
ImportReport importText(const std::string& treeText, Recorder& rec, ColumnPolicy policy) {
  NodeTree tree;
  testing::buildTree(tree, treeText);
  TableList t;
  ColumnList c;
  ValueList v;
  ImportOptions options;
  options.columns = policy;
  return ImportTree(tree, t, c, v, rec, {}, nullptr, options);
}

// A record of a 151-character value, one of 20,000 and one that fits, under each policy: the
// create and what the summary says.
TEST(ColumnPolicy, TheCreateWaitsForTheValuesAndTheSummarySaysWhatCameOfThem) {
  // Held in a named variable so that it lasts to the end of the test; the sentences expected below
  // are the English ones.
  testing::Speaking english(Language::English);
  // The number on each line is the node's depth. The three p records give columns N, Z and D:
  // "007" keeps Z as text under Typed although "12" is a number, and D has a value in the last
  // record only.
  const std::string tree = "0 r\n  1 p\n    2 n\n      3 " + k151 + "\n    2 z\n      3 007\n" +
                           "  1 p\n    2 n\n      3 " + k20k + "\n    2 z\n      3 12\n" +
                           "  1 p\n    2 n\n      3 ok\n    2 d\n      3 2024-01-05\n";
  {
    Recorder rec;
    rec.dialect_ = Dialect::PostgreSQL;
    rec.refuse = "xxxxxxxxxxxxxxxxxxxxxxxx";  // the 151-character one, as the server would
    ImportReport r = importText(tree, rec, ColumnPolicy::Fixed);
    EXPECT_EQ(r.rowsTooLong, 1u);  // the recorder refused only the 151 one
    // Only refused rows are measured: the 20,000-character value is longer, but the recorder let
    // its row through.
    EXPECT_EQ(r.longestValue, 151u);
    EXPECT_EQ(r.longestColumn, "P||N");
    // The types are reported under Typed alone; Fixed and Fit leave the list empty.
    EXPECT_TRUE(r.columnTypes.empty());
    const std::string summary = FormatImportSummary(r);
    EXPECT_NE(summary.find("The database refused 1 row because a value is longer than its "
                           "column (varchar(150)); the longest is 151 characters long, in P||N. "
                           "To keep them, import again with --columns fit."),
              std::string::npos)
        << summary;
    // The window's message says it in the same words, naming its own choice; the statement
    // goes behind the details button.
    const ImportSummaryParts parts = FormatImportSummaryParts(r, true);
    EXPECT_NE(parts.text.find("\"Columns that fit\""), std::string::npos) << parts.text;
    EXPECT_EQ(parts.text.find(k151), std::string::npos);
    // rfind from position 0 can match only at the very start, so this checks a prefix.
    EXPECT_EQ(parts.statements.rfind("Failed statements:\n1. insert into", 0), 0u)
        << parts.statements;
  }
  {
    Recorder rec;
    rec.refuse = "yyyyyyyy";  // the 20,000 one
    ImportReport r = importText(tree, rec, ColumnPolicy::Fixed);
    EXPECT_EQ(r.rowsTooLong, 1u);
    EXPECT_EQ(r.longestValue, 20000u);
  }
  {
    Recorder rec;
    ImportReport r = importText(tree, rec, ColumnPolicy::Fit);
    // An ASSERT, not an EXPECT, because the next line reads sent[1] and must not run if it is
    // absent.
    ASSERT_GE(rec.sent.size(), 2u);
    EXPECT_EQ(rec.sent[1],
              "create Table [ZP_P](\r\n[N] varchar(max),\r\n[Z] varchar(150),\r\n"
              "[D] varchar(150),\r\nTalent_Id int)\r\n");
    EXPECT_EQ(r.rowsInserted, 3u);
    EXPECT_TRUE(r.columnTypes.empty());
  }
  {
    Recorder rec;
    rec.dialect_ = Dialect::PostgreSQL;
    // The two records without a D do not stop it from becoming a date.
    ImportReport r = importText(tree, rec, ColumnPolicy::Typed);
    ASSERT_GE(rec.sent.size(), 2u);
    EXPECT_EQ(rec.sent[1],
              "create Table \"ZP_P\"(\r\n\"N\" varchar(20000),\r\n\"Z\" varchar(150),\r\n"
              "\"D\" date,\r\n\"Talent_Id\" int)\r\n");
    ASSERT_EQ(r.columnTypes.size(), 1u);
    const std::string summary = FormatImportSummary(r);
    EXPECT_NE(summary.find("Columns of ZP_P: N varchar(20000), Z varchar(150), D date."),
              std::string::npos)
        << summary;
  }
}

// SQL Server's varchar counts bytes of the database's code page: 100 Chinese characters are 200
// bytes in code page 936, refused by varchar(150).
TEST(ColumnPolicy, LongValuesAreCountedInTheUnitOfTheDatabase) {
  const std::string tree = "1 p\n  2 n\n    3 " + repeat("名", 100) + "\n";
  Recorder rec;
  rec.refuse = "名名名";
  // Here 100 characters would fit varchar(150), but their 200 bytes do not. Counted as characters,
  // this refusal would not be put down to length.
  rec.codePageAnswer.codePage = 936;
  rec.codePageAnswer.asked = true;
  ImportReport r = importText(tree, rec, ColumnPolicy::Fixed);
  EXPECT_EQ(r.rowsTooLong, 1u);
  EXPECT_EQ(r.longestValue, 200u);
  EXPECT_TRUE(r.longestInBytes);
  // A refusal of a row whose values all fit is not one of them.
  Recorder other;
  // The value's length decides, not the refusal itself: "ok" fits its column, so the row counts as
  // a failed statement but not as one too long.
  other.refuse = "'ok'";
  ImportReport fits = importText("1 p\n  2 n\n    3 ok\n", other, ColumnPolicy::Fixed);
  EXPECT_EQ(fits.statementsFailed, 1u);
  EXPECT_EQ(fits.rowsTooLong, 0u);
  // 150 bytes as read, 151 once its line break is stored as CR LF.
  NodeTree broken;
  // The tree text holds one node on a line, so a label containing a line break cannot be written
  // there; "v" holds its place until setLabel replaces it.
  testing::buildTree(broken, "1 p\n  2 n\n    3 v\n");
  // 148 + 1 + 1 = 150 as read, and 148 + 2 + 1 = 151 as stored.
  broken.setLabel(3, std::string(148, 'x') + "\ny");
  Recorder third;
  third.refuse = "xxx";
  TableList t;
  ColumnList c;
  ValueList v;
  ImportOptions options;
  const ImportReport stored = ImportTree(broken, t, c, v, third, {}, nullptr, options);
  EXPECT_EQ(stored.rowsTooLong, 1u);
  EXPECT_EQ(stored.longestValue, 151u);
}

}  // namespace
}  // namespace osmerin
