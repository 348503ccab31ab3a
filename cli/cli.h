// The command line: the same load and import as the window, as text in and out.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace osmerin {

// Runs one command (args without the program name); returns the exit code.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace osmerin
