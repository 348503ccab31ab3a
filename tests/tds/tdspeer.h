// The TDS test peer (tds_peer.py) as the tests drive it: started on a free loopback port,
// its record of everything it received read back, stopped when the object goes.
#pragma once

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "testutil.h"

namespace osmerin::testing {

class TdsPeer {
 public:
  // `rules` as tds_peer.py reads them ("login", "errors", "results", "silent", "login_info",
  // "batch_ending", "answer_delay_ms").
  explicit TdsPeer(const QJsonObject& rules = {});
  ~TdsPeer();
  TdsPeer(const TdsPeer&) = delete;
  TdsPeer& operator=(const TdsPeer&) = delete;

  bool running() const { return port_ > 0; }
  QString startError() const { return startError_; }
  int port() const { return port_; }

  // Every event recorded so far, in order; `kind` keeps only that event.
  std::vector<QJsonObject> events(const QString& kind = {}) const;
  // LOGIN7 messages received (accepted or not).
  std::vector<QJsonObject> logins() const { return events("login"); }
  // TCP connections accepted.
  int connections() const { return static_cast<int>(events("connect").size()); }

  // A statement the peer received, from an SQL batch or an RPC that runs one.
  struct Received {
    int conn = 0;
    QString via;      // "batch", or the RPC's procedure name
    QString text;     // exactly as decoded from UTF-16
    int batch = 0;    // the batch's number ("seq") on its connection
    bool ran = true;  // false when an earlier statement's error ended its batch
  };
  // What the client sent after login, statement by statement (a batch of several gives
  // several), without the driver's and Qt's own connect-time probes (type information, SET
  // options), so that what remains is the application's; without the import's code page
  // query too, or, with `codePageQueries`, only that query.
  std::vector<Received> statements(bool codePageQueries = false) const;
  std::vector<Received> codePageQueries() const { return statements(true); }

  // Stops the peer at once (killed), without waiting for it: its connections close while
  // this process goes on.
  void stopAtOnce();

  // The OLE DB-style setting that reaches this peer.
  QString connectionString(const QString& password, int connectTimeout = 5) const;

 private:
  TempDir dir_;
  std::unique_ptr<class QProcess> process_;
  int port_ = 0;
  QString startError_;
};

// A port on 127.0.0.1 that nothing listens on (bound, read back and closed again).
int UnusedLoopbackPort();

// A command's outcome.
struct RunResult {
  int exitCode = -1;
  bool finished = false;  // false when it had to be killed
  QString out, err;
};

// Runs `program` with `args` and `env`, killing it after `timeoutMs`.
RunResult RunProgram(const QString& program, const QStringList& args,
                     const QProcessEnvironment& env, int timeoutMs = 60000);

// An environment for osmerin-cli that reads no settings of the user running the tests:
// HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR point into `home`, OSMERIN_* variables and the
// session bus (the way to the user's keyring) are removed. The locale is Chinese.
QProcessEnvironment IsolatedEnvironment(const QString& home);
// `env` with the locale LANG=`lang` alone (no LANGUAGE, LC_ALL, LC_MESSAGES, OSMERIN_LANG).
QProcessEnvironment WithLocale(QProcessEnvironment env, const QString& lang);

}  // namespace osmerin::testing
