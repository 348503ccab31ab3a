#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  QCoreApplication app(argc, argv);  // the database drivers are Qt plugins
  std::vector<std::string> args(argv + 1, argv + argc);
  return osmerin::RunCli(args, std::cout, std::cerr);
}
