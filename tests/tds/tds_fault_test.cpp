// Imports through the whole stack (osmerin-cli, Qt SQL, unixODBC, FreeTDS) against a peer
// that misbehaves in the middle: it stops answering, closes or resets the connection, answers
// slowly, or answers that the database cannot go on; and imports stopped by a signal. For each:
// what the summary says, the exit code, and that nothing reached the server after the fault. And
// the progress line of such imports, on a terminal and in a log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clirun.h"
#include "tdspeer.h"

namespace osmerin::testing {
namespace {

// The text of the shop example's first n requests, one after the other: one by one, or
// with the two item rows in one batch. (The peer lists an answered batch statement by
// statement, one that met a fault whole, so the texts are compared joined.)
std::string firstShopRequests(bool batches, std::size_t n) {
  if (batches && n > 2) ++n;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += kShopStatements[i];
  return out;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += t;
  return out;
}

struct FaultCase {
  const char* name;
  const char* action;  // the peer's fault
  bool batches;        // inserts in batches (the default) or one per request
  int after;           // requests with inserts answered before it
  int commandTimeout;  // -1: the setting names none
  int exitCode;
  std::size_t received;  // requests the peer gets, the faulted one included
  const char* summary;   // what the summary must say
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class ConnectionFault : public CliTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ConnectionFault, EndsTheImportAtTheFirstStatementThatMeetsIt) {
  const FaultCase& c = GetParam();
  QJsonObject fault{{"action", c.action}, {"contains", "insert"}, {"after", c.after}};
  if (QString::fromUtf8(c.action) == "delay") fault["seconds"] = 0.3;
  TdsPeer peer(QJsonObject{{"faults", QJsonArray{fault}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  QString setting = peer.connectionString("pw");
  if (!c.batches) setting += QStringLiteral(";Batch Inserts=False");
  if (c.commandTimeout >= 0) setting += QStringLiteral(";Command Timeout=%1").arg(c.commandTimeout);
  RunResult r = import({fixture("shop.xml")}, setting);
  const double ended = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  ASSERT_TRUE(r.finished) << all(r);
  // Command Timeout bounds the whole wait for a server that stopped answering: the import
  // ends within it and a second, the wait for the acknowledgement of the cancel included.
  if (c.commandTimeout > 0 && QString::fromUtf8(c.action) == "stall") {
    double stalledAt = 0;
    for (const QJsonObject& e : peer.events())
      if (e.value("fault").toString() == "stall") stalledAt = e.value("at").toDouble();
    ASSERT_GT(stalledAt, 0);
    EXPECT_LE(ended - stalledAt, c.commandTimeout + 1.0) << all(r);
  }
  EXPECT_EQ(r.exitCode, c.exitCode) << all(r);
  EXPECT_NE(r.out.indexOf(QString::fromUtf8(c.summary)), -1) << all(r);
  // Nothing after the statement that met the fault, and no second connection.
  EXPECT_EQ(joined(texts(peer.statements())), firstShopRequests(c.batches, c.received));
  EXPECT_EQ(peer.connections(), 1);
}

const char* const kLostInItem =
    "数据库连接已中断，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM（该表已插入记录 1 "
    "条），其后的 1 个表未作任何处理。\n中断时的语句：insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) "
    "values('B8','tea cup',NULL)";

const char* const kLostInItemBatch =
    "数据库连接已中断，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM（该表已插入记录 0 "
    "条），其后的 1 个表未作任何处理。";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionFault,
    ::testing::Values(
        FaultCase{"server_stops_answering", "stall", false, 1, 1, 3, 4, kLostInItem},
        FaultCase{"server_closes_the_connection", "close", false, 1, -1, 3, 4, kLostInItem},
        FaultCase{"connection_reset", "reset", false, 1, -1, 3, 4, kLostInItem},
        // The statement that met the time-out is named, with the setting's value.
        FaultCase{"time_out_says_so", "stall", false, 0, 2, 3, 3,
                  "服务器在 2 秒内没有回答（Command Timeout）"},
        // The first statement of the second table: the first table is whole.
        FaultCase{"lost_at_a_tables_first_insert", "close", false, 2, -1, 3, 7,
                  "停止于表 ZP_STORE（该表已插入记录 0 条）。"},
        // Slow answers within the time-out are no fault.
        FaultCase{"slow_answers_within_the_time_out", "delay", false, 0, 5, 0, 7,
                  "导入完成：创建表 2 个（共 2 个），插入记录 3 条，失败语句 0 条。"},
        // A batch in flight counts as not done, however many rows it carried, and is not
        // sent again.
        FaultCase{"batch_meets_a_server_that_stops_answering", "stall", true, 0, 1, 3, 3,
                  kLostInItemBatch},
        FaultCase{"batch_time_out_of_three_seconds", "stall", true, 0, 3, 3, 3,
                  "服务器在 3 秒内没有回答（Command Timeout）"},
        FaultCase{"batch_meets_a_closed_connection", "close", true, 0, -1, 3, 3, kLostInItemBatch},
        FaultCase{"batch_meets_a_reset", "reset", true, 0, -1, 3, 3, kLostInItemBatch},
        FaultCase{"batch_of_the_second_table_lost", "close", true, 1, -1, 3, 6,
                  "停止于表 ZP_STORE（该表已插入记录 0 条）。"},
        FaultCase{"slow_batches_within_the_time_out", "delay", true, 0, 5, 0, 6,
                  "导入完成：创建表 2 个（共 2 个），插入记录 3 条，失败语句 0 条。"}),
    [](const auto& info) { return std::string(info.param.name); });

// A database that cannot go on: the peer answers an error of SQL Server's that no statement
// after it can escape (a full transaction log, a full filegroup, a read-only database) from a
// statement on. The import ends at that statement, in a batch too (whose other statements the
// server answered, the rows it stored counted, and which is not sent again), osmerin-cli
// exits 3 (partly imported; 1 when nothing was made), and the summary says what the database
// keeps: SQL Server commits every statement.
struct DatabaseFaultCase {
  const char* name;
  const char* contains;  // the statements the peer refuses ...
  int after;             // ... once so many of them were answered
  int times;             // how many it refuses (0: every one)
  int number;            // SQL Server's error
  const char* message;
  bool batches;
  bool batchEnding;      // the error ends the batch it is in
  std::size_t requests;  // the statements the peer gets (a batch's each counted)
  std::size_t created;   // the tables it made
  std::size_t stored;    // the rows it stored
  const char* summary;
  friend void PrintTo(const DatabaseFaultCase& c, std::ostream* os) { *os << c.name; }
};

class DatabaseFault : public CliTest, public ::testing::WithParamInterface<DatabaseFaultCase> {};

// The rows of the peer's answers that stored one.
std::size_t storedRows(const TdsPeer& peer) {
  std::size_t rows = 0;
  for (const QJsonObject& e : peer.events("batch")) {
    const QJsonArray parts = e.value("statements").toArray();
    for (const QJsonValue& part : parts) {
      const QJsonObject st = part.toObject();
      if (st.value("text").toString().startsWith("insert") && st.value("answer") == "done") ++rows;
    }
  }
  return rows;
}

TEST_P(DatabaseFault, EndsTheImportAtThatStatementAndSaysWhatStays) {
  const DatabaseFaultCase& c = GetParam();
  QJsonObject rule{{"contains", c.contains},
                   {"after", c.after},
                   {"number", c.number},
                   {"class", 17},
                   {"message", c.message}};
  if (c.times > 0) rule["times"] = c.times;
  QJsonObject rules{{"errors", QJsonArray{rule}}};
  if (c.batchEnding) rules["batch_ending"] = QJsonArray{c.number};
  TdsPeer peer(rules);
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  QString setting = peer.connectionString("pw");
  if (!c.batches) setting += QStringLiteral(";Batch Inserts=False");
  RunResult r = import({fixture("batch.xml")}, setting);
  ASSERT_TRUE(r.finished) << all(r);
  // Partly imported when SQL Server kept a table or a row of it; else nothing changed.
  EXPECT_EQ(r.exitCode, c.created > 0 || c.stored > 0 ? 3 : 1) << all(r);
  EXPECT_NE(r.out.indexOf(QString::fromUtf8(c.summary)), -1) << all(r);
  EXPECT_NE(r.out.indexOf(QStringLiteral("\n数据库的错误：[%1] [FreeTDS][SQL Server]%2")
                              .arg(c.number)
                              .arg(c.message)),
            -1)
      << all(r);
  // What SQL Server keeps, as the summary counts it.
  EXPECT_NE(
      r.out.indexOf(
          QStringLiteral("\n\n已完成：创建表 %1 个（共 2 个），插入记录 %2 条，失败语句 0 条。")
              .arg(c.created)
              .arg(c.stored)),
      -1)
      << all(r);
  // Nothing after the statement that met it (or its batch), nothing sent again.
  const std::vector<TdsPeer::Received> received = peer.statements();
  EXPECT_EQ(received.size(), c.requests) << all(r);
  std::set<std::string> once;
  for (const TdsPeer::Received& st : received)
    EXPECT_TRUE(once.insert(st.text.toStdString()).second)
        << "sent again: " << st.text.toStdString();
  EXPECT_EQ(storedRows(peer), c.stored);
  EXPECT_EQ(peer.connections(), 1);
}

const char* const kLogFull =
    "The transaction log for database 'VantrelHrDT' is full due to 'LOG_BACKUP'.";
const char* const kFilegroupFull =
    "Could not allocate space for object 'dbo.ZP_ITEM' in database 'VantrelHrDT' because the "
    "'PRIMARY' filegroup is full.";

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseFault,
    ::testing::Values(
        DatabaseFaultCase{"log_full_from_the_fourth_row_one_by_one", "insert [ZP_ITEM]", 3, 0, 9002,
                          kLogFull, false, false, 2 + 4, 1, 3,
                          "数据库的事务日志已满，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM"
                          "（该表已插入记录 3 条），其后的 1 个表未作任何处理。停止前完成的部分保留"
                          "在数据库中。\n出错的语句：insert [ZP_ITEM]([CODE],[TITLE]) "
                          "values('A4','four')"},
        // The server answered every statement of the batch: the rows after it failed too.
        DatabaseFaultCase{"log_full_from_the_fourth_row_of_a_batch", "insert [ZP_ITEM]", 3, 0, 9002,
                          kLogFull, true, false, 2 + 6, 1, 3,
                          "数据库的事务日志已满，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM"
                          "（该表已插入记录 3 条），其后的 1 个表未作任何处理。停止前完成的部分保留"
                          "在数据库中。\n出错的语句：insert [ZP_ITEM]([CODE],[TITLE]) "
                          "values('A4','four')"},
        // Space came back for the rows after it in the batch: they are stored, and counted.
        DatabaseFaultCase{"filegroup_full_at_one_row_of_a_batch", "insert [ZP_ITEM]", 3, 1, 1105,
                          kFilegroupFull, true, false, 2 + 6, 1, 5,
                          "数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。停止于表 "
                          "ZP_ITEM（该表已插入记录 5 条），其后的 1 个表未作任何处理。"},
        // The error ends its batch: the statements after it did not run and are not sent
        // again.
        DatabaseFaultCase{"filegroup_full_ends_its_batch", "insert [ZP_ITEM]", 3, 0, 1105,
                          kFilegroupFull, true, true, 2 + 6, 1, 3,
                          "数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。停止于表 "
                          "ZP_ITEM（该表已插入记录 3 条），其后的 1 个表未作任何处理。"},
        DatabaseFaultCase{
            "read_only_database_at_the_first_drop", "drop table", 0, 0, 3906,
            "Failed to update database \"VantrelHrDT\" because the database is "
            "read-only.",
            true, false, 1, 0, 0,
            "数据库是只读的，不能写入，导入已停止，此后未再发送任何语句。停止于表 "
            "ZP_ITEM（该表已插入记录 0 条），其后的 1 个表未作任何处理。停止前完成的部"
            "分保留在数据库中。\n出错的语句：drop table [ZP_ITEM]"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SignalCase {
  const char* name;
  int signal;
  int exitCode;
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class StopSignal : public CliTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignal, EndsTheImportAfterTheCurrentStatementWithTheSummary) {
  const SignalCase& c = GetParam();
  // Each insert is answered a second late, so the signal comes while one is under way.
  TdsPeer peer(QJsonObject{
      {"faults",
       QJsonArray{QJsonObject{{"action", "delay"}, {"contains", "insert"}, {"seconds", 1}}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  QProcess cli;
  cli.setProcessEnvironment(env());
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
  EXPECT_EQ(texts(peer.statements()),
            std::vector<std::string>(kShopStatements.begin(), kShopStatements.begin() + 4));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130},
                                           SignalCase{"SIGTERM", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a program wrote to its standard output and error, which shared one terminal or one
// pipe, and how it ended.
struct Captured {
  std::string text;  // on a terminal, its line ends (CR LF) read as LF
  int exitCode = -1;
};

// Runs osmerin-cli with `args`, its standard output and error on one pseudo-terminal (as a
// user at a terminal has them) or one pipe (as a log of a script has them); `during` runs
// while it does, given its process id.
Captured runCapturing(bool terminal, const QStringList& args, const QProcessEnvironment& env,
                      const std::function<void(pid_t)>& during) {
  Captured c;
  int readFd = -1, writeFd = -1;
  if (terminal) {
    readFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (readFd < 0 || ::grantpt(readFd) != 0 || ::unlockpt(readFd) != 0) return c;
    writeFd = ::open(::ptsname(readFd), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return c;
    readFd = p[0];
    writeFd = p[1];
  }
  if (writeFd < 0) return c;
  // Everything the child needs is made before it is forked: it only sets up and runs.
  std::vector<std::string> words = {kCli.toStdString()};
  for (const QString& a : args) words.push_back(a.toStdString());
  std::vector<std::string> vars;
  for (const QString& v : env.toStringList()) vars.push_back(v.toStdString());
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  for (std::string& v : vars) envp.push_back(v.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(writeFd, 1);
    ::dup2(writeFd, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(writeFd);
  std::string raw;
  // Read until the child's side closes (a terminal then says EIO, a pipe its end).
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(readFd, buf, sizeof buf);
      if (n > 0)
        raw.append(buf, static_cast<std::size_t>(n));
      else if (n < 0 && errno == EINTR)
        continue;
      else
        break;
    }
  });
  if (pid > 0) {
    during(pid);
    int status = 0;
    QDeadlineTimer deadline(60000);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (deadline.hasExpired()) ::kill(pid, SIGKILL);
      QThread::msleep(20);
    }
    if (WIFEXITED(status)) c.exitCode = WEXITSTATUS(status);
  }
  reader.join();
  ::close(readFd);
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!(terminal && raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
      c.text += raw[i];
  return c;
}

struct ProgressCase {
  const char* name;
  bool terminal;
  QJsonArray faults;  // the peer's: the import takes longer than a moment
  bool interrupt;     // SIGINT once the peer's delay has begun
  int exitCode;
  const char* ending;  // the progress line's last word and the summary's first words after it
  friend void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressLine : public CliTest, public ::testing::WithParamInterface<ProgressCase> {};

// The import's progress line says how it ended (done, cancelled, failed), and ends before the
// summary begins. On a terminal it is a live line, redrawn with carriage returns; in a log
// there is no carriage return at all.
TEST_P(ProgressLine, SaysHowTheImportEndedBeforeTheSummary) {
  const ProgressCase& c = GetParam();
  TdsPeer peer(QJsonObject{{"faults", c.faults}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  const Captured r = runCapturing(
      c.terminal,
      {QStringLiteral("import"), fixture("shop.xml"), QStringLiteral("--connection"),
       peer.connectionString("pw")},
      env(), [&](pid_t pid) {
        if (!c.interrupt) return;
        QDeadlineTimer deadline(30000);
        while (peer.events("delay").empty() && !deadline.hasExpired()) QThread::msleep(20);
        ::kill(pid, SIGINT);
      });
  EXPECT_EQ(r.exitCode, c.exitCode) << r.text;
  const std::string line = std::string(c.terminal ? "\r" : "") + "导入：";
  EXPECT_NE(r.text.find(line + c.ending), std::string::npos) << r.text;
  if (c.terminal)
    EXPECT_NE(r.text.find("\r正在导入：100%"), std::string::npos) << r.text;
  else
    EXPECT_EQ(r.text.find('\r'), std::string::npos) << r.text;
}

QJsonObject delayed(const char* statement) {
  return QJsonObject{{"action", "delay"}, {"contains", statement}, {"seconds", 2}};
}
const QJsonArray kSlowCreate = {delayed("create Table [ZP_ITEM]")};
const QJsonArray kSlowInsert = {delayed("insert")};
const QJsonArray kSlowCreateThenClosed = {
    delayed("create Table [ZP_ITEM]"), QJsonObject{{"action", "close"}, {"contains", "insert"}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLine,
    ::testing::Values(
        ProgressCase{"done_on_a_terminal", true, kSlowCreate, false, 0,
                     "完成            \n导入完成"},
        ProgressCase{"done_in_a_log", false, kSlowCreate, false, 0, "完成\n导入完成"},
        ProgressCase{"cancelled_on_a_terminal", true, kSlowInsert, true, 130,
                     "已取消            \n导入已取消"},
        ProgressCase{"cancelled_in_a_log", false, kSlowInsert, true, 130,
                     "已取消\n导入已取消"},
        ProgressCase{"failed_on_a_terminal", true, kSlowCreateThenClosed, false, 3,
                     "失败            \n数据库连接已中断"},
        ProgressCase{"failed_in_a_log", false, kSlowCreateThenClosed, false, 3,
                     "失败\n数据库连接已中断"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmerin::testing
