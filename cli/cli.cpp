#include "cli.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "nodetree.h"
#include "treeprint.h"
#include "xmlloader.h"

namespace osmerin {

namespace {

const char* kUsage =
    "Usage: osmerin-cli COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Loads XML files into a role-marked tree (element 0, table 1, column 2, value 3)\n"
    "and turns it into tables ZP_<NAME>, one row per record.\n"
    "\n"
    "Commands:\n"
    "  tree FILE...         load the files at the top level and print the tree in\n"
    "                       pre-order: two spaces per depth, the role digit, the label\n"
    "  tree --summary FILE...  print only the number of nodes of each role\n"
    "  --help               show this text\n";

// Progress on stderr for loads that take more than a moment.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::string what) : err_(err), what_(std::move(what)) {}
  ~ProgressLine() {
    if (shown_) err_ << "\r" << what_ << ": done" << std::string(12, ' ') << "\n";
  }
  void update(double fraction) {
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::milliseconds(1500) || now - last_ < std::chrono::milliseconds(500))
      return;
    last_ = now;
    shown_ = true;
    err_ << "\r" << what_ << ": " << static_cast<int>(fraction * 100) << "%" << std::flush;
  }

 private:
  std::ostream& err_;
  std::string what_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
  bool shown_ = false;
};

// Loads every file at the top level, in order; false (with the error on `err`) at the first
// file that fails.
bool loadFiles(NodeTree& tree, const std::vector<std::string>& files, std::ostream& err) {
  for (const std::string& f : files) {
    ProgressLine progress(err, "loading " + f);
    LoadOptions options;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
      if (total) progress.update(static_cast<double>(done) / static_cast<double>(total));
    };
    LoadResult r = LoadXMLToTree(tree, f, NodeTree::root(), options);
    if (!r.ok) {
      err << "osmerin-cli: " << r.error.toString() << "\n";
      return false;
    }
  }
  return true;
}

int usageError(std::ostream& err, const std::string& what) {
  err << "osmerin-cli: " << what << "\n" << "Try 'osmerin-cli --help'.\n";
  return 2;
}

int runTree(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool summary = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a == "--summary")
      summary = true;
    else if (a.size() > 1 && a[0] == '-')
      return usageError(err, "unknown option " + a);
    else
      files.push_back(a);
  }
  if (files.empty()) return usageError(err, "tree needs at least one FILE");
  NodeTree tree;
  if (!loadFiles(tree, files, err)) return 1;
  if (summary) {
    auto c = countRoles(tree);
    out << "nodes " << tree.nodeCount() << "\nelement " << c[0] << "\ntable " << c[1]
        << "\ncolumn " << c[2] << "\nvalue " << c[3] << "\n";
  } else {
    printTree(tree, out);
  }
  out.flush();
  return 0;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usageError(err, "no command given");
  const std::string& cmd = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    out << kUsage;
    return 0;
  }
  if (cmd == "tree") return runTree(rest, out, err);
  return usageError(err, "unknown command " + cmd);
}

}  // namespace osmerin
