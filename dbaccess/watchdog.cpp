#include "watchdog.h"

#include "platform.h"

namespace osmerin {

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Watchdog::arm(std::intptr_t socket, std::chrono::milliseconds wait) {
  arm([socket] { platform::ShutDownSocket(socket); }, wait);
}

void Watchdog::arm(std::function<void()> onTimeout, std::chrono::milliseconds wait) {
  std::lock_guard lock(mutex_);
  fire_ = std::move(onTimeout);
  fired_ = false;
  armed_ = true;
  deadline_ = std::chrono::steady_clock::now() + wait;
  if (!thread_.joinable())
    thread_ = std::thread([this] { run(); });
  else if (idle_)
    wake_.notify_one();  // a thread waiting for a deadline finds the new one when it wakes
}

bool Watchdog::disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
  return fired_;
}

void Watchdog::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!armed_) {
      idle_ = true;
      wake_.wait(lock);
      idle_ = false;
    } else if (std::chrono::steady_clock::now() < deadline_) {
      wake_.wait_until(lock, deadline_);
    } else {
      fire_();
      fired_ = true;
      armed_ = false;
    }
  }
}

}  // namespace osmerin
