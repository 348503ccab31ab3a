/*
 * Runs a scripted server as a child process and lets tests examine what it was sent. The
 * constructor writes the rules file, launches the process and learns its port from one line of
 * standard output. From then on the child's log in the temporary folder is the only channel back:
 * the event list is read from it afresh on each call, and the statement list is a filtered view of
 * those events. Separate helpers run a program under a time limit and build its environment.
 */
#include "tdspeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

namespace osmerin::testing {

namespace {

// What the driver, Qt's ODBC plugin and the database layer send by themselves when a
// connection opens.
bool isConnectProbe(const QString& text) {
  // Anchored at both ends, so a longer statement that merely contains one of these texts still
  // counts as the application's.
  static const QRegularExpression probe(
      QStringLiteral("^(sp_datatype_info(_\\d+)? -?\\d+|SET QUOTED_IDENTIFIER ON|SET NOCOUNT "
                     "OFF|select 'test')$"));
  return probe.match(text).hasMatch();
}

// The import's question for the code page of the database's collation.
bool isCodePageQuery(const QString& text) {
  return text.contains(QStringLiteral("COLLATIONPROPERTY"));
}

}  // namespace

TdsPeer::TdsPeer(const QJsonObject& rules) {
  const QString log = QString::fromStdString(dir_.path("peer.jsonl"));
  const QString rulesFile =
      QString::fromStdString(dir_.write("rules.json", QJsonDocument(rules).toJson().toStdString()));
  process_ = std::make_unique<QProcess>();
  // Standard output must carry only the port line; error output stays apart so it can be quoted in
  // startError_.
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  // It stops by itself when this end of its standard input closes, and after a minute of
  // silence should this process die without closing it.
  process_->start(
      QStringLiteral(TDS_PYTHON),
      {QStringLiteral(TDS_PEER_SCRIPT), QStringLiteral("--log"), log, QStringLiteral("--rules"),
       rulesFile, QStringLiteral("--watch-stdin"), QStringLiteral("--idle-timeout"),
       QStringLiteral("60"), QStringLiteral("--lifetime"), QStringLiteral("600")});
  if (!process_->waitForStarted(10000)) {
    startError_ = QStringLiteral("the peer did not start: ") + process_->errorString();
    return;
  }
  QDeadlineTimer deadline(15000);
  QByteArray line;
  while (!deadline.hasExpired()) {
    // Looked at before the process state, so a line written just before an early exit is still
    // read.
    if (process_->canReadLine()) {
      line = process_->readLine().trimmed();
      break;
    }
    if (process_->state() != QProcess::Running) break;
    process_->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
  }
  // "listening 127.0.0.1 PORT"
  const QList<QByteArray> parts = line.split(' ');
  if (parts.size() == 3 && parts[0] == "listening") port_ = parts[2].toInt();
  if (port_ <= 0)
    startError_ = QStringLiteral("the peer did not report its port: ") +
                  QString::fromUtf8(line + process_->readAllStandardError());
}

// Closing standard input asks the peer to stop; it is killed only after 5 seconds. Waiting here
// also means it has normally ended before dir_, destroyed after process_, removes the log folder.
TdsPeer::~TdsPeer() {
  if (process_->state() == QProcess::NotRunning) return;
  process_->closeWriteChannel();
  if (!process_->waitForFinished(5000)) {
    process_->kill();
    process_->waitForFinished(2000);
  }
}

void TdsPeer::stopAtOnce() {
  if (process_->state() != QProcess::NotRunning) process_->kill();
}

std::vector<QJsonObject> TdsPeer::events(const QString& kind) const {
  std::vector<QJsonObject> out;
  QFile f(QString::fromStdString(dir_.path("peer.jsonl")));
  if (!f.open(QIODevice::ReadOnly)) return out;
  while (!f.atEnd()) {
    // A line that does not parse, such as one still being written, becomes an empty object and is
    // skipped; a later call reads it again.
    const QJsonObject e = QJsonDocument::fromJson(f.readLine()).object();
    if (!e.isEmpty() && (kind.isEmpty() || e.value("event").toString() == kind)) out.push_back(e);
  }
  return out;
}

std::vector<TdsPeer::Received> TdsPeer::statements(bool codePageQueries) const {
  std::vector<Received> out;
  for (const QJsonObject& e : events()) {
    const QString kind = e.value("event").toString();
    if (kind != "batch" && kind != "rpc") continue;
    // RPCs that run no statement of their own (sp_unprepare, say) carry no text.
    if (!e.value("text").isString()) continue;
    const QString text = e.value("text").toString();
    // Both filters judge the whole text of a batch, before it is split into its statements.
    if (isConnectProbe(text) || isCodePageQuery(text) != codePageQueries) continue;
    const int conn = e.value("conn").toInt(), seq = e.value("seq").toInt();
    const QJsonArray parts = e.value("statements").toArray();
    // Three parts with the last marked "not_run" give three entries sharing one seq, with ran
    // true, true and false. A batch with fewer than two parts is entered whole, with ran left
    // true.
    if (kind == "batch" && parts.size() > 1) {
      for (const QJsonValue& part : parts) {
        const QJsonObject st = part.toObject();
        out.push_back({conn, kind, st.value("text").toString(), seq,
                       st.value("answer").toString() != "not_run"});
      }
    } else {
      out.push_back({conn, kind == "batch" ? kind : e.value("proc").toString(), text, seq});
    }
  }
  return out;
}

QString TdsPeer::connectionString(const QString& password, int connectTimeout) const {
  QString s = QStringLiteral(
                  "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;"
                  "Initial Catalog=VantrelHrDT;Data Source=127.0.0.1,%1;Connect Timeout=%2")
                  .arg(port_)
                  .arg(connectTimeout);
  // A null password leaves the key out, while an empty but non-null one writes "Password=;".
  // Inserted after the arg() calls, a password containing "%1" stays as it is.
  if (!password.isNull()) s.replace("User ID=sa;", "User ID=sa;Password=" + password + ";");
  return s;
}

int UnusedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free one, which getsockname reads back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);  // bound but never listening: connections to it are refused
  return port;
}

RunResult RunProgram(const QString& program, const QStringList& args,
                     const QProcessEnvironment& env, int timeoutMs) {
  RunResult r;
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  // A program that reads its standard input sees the end of it instead of waiting until the time
  // limit.
  p.closeWriteChannel();
  if (!p.waitForStarted(10000)) {
    r.err = p.errorString();
    return r;
  }
  r.finished = p.waitForFinished(timeoutMs);
  if (!r.finished) {
    p.kill();
    p.waitForFinished(2000);
  }
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err += QString::fromUtf8(p.readAllStandardError());
  // A crash gives -1 although finished is true; a program that never started keeps -1 and finished
  // false.
  r.exitCode = r.finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

QProcessEnvironment IsolatedEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& key : env.keys())
    if (key.startsWith(QStringLiteral("OSMERIN_"))) env.remove(key);
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  // Nor the user's keyring: no session bus to reach it by.
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  // Without the address variable, clients may still look for the bus socket in this folder, so it
  // must move as well.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
  return WithLocale(env, QStringLiteral("zh_CN.UTF-8"));
}

QProcessEnvironment WithLocale(QProcessEnvironment env, const QString& lang) {
  // These would take precedence over LANG if left set. The environment is a copy, so the caller's
  // stays unchanged.
  for (const char* key : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "OSMERIN_LANG"})
    env.remove(QString::fromLatin1(key));
  env.insert(QStringLiteral("LANG"), lang);
  return env;
}

}  // namespace osmerin::testing
