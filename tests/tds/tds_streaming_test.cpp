// The import that keeps no tree against the TDS test peer, through the whole driver stack:
// beside the import from the tree on databases whose code page holds some values and not
// others (the same code page query, the same statements or none, the same summary), and
// stopped by a signal while it still reads its file.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QThread>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clirun.h"
#include "database.h"
#include "nodetree.h"
#include "streamimport.h"
#include "tableloop.h"
#include "tdspeer.h"
#include "words.h"
#include "xmlloader.h"

namespace osmerin::testing {
namespace {

// The peer as a database whose collation uses `codePage`, or one that refuses the query.
QJsonObject collation(const char* codePage) {
  if (std::string(codePage) == "refused")
    return QJsonObject{
        {"errors", QJsonArray{QJsonObject{{"contains", "COLLATIONPROPERTY"},
                                          {"number", 208},
                                          {"message", "Invalid object name 'x'."}}}}};
  return QJsonObject{
      {"results", QJsonArray{QJsonObject{{"contains", "COLLATIONPROPERTY"},
                                         {"rows", QJsonArray{QJsonArray{codePage}}}}}}};
}

struct Outcome {
  std::string summary;
  std::vector<std::string> statements;
  std::size_t queries = 0;
};

Outcome received(const TdsPeer& peer, const ImportReport& report) {
  Outcome o;
  o.summary = FormatImportSummary(report);
  for (const auto& r : peer.statements()) o.statements.push_back(r.text.toStdString());
  o.queries = peer.codePageQueries().size();
  return o;
}

Outcome byTree(const std::string& file, const char* codePage) {
  TdsPeer peer(collation(codePage));
  EXPECT_TRUE(peer.running()) << peer.startError().toStdString();
  NodeTree tree;
  const LoadResult loaded = LoadXMLToTree(tree, file, NodeTree::root());
  EXPECT_TRUE(loaded.ok) << LoadErrorText(loaded.error);
  TableList tables;
  ColumnList columns;
  ValueList values;
  const auto dbHeld = MakeDatabase(peer.connectionString("pw").toStdString());
  Database& db = *dbHeld;
  return received(peer, ImportTree(tree, tables, columns, values, db));
}

Outcome byStream(const std::string& file, const char* codePage) {
  TdsPeer peer(collation(codePage));
  EXPECT_TRUE(peer.running()) << peer.startError().toStdString();
  const auto dbHeld = MakeDatabase(peer.connectionString("pw").toStdString());
  Database& db = *dbHeld;
  const StreamImportResult r = ImportFilesStreaming({file}, db);
  EXPECT_TRUE(r.loaded) << LoadErrorText(r.error);
  return received(peer, r.report);
}

// Two tables; the first value that a Latin code page lacks is in the second table's third
// row, after a repeated column has started a row; a value of no table that would not fit
// either is not counted.
const char kTwoTables[] =
    "<r><p><n>Anna</n><c>Zürich</c></p><p><n>José</n></p>"
    "<q><k>1</k><k>2</k><k>丙</k><v>丁</v></q><q><k>戊</k></q>"
    "<p><n>Otto</n><w><z>己</z></w></p></r>";

struct Case {
  const char* name;
  const char* file;  // a fixture, or empty for kTwoTables
  const char* codePage;
  const char* says = "";  // a part of the summary
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class CodePageBothPaths : public ::testing::TestWithParam<Case> {};

TEST_P(CodePageBothPaths, SameQueryStatementsAndSummary) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string file =
      *c.file ? fixture(c.file).toStdString() : dir.write("two.xml", kTwoTables);
  const Outcome tree = byTree(file, c.codePage);
  const Outcome stream = byStream(file, c.codePage);
  EXPECT_EQ(stream.queries, tree.queries);
  EXPECT_EQ(stream.statements, tree.statements);
  EXPECT_EQ(stream.summary, tree.summary);
  // The cases hold both outcomes: some import, some stop before the first statement.
  EXPECT_EQ(tree.queries, 1u);
  EXPECT_NE(stream.summary.find(c.says), std::string::npos) << stream.summary;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageBothPaths,
    ::testing::Values(
        Case{"chinese_values_chinese_database", "chinese.xml", "936"},
        Case{"chinese_values_latin_database", "chinese.xml", "1252"},
        Case{"latin_values_latin_database", "latin.xml", "1252"},
        Case{"latin_values_chinese_database", "latin.xml", "936"},
        Case{"utf8_database", "chinese.xml", "65001"},
        Case{"code_page_unknown_here", "latin.xml", "874"},
        Case{"query_refused", "latin.xml", "refused"},
        Case{"first_misfit_in_the_second_table", "", "1252",
             "有 3 个值含有该代码页不能存放的字符，写入 varchar/text 列后这些字符会变成"
             "“?”。\n\n第一个：表 Q，列 K，第 3 条记录，值“丙”。"},
        Case{"two_tables_chinese_database", "", "936"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes the process has read so far (from /proc), or -1 once it is gone.
long long bytesRead(qint64 pid) {
  QFile io(QStringLiteral("/proc/%1/io").arg(pid));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

struct SignalCase {
  const char* name;
  int signal;
  int exitCode;
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class SignalWhileReading : public ::testing::TestWithParam<SignalCase> {};

// Large enough that reading it takes a good while after the first megabytes.
std::string bigFile(const TempDir& dir) {
  const std::string file = dir.path("big.xml");
  std::ofstream out(file, std::ios::binary);
  out << "<staff>";
  const std::string record =
      "<person><ID>1</ID><NAME>陈霞娜</NAME><DEPT>财务部</DEPT><NOTE>see: x</NOTE></person>\n";
  for (int i = 0; i < 1'200'000; ++i) out << record;
  out << "</staff>";
  return file;
}

// Runs an import of `file`, sends the signal once `after` bytes are read, and checks how the
// program ended.
void importStoppedAt(const TempDir& dir, const std::string& file, const QString& setting,
                     long long after, const SignalCase& c) {
  QProcess cli;
  cli.setProcessEnvironment(IsolatedEnvironment(QString::fromStdString(dir.path("home"))));
  cli.start(kCli, {QStringLiteral("import"), QString::fromStdString(file),
                   QStringLiteral("--connection"), setting});
  ASSERT_TRUE(cli.waitForStarted(10000));
  QDeadlineTimer deadline(30000);
  while (bytesRead(cli.processId()) < after && cli.state() == QProcess::Running &&
         !deadline.hasExpired())
    QThread::msleep(5);
  ASSERT_EQ(cli.state(), QProcess::Running) << "the reading ended before the signal";
  ::kill(static_cast<pid_t>(cli.processId()), c.signal);
  ASSERT_TRUE(cli.waitForFinished(30000));
  const std::string err = QString::fromUtf8(cli.readAllStandardError()).toStdString();
  EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(cli.exitCode(), c.exitCode) << err;
  EXPECT_NE(err.find("已取消：" + file + " 未载入完毕，未导入任何内容。"), std::string::npos)
      << err;
}

TEST_P(SignalWhileReading, EndsTheReadingAndSendsNothing) {
  TempDir dir;
  const std::string file = bigFile(dir);
  TdsPeer peer;
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  importStoppedAt(dir, file, peer.connectionString("pw"), 4 << 20, GetParam());
  // The database was not even reached.
  EXPECT_EQ(peer.connections(), 0);
}

// Into SQLite the import begins while the file is read: the signal comes once it is under way
// (past a sixteenth of the file), and all of it is undone, down to the file it created.
TEST_P(SignalWhileReading, UndoesTheSqliteImportBegunMeanwhile) {
  TempDir dir;
  const std::string file = bigFile(dir);
  const std::string db = dir.path("hr.db");
  importStoppedAt(dir, file, QStringLiteral("Provider=SQLite;Data Source=%1").arg(db.c_str()),
                  24 << 20, GetParam());
  EXPECT_FALSE(std::filesystem::exists(db));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileReading,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130},
                                           SignalCase{"SIGTERM", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// The temporary file of rows, in TMPDIR, cut short while the server takes its time over the
// second table's drop: osmerin-cli says why the import stopped and what the server kept,
// and exits 3, partly imported (it used to end in std::terminate, with a core dump).
TEST(StreamingImportOverTds, TemporaryFileOfRowsCutShortEndsTheImportWithItsSummary) {
  TempDir dir, tmp;
  std::string xml = "<r><a><x>1</x></a><a><x>2</x></a>";
  for (int i = 0; i < 2000; ++i)  // about 110 KiB of entries: blocks of the file
    xml += "<b><y>a value long enough to fill blocks, number " + std::to_string(i) + "</y></b>";
  const std::string file = dir.write("two.xml", xml + "</r>");
  const std::string tmpDir = std::filesystem::path(tmp.path("")).parent_path().string();
  TdsPeer peer(QJsonObject{
      {"faults", QJsonArray{QJsonObject{
                     {"action", "delay"}, {"contains", "drop table [ZP_B]"}, {"seconds", 2}}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  QProcess cli;
  QProcessEnvironment env = IsolatedEnvironment(QString::fromStdString(dir.path("home")));
  env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmpDir));
  cli.setProcessEnvironment(env);
  cli.start(kCli, {QStringLiteral("import"), QString::fromStdString(file),
                   QStringLiteral("--connection"), peer.connectionString("pw")});
  ASSERT_TRUE(cli.waitForStarted(10000));
  QDeadlineTimer deadline(30000);
  while (peer.events("delay").empty() && !deadline.hasExpired()) QThread::msleep(20);
  ASSERT_EQ(peer.events("delay").size(), 1u) << "the second table's drop never arrived";
  // The program's one file in TMPDIR, reached through its descriptor: it has no name.
  const std::string fds = "/proc/" + std::to_string(cli.processId()) + "/fd";
  int cut = 0;
  for (const auto& e : std::filesystem::directory_iterator(fds)) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (ec || target.rfind(tmpDir + "/", 0) != 0) continue;
    EXPECT_NE(target.find("(deleted)"), std::string::npos) << target;
    const int fd = ::open(e.path().c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0) << target;
    ::close(fd);
    ++cut;
  }
  ASSERT_EQ(cut, 1);
  ASSERT_TRUE(cli.waitForFinished(30000));
  const std::string out = QString::fromUtf8(cli.readAllStandardOutput()).toStdString();
  const std::string err = QString::fromUtf8(cli.readAllStandardError()).toStdString();
  EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit) << err;
  EXPECT_EQ(cli.exitCode(), 3) << out << err;  // partly imported: ZP_A stays
  EXPECT_NE(out.find("无法读取待导入的记录，导入已停止，此后未再发送任何语句。停止于表 ZP_B"
                     "（该表已插入记录 0 条）。停止前完成的部分保留在数据库中。\n"
                     "错误：无法读回 " + tmpDir + " 中记录的临时文件"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("已完成：创建表 2 个（共 2 个），插入记录 2 条"), std::string::npos) << out;
  for (const auto& st : peer.statements())
    EXPECT_EQ(st.text.indexOf(QStringLiteral("insert [ZP_B]")), -1) << st.text.toStdString();
  EXPECT_TRUE(std::filesystem::is_empty(tmpDir));
}

}  // namespace
}  // namespace osmerin::testing
