#include "backgroundprobe.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "connectionstring.h"
#include "database.h"

namespace osmerin {

namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
  std::thread thread;
  Clock::time_point deadline;  // by which the connection's own time-outs have ended it
  bool ended = false;          // its work is done: joining it waits for nothing more
};

// The probes' threads. Never destroyed: a probe left at the application's end (see
// awaitProbes) still has its entry when it ends.
struct Probes {
  std::mutex mutex;
  std::condition_variable ended;  // a probe's work is done
  std::list<Probe> running;       // a list: each thread keeps its own entry while it runs
  bool awaited = false;           // the application object waits for them as it goes
};

Probes& probes() {
  static Probes* const all = new Probes;
  return *all;
}

// How long the setting's time-outs can hold a probe: the login, then a statement's wait and
// as long again for the acknowledgement of the cancel that the driver sends at its end.
Clock::duration longestWait(const ParsedConnection& parsed) {
  const ConnectionTarget& t = parsed.target;
  return std::chrono::seconds(parsed.ok ? t.connectTimeoutSeconds + 2 * t.commandTimeoutSeconds + 1
                                        : 1);
}

// Called by the application object as it goes. A probe that is still under way after its
// time-outs (one waiting without a limit for a server that stopped answering) is left to end
// with the process, as it will not wake by itself.
void awaitProbes() {
  Probes& all = probes();
  std::unique_lock lock(all.mutex);
  all.awaited = false;
  for (auto it = all.running.begin(); it != all.running.end();) {
    if (all.ended.wait_until(lock, it->deadline, [&] { return it->ended; })) {
      it->thread.join();
      it = all.running.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

void StartProbe(std::string setting, std::optional<std::string> password,
                std::function<void(const ProbeReport&)> done) {
  // Parsed once, for the probe and for how long it may take.
  ParsedConnection parsed = ParseConnectionString(setting, password, FreeTdsDriver());
  if (!QCoreApplication::instance()) {
    done(ProbeConnection(std::move(parsed)));
    return;
  }
  Probes& all = probes();
  std::lock_guard lock(all.mutex);
  for (auto it = all.running.begin(); it != all.running.end();) {
    if (it->ended) {
      it->thread.join();
      it = all.running.erase(it);
    } else {
      ++it;
    }
  }
  if (!all.awaited) {
    // Qt SQL drops its connections and drivers in a routine of the application object's end,
    // added at its first use; those routines run last added first. Used here first, Qt SQL
    // adds its own before this one, which therefore waits for the probes before it runs.
    QSqlDatabase::drivers();
    qAddPostRoutine(awaitProbes);
    all.awaited = true;
  }
  Probe& probe = all.running.emplace_back();
  probe.deadline = Clock::now() + longestWait(parsed);
  try {
    probe.thread = std::thread([&probe, parsed = std::move(parsed),
                                done = std::move(done)]() mutable {
      ProbeReport report = ProbeConnection(std::move(parsed));
      // The application object waits for this thread as it goes, unless it was left.
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [done = std::move(done), report = std::move(report)] { done(report); },
            Qt::QueuedConnection);
      {
        std::lock_guard ending(probes().mutex);
        probe.ended = true;
      }
      probes().ended.notify_all();
    });
  } catch (...) {
    all.running.pop_back();
    throw;
  }
}

}  // namespace osmerin
