#include "taskprogress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <exception>

namespace osmerin {

namespace {

// The dialog closes only when the work has ended: its close box does nothing, and 取消 (or
// Esc) asks the work to stop, interrupting what it waits on, keeping the dialog up until it
// has.
class WorkDialog : public QProgressDialog {
 public:
  WorkDialog(const QString& text, const QString& title, QWidget* parent,
             std::function<void()> onCancel)
      : QProgressDialog(text, QString(), 0, kSteps, parent,
                        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    auto* button = new QPushButton(TaskProgress::tr("Cancel"), this);
    setCancelButton(button);
    // The dialog's own cancel() would hide it at once: the work decides when it ends.
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    connect(this, &QProgressDialog::canceled, this, [this, button, onCancel] {
      button->setEnabled(false);
      setLabelText(TaskProgress::tr("Cancelling…"));
      onCancel();
    });
    setWindowModality(Qt::ApplicationModal);
    setAutoReset(false);
    setAutoClose(false);
    setMinimumDuration(0);
    setWindowTitle(title.isEmpty() && parent ? parent->window()->windowTitle() : title);
    // Wide enough for its title beside the title bar's icon and buttons, and for a file's
    // name; the text wraps within it.
    if (QLabel* label = findChild<QLabel*>()) label->setWordWrap(true);
    const QFontMetrics metrics(font());
    setMinimumWidth(std::max(metrics.averageCharWidth() * 56,
                             metrics.horizontalAdvance(windowTitle()) + 8 * metrics.height()));
  }
  static constexpr int kSteps = 1000;

 protected:
  void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

}  // namespace

TaskProgress::TaskProgress(QWidget* parent, QString text, std::chrono::milliseconds delay)
    : parent_(parent), text_(std::move(text)), delay_(delay) {
  clock_.start();
}

TaskProgress::~TaskProgress() {
  // Its last words are the work's last report (all the rows done, say), as it closes.
  if (!dialog_) return;
  update();
  dialog_->hide();
}

void TaskProgress::requestCancel() {
  if (dialog_)
    emit dialog_->canceled();
  else
    cancelled();
}

void TaskProgress::cancelled() {
  cancel_.store(true);
  if (interrupt_) interrupt_();
}

void TaskProgress::showWhenDue() {
  if (dialog_ || clock_.elapsed() < delay_.count()) return;
  dialog_ = std::make_unique<WorkDialog>(labelText(), title_, parent_,
                                         [this] { cancelled(); });
  dialog_->show();
}

QString TaskProgress::labelText() const {
  if (cancel_.load()) return tr("Cancelling…");
  QString text = text_;
  if (detail_) {
    const QString detail = detail_(done_.load(), total_.load());
    if (!detail.isEmpty()) text += QLatin1Char('\n') + detail;
  }
  const qint64 seconds = clock_.elapsed() / 1000;
  const QString elapsed = seconds >= 3600 ? QStringLiteral("%1:%2:%3")
                                                .arg(seconds / 3600)
                                                .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                                .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                                          : QStringLiteral("%1:%2")
                                                .arg(seconds / 60)
                                                .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  return text + QLatin1Char('\n') + tr("Time elapsed: %1").arg(elapsed);
}

void TaskProgress::update() {
  if (!dialog_) return;
  const std::uint64_t total = total_.load(), done = done_.load();
  const std::uint64_t scaled = total == 0 ? 0 : std::min(done, total) * WorkDialog::kSteps / total;
  dialog_->setValue(static_cast<int>(scaled));
  dialog_->setLabelText(labelText());
}

void TaskProgress::step(std::uint64_t done, std::uint64_t total) {
  done_.store(done);
  total_.store(total);
  if (running_) return;  // the user-interface thread shows it
  showWhenDue();
  if (!dialog_) return;
  update();
  // The work holds the thread: let the dialog and the window paint now and then.
  QCoreApplication::processEvents();
}

std::function<void(std::uint64_t, std::uint64_t)> TaskProgress::callback() {
  return [this](std::uint64_t done, std::uint64_t total) { step(done, total); };
}

void TaskProgress::run(QObject* worker, const std::function<void()>& work) {
  running_ = true;
  std::atomic<bool> finished{false};
  std::exception_ptr error;
  QObject waker;  // lives here: the worker's last word wakes this thread's event loop
  QMetaObject::invokeMethod(
      worker,
      [&] {
        try {
          work();
        } catch (...) {
          error = std::current_exception();
        }
        // Wake first: once `finished` is seen, the waker may be gone.
        QMetaObject::invokeMethod(
            &waker, [] {}, Qt::QueuedConnection);
        finished.store(true);
      },
      Qt::QueuedConnection);
  QTimer tick;  // wakes the loop to show the dialog and move it
  tick.start(50);
  // At least once, so that a dialog that is due (no delay) shows even for the shortest work.
  do {
    showWhenDue();
    update();
    // Until the dialog shows, user input waits, so that the window is as modal as with it.
    QCoreApplication::processEvents(
        (dialog_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents) |
        QEventLoop::WaitForMoreEvents);
  } while (!finished.load());
  running_ = false;
  if (error) std::rethrow_exception(error);
}

}  // namespace osmerin
