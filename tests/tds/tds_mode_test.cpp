// The import modes as SQL Server gets them, through osmerin-cli and the whole ODBC stack
// against the TDS test peer: the statements of each mode, byte for byte, for tables that are
// missing, there, or cannot be made ready, and what the summary says.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <string>
#include <vector>

#include "clirun.h"
#include "tdspeer.h"

namespace osmerin::testing {
namespace {

// Runs an import of one fixture file through osmerin-cli against a peer standing in for SQL
// Server, and compares the statements that reach the peer with lists written out here. The
// constants below are those statements, and the table of cases at the end puts them in the order a
// mode should send them. A case also names the statements the peer refuses, which is how a table
// comes to look present or unusable: no real table exists behind it. The test starts the peer with
// these refusals, runs the program, then checks exit code, statements and summary.
const std::string kCreateItem =
    "create Table [ZP_ITEM](\r\n[CODE] varchar(150),\r\n[TITLE] varchar(150),\r\n"
    "[NOTE] varchar(150),\r\nTalent_Id int)\r\n";
const std::string kCreateStore = "create Table [ZP_STORE](\r\n[REGIONNAME] varchar(150),\r\nTalent_Id int)\r\n";
// col_length gives NULL for a column the table lacks, so a line adds its column just where it is
// missing and leaves an existing one alone. The four lines travel as one batch.
const std::string kAddToItem =
    "if col_length(N'[ZP_ITEM]', N'CODE') is null alter table [ZP_ITEM] add [CODE] varchar(150)\r\n"
    "if col_length(N'[ZP_ITEM]', N'TITLE') is null alter table [ZP_ITEM] add [TITLE] varchar(150)\r\n"
    "if col_length(N'[ZP_ITEM]', N'NOTE') is null alter table [ZP_ITEM] add [NOTE] varchar(150)\r\n"
    "if col_length(N'[ZP_ITEM]', N'Talent_Id') is null alter table [ZP_ITEM] add [Talent_Id] int\r\n";
const std::string kAddToStore =
    "if col_length(N'[ZP_STORE]', N'REGIONNAME') is null alter table [ZP_STORE] add [REGIONNAME] "
    "varchar(150)\r\n"
    "if col_length(N'[ZP_STORE]', N'Talent_Id') is null alter table [ZP_STORE] add [Talent_Id] "
    "int\r\n";
// The quote inside the value is doubled, and the absent NOTE goes as a bare NULL, not as an empty
// string. Talent_Id is not listed, so the row leaves it unset.
const std::string kInsertA7 =
    "insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) values('A7','Chef''s knife',NULL)\r\n";
const std::string kInsertB8 = "insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) values('B8','tea cup',NULL)\r\n";
const std::string kInsertNorth = "insert [ZP_STORE]([REGIONNAME]) values('north')\r\n";
// `values` is the inside of one row, already quoted and in the order CODE, TITLE, NOTE. The key
// CODE is matched on and so is missing from the update list. T-SQL demands the closing semicolon
// after a merge.
std::string mergeItem(const std::string& values) {
  return "merge [ZP_ITEM] with (holdlock) as t using (values(" + values +
         ")) as s([CODE],[TITLE],[NOTE]) on t.[CODE]=s.[CODE] when matched then update set "
         "[TITLE]=s.[TITLE],[NOTE]=s.[NOTE] when not matched then insert([CODE],[TITLE],[NOTE]) "
         "values(s.[CODE],s.[TITLE],s.[NOTE]);\r\n";
}
// REGIONNAME is both the key and the sole column with data, so a matched row has nothing to update
// and the merge has no "when matched" part.
const std::string kMergeNorth =
    "merge [ZP_STORE] with (holdlock) as t using (values('north')) as s([REGIONNAME]) on "
    "t.[REGIONNAME]=s.[REGIONNAME] when not matched then insert([REGIONNAME]) "
    "values(s.[REGIONNAME]);\r\n";

// Turns pairs of statement text and error number into the peer's settings. The message follows the
// number: 2714 gets the "already an object" text, any other number the "Cannot alter" one. No
// pairs give an empty list, so nothing is refused.
QJsonObject refusing(std::vector<std::pair<const char*, int>> rules) {
  QJsonArray errors;
  for (const auto& [contains, number] : rules)
    errors.append(QJsonObject{{"contains", contains},
                              {"number", number},
                              {"state", 1},
                              {"class", 16},
                              {"message", number == 2714
                                              ? "There is already an object named 'X' in the "
                                                "database."
                                              : "Cannot alter 'X' because it is not a table."}});
  return QJsonObject{{"errors", errors}};
}

struct ModeCase {
  const char* name;
  QStringList options;
  std::vector<std::pair<const char*, int>> refused;
  // In sending order, refused ones included; a batch that adds columns stands here as one string.
  std::vector<std::string> statements;
  int exitCode;
  std::vector<const char*> said;  // texts the summary holds
  // Lets GoogleTest print a failing case by its name instead of as raw bytes.
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class ModesOverTds : public CliTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModesOverTds, SendEachModesStatements) {
  const ModeCase& c = GetParam();
  TdsPeer peer(refusing(c.refused));
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  QStringList args = c.options;
  args << fixture("shop.xml");
  const RunResult r = import(args, peer.connectionString("pw"));
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, c.exitCode) << all(r);
  // The peer takes the adding of columns, one batch, as the statements it holds.
  std::vector<std::string> expected;
  // Splits a batch of added columns at its line ends, so kAddToItem becomes four expected entries
  // and kAddToStore two. Other statements stay whole, though a create has line ends inside it.
  for (const std::string& st : c.statements)
    for (std::size_t from = 0; from < st.size();) {
      // The + 2 keeps the line end in the piece. Such a batch must end in \r\n: without it find
      // gives npos, the sum wraps round to 1 and the loop never finishes.
      const std::size_t end = st.rfind("if col_length", 0) == 0 ? st.find("\r\n", from) + 2
                                                                 : st.size();
      expected.push_back(st.substr(from, end - from));
      from = end;
    }
  // Compares whole lists, so an extra, missing or reordered statement fails too.
  EXPECT_EQ(texts(peer.statements()), expected) << all(r);
  for (const char* s : c.said) EXPECT_NE(r.out.indexOf(QString::fromUtf8(s)), -1) << s << "\n" << all(r);
}

// Names no table, so it refuses the creates of both ZP_ITEM and ZP_STORE.
const std::pair<const char*, int> kThere{"create Table", 2714};
// Used together with kThere: the create fails, then the adding of columns fails as well. With two
// tables that makes the 4 failed statements of append_not_a_table, a batch counting once however
// many columns it adds. In append_there the refused creates count as 0 failures, since the adding
// succeeds.
const std::pair<const char*, int> kNotATable{"alter table", 4902};

INSTANTIATE_TEST_SUITE_P(
    Cases, ModesOverTds,
    ::testing::Values(
        ModeCase{"append_missing",
                 {"--mode", "append"},
                 {},
                 {kCreateItem, kInsertA7, kInsertB8, kCreateStore, kInsertNorth},
                 0,
                 {"ZP_ITEM：已创建，本次导入 2 条记录", "ZP_STORE：已创建，本次导入 1 条记录"}},
        ModeCase{"append_there",
                 {"--mode=append"},
                 {kThere},
                 {kCreateItem, kAddToItem, kInsertA7, kInsertB8, kCreateStore, kAddToStore,
                  kInsertNorth},
                 0,
                 {"失败语句 0 条", "ZP_ITEM：已追加，本次导入 2 条记录",
                  "此数据库在执行过程中即提交"}},
        ModeCase{"truncate_there",
                 {"--mode", "truncate"},
                 {kThere},
                 {kCreateItem, kAddToItem, "delete from [ZP_ITEM]\r\n", kInsertA7, kInsertB8,
                  kCreateStore, kAddToStore, "delete from [ZP_STORE]\r\n", kInsertNorth},
                 0,
                 {"ZP_ITEM：已清空后导入，本次导入 2 条记录", "此数据库在执行过程中即提交"}},
        // The name is a view's: the create and the adding of columns are refused, and no row
        // goes anywhere.
        ModeCase{"append_not_a_table",
                 {"--mode", "append"},
                 {kThere, kNotATable},
                 {kCreateItem, kAddToItem, kCreateStore, kAddToStore},
                 1,
                 {"失败语句 4 条", "ZP_ITEM：未导入", "表 ZP_ITEM 未导入：本次导入既未能创建该表，也未能让已有的表准备好接收记录，因此其 2 条记录均未写入。"}},
        ModeCase{"upsert_missing",
                 {"--mode", "upsert", "--key", "ZP_ITEM=code;ZP_STORE=regionName"},
                 {},
                 {kCreateItem, "create unique index [ZP_ITEM#KEY] on [ZP_ITEM]([CODE])\r\n",
                  mergeItem("'A7','Chef''s knife',NULL"), mergeItem("'B8','tea cup',NULL"),
                  kCreateStore,
                  "create unique index [ZP_STORE#KEY] on [ZP_STORE]([REGIONNAME])\r\n",
                  kMergeNorth},
                 0,
                 {"ZP_ITEM：已创建，本次导入 2 条记录"}},
        // SQL Server's merge needs no index: a table that is there is upserted as it is.
        ModeCase{"upsert_there",
                 {"--mode", "upsert", "--key", "ZP_ITEM=CODE", "--key", "ZP_STORE=REGIONNAME"},
                 {kThere},
                 {kCreateItem, kAddToItem, mergeItem("'A7','Chef''s knife',NULL"),
                  mergeItem("'B8','tea cup',NULL"), kCreateStore, kAddToStore, kMergeNorth},
                 0,
                 {"ZP_ITEM：已按键更新或插入，本次导入 2 条记录"}},
        // A key column the table lacks: that table is not sent at all.
        ModeCase{"upsert_key_not_a_column",
                 {"--mode", "upsert", "--key", "CODE"},
                 {},
                 {kCreateItem, "create unique index [ZP_ITEM#KEY] on [ZP_ITEM]([CODE])\r\n",
                  mergeItem("'A7','Chef''s knife',NULL"), mergeItem("'B8','tea cup',NULL")},
                 3,  // partly imported
                 {"键的列 CODE 不是表 ZP_STORE 的列", "ZP_STORE：未导入"}}),
    [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace osmerin::testing
