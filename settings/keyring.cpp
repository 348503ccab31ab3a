#include "keyring.h"

#include <QCoreApplication>

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform.h"

namespace osmerin {

namespace {

struct Keyring {
  Q_DECLARE_TR_FUNCTIONS(Keyring)
};

constexpr const char* kSecretService = "org.freedesktop.secrets";

// Whether a session bus can be reached without starting one: with neither its address nor
// the user's bus socket, the D-Bus library would try to launch a bus of its own.
bool sessionBusAround() {
  if (platform::kOwnKeyring) return true;  // Windows' credential store, without D-Bus
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

// True when the Secret Service runs and says that its default collection is locked; reading
// from it would then bring up the unlock prompt. A service that does not answer within the
// bound, or keeps no default collection, is no reason to stop here.
bool secretServiceLocked(std::chrono::milliseconds bound) {
  if (platform::kOwnKeyring) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kSecretService)).value())
    return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      QString::fromLatin1(kSecretService), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  const QDBusMessage reply = bus.call(get, QDBus::Block, static_cast<int>(bound.count()));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// Whether anything on the session bus offers the Secret Service, running or to be started.
bool secretServiceOffered() {
  if (platform::kOwnKeyring) return true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString name = QString::fromLatin1(kSecretService);
  return bus.interface()->isServiceRegistered(name).value() ||
         bus.interface()->activatableServiceNames().value().contains(name);
}

KeyringAnswer statusOf(const QKeychain::Job& job) {
  KeyringAnswer a;
  switch (job.error()) {
    case QKeychain::NoError:
      a.status = KeyringAnswer::Status::Ok;
      return a;
    case QKeychain::EntryNotFound:
      a.status = KeyringAnswer::Status::NotFound;
      break;
    case QKeychain::NoBackendAvailable:
      a.status = KeyringAnswer::Status::NoKeyring;
      break;
    default:
      a.status = KeyringAnswer::Status::Failed;
      break;
  }
  a.error = job.errorString().toStdString();
  return a;
}

// Starts `job` and waits for it within `bound`. User input waits meanwhile, so nothing else
// of the program runs in between; a job still under way at the bound is left to finish (and
// delete itself) on its own.
KeyringAnswer run(QKeychain::Job* job, std::chrono::milliseconds bound,
                  const std::function<void(KeyringAnswer&)>& take = {}) {
  KeyringAnswer answer;
  answer.status = KeyringAnswer::Status::TimedOut;
  answer.error = Keyring::tr("the keyring gave no answer in time").toStdString();
  if (!sessionBusAround()) {
    delete job;
    answer.status = KeyringAnswer::Status::NoKeyring;
    answer.error = Keyring::tr("no D-Bus session bus").toStdString();
    return answer;
  }
  job->setAutoDelete(true);
  QEventLoop loop;
  QObject context;  // ends the connection when the wait ends, finished or not
  QObject::connect(job, &QKeychain::Job::finished, &context, [&](QKeychain::Job* done) {
    answer = statusOf(*done);
    if (answer.ok() && take) take(answer);
    loop.quit();
  });
  QTimer::singleShot(bound, &context, [&] { loop.quit(); });
  job->start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // A bus with no keyring on it gives only the library's error: say what it means.
  if (answer.status == KeyringAnswer::Status::Failed && !secretServiceOffered())
    answer.status = KeyringAnswer::Status::NoKeyring;
  return answer;
}

QString service() { return QString::fromLatin1(kKeyringService); }

}  // namespace

KeyringAnswer ReadKeyringPassword(const std::string& key, bool mayAsk,
                                  std::chrono::milliseconds bound) {
  if (!mayAsk && sessionBusAround() && secretServiceLocked(bound)) {
    KeyringAnswer a;
    a.status = KeyringAnswer::Status::Locked;
    a.error = Keyring::tr("the keyring is locked").toStdString();
    return a;
  }
  auto* job = new QKeychain::ReadPasswordJob(service());
  job->setKey(QString::fromStdString(key));
  return run(job, bound, [job](KeyringAnswer& a) { a.password = job->textData().toStdString(); });
}

KeyringAnswer WriteKeyringPassword(const std::string& key, const std::string& password,
                                   std::chrono::milliseconds bound) {
  auto* job = new QKeychain::WritePasswordJob(service());
  job->setKey(QString::fromStdString(key));
  job->setTextData(QString::fromStdString(password));
  return run(job, bound);
}

KeyringAnswer DeleteKeyringPassword(const std::string& key, std::chrono::milliseconds bound) {
  auto* job = new QKeychain::DeletePasswordJob(service());
  job->setKey(QString::fromStdString(key));
  KeyringAnswer a = run(job, bound);
  if (a.status == KeyringAnswer::Status::NotFound) a.status = KeyringAnswer::Status::Ok;
  return a;
}

}  // namespace osmerin
