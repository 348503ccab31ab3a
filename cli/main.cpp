#include <QCoreApplication>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "coredumps.h"
#include "language.h"
#include "platform.h"
#include "words.h"

int main(int argc, char** argv) {
  osmerin::platform::UseStandardStreamsAsIs();
  // A password may come with the setting, the environment or the keyring: no core file holds
  // it. The process stays dumpable, so that the user's own tools may watch it through /proc
  // (a non-dumpable process's entries there are root's).
  osmerin::DisableCoreDumps(false);
  std::ios::sync_with_stdio(false);
  QCoreApplication app(argc, argv);  // the database drivers are Qt plugins
  const osmerin::LanguageChoice language = osmerin::UseUserLanguage();
  if (const QString warning = osmerin::IgnoredLanguageWarning(language); !warning.isEmpty())
    std::cerr << "osmerin-cli: " << warning.toStdString() << "\n";
  std::vector<std::string> args = osmerin::platform::Arguments(argc, argv);
  // The commands report their failures as results; whatever else is thrown (memory running
  // out, say) ends the program with its reason rather than with std::terminate and a core.
  try {
    osmerin::ProgressStyle progress;
    progress.live = osmerin::platform::IsTerminal(2);
    return osmerin::RunCli(args, std::cout, std::cerr, progress);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "\nosmerin-cli: "
              << QCoreApplication::translate("Cli", "stopped: %1")
                     .arg(QString::fromStdString(osmerin::ExceptionText(e)))
                     .toStdString()
              << "\n";
    return 1;
  }
}
