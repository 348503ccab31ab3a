// Ends a wait for the server that outlasts Command Timeout: when the time runs out while a
// call is under way, the connection's socket is shut down, so that the call returns at once
// with a broken connection. Neither Qt's PostgreSQL driver (which waits with no bound of its
// own) nor FreeTDS (which waits as long again for the acknowledgement of the cancel it sends
// at its time-out) keeps a stalled server from holding the import longer. The socket is shut
// down only while armed, that is while the waiting call holds the connection open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace osmerin {

class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // `socket`: a descriptor, or a Windows SOCKET.
  void arm(std::intptr_t socket, std::chrono::milliseconds wait);
  // Where no socket can be had: `onTimeout` (an ODBC cancel, say) instead of the shut-down.
  void arm(std::function<void()> onTimeout, std::chrono::milliseconds wait);
  bool disarm();  // true when the time ran out and the socket was shut down

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::function<void()> fire_;
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false, fired_ = false, idle_ = false, quit_ = false;
};

}  // namespace osmerin
