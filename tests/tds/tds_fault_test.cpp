// Imports through the whole stack (osmerin-cli, Qt SQL, unixODBC, FreeTDS) against a peer
// that misbehaves in the middle: it stops answering, closes or resets the connection, or
// answers slowly; and imports stopped by a signal. For each: what the summary says, the exit
// code, and that nothing reached the server after the fault.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QProcess>
#include <QThread>
#include <string>
#include <vector>

#include "tdspeer.h"

namespace osmerin::testing {
namespace {

const QString kCli = QStringLiteral(OSMERIN_CLI);

QString fixture(const char* name) { return QStringLiteral(TDS_FIXTURES "/") + name; }

// The shop example as SQL Server gets it: ZP_ITEM with two rows, then ZP_STORE with one.
const std::vector<std::string> kShopStatements = {
    "drop table [ZP_ITEM]\r\n",
    "create Table [ZP_ITEM](\r\n"
    "[CODE] varchar(150),\r\n"
    "[TITLE] varchar(150),\r\n"
    "[NOTE] varchar(150),\r\n"
    "Talent_Id int)\r\n",
    "insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) values('A7','Chef''s knife',NULL)\r\n",
    "insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) values('B8','tea cup',NULL)\r\n",
    "drop table [ZP_STORE]\r\n",
    "create Table [ZP_STORE](\r\n"
    "[REGIONNAME] varchar(150),\r\n"
    "Talent_Id int)\r\n",
    "insert [ZP_STORE]([REGIONNAME]) values('north')\r\n",
};

std::vector<std::string> texts(const TdsPeer& peer) {
  std::vector<std::string> out;
  for (const auto& r : peer.statements()) out.push_back(r.text.toStdString());
  return out;
}

std::vector<std::string> firstShopStatements(std::size_t n) {
  return {kShopStatements.begin(), kShopStatements.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::string all(const RunResult& r) { return (r.out + r.err).toStdString(); }

struct FaultCase {
  const char* name;
  const char* action;  // the peer's fault
  int after;           // inserts answered before it
  int commandTimeout;  // -1: the setting names none
  int exitCode;
  std::size_t received;  // statements the peer gets, the faulted one included
  const char* summary;   // what the summary must say
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class ConnectionFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  TempDir home_;
};

TEST_P(ConnectionFault, EndsTheImportAtTheFirstStatementThatMeetsIt) {
  const FaultCase& c = GetParam();
  QJsonObject fault{{"action", c.action}, {"contains", "insert"}, {"after", c.after}};
  if (QString::fromUtf8(c.action) == "delay") fault["seconds"] = 0.3;
  TdsPeer peer(QJsonObject{{"faults", QJsonArray{fault}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  // One insert per request, so that the fault meets a given statement.
  QString setting = peer.connectionString("pw") + QStringLiteral(";Batch Inserts=False");
  if (c.commandTimeout >= 0) setting += QStringLiteral(";Command Timeout=%1").arg(c.commandTimeout);
  RunResult r = RunProgram(
      kCli,
      {QStringLiteral("import"), fixture("shop.xml"), QStringLiteral("--connection"), setting},
      IsolatedEnvironment(QString::fromStdString(home_.path("home"))));
  ASSERT_TRUE(r.finished) << all(r);
  EXPECT_EQ(r.exitCode, c.exitCode) << all(r);
  EXPECT_NE(r.out.indexOf(QString::fromUtf8(c.summary)), -1) << all(r);
  // Nothing after the statement that met the fault, and no second connection.
  EXPECT_EQ(texts(peer), firstShopStatements(c.received));
  EXPECT_EQ(peer.connections(), 1);
}

const char* const kLostInItem =
    "数据库连接已中断，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM（该表已插入记录 1 "
    "条），其后的 1 个表未作任何处理。\n中断时的语句：insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) "
    "values('B8','tea cup',NULL)";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionFault,
    ::testing::Values(FaultCase{"server_stops_answering", "stall", 1, 1, 1, 4, kLostInItem},
                      FaultCase{"server_closes_the_connection", "close", 1, -1, 1, 4, kLostInItem},
                      FaultCase{"connection_reset", "reset", 1, -1, 1, 4, kLostInItem},
                      // The statement that met the time-out is named, with the setting's value.
                      FaultCase{"time_out_says_so", "stall", 0, 2, 1, 3,
                                "the server gave no answer within 2 s (Command Timeout)"},
                      // The first statement of the second table: the first table is whole.
                      FaultCase{"lost_at_a_tables_first_insert", "close", 2, -1, 1, 7,
                                "停止于表 ZP_STORE（该表已插入记录 0 条）。"},
                      // Slow answers within the time-out are no fault.
                      FaultCase{
                          "slow_answers_within_the_time_out", "delay", 0, 5, 0, 7,
                          "导入完成：创建表 2 个（共 2 个），插入记录 3 条，失败语句 0 条。"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SignalCase {
  const char* name;
  int signal;
  int exitCode;
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class StopSignal : public ::testing::TestWithParam<SignalCase> {
 protected:
  TempDir home_;
};

TEST_P(StopSignal, EndsTheImportAfterTheCurrentStatementWithTheSummary) {
  const SignalCase& c = GetParam();
  // Each insert is answered a second late, so the signal comes while one is under way.
  TdsPeer peer(QJsonObject{
      {"faults",
       QJsonArray{QJsonObject{{"action", "delay"}, {"contains", "insert"}, {"seconds", 1}}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  QProcess cli;
  cli.setProcessEnvironment(IsolatedEnvironment(QString::fromStdString(home_.path("home"))));
  cli.start(kCli, {QStringLiteral("import"), fixture("shop.xml"), QStringLiteral("--connection"),
                   peer.connectionString("pw") + QStringLiteral(";Batch Inserts=False")});
  ASSERT_TRUE(cli.waitForStarted(10000));
  QDeadlineTimer deadline(30000);
  // Once the second insert's wait begins, the first has been answered.
  while (peer.events("delay").size() < 2 && !deadline.hasExpired()) QThread::msleep(20);
  ASSERT_EQ(peer.events("delay").size(), 2u) << "the second insert never arrived";
  ::kill(static_cast<pid_t>(cli.processId()), c.signal);
  ASSERT_TRUE(cli.waitForFinished(30000));
  const QString out = QString::fromUtf8(cli.readAllStandardOutput());
  EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(cli.exitCode(), c.exitCode) << out.toStdString();
  EXPECT_NE(out.indexOf(QStringLiteral("导入已取消。其后的 1 个表未作任何处理。"
                                       "取消前完成的部分保留在数据库中。\n\n"
                                       "已完成：创建表 1 个（共 2 个），插入记录 2 条")),
            -1)
      << out.toStdString();
  // The insert under way when the signal came was the last statement sent.
  EXPECT_EQ(texts(peer), firstShopStatements(4));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130},
                                           SignalCase{"SIGTERM", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmerin::testing
