#include "taskprogress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QWidget>
#include <algorithm>

namespace osmerin {

namespace {

// The work cannot be stopped halfway, so the dialog offers no way to close it: no cancel
// button, no close box, and Esc does nothing.
class WorkDialog : public QProgressDialog {
 public:
  WorkDialog(const QString& text, QWidget* parent)
      : QProgressDialog(text, QString(), 0, kSteps, parent,
                        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setCancelButton(nullptr);
    setWindowModality(Qt::ApplicationModal);
    setAutoReset(false);
    setAutoClose(false);
    setMinimumDuration(0);
    if (parent) setWindowTitle(parent->window()->windowTitle());
  }
  static constexpr int kSteps = 1000;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      e->accept();
      return;
    }
    QProgressDialog::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

}  // namespace

TaskProgress::TaskProgress(QWidget* parent, QString text, std::chrono::milliseconds delay)
    : parent_(parent), text_(std::move(text)), delay_(delay) {
  clock_.start();
}

TaskProgress::~TaskProgress() = default;

void TaskProgress::step(std::uint64_t done, std::uint64_t total) {
  if (!dialog_) {
    if (clock_.elapsed() < delay_.count()) return;
    dialog_ = std::make_unique<WorkDialog>(text_, parent_);
    dialog_->show();
  }
  const std::uint64_t scaled = total == 0 ? 0 : std::min(done, total) * WorkDialog::kSteps / total;
  dialog_->setValue(static_cast<int>(scaled));
  // The work holds the thread: let the dialog and the window paint now and then.
  QCoreApplication::processEvents();
}

std::function<void(std::uint64_t, std::uint64_t)> TaskProgress::callback() {
  return [this](std::uint64_t done, std::uint64_t total) { step(done, total); };
}

}  // namespace osmerin
