// Loads a file into the real window, as the load button does, and prints how long the
// load, the first paint, expanding the top-level nodes and scrolling to the end took, and
// the peak memory of the process. Optionally saves a picture of the window, or of the
// connection dialog (连接设置) filled in as a desktop user would fill it.
//
//   QT_QPA_PLATFORM=offscreen osmerin-window-check [--screenshot OUT.png] FILE
//   QT_QPA_PLATFORM=offscreen osmerin-window-check --dialog-screenshot OUT.png
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <cstdio>
#include <cstring>
#include <string>

#include "UXMLToDB.h"
#include "connectiondialog.h"
#include "language.h"

namespace {

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Notes when the load's progress dialog first shows.
class ProgressWatch : public QObject {
 public:
  explicit ProgressWatch(const QElapsedTimer& clock) : clock_(clock) {
    qApp->installEventFilter(this);
  }
  double shownAfterMs = -1;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && shownAfterMs < 0 && qobject_cast<QProgressDialog*>(o))
      shownAfterMs = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    return false;
  }

 private:
  const QElapsedTimer& clock_;
};

double lap(QElapsedTimer& clock) {
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  clock.restart();
  return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  osmerin::UseUserLanguage();  // the pictures show the window as the user's locale has it
  std::string file, screenshot, dialogScreenshot;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
      screenshot = argv[++i];
    else if (std::strcmp(argv[i], "--dialog-screenshot") == 0 && i + 1 < argc)
      dialogScreenshot = argv[++i];
    else
      file = argv[i];
  }
  if (!dialogScreenshot.empty()) {
    osmerin::TConnectionDialog dialog;
    dialog.setSetting(
        "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Initial Catalog=VantrelHrDT;"
        "Data Source=dbserver\\SQLEXPRESS",
        "password", true);
    dialog.show();
    QApplication::processEvents();
    return dialog.grab().save(QString::fromLocal8Bit(dialogScreenshot.c_str())) ? 0 : 1;
  }
  if (file.empty()) {
    std::fprintf(stderr,
                 "usage: osmerin-window-check [--screenshot OUT.png] FILE\n"
                 "       osmerin-window-check --dialog-screenshot OUT.png\n");
    return 2;
  }

  osmerin::TFrmXMLToDB window;
  bool failed = false;
  window.OpenDialog1 = [&] { return std::optional<std::string>(file); };
  window.ShowMessageBox = [&](const osmerin::TMessage& m) {
    std::fprintf(stderr, "%s %s\n", qPrintable(m.text), qPrintable(m.detail));
    failed = true;
  };
  window.show();
  QApplication::processEvents();
  const long rssBefore = peakRssKb();

  QElapsedTimer clock;
  ProgressWatch watch(clock);
  clock.start();
  window.Button1->click();
  const double loadMs = lap(clock);
  if (failed) return 1;
  window.repaint();
  QApplication::processEvents();
  const double paintMs = lap(clock);

  // Open every top-level node, which shows the records beneath the root element.
  QTreeView* view = window.TreeView1;
  const QAbstractItemModel* model = view->model();
  for (int r = 0; r < model->rowCount(); ++r) view->expand(model->index(r, 0));
  view->repaint();
  QApplication::processEvents();
  const double expandMs = lap(clock);
  int rowsShown = 0;
  for (int r = 0; r < model->rowCount(); ++r) rowsShown += 1 + model->rowCount(model->index(r, 0));

  // Then go to the last record and open it.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  view->repaint();
  QApplication::processEvents();
  const double scrollMs = lap(clock);
  QModelIndex last = model->index(model->rowCount() - 1, 0);
  while (model->rowCount(last) > 0) last = model->index(model->rowCount(last) - 1, 0, last);
  if (last.parent().isValid()) {
    view->expand(last.parent());
    view->scrollTo(last);
  }
  view->repaint();
  QApplication::processEvents();
  const double expandLastMs = lap(clock);

  const auto& tree = window.treeModel()->tree();
  std::printf("file            %s\n", file.c_str());
  std::printf("nodes           %zu\n", tree.nodeCount());
  std::printf("load            %.0f ms\n", loadMs);
  if (watch.shownAfterMs >= 0)
    std::printf("progress dialog shown after %.0f ms\n", watch.shownAfterMs);
  else
    std::printf("progress dialog not shown\n");
  std::printf("first paint     %.0f ms\n", paintMs);
  std::printf("expand top      %.0f ms (%d rows shown)\n", expandMs, rowsShown);
  std::printf("scroll to end   %.0f ms\n", scrollMs);
  std::printf("open last node  %.0f ms\n", expandLastMs);
  std::printf("tree store      %.0f MB\n", static_cast<double>(tree.memoryUsed()) / 1e6);
  std::printf("peak RSS        %.0f MB (%.0f MB before the load)\n",
              static_cast<double>(peakRssKb()) / 1024, static_cast<double>(rssBefore) / 1024);

  if (!screenshot.empty()) {
    view->verticalScrollBar()->setValue(0);
    view->expandAll();
    if (!window.grab().save(QString::fromLocal8Bit(screenshot.c_str()))) return 1;
  }
  return 0;
}
