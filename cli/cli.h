// The command line: the same load and import as the window, as text in and out.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace osmerin {

// How work that takes longer than `after` shows on the error stream: on a terminal (`live`) a
// line redrawn in place with carriage returns ("loading FILE: 42%"); elsewhere, a log or a
// pipe, no such line. Either way such work ends with a line saying how it ended: done,
// cancelled or failed.
struct ProgressStyle {
  bool live = false;
  std::chrono::milliseconds after{1500};
};

// Runs one command (args without the program name); returns the exit code.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const ProgressStyle& progress = {});

}  // namespace osmerin
