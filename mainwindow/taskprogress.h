// Progress for long work: a modal dialog that appears only when the work has run longer
// than a moment, so that short loads and imports show none. The work itself runs on a
// worker thread, so that the window repaints and the dialog's 取消 button answers even
// while the work waits (for a server that does not answer, say).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QProgressDialog;
class QWidget;

namespace osmerin {

class TaskProgress {
  Q_DECLARE_TR_FUNCTIONS(TaskProgress)

 public:
  static constexpr std::chrono::milliseconds kDefaultDelay{1000};

  // The clock starts now. `text` is what the dialog says the work is.
  TaskProgress(QWidget* parent, QString text, std::chrono::milliseconds delay = kDefaultDelay);
  ~TaskProgress();  // closes the dialog, if it was shown, with the last report
  TaskProgress(const TaskProgress&) = delete;
  TaskProgress& operator=(const TaskProgress&) = delete;

  // Runs `work` on the thread of `worker` (an object living in another thread) and returns
  // once it has ended, rethrowing what it threw. Meanwhile events go on: the window
  // repaints, but takes no input (user input waits until the dialog shows, and the dialog
  // is application-modal). The dialog follows callback()'s reports; its 取消 button sets
  // cancelFlag(), which the work is to check.
  void run(QObject* worker, const std::function<void()>& work);

  // Reports how far the work is (`done` of `total`, any unit), from any thread. Called on
  // the user-interface thread outside run(), it also shows the dialog once the delay has
  // passed and lets the window repaint.
  void step(std::uint64_t done, std::uint64_t total);
  // step() as a callback, for LoadOptions::progress and the like.
  std::function<void(std::uint64_t, std::uint64_t)> callback();

  // Set by the dialog's 取消 button; read by the work.
  const std::atomic<bool>* cancelFlag() const { return &cancel_; }
  bool cancelRequested() const { return cancel_.load(); }
  // Presses 取消, as the button does.
  void requestCancel();

  // The dialog's title (the window's, by default).
  void setTitle(QString title) { title_ = std::move(title); }
  // The line under the text that says how far the work is, from the last report; the
  // dialog adds the time elapsed.
  // Called on the user-interface thread when the user cancels, after cancelFlag() is set: it
  // stops what the work waits on (a statement, say) rather than only the next step.
  void setInterrupt(std::function<void()> interrupt) { interrupt_ = std::move(interrupt); }
  void setDetail(std::function<QString(std::uint64_t done, std::uint64_t total)> detail) {
    detail_ = std::move(detail);
  }
  // What the dialog says now: the text, how far the work is, and the time it has taken.
  QString labelText() const;

  bool shown() const { return dialog_ != nullptr; }
  QProgressDialog* dialog() const { return dialog_.get(); }

 private:
  void cancelled();
  void showWhenDue();
  void update();

  QWidget* parent_;
  QString text_;
  QString title_;
  std::function<QString(std::uint64_t, std::uint64_t)> detail_;
  std::chrono::milliseconds delay_;
  QElapsedTimer clock_;
  std::unique_ptr<QProgressDialog> dialog_;
  std::atomic<bool> cancel_{false};
  std::function<void()> interrupt_;
  std::atomic<std::uint64_t> done_{0}, total_{0};
  bool running_ = false;  // inside run(): step() only records
};

}  // namespace osmerin
