// Loads a file into the real window, as the load button does, and prints how long the
// load, the first paint, expanding the top-level nodes and scrolling to the end took, and
// the peak memory of the process. Optionally saves a picture of the window, or of the
// connection dialog (连接设置) filled in as a desktop user would fill it.
//
//   QT_QPA_PLATFORM=offscreen osmerin-window-check [--screenshot OUT.png] FILE
//   QT_QPA_PLATFORM=offscreen osmerin-window-check --dialog-screenshot OUT.png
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
#include "platform.h"

namespace {

long peakRssKb() { return osmerin::platform::PeakMemoryKb(); }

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

// Its usage, for --help and for a wrong command line.
QString usage() {
  return QCoreApplication::translate(
      "WindowCheck",
      "Usage: osmerin-window-check [--screenshot OUT.png] [--] FILE\n"
      "       osmerin-window-check --dialog-screenshot OUT.png\n"
      "\n"
      "Loads FILE into the window, as the load button does, and prints how long the load, the\n"
      "first paint, opening the top-level nodes and scrolling to the end took, and the peak\n"
      "memory; --screenshot saves a picture of the window holding FILE, --dialog-screenshot\n"
      "one of the connection dialog. Run it on Qt's offscreen platform\n"
      "(QT_QPA_PLATFORM=offscreen) where there is no display.\n");
}

// A wrong command line: what is wrong, then the usage; exit code 2.
int wrong(const QString& what) {
  std::fprintf(stderr, "osmerin-window-check: %s\n%s", qPrintable(what), qPrintable(usage()));
  return 2;
}

int main(int argc, char* argv[]) {
  // The usage needs no display: answered before the window system is touched.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      QCoreApplication core(argc, argv);
      osmerin::UseUserLanguage();
      std::fputs(qPrintable(usage()), stdout);
      return 0;
    }
  QApplication app(argc, argv);
  osmerin::UseUserLanguage();  // the pictures show the window as the user's locale has it
  std::string file, screenshot, dialogScreenshot;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--screenshot" || arg == "--dialog-screenshot")) {
      if (i + 1 == argc)
        return wrong(QCoreApplication::translate("WindowCheck", "%1 needs the picture's file "
                                                                "after it.")
                         .arg(QString::fromStdString(arg)));
      (arg == "--screenshot" ? screenshot : dialogScreenshot) = argv[++i];
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return wrong(QCoreApplication::translate("WindowCheck", "there is no option %1.")
                       .arg(QString::fromStdString(arg)));
    } else if (!file.empty()) {
      return wrong(QCoreApplication::translate("WindowCheck", "it loads one FILE, not %1 as well.")
                       .arg(QString::fromStdString(arg)));
    } else {
      file = arg;
    }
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
  if (file.empty())
    return wrong(QCoreApplication::translate("WindowCheck", "it needs the FILE to load."));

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
  const long rssLoaded = peakRssKb();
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
  // Both in MiB: the peak comes in KiB.
  std::printf("tree store      %.0f MiB\n", static_cast<double>(tree.memoryUsed()) / 1048576);
  std::printf("peak RSS        %.0f MiB (%.0f MiB before the load, %.0f MiB after it)\n",
              static_cast<double>(peakRssKb()) / 1024, static_cast<double>(rssBefore) / 1024,
              static_cast<double>(rssLoaded) / 1024);

  if (!screenshot.empty()) {
    view->verticalScrollBar()->setValue(0);
    view->expandAll();
    if (!window.grab().save(QString::fromLocal8Bit(screenshot.c_str()))) return 1;
  }
  return 0;
}
