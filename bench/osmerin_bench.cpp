// In-process timings of the load, the harvest, the statements (without and with the check of
// every value against a database's code page) and an import into SQLite,
// each phase on its own, for one XML file. Prints one "key value" pair a line so that
// run_bench.sh can put the figures side by side with the other tools.
//
//   osmerin-bench FILE [--sqlite DB] [--phase load|harvest|statements|import|all] [--attributes]
//                 [--nested]
//
// --phase import leaves out the statements' texts and the code page checks: load, harvest and
// the import into DB, as the window imports from its tree.
//
// Peak RSS is the process's high-water mark after each phase (it only ever grows).
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "codepage.h"
#include "database.h"
#include "nodetree.h"
#include "tableloop.h"
#include "words.h"
#include "workinglists.h"
#include "xmlloader.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Processor time (user and system) of the process so far: on a shared machine it moves much
// less with the load of others than the wall time does.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Builds every statement's text, as the sql command does, but keeps only its length.
class CountingSink : public osmerin::StatementSink {
 public:
  osmerin::Dialect dialect() const override { return osmerin::Dialect::SqlServer; }
  osmerin::ExecResult execute(const osmerin::Statement& st) override {
    bytes += st.text.size();
    ++statements;
    return {};
  }
  std::uint64_t bytes = 0, statements = 0;
};

// The same, for a database whose collation keeps text in `codePage`: the import checks every
// value against it before the first statement.
class CodePageSink : public CountingSink {
 public:
  explicit CodePageSink(int codePage) : codePage_(codePage) {}
  osmerin::CodePageAnswer codePage() override {
    osmerin::CodePageAnswer a;
    a.codePage = codePage_;
    a.asked = true;
    return a;
  }

 private:
  int codePage_;
};

int usage() {
  std::fprintf(stderr,
               "usage: osmerin-bench FILE [--sqlite DB] [--phase load|statements|import|all] "
               "[--attributes] [--nested]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the SQLite driver is a Qt plugin
  std::string file, sqlite, phase = "all";
  osmerin::LoadOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sqlite" && i + 1 < argc)
      sqlite = argv[++i];
    else if (a == "--phase" && i + 1 < argc)
      phase = argv[++i];
    else if (a == "--attributes")
      options.attributes = true;
    else if (a == "--nested")
      options.nested = true;
    else if (!a.empty() && a[0] != '-' && file.empty())
      file = a;
    else
      return usage();
  }
  if (file.empty()) return usage();

  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    std::fprintf(stderr, "osmerin-bench: cannot read %s\n", file.c_str());
    return 1;
  }
  std::printf("file_bytes %lld\n", static_cast<long long>(st.st_size));

  osmerin::NodeTree tree;
  auto t = Clock::now();
  double c = cpuSeconds();
  osmerin::LoadResult r = osmerin::LoadXMLToTree(tree, file, osmerin::NodeTree::root(), options);
  if (!r.ok) {
    std::fprintf(stderr, "osmerin-bench: %s\n", LoadErrorText(r.error).c_str());
    return 1;
  }
  std::printf("load_s %.3f\nload_cpu_s %.3f\n", secondsSince(t), cpuSeconds() - c);
  std::printf("nodes %zu\n", tree.nodeCount());
  std::printf("tree_bytes %zu\n", tree.memoryUsed());
  std::printf("load_peak_rss_kb %ld\n", peakRssKb());
  if (phase == "load") return 0;

  osmerin::TableList tables;
  osmerin::ColumnList columns;
  osmerin::ValueList values;
  t = Clock::now();
  c = cpuSeconds();
  osmerin::Harvest(tree, tables, columns, values);
  // A tree loaded in the nested mode is imported in it: its numbering is part of the harvest.
  std::optional<osmerin::RecordNumbering> numbering;
  if (tree.holdsNestedLoad()) numbering.emplace().build(tree, tables, columns, values);
  const osmerin::RecordNumbering* numbers = numbering ? &*numbering : nullptr;
  std::printf("harvest_s %.3f\nharvest_cpu_s %.3f\n", secondsSince(t), cpuSeconds() - c);
  std::printf("tables %zu\ncolumn_keys %zu\nvalue_entries %zu\n", tables.size(), columns.size(),
              values.size());

  if (phase != "import") {
    CountingSink sink;
    t = Clock::now();
    c = cpuSeconds();
    osmerin::ImportReport report =
        osmerin::RunTableLoop(tables, columns, values, sink, {}, nullptr, numbers);
    std::printf("statements_s %.3f\nstatements_cpu_s %.3f\n", secondsSince(t), cpuSeconds() - c);
    std::printf("statements %llu\nstatement_bytes %llu\n",
                static_cast<unsigned long long>(sink.statements),
                static_cast<unsigned long long>(sink.bytes));
    std::printf("rows %zu\n", report.rowsInserted);
    std::printf("statements_peak_rss_kb %ld\n", peakRssKb());

    // The code page check: with a Chinese code page every value fits and the statements follow;
    // with 1252 the Chinese values do not, and the check alone runs (every value counted).
    {
      CodePageSink chinese(936);
      t = Clock::now();
      c = cpuSeconds();
      osmerin::ImportReport checked =
          osmerin::RunTableLoop(tables, columns, values, chinese, {}, nullptr, numbers);
      std::printf("statements_cp936_s %.3f\nstatements_cp936_cpu_s %.3f\n", secondsSince(t),
                  cpuSeconds() - c);
      std::printf("statements_cp936 %llu\n", static_cast<unsigned long long>(chinese.statements));
      // The check on its own: every value against 936, each character decoded.
      t = Clock::now();
      c = cpuSeconds();
      osmerin::CodePageFit fit(936);
      std::size_t fitting = 0;
      for (const osmerin::ValueEntry& e : values) fitting += fit.fits(values.rawValue(e));
      std::printf("check_cp936_s %.3f\ncheck_cp936_cpu_s %.3f\ncheck_cp936_fitting %zu\n",
                  secondsSince(t), cpuSeconds() - c, fitting);
      CodePageSink latin(1252);
      t = Clock::now();
      c = cpuSeconds();
      checked = osmerin::RunTableLoop(tables, columns, values, latin, {}, nullptr, numbers);
      std::printf("check_cp1252_s %.3f\ncheck_cp1252_cpu_s %.3f\n", secondsSince(t),
                  cpuSeconds() - c);
      std::printf("check_cp1252_misfits %zu\nstatements_cp1252 %llu\n", checked.codePage.values,
                  static_cast<unsigned long long>(latin.statements));
    }
  }
  if (phase == "statements" || sqlite.empty()) return 0;

  std::filesystem::remove(sqlite);
  {
    const auto dbHeld = osmerin::MakeDatabase("Provider=SQLite;Data Source=" + sqlite);
    osmerin::Database& db = *dbHeld;
    t = Clock::now();
    c = cpuSeconds();
    osmerin::ImportReport ir =
        osmerin::RunTableLoop(tables, columns, values, db, {}, nullptr, numbers);
    std::printf("sqlite_s %.3f\nsqlite_cpu_s %.3f\n", secondsSince(t), cpuSeconds() - c);
    std::printf("sqlite_rows %zu\nsqlite_failed %zu\n", ir.rowsInserted, ir.statementsFailed);
    if (!ir.ok()) std::fprintf(stderr, "%s\n", osmerin::FormatImportSummary(ir).c_str());
  }
  std::printf("sqlite_peak_rss_kb %ld\n", peakRssKb());
  return 0;
}
