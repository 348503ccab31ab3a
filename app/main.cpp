// The program: the application object, the main window, the message loop.
#include <QApplication>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "UXMLToDB.h"

namespace {
const char* const kUsage =
    "Usage: osmerin [FILE...]\n"
    "\n"
    "Opens the window that loads XML files into a role-marked tree and imports it into\n"
    "a database. The FILEs load at the top level, one after the other, as the load\n"
    "button would load them.\n"
    "\n"
    "  --version   show the version\n"
    "  --help      show this text\n";
}  // namespace

int main(int argc, char* argv[]) {
  // Answered before the window system is touched, so that they work without a display.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "osmerin " OSMERIN_VERSION "\n";
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
  }
  QApplication app(argc, argv);  // takes Qt's own options out of argv
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("osmerin"));

  // What is left names files ("Open with" of a file manager); "--" ends the options.
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::cerr << "osmerin: unknown option " << arg << "\nTry 'osmerin --help'.\n";
      return 2;
    } else {
      files.push_back(arg);
    }
  }

  osmerin::TFrmXMLToDB FrmXMLToDB;
  FrmXMLToDB.show();
  FrmXMLToDB.QueueXMLFiles(std::move(files), osmerin::NodeTree::root());
  app.exec();
  return 0;
}
