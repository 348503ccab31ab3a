// The command line's --attributes and --nested options, run in-process on real files.
#include "cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testutil.h"

namespace osmerin {
namespace {

using testing::TempDir;

const char kPerson[] =
    "<staff><person id=\"7\"><name>Li</name><phone type=\"home\">123</phone></person></staff>";

TEST(Cli, AttributesOptionTurnsTheModeOnForEveryCommand) {
  TempDir dir;
  const std::string file = dir.write("p.xml", kPerson);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"tree", "--attributes", file},
       "0 staff\n  1 person\n    2 @id\n      3 7\n    2 name\n      3 Li\n"
       "    2 phone\n      3 123\n    2 phone@type\n      3 home\n"},
      {{"tree", file}, "0 staff\n  1 person\n    2 name\n      3 Li\n    2 phone\n      3 123\n"},
      {{"tree", "--summary", file, "--attributes"},
       "nodes 10\nelement 1\ntable 1\ncolumn 4\nvalue 4\n"},
      {{"sql", file, "--attributes"},
       "drop table [ZP_PERSON]\r\nGO\r\ncreate Table [ZP_PERSON](\r\n[@ID] varchar(150),\r\n"
       "[NAME] varchar(150),\r\n[PHONE] varchar(150),\r\n[PHONE@TYPE] varchar(150),\r\n"
       "Talent_Id int)\r\nGO\r\ninsert [ZP_PERSON]([@ID],[NAME],[PHONE],[PHONE@TYPE]) "
       "values('7','Li','123','home')\r\nGO\r\n"},
      {{"import", "--attributes", file, "--connection",
        "Provider=SQLite;Data Source=" + dir.path("hr.db")},
       "导入完成：创建表 1 个（共 1 个），插入记录 1 条，失败语句 0 条。\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(c.args, out, err), 0) << c.args[0] << ": " << err.str();
    EXPECT_EQ(out.str(), c.out) << c.args[0];
  }
}

// --nested turns the nested mode on for every command, alone or with --attributes.
TEST(Cli, NestedOptionTurnsTheModeOnForEveryCommand) {
  TempDir dir;
  const std::string file = dir.write(
      "o.xml", "<orders><order id=\"1\"><no>7</no><line><sku>A</sku></line></order></orders>");
  const std::string db = dir.path("hr.db");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"tree", "--nested", file},
       "0 orders\n  1 order\n    2 no\n      3 7\n    1 line\n      2 sku\n        3 A\n"},
      {{"tree", file},
       "0 orders\n  1 order\n    2 no\n      3 7\n    2 line\n      2 sku\n        3 A\n"},
      {{"tree", "--summary", "--nested", "--attributes", file},
       "nodes 9\nelement 1\ntable 2\ncolumn 3\nvalue 3\n"},
      {{"sql", file, "--nested"},
       "drop table [ZP_ORDER]\r\nGO\r\ncreate Table [ZP_ORDER](\r\n[#ROW] varchar(150),\r\n"
       "[NO] varchar(150),\r\nTalent_Id int)\r\nGO\r\n"
       "insert [ZP_ORDER]([#ROW],[NO]) values('1','7')\r\nGO\r\n"
       "drop table [ZP_LINE]\r\nGO\r\ncreate Table [ZP_LINE](\r\n[#ROW] varchar(150),\r\n"
       "[ORDER#ROW] varchar(150),\r\n[SKU] varchar(150),\r\nTalent_Id int)\r\nGO\r\n"
       "insert [ZP_LINE]([#ROW],[ORDER#ROW],[SKU]) values('1','1','A')\r\nGO\r\n"},
      {{"import", "--nested", "--attributes", file, "--connection",
        "Provider=SQLite;Data Source=" + db},
       "导入完成：创建表 2 个（共 2 个），插入记录 2 条，失败语句 0 条。\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(c.args, out, err), 0) << c.args[0] << ": " << err.str();
    EXPECT_EQ(out.str(), c.out) << c.args[0];
  }
}

// The summary of osmerin-cli import names what reached no row, as the window does.
TEST(Cli, ImportNamesTheTextsTheSlashRuleLeftOut) {
  TempDir dir;
  std::ostringstream out, err;
  ASSERT_EQ(RunCli({"import", testing::sourcePath("examples/staff.xml"), "--connection",
                    "Provider=SQLite;Data Source=" + dir.path("hr.db")},
                   out, err),
            0)
      << err.str();
  EXPECT_EQ(out.str(),
            "导入完成：创建表 1 个（共 1 个），插入记录 2 条，失败语句 0 条。\n\n"
            "注意：有 1 个文本含有“//”，按载入规则未放入树中，未导入（如 PERSON||LINK）。\n");
}

// The progress line, with the standard output and the error stream one stream as on a
// terminal, and no delay before it shows: on a terminal a live line, ended (done, failed)
// before anything else is printed; elsewhere no live line, only the line saying how the work
// ended.
TEST(Cli, ProgressLineEndsBeforeAnythingElseAndSaysHowTheWorkEnded) {
  TempDir dir;
  const std::string good = dir.write("p.xml", kPerson);
  const std::string bad = dir.write("bad.xml", "<staff><person>");
  const std::string tree = "0 staff\n  1 person\n    2 name\n      3 Li\n    2 phone\n      3 123\n";
  const std::string pad(12, ' ');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool live;
    int exitCode;
    std::string ending;  // the progress line's last words and what follows them
  };
  const std::string db = "Provider=SQLite;Data Source=" + dir.path("hr.db");
  const Case cases[] = {
      {"tree_on_a_terminal", {"tree", good}, true, 0, "\r载入 " + good + "：完成" + pad + "\n" + tree},
      {"tree_in_a_log", {"tree", good}, false, 0, "载入 " + good + "：完成\n" + tree},
      {"bad_file_on_a_terminal", {"tree", bad}, true, 1,
       "\r载入 " + bad + "：失败" + pad + "\nosmerin-cli: " + bad + ":1: "},
      {"bad_file_in_a_log", {"tree", bad}, false, 1,
       "载入 " + bad + "：失败\nosmerin-cli: " + bad + ":1: "},
      {"import_on_a_terminal", {"import", good, "--connection", db}, true, 0,
       "\r导入：完成" + pad + "\n导入完成"},
      {"import_in_a_log", {"import", good, "--connection", db}, false, 0,
       "导入：完成\n导入完成"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream both;
    ProgressStyle style;
    style.live = c.live;
    style.after = std::chrono::milliseconds(0);
    EXPECT_EQ(RunCli(c.args, both, both, style), c.exitCode);
    const std::string text = both.str();
    EXPECT_NE(text.find(c.ending), std::string::npos) << text;
    if (c.live)
      EXPECT_EQ(text.rfind("\r", 0), 0u) << "the live line comes first: " << text;
    else
      EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  }
}

std::string bytesOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The benchmarks' personnel file, from the generator in bench/: the same bytes every time, and
// the same tree in each of its encodings, of the shape the figures were measured on.
TEST(BenchGenerator, WritesTheSamePersonnelFileEveryTimeInEachEncoding) {
  TempDir dir;
  auto generate = [&](const std::string& name, const std::string& options) {
    const std::string out = dir.path(name);
    const std::string cmd = "python3 " + testing::sourcePath("bench/gen_personnel.py") +
                            " 120 " + out + " " + options;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  };
  const std::string utf8 = generate("a.xml", "");
  EXPECT_EQ(bytesOf(generate("again.xml", "")), bytesOf(utf8));
  EXPECT_NE(bytesOf(generate("seed.xml", "--seed 2")), bytesOf(utf8));
  std::ostringstream summary, tree, err;
  ASSERT_EQ(RunCli({"tree", "--summary", utf8}, summary, err), 0) << err.str();
  EXPECT_EQ(summary.str(), "nodes 3239\nelement 3\ntable 120\ncolumn 1619\nvalue 1497\n");
  ASSERT_EQ(RunCli({"tree", utf8}, tree, err), 0) << err.str();
  for (const char* encoding : {"GBK", "UTF-16"}) {
    SCOPED_TRACE(encoding);
    std::ostringstream same;
    const std::string file = generate(std::string(encoding) + ".xml", std::string("--encoding ") + encoding);
    ASSERT_EQ(RunCli({"tree", file}, same, err), 0) << err.str();
    EXPECT_EQ(same.str(), tree.str());
  }
}

// Every form and key of the connection setting that the program reads is listed by --help and
// by both manual pages (as the build writes them).
TEST(Cli, HelpAndManualPagesListEveryFormAndKeyOfTheConnectionSetting) {
  const char* const kNamed[] = {
      // forms
      "Provider=SQLOLEDB.1", "SQLNCLI", "MSOLEDBSQL", "Provider=PostgreSQL", "Provider=Postgres",
      "Provider=MariaDB", "Provider=MySQL", "Provider=SQLite", "postgresql://", "postgres://",
      "mariadb://", "mysql://", "connect_timeout", "Driver=", "DSN=", "FileDSN=", "tcp:",
      "(local)", "INSTANCE", "OSMERIN_CONNECTION", "OSMERIN_PASSWORD", "Qry_My/ConnectionString",
      // keys
      "Data Source", "Server", "Address", "Addr", "Initial Catalog", "Database",
      "User ID", "UID", "User", "Password", "PWD", "Connect Timeout", "Connection Timeout",
      "Command Timeout", "Timeout", "Batch Inserts", "Unicode Columns", "Integrated Security",
      "Trusted_Connection"};
  std::ostringstream help, err;
  ASSERT_EQ(RunCli({"--help"}, help, err), 0);
  const std::pair<std::string, std::string> texts[] = {
      {"--help", help.str()},
      {"osmerin-cli.1", bytesOf(std::string(OSMERIN_BINARY_DIR) + "/packaging/osmerin-cli.1")},
      {"osmerin.1", bytesOf(std::string(OSMERIN_BINARY_DIR) + "/packaging/osmerin.1")}};
  for (const auto& [where, text] : texts) {
    ASSERT_FALSE(text.empty()) << where;
    for (const char* named : kNamed)
      EXPECT_NE(text.find(named), std::string::npos) << where << " does not name " << named;
  }
}

// An import into SQLite begins while the file is still read (after its first megabyte here);
// a fault near the end of the file undoes all of it: an existing database file keeps every
// byte, and one that did not exist is not left behind.
TEST(Cli, FileFoundBadAfterTheSqliteImportBeganLeavesTheDatabaseAsItWas) {
  TempDir dir;
  std::string xml = "<staff>";
  for (int i = 0; i < 40000; ++i)
    xml += "<person><ID>" + std::to_string(i) + "</ID><NAME>陈霞娜</NAME><NOTE/></person>\n";
  const std::string bad = dir.write("bad.xml", xml + "<person><ID>x</NAME></person></staff>");
  const std::string kept = dir.path("kept.db"), absent = dir.path("absent.db");
  {
    std::ostringstream out, err;
    ASSERT_EQ(RunCli({"import", dir.write("p.xml", kPerson), "--connection",
                      "Provider=SQLite;Data Source=" + kept},
                     out, err),
              0)
        << err.str();
  }
  const std::string before = bytesOf(kept);
  ASSERT_FALSE(before.empty());
  for (const std::string& db : {kept, absent}) {
    std::ostringstream out, err;
    EXPECT_EQ(
        RunCli({"import", bad, "--connection", "Provider=SQLite;Data Source=" + db}, out, err), 1);
    EXPECT_NE(err.str().find(bad + ":" + std::to_string(40001) + ":"), std::string::npos)
        << err.str();
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_EQ(bytesOf(kept), before);
  EXPECT_FALSE(std::filesystem::exists(absent));
  EXPECT_FALSE(std::filesystem::exists(absent + "-journal"));
}

}  // namespace
}  // namespace osmerin
