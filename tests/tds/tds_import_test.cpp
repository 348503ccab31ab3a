// The import through the whole stack the product uses for SQL Server (osmerin-cli or the
// database layer, Qt's ODBC plugin, unixODBC, FreeTDS) against the TDS test peer: what
// arrives at the server, byte for byte, and what the user is told.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <string>
#include <vector>

#include "clirun.h"
#include "database.h"
#include "nodetree.h"
#include "tableloop.h"
#include "tdspeer.h"
#include "testutil.h"
#include "words.h"
#include "xmlloader.h"

namespace osmerin::testing {
namespace {

using ImportOverTds = CliTest;

TEST_F(ImportOverTds, WorkedExampleArrivesInOrderByteForByteOverOneLogin) {
  TdsPeer peer;
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  RunResult r = import({fixture("shop.xml")}, peer.connectionString("pw"));
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, 0) << all(r);
  EXPECT_EQ(texts(peer.statements()), kShopStatements);
  EXPECT_EQ(peer.connections(), 1);
  ASSERT_EQ(peer.logins().size(), 1u);
  EXPECT_EQ(peer.logins()[0]["database"].toString(), "VantrelHrDT");
  EXPECT_EQ(peer.logins()[0]["user"].toString(), "sa");
  EXPECT_EQ(peer.logins()[0]["tds_version"].toString(), "7.4");
  for (const auto& s : peer.statements()) EXPECT_EQ(s.conn, 1) << s.text.toStdString();
  EXPECT_NE(r.out.indexOf(QStringLiteral("创建表 2 个")), -1) << all(r);
  EXPECT_NE(r.out.indexOf(QStringLiteral("插入记录 3 条")), -1) << all(r);
  EXPECT_NE(r.out.indexOf(QStringLiteral("失败语句 0 条")), -1) << all(r);

  // `sql` prints what `import` sends: each statement followed by a line GO.
  RunResult script = RunProgram(kCli, {QStringLiteral("sql"), fixture("shop.xml")}, env());
  ASSERT_EQ(script.exitCode, 0) << all(script);
  std::string expected;
  for (const std::string& s : texts(peer.statements())) expected += s + "GO\r\n";
  EXPECT_EQ(script.out.toStdString(), expected);
}

// The peer as a database whose collation uses `codePage`.
QJsonObject collationRules(const char* codePage) {
  return QJsonObject{
      {"results", QJsonArray{QJsonObject{{"contains", "COLLATIONPROPERTY"},
                                         {"rows", QJsonArray{QJsonArray{codePage}}}}}}};
}

// The Chinese example as SQL Server gets it: the value with CR LF, LF and a lone CR arrives
// with CR LF for each; the colon and the question mark stay inside their literal.
const std::vector<std::string> kChineseStatements = {
    "drop table [ZP_员工]\r\n",
    "create Table [ZP_员工](\r\n"
    "[姓名] varchar(150),\r\n"
    "[部门] varchar(150),\r\n"
    "[备注] varchar(150),\r\n"
    "[FAMILY] text,\r\n"
    "[时间] varchar(150),\r\n"
    "Talent_Id int)\r\n",
    "insert [ZP_员工]([姓名],[部门],[备注],[FAMILY],[时间]) values('张三','研发部 \"一组\"',"
    "'第一行\r\n第二行\r\n第三行\r\n第四行','O''Brien 家','12:30? 到')\r\n",
};

TEST_F(ImportOverTds, ChineseTextQuotesAndLineBreaksArriveIntact) {
  TdsPeer peer(collationRules("936"));  // a Chinese database
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  RunResult r = import({fixture("chinese.xml")}, peer.connectionString("pw"));
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, 0) << all(r);
  EXPECT_EQ(texts(peer.statements()), kChineseStatements);
}

// Files written on Windows in its legacy code pages: their characters arrive as Windows
// reads them, also those the standards of the same names lack.
TEST_F(ImportOverTds, WindowsCodePageFilesArriveIntact) {
  TdsPeer peer(collationRules("65001"));  // a UTF-8 collation holds all four scripts
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  const QStringList files = {fixture("gb2312.xml"), fixture("shift_jis.xml"), fixture("euc-kr.xml"),
                             fixture("big5.xml")};
  RunResult r = import(files, peer.connectionString("pw"));
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, 0) << all(r);
  std::vector<std::string> inserts;
  for (const std::string& s : texts(peer.statements()))
    if (s.rfind("insert", 0) == 0) inserts.push_back(s);
  const std::vector<std::string> expected = {
      "insert [ZP_GB]([NAME]) values('王喆 张镕 李堃—·€')\r\n",
      "insert [ZP_SJIS]([NAME]) values('①㈱Ⅲ～')\r\n",
      "insert [ZP_KR]([NAME]) values('똠쀍뷁')\r\n",
      "insert [ZP_BIG5]([NAME]) values('許功蓋')\r\n",
  };
  EXPECT_EQ(inserts, expected);

  // `sql` prints the same statements.
  RunResult script = RunProgram(kCli, QStringList{QStringLiteral("sql")} + files, env());
  ASSERT_EQ(script.exitCode, 0) << all(script);
  std::string sent;
  for (const std::string& s : texts(peer.statements())) sent += s + "GO\r\n";
  EXPECT_EQ(script.out.toStdString(), sent);
}

// With Unicode Columns=True.
const std::vector<std::string> kChineseUnicodeStatements = {
    "drop table [ZP_员工]\r\n",
    "create Table [ZP_员工](\r\n"
    "[姓名] nvarchar(150),\r\n"
    "[部门] nvarchar(150),\r\n"
    "[备注] nvarchar(150),\r\n"
    "[FAMILY] nvarchar(max),\r\n"
    "[时间] nvarchar(150),\r\n"
    "Talent_Id int)\r\n",
    "insert [ZP_员工]([姓名],[部门],[备注],[FAMILY],[时间]) values(N'张三',N'研发部 \"一组\"',"
    "N'第一行\r\n第二行\r\n第三行\r\n第四行',N'O''Brien 家',N'12:30? 到')\r\n",
};

const std::vector<std::string> kLatinStatements = {
    "drop table [ZP_PERSON]\r\n",
    "create Table [ZP_PERSON](\r\n"
    "[NAME] varchar(150),\r\n"
    "[CITY] varchar(150),\r\n"
    "[NOTE] varchar(150),\r\n"
    "Talent_Id int)\r\n",
    "insert [ZP_PERSON]([NAME],[CITY],[NOTE]) values('José Müller','Zürich','5 € – ½')\r\n",
};

const std::vector<std::string> kUserDefinedStatements = {
    "drop table [ZP_P]\r\n",
    "create Table [ZP_P](\r\n"
    "[NAME] varchar(150),\r\n"
    "Talent_Id int)\r\n",
    "insert [ZP_P]([NAME]) values('张\uE000')\r\n",
};

struct CodePageCase {
  const char* name;
  QJsonObject rules;  // how the peer answers the code page query
  const char* fixture;
  bool unicodeKey;  // the setting ends with Unicode Columns=True
  int exitCode;
  std::vector<std::string> statements;  // what arrives after the query
  std::vector<const char*> says;        // parts of what the user is told
  int queries;                          // code page queries received
  friend void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }
};

class CodePage : public CliTest, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(CodePage, DecidesWhetherTheImportGoesOn) {
  const CodePageCase& c = GetParam();
  TdsPeer peer(c.rules);
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  QString setting = peer.connectionString("pw");
  if (c.unicodeKey) setting += QStringLiteral(";Unicode Columns=True");
  RunResult r = import({fixture(c.fixture)}, setting);
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, c.exitCode) << all(r);
  EXPECT_EQ(peer.codePageQueries().size(), static_cast<std::size_t>(c.queries));
  EXPECT_EQ(texts(peer.statements()), c.statements);
  for (const char* part : c.says) EXPECT_NE(r.out.indexOf(QString::fromUtf8(part)), -1) << all(r);
  if (c.exitCode == 0) {
    // `sql` with the same setting prints what `import` sent.
    RunResult script = RunProgram(
        kCli, {QStringLiteral("sql"), fixture(c.fixture), QStringLiteral("--connection"), setting},
        env());
    ASSERT_EQ(script.exitCode, 0) << all(script);
    std::string expected;
    for (const std::string& s : c.statements) expected += s + "GO\r\n";
    EXPECT_EQ(script.out.toStdString(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePage,
    ::testing::Values(CodePageCase{"chinese_database",
                                   collationRules("936"),
                                   "chinese.xml",
                                   false,
                                   0,
                                   kChineseStatements,
                                   {"失败语句 0 条"},
                                   1},
                      CodePageCase{"latin_database_chinese_values",
                                   collationRules("1252"),
                                   "chinese.xml",
                                   false,
                                   1,
                                   {},
                                   {"数据库未作任何更改", "代码页为 1252", "有 5 个值", "表 员工",
                                    "列 姓名", "第 1 条记录", "“张三”", "Unicode Columns=True"},
                                   1},
                      // A rare name character of a gb2312 file, in code page 936's
                      // user-defined area (AA A1, U+E000), which Windows maps both ways.
                      CodePageCase{"chinese_database_user_defined_character",
                                   collationRules("936"),
                                   "gb2312_user_defined.xml",
                                   false,
                                   0,
                                   kUserDefinedStatements,
                                   {"失败语句 0 条"},
                                   1},
                      CodePageCase{"latin_database_user_defined_character",
                                   collationRules("1252"),
                                   "gb2312_user_defined.xml",
                                   false,
                                   1,
                                   {},
                                   {"数据库未作任何更改", "代码页为 1252", "有 1 个值",
                                    "值“张\uE000”"},
                                   1},
                      CodePageCase{"latin_database_latin_values",
                                   collationRules("1252"),
                                   "latin.xml",
                                   false,
                                   0,
                                   kLatinStatements,
                                   {"失败语句 0 条"},
                                   1},
                      CodePageCase{"latin_database_unicode_columns",
                                   collationRules("1252"),
                                   "chinese.xml",
                                   true,
                                   0,
                                   kChineseUnicodeStatements,
                                   {"失败语句 0 条"},
                                   0},
                      CodePageCase{"utf8_database",
                                   collationRules("65001"),
                                   "chinese.xml",
                                   false,
                                   0,
                                   kChineseStatements,
                                   {"失败语句 0 条"},
                                   1},
                      CodePageCase{
                          "query_refused",
                          QJsonObject{{"errors", QJsonArray{QJsonObject{
                                                     {"contains", "COLLATIONPROPERTY"},
                                                     {"number", 208},
                                                     {"message", "Invalid object name 'x'."}}}}},
                          "chinese.xml",
                          false,
                          1,
                          {},
                          {"无法得知数据库排序规则的代码页", "Invalid object name 'x'.",
                           "Unicode Columns=True"},
                          1}),
    [](const auto& info) { return std::string(info.param.name); });

// Each column policy into SQL Server: the create it sends (varchar counted in bytes of the
// database's code page, nvarchar in UTF-16 units, the max types beyond 8,000 and 4,000), and,
// under the default, the summary of the rows the server refuses for values longer than their
// columns.
struct ColumnsCase {
  const char* name;
  const char* policy;
  const char* codePage;
  bool unicodeKey;
  const char* create;   // the create of ZP_P
  std::size_t inserts;  // the inserts the server takes (the other is refused)
  std::vector<const char*> says;
  friend void PrintTo(const ColumnsCase& c, std::ostream* os) { *os << c.name; }
};

class ColumnPolicies : public CliTest, public ::testing::WithParamInterface<ColumnsCase> {};

TEST_P(ColumnPolicies, CreateTheTypesSqlServerTakesTheValuesIn) {
  const ColumnsCase& c = GetParam();
  QJsonObject rules = collationRules(c.codePage);
  // The server refuses what its varchar(150) cannot hold, as SQL Server does.
  if (c.inserts < 2)
    rules.insert("errors", QJsonArray{QJsonObject{{"contains", "xxxxxxxxxxxxxxxx"},
                                                {"number", 8152},
                                                {"state", 1},
                                                {"class", 16},
                                                {"message", "String or binary data would be "
                                                            "truncated."}}});
  TdsPeer peer(rules);
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  TempDir dir;
  std::string han;
  for (int i = 0; i < 100; ++i) han += "名";
  const std::string file = dir.write(
      "in.xml", "<r><p><S>" + std::string(151, 'x') + "</S><L>" + std::string(20000, 'x') +
                    "</L><H>" + han +
                    "</H><Z>007</Z><I>-5</I><T>2024-01-05</T><DS>05/01/2024</DS><B>true</B>"
                    "<E/></p><p><S>a</S><L>b</L><H>c</H><Z>12</Z><I>7</I><T>2024-02-29</T>"
                    "<DS>2024-01-05</DS><B>false</B><E/></p></r>");
  QString setting = peer.connectionString("pw");
  if (c.unicodeKey) setting += QStringLiteral(";Unicode Columns=True");
  RunResult r = RunProgram(kCli,
                           {QStringLiteral("import"), QStringLiteral("--columns"),
                            QString::fromUtf8(c.policy), QString::fromStdString(file),
                            QStringLiteral("--connection"), setting},
                           env());
  ASSERT_TRUE(r.finished) << all(r);
  const std::vector<std::string> sent = texts(peer.statements());
  ASSERT_GE(sent.size(), 2u) << all(r);
  EXPECT_EQ(sent[1], c.create);
  EXPECT_EQ(sent.size(), 4u);  // the drop, the create, both inserts
  EXPECT_NE(r.out.indexOf(QStringLiteral("插入记录 %1 条").arg(c.inserts)), -1) << all(r);
  for (const char* part : c.says) EXPECT_NE(r.out.indexOf(QString::fromUtf8(part)), -1) << all(r);
  // `sql` prints the same create; it asks no database for its code page, so it counts varchar
  // in UTF-8's bytes, never fewer than any code page's.
  if (std::string(c.codePage) != "65001" && !c.unicodeKey) return;
  RunResult script = RunProgram(kCli,
                                {QStringLiteral("sql"), QStringLiteral("--columns"),
                                 QString::fromUtf8(c.policy), QString::fromStdString(file),
                                 QStringLiteral("--connection"), setting},
                                env());
  EXPECT_NE(script.out.toStdString().find(c.create), std::string::npos) << all(script);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnPolicies,
    ::testing::Values(
        ColumnsCase{"spec_refuses_the_long_row",
                    "fixed",
                    "65001",
                    false,
                    "create Table [ZP_P](\r\n[S] varchar(150),\r\n[L] varchar(150),\r\n"
                    "[H] varchar(150),\r\n[Z] varchar(150),\r\n[I] varchar(150),\r\n"
                    "[T] varchar(150),\r\n[DS] varchar(150),\r\n[B] varchar(150),\r\n"
                    "[E] varchar(150),\r\nTalent_Id int)\r\n",
                    1,
                    {"失败语句 1 条", "数据库拒绝了 1 条记录，因为其中有值比它的列（varchar(150)）长；"
                                     "最长的值有 20000 字节，在 P||L 中。",
                     "--columns fit"}},
        ColumnsCase{"fit_in_utf8_bytes",
                    "fit",
                    "65001",
                    false,
                    "create Table [ZP_P](\r\n[S] varchar(151),\r\n[L] varchar(max),\r\n"
                    "[H] varchar(300),\r\n[Z] varchar(150),\r\n[I] varchar(150),\r\n"
                    "[T] varchar(150),\r\n[DS] varchar(150),\r\n[B] varchar(150),\r\n"
                    "[E] varchar(150),\r\nTalent_Id int)\r\n",
                    2,
                    {"失败语句 0 条"}},
        ColumnsCase{"fit_in_code_page_936_bytes",
                    "fit",
                    "936",
                    false,
                    "create Table [ZP_P](\r\n[S] varchar(151),\r\n[L] varchar(max),\r\n"
                    "[H] varchar(200),\r\n[Z] varchar(150),\r\n[I] varchar(150),\r\n"
                    "[T] varchar(150),\r\n[DS] varchar(150),\r\n[B] varchar(150),\r\n"
                    "[E] varchar(150),\r\nTalent_Id int)\r\n",
                    2,
                    {"失败语句 0 条"}},
        ColumnsCase{"fit_nvarchar_in_characters",
                    "fit",
                    "1252",
                    true,
                    "create Table [ZP_P](\r\n[S] nvarchar(151),\r\n[L] nvarchar(max),\r\n"
                    "[H] nvarchar(150),\r\n[Z] nvarchar(150),\r\n[I] nvarchar(150),\r\n"
                    "[T] nvarchar(150),\r\n[DS] nvarchar(150),\r\n[B] nvarchar(150),\r\n"
                    "[E] nvarchar(150),\r\nTalent_Id int)\r\n",
                    2,
                    {"失败语句 0 条"}},
        ColumnsCase{"typed",
                    "typed",
                    "65001",
                    false,
                    "create Table [ZP_P](\r\n[S] varchar(151),\r\n[L] varchar(max),\r\n"
                    "[H] varchar(300),\r\n[Z] varchar(150),\r\n[I] int,\r\n"
                    "[T] date,\r\n[DS] varchar(150),\r\n[B] bit,\r\n"
                    "[E] varchar(150),\r\nTalent_Id int)\r\n",
                    2,
                    {"失败语句 0 条", "ZP_P 的列：S varchar(151)、L varchar(max)、H varchar(300)、"
                                     "Z varchar(150)、I int、T date、DS varchar(150)、B bit、"
                                     "E varchar(150)。"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  const char* refuses;  // text of the statement the server refuses
  int number;
  const char* message;
  int exitCode;
  const char* summary;  // counts the summary gives
  // The statements holding this are not sent: the rows of a table the import could not make.
  const char* notSent = nullptr;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedStatement : public CliTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedStatement, IsCountedReportedAndTheImportGoesOn) {
  const RefusalCase& c = GetParam();
  TdsPeer peer(QJsonObject{{"errors", QJsonArray{QJsonObject{{"contains", c.refuses},
                                                             {"number", c.number},
                                                             {"state", 1},
                                                             {"class", 16},
                                                             {"message", c.message}}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  RunResult r = import({fixture("shop.xml")}, peer.connectionString("pw"));
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, c.exitCode) << all(r);
  // Every other statement is still tried, in order, on the one connection.
  std::vector<std::string> expected = kShopStatements;
  if (c.notSent)
    std::erase_if(expected, [&](const std::string& st) { return st.find(c.notSent) != st.npos; });
  EXPECT_EQ(texts(peer.statements()), expected);
  EXPECT_EQ(peer.logins().size(), 1u);
  EXPECT_NE(r.out.indexOf(QString::fromUtf8(c.summary)), -1) << all(r);
  if (c.exitCode != 0) {
    EXPECT_NE(r.out.indexOf(QString::fromUtf8(c.message)), -1) << all(r);
    // The refused statement is named, so that the user knows which row or table is missing.
    EXPECT_NE(r.out.indexOf(QString::fromUtf8(c.refuses)), -1) << all(r);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedStatement,
    ::testing::Values(
        RefusalCase{"insert_too_long", "values('B8'", 8152,
                    "String or binary data would be truncated.", 3,
                    "创建表 2 个（共 2 个），插入记录 2 条，失败语句 1 条"},
        RefusalCase{"create_of_existing_table", "create Table [ZP_STORE]", 2714,
                    "There is already an object named 'ZP_STORE' in the database.", 3,
                    "表 ZP_STORE 未导入：本次导入未能删除并重建该表，因此其 1 条记录均未"
                    "写入，否则它们会写进一个并非本次导入所建的表。原因：[2714] ",
                    "insert [ZP_STORE]"},
        RefusalCase{"create_of_existing_table_counts", "create Table [ZP_STORE]", 2714,
                    "There is already an object named 'ZP_STORE' in the database.", 3,
                    "已完成：创建表 1 个（共 2 个），插入记录 2 条，失败语句 1 条",
                    "insert [ZP_STORE]"},
        // The first import into an empty database: the drops fail, the creates succeed.
        RefusalCase{"drop_of_missing_table", "drop table", 3701,
                    "Cannot drop the table, because it does not exist or you do not have "
                    "permission.",
                    0, "创建表 2 个（共 2 个），插入记录 3 条，失败语句 0 条"}),
    [](const auto& info) { return std::string(info.param.name); });

// The row SQL Server refused in a batch is the one line of --rejects, with its values as read
// and the server's words; the JSON report counts it and exits 3, as the process does.
TEST_F(CliTest, RefusedRowOfABatchIsListedAndCountedInTheJsonReport) {
  TdsPeer peer(QJsonObject{{"errors", QJsonArray{QJsonObject{
                                          {"contains", "values('B8'"},
                                          {"number", 8152},
                                          {"state", 1},
                                          {"class", 16},
                                          {"message", "String or binary data would be truncated."}}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  const QString rejects = QString::fromStdString(home_.path("refused.csv"));
  const RunResult r = RunProgram(kCli,
                                 {QStringLiteral("import"), QStringLiteral("--json"),
                                  QStringLiteral("--rejects"), rejects, fixture("shop.xml"),
                                  QStringLiteral("--connection"), peer.connectionString("pw")},
                                 env());
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, 3) << all(r);
  const std::string csv = testing::FileText(rejects.toStdString());
  EXPECT_EQ(csv.rfind("table,row,error,CODE,TITLE,NOTE\r\nZP_ITEM,2,", 0), 0u) << csv;
  EXPECT_NE(csv.find("String or binary data would be truncated."), std::string::npos) << csv;
  EXPECT_TRUE(csv.ends_with(",B8,tea cup,\r\n")) << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2);
  const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
  EXPECT_EQ(o["exit_status"].toInt(), 3) << all(r);
  EXPECT_EQ(o["target"]["database"].toString(), "sqlserver");
  EXPECT_EQ(o["rows_refused"]["refused_by_database"].toInt(), 1);
  EXPECT_EQ(o["rows_kept"].toInt(), 2);
  EXPECT_FALSE(r.out.contains(QStringLiteral("pw;")));
}

// Refusals scripted for the batch file (six item rows A1..A6 and a store row): errors the
// server goes on after (8152), and errors that end the batch they occur in (245).
struct BatchCase {
  const char* name;
  QJsonArray errors;
  int notRun;            // statements the fast path must send a second time
  bool nocount = false;  // the server starts sessions with SET NOCOUNT ON
  friend void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }
};

QJsonObject refusal(const char* row, int number, int times = 0) {
  QJsonObject rule{{"contains", QStringLiteral("values('%1'").arg(row)},
                   {"number", number},
                   {"message", number == 245 ? "Conversion failed when converting the value."
                                             : "String or binary data would be truncated."}};
  if (times > 0) rule["times"] = times;
  return rule;
}

std::vector<std::string> ranTexts(const std::vector<TdsPeer::Received>& received) {
  std::vector<std::string> out;
  for (const auto& r : received)
    if (r.ran) out.push_back(r.text.toStdString());
  return out;
}

class FastPath : public CliTest, public ::testing::WithParamInterface<BatchCase> {
 protected:
  // The import of the batch file into a fresh peer with the case's refusals.
  RunResult importInto(TdsPeer& peer, const char* extraKeys) const {
    return import({fixture("batch.xml")}, peer.connectionString("pw") + extraKeys);
  }
  QJsonObject rules() const {
    return QJsonObject{{"errors", GetParam().errors},
                       {"batch_ending", QJsonArray{245}},
                       {"nocount", GetParam().nocount}};
  }
  // The requests that carried the import's statements: every batch but the code page query.
  static std::vector<QJsonObject> requests(const TdsPeer& peer) {
    std::vector<QJsonObject> out;
    for (const QJsonObject& e : peer.events("batch"))
      if (!e["text"].toString().contains(QStringLiteral("COLLATIONPROPERTY"))) out.push_back(e);
    return out;
  }
};

TEST_P(FastPath, LeavesWhatOneByOneLeavesAndReportsTheSame) {
  const BatchCase& c = GetParam();
  TdsPeer single(rules()), batched(rules());
  ASSERT_TRUE(single.running()) << single.startError().toStdString();
  ASSERT_TRUE(batched.running()) << batched.startError().toStdString();
  RunResult one = importInto(single, ";Batch Inserts=False");
  RunResult fast = importInto(batched, "");
  ASSERT_TRUE(one.finished && fast.finished) << all(one) << all(fast);

  // One by one: a request per statement, each of them run.
  const std::vector<TdsPeer::Received> sent = single.statements();
  EXPECT_EQ(single.codePageQueries().size(), 1u);
  EXPECT_EQ(requests(single).size(), sent.size());
  EXPECT_EQ(ranTexts(sent), texts(sent));
  ASSERT_EQ(sent.size(), 11u);

  // The fast path: the same statements ran, in the same order, each once; the rows went
  // in fewer requests; what the server did not run was sent once more.
  const std::vector<TdsPeer::Received> got = batched.statements();
  EXPECT_EQ(ranTexts(got), texts(sent));
  EXPECT_EQ(got.size(), sent.size() + c.notRun);
  EXPECT_LT(requests(batched).size(), sent.size());
  // A batch is its statements joined, nothing between them.
  std::string joined, each;
  for (const QJsonObject& e : requests(batched))
    if (e["text"].toString() != "SET NOCOUNT OFF") joined += e["text"].toString().toStdString();
  for (const auto& r : got) each += r.text.toStdString();
  EXPECT_EQ(joined, each);

  // The user sees the same summary, failures and their messages included, and exit code.
  EXPECT_EQ(fast.exitCode, one.exitCode) << all(fast);
  // (each peer on a port of its own, which the summary names)
  EXPECT_EQ(testing::WithoutTarget(fast.out.toStdString()),
            testing::WithoutTarget(one.out.toStdString()));
  EXPECT_EQ(batched.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastPath,
    ::testing::Values(
        BatchCase{"no_refusal", {}, 0},
        BatchCase{"refused_first_middle_last",
                  {refusal("A1", 8152), refusal("A3", 8152), refusal("A6", 8152)},
                  0},
        BatchCase{"refused_one_after_another", {refusal("A3", 8152), refusal("A4", 8152)}, 0},
        // The statement that ended the batch ran (refused); those after it go again.
        BatchCase{"batch_ended_in_the_middle", {refusal("A3", 245)}, 3},
        BatchCase{"batch_ended_at_its_first", {refusal("A1", 245)}, 5},
        BatchCase{"batch_ended_at_its_last", {refusal("A6", 245)}, 0},
        BatchCase{"batch_ended_twice", {refusal("A2", 245), refusal("A4", 245)}, 4 + 2},
        BatchCase{"refused_then_batch_ended", {refusal("A2", 8152), refusal("A5", 245, 1)}, 1},
        // Inserts answered without row counts could not be told apart within a batch.
        BatchCase{"server_sets_nocount", {refusal("A3", 8152)}, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct LoginCase {
  const char* name;
  QJsonObject login;  // the peer's login rule
  friend void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedLogin : public CliTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(RefusedLogin, EndsTheImportAfterOneAttempt) {
  TdsPeer peer(QJsonObject{{"login", GetParam().login}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  RunResult r = import({fixture("shop.xml")}, peer.connectionString("wrong-pw"));
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, 1) << all(r);
  EXPECT_EQ(peer.logins().size(), 1u);
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_TRUE(peer.statements().empty());
  EXPECT_NE(r.out.indexOf(QStringLiteral("无法连接数据库")), -1) << all(r);
  EXPECT_NE(r.out.indexOf(QStringLiteral("Login failed for user 'sa'.")), -1) << all(r);
  EXPECT_EQ((r.out + r.err).indexOf(QStringLiteral("wrong-pw")), -1) << all(r);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLogin,
    ::testing::Values(LoginCase{"wrong_password", QJsonObject{{"password", "right-pw"}}},
                      LoginCase{"unknown_user", QJsonObject{{"user", "importer"}}},
                      LoginCase{"refused", QJsonObject{{"refuse", true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportOverTds, NoServerListeningEndsTheImportWithAClearMessage) {
  const int port = UnusedLoopbackPort();
  ASSERT_GT(port, 0);
  RunResult r = import({fixture("shop.xml")},
                       QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;"
                                      "Password=pw;Initial Catalog=VantrelHrDT;"
                                      "Data Source=127.0.0.1,%1;Connect Timeout=5")
                           .arg(port));
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, 1) << all(r);
  EXPECT_NE(r.out.indexOf(QStringLiteral("无法连接数据库")), -1) << all(r);
  // Says where it tried to connect.
  EXPECT_NE((r.out + r.err).indexOf(QStringLiteral("127.0.0.1,%1").arg(port)), -1) << all(r);
}

TEST_F(ImportOverTds, ServerThatNeverAnswersIsTriedOnceUntilTheConnectTimeout) {
  TdsPeer peer(QJsonObject{{"silent", true}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  RunResult r = import({fixture("shop.xml")}, peer.connectionString("pw", 2));
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, 1) << all(r);
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_NE(r.out.indexOf(QStringLiteral("无法连接数据库")), -1) << all(r);
}

// Where the password comes from; the LOGIN7 message must carry exactly it.
struct PasswordCase {
  const char* name;
  const char* password;
  bool inConnection;            // Password= in the setting, else OSMERIN_PASSWORD
  bool settingFromEnvironment;  // OSMERIN_CONNECTION, else --connection
  friend void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }
};

class PasswordSent : public CliTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordSent, IsTheConfiguredOneAndAppearsInNoOutput) {
  const PasswordCase& c = GetParam();
  TdsPeer peer(QJsonObject{{"login", QJsonObject{{"password", c.password}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  const QString password = QString::fromUtf8(c.password);
  QProcessEnvironment e = env();
  QString setting = peer.connectionString(c.inConnection ? password : QString());
  if (!c.inConnection) e.insert(QStringLiteral("OSMERIN_PASSWORD"), password);
  QString option;
  if (c.settingFromEnvironment)
    e.insert(QStringLiteral("OSMERIN_CONNECTION"), setting);
  else
    option = setting;
  RunResult r = import({fixture("shop.xml")}, option, e);
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, 0) << all(r);
  ASSERT_EQ(peer.logins().size(), 1u);
  EXPECT_EQ(peer.logins()[0]["password"].toString(), password);
  EXPECT_EQ(texts(peer.statements()), kShopStatements);
  EXPECT_EQ((r.out + r.err).indexOf(password), -1) << all(r);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PasswordSent,
    ::testing::Values(PasswordCase{"in_connection_option", "Qv7-import-pw", true, false},
                      PasswordCase{"in_environment_setting", "Qv7-import-pw", true, true},
                      PasswordCase{"from_OSMERIN_PASSWORD", "Qv7-import-pw", false, false},
                      // Characters that end or quote a value in an ODBC string.
                      PasswordCase{"with_separators", "p;w{d=x'\"", false, false},
                      PasswordCase{"chinese", "密码-pw", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportOverTds, ConnectionOptionOverridesTheEnvironment) {
  TdsPeer peer;
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  QProcessEnvironment e = env();
  // The environment names a server that is not there; the option the peer.
  e.insert(QStringLiteral("OSMERIN_CONNECTION"),
           QStringLiteral("Provider=SQLOLEDB.1;User ID=nobody;Password=pw;"
                          "Initial Catalog=Elsewhere;Data Source=127.0.0.1,%1;Connect Timeout=2")
               .arg(UnusedLoopbackPort()));
  RunResult r = import({fixture("shop.xml")}, peer.connectionString("pw"), e);
  EXPECT_EQ(r.exitCode, 0) << all(r);
  ASSERT_EQ(peer.logins().size(), 1u);
  EXPECT_EQ(peer.logins()[0]["database"].toString(), "VantrelHrDT");
}

TEST_F(ImportOverTds, PasswordWithClosingBraceArrivesUnchanged) {
  TdsPeer peer(QJsonObject{{"login", QJsonObject{{"password", "a}b"}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  QProcessEnvironment e = env();
  e.insert(QStringLiteral("OSMERIN_PASSWORD"), QStringLiteral("a}b"));
  RunResult r = import({fixture("shop.xml")}, peer.connectionString(QString()), e);
  EXPECT_EQ(r.exitCode, 0) << all(r);
  ASSERT_EQ(peer.logins().size(), 1u);
  EXPECT_EQ(peer.logins()[0]["password"].toString(), "a}b");
}

TEST_F(ImportOverTds, ServerMessageThatEchoesThePasswordIsShownWithoutIt) {
  const QString password = QStringLiteral("Qv7-import-pw");
  TdsPeer peer(QJsonObject{
      {"login", QJsonObject{{"refuse", true},
                            {"message", "Login failed: password 'Qv7-import-pw' has expired."}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  RunResult r = import({fixture("shop.xml")}, peer.connectionString(password));
  EXPECT_EQ(r.exitCode, 1) << all(r);
  EXPECT_EQ((r.out + r.err).indexOf(password), -1) << all(r);
  EXPECT_NE(r.out.indexOf(QStringLiteral("has expired")), -1) << all(r);
}

TEST_F(ImportOverTds, ShortPasswordDoesNotGarbleOrRevealThroughTheMessage) {
  TdsPeer peer(QJsonObject{{"login", QJsonObject{{"password", "right"}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  RunResult r = import({fixture("shop.xml")}, peer.connectionString("a"));
  EXPECT_EQ(r.exitCode, 1) << all(r);
  EXPECT_NE(r.out.indexOf(QStringLiteral("Login failed for user 'sa'.")), -1) << all(r);
}

// The database layer as the window uses it: one object for the life of the window.
std::vector<std::string> twice(const std::vector<std::string>& v) {
  std::vector<std::string> out = v;
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

ImportReport importShop(Database& db) {
  NodeTree tree;
  LoadResult loaded = LoadXMLToTree(tree, fixture("shop.xml").toStdString(), NodeTree::root());
  EXPECT_TRUE(loaded.ok) << LoadErrorText(loaded.error);
  TableList tables;
  ColumnList columns;
  ValueList values;
  return ImportTree(tree, tables, columns, values, db);
}

TEST(DatabaseOverTds, OneConnectionServesEveryStatementOfTwoImports) {
  TdsPeer peer;
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  const auto dbHeld = MakeDatabase(peer.connectionString("pw").toStdString());
  Database& db = *dbHeld;
  for (int i = 0; i < 2; ++i) {
    ImportReport report = importShop(db);
    EXPECT_TRUE(report.ok()) << FormatImportSummary(report);
    EXPECT_EQ(report.rowsInserted, 3u);
  }
  EXPECT_EQ(texts(peer.statements()), twice(kShopStatements));
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(peer.logins().size(), 1u);
  EXPECT_EQ(db.connectionAttempts(), 1);
  EXPECT_TRUE(db.isOpen());
}

// A plan asks SQL Server what a table holds now on a connection of its own, by queries alone.
TEST(DatabaseOverTds, DescribeAsksByQueriesAloneOnAConnectionOfItsOwn) {
  TdsPeer peer(QJsonObject{
      {"results",
       QJsonArray{QJsonObject{{"contains", "object_id(N'[ZP_P]', N'U')"},
                              {"rows", QJsonArray{QJsonArray{"A"}, QJsonArray{"Talent_Id"}}}},
                  QJsonObject{{"contains", "count_big(*) from [ZP_P]"},
                              {"rows", QJsonArray{QJsonArray{"2"}}}}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  const auto db = MakeDatabase(peer.connectionString("pw").toStdString());
  const ImportTarget::TableNow there = db->describe("P");
  EXPECT_TRUE(there.asked) << there.error;
  EXPECT_TRUE(there.exists);
  EXPECT_EQ(there.columns, (std::vector<std::string>{"A", "Talent_Id"}));
  EXPECT_EQ(there.rows, 2u);
  const ImportTarget::TableNow missing = db->describe("Q");
  EXPECT_TRUE(missing.asked) << missing.error;
  EXPECT_FALSE(missing.exists);
  EXPECT_FALSE(db->isOpen());
  const std::vector<std::string> sent = texts(peer.statements());
  EXPECT_EQ(sent.size(), 3u);
  for (const std::string& s : sent) EXPECT_EQ(s.rfind("select ", 0), 0u) << s;
}

TEST(DatabaseOverTds, UnreachableServerStopsTheImportAtItsFirstStatement) {
  const int port = UnusedLoopbackPort();
  ASSERT_GT(port, 0);
  const auto dbHeld =
      MakeDatabase(QStringLiteral("Provider=SQLOLEDB.1;User ID=sa;Password=Qv7-import-pw;"
                                  "Initial Catalog=VantrelHrDT;Data Source=127.0.0.1,%1;"
                                  "Connect Timeout=5")
                       .arg(port)
                       .toStdString());
  Database& db = *dbHeld;
  ImportReport report = importShop(db);
  EXPECT_TRUE(report.connectionFailed);
  EXPECT_EQ(report.statementsRun, 1u);
  EXPECT_EQ(db.connectionAttempts(), 1);
  EXPECT_EQ(report.connectionWhy.why, Why::CannotConnect);
  const std::string said = ConnectionErrorText(report);
  EXPECT_EQ(said.find("Qv7-import-pw"), std::string::npos);
  EXPECT_NE(said.find("127.0.0.1," + std::to_string(port)), std::string::npos) << said;
}

}  // namespace
}  // namespace osmerin::testing
