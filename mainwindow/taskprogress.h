// Progress for long work on the user-interface thread: a modal dialog that appears only
// when the work has run longer than a moment, so that short loads and imports show none.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace osmerin {

class TaskProgress {
 public:
  static constexpr std::chrono::milliseconds kDefaultDelay{1000};

  // The clock starts now. `text` is what the dialog says the work is.
  TaskProgress(QWidget* parent, QString text, std::chrono::milliseconds delay = kDefaultDelay);
  ~TaskProgress();  // closes the dialog, if it was shown
  TaskProgress(const TaskProgress&) = delete;
  TaskProgress& operator=(const TaskProgress&) = delete;

  // Reports how far the work is (`done` of `total`, any unit). Once the delay has passed the
  // dialog shows; while it shows, each call lets the window repaint, but the dialog being
  // modal, the window takes no input.
  void step(std::uint64_t done, std::uint64_t total);
  // step() as a callback, for LoadOptions::progress and the like.
  std::function<void(std::uint64_t, std::uint64_t)> callback();

  bool shown() const { return dialog_ != nullptr; }

 private:
  QWidget* parent_;
  QString text_;
  std::chrono::milliseconds delay_;
  QElapsedTimer clock_;
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace osmerin
