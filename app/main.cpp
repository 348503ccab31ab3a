// The program: the application object, the main window, the message loop.
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "UXMLToDB.h"
#include "coredumps.h"
#include "language.h"
#include "platform.h"

namespace {
// Said before the application object exists: it needs no display.
const char* const kUsage = QT_TRANSLATE_NOOP(
    "main",
    "Usage: osmerin [FILE...]\n"
    "\n"
    "Opens the window that loads XML files into a role-marked tree and imports it into\n"
    "a database. The FILEs load at the top level, one after the other, as the load\n"
    "button would load them. The window speaks English when the preferred language of\n"
    "the locale is English, Chinese otherwise; OSMERIN_LANG=en or zh_CN, or the key\n"
    "UI/Language of the settings file, chooses it instead.\n"
    "\n"
    "  --version   show the version\n"
    "  --help      show this text\n");
const char* const kNoDisplay =
    QT_TRANSLATE_NOOP("main",
                      "there is no display to show the window on (%1); osmerin-cli does the "
                      "same work without one");
const char* const kNoDisplaySet = QT_TRANSLATE_NOOP("main", "DISPLAY and WAYLAND_DISPLAY are not set");

// Said instead of Qt's abort when the window has no display to go on (started over ssh, say).
void noDisplay(const QString& which) {
  std::cerr << "osmerin: "
            << osmerin::EarlyText("main", kNoDisplay).arg(which).toStdString() << "\n";
}

// Qt ends the program with a fatal message (and a core) when its platform cannot start; while
// the application object is made, that is told in one sentence instead, with exit code 1.
// Qt's own warnings of that moment are kept back for the same reason.
QtMessageHandler gQtHandler = nullptr;
QByteArray gDisplay;
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    noDisplay(QString::fromLocal8Bit(gDisplay));
    std::cerr.flush();
    osmerin::platform::ExitNow(1);
  }
  if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
  gQtHandler(type, context, text);
}

// The display the platform would use, as the sentence names it; empty when there is none.
QByteArray displayToUse() {
  if (osmerin::platform::kOwnDesktop) return "Windows";
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const bool xcb = platform.startsWith("xcb"), wayland = platform.startsWith("wayland");
  if (!platform.isEmpty() && !xcb && !wayland)
    return "QT_QPA_PLATFORM=" + platform;  // offscreen, vnc...: no display needed
  if (const QByteArray w = qgetenv("WAYLAND_DISPLAY"); !w.isEmpty() && !xcb)
    return "WAYLAND_DISPLAY=" + w;
  if (const QByteArray x = qgetenv("DISPLAY"); !x.isEmpty() && !wayland) return "DISPLAY=" + x;
  return {};
}
}  // namespace

int main(int argc, char* argv[]) {
  // The window may hold a password (typed, or from the keyring) at any time: it dumps no
  // core, not even to a core handler.
  osmerin::DisableCoreDumps(true);
  const osmerin::LanguageChoice language = osmerin::ChooseLanguage();
  osmerin::UseLanguage(language.language);
  // Answered before the window system is touched, so that they work without a display.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "osmerin " OSMERIN_VERSION "\n";
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << osmerin::EarlyText("main", kUsage).toStdString();
      return 0;
    }
  }
  gDisplay = displayToUse();
  if (gDisplay.isEmpty()) {
    noDisplay(osmerin::EarlyText("main", kNoDisplaySet));
    return 1;
  }
  gQtHandler = qInstallMessageHandler(startupMessages);
  QApplication app(argc, argv);  // takes Qt's own options out of argv
  qInstallMessageHandler(gQtHandler);
  osmerin::UseLanguage(language.language);  // now into the application
  if (const QString warning = osmerin::IgnoredLanguageWarning(language); !warning.isEmpty())
    std::cerr << "osmerin: " << warning.toStdString() << "\n";
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("osmerin"));

  // What is left names files ("Open with" of a file manager); "--" ends the options.
  std::vector<std::string> files;
  bool options = true;
  for (const std::string& arg : osmerin::platform::Arguments(argc, argv)) {
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::cerr << "osmerin: "
                << QCoreApplication::translate("main", "unknown option %1")
                       .arg(QString::fromStdString(arg))
                       .toStdString()
                << "\n"
                << QCoreApplication::translate("main", "Try 'osmerin --help'.").toStdString()
                << "\n";
      return 2;
    } else {
      // The window reads no standard input: "-" is the file of that name.
      files.push_back(arg == "-" ? "./-" : arg);
    }
  }

  osmerin::TFrmXMLToDB FrmXMLToDB;
  FrmXMLToDB.show();
  FrmXMLToDB.QueueXMLFiles(std::move(files), osmerin::NodeTree::root());
  app.exec();
  return 0;
}
