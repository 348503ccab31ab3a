#include "tableloop.h"

#include "textrules.h"

namespace osmerin {

namespace {

std::string shortened(const std::string& statement) {
  constexpr std::size_t kMax = 300;
  std::string s = statement.size() > kMax ? statement.substr(0, kMax) + "…" : statement;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class Runner {
 public:
  Runner(StatementSink& sink, ImportReport& report) : sink_(sink), report_(report) {}

  // False once the database cannot be reached: nothing more is sent.
  bool alive() const { return !report_.connectionFailed; }

  ExecResult run(Statement::Kind kind, std::string text, bool countFailure = true) {
    if (!started_) {
      sink_.beginImport();
      started_ = true;
    }
    Statement st{kind, std::move(text)};
    ExecResult r = sink_.execute(st);
    ++report_.statementsRun;
    if (r.connectionFailed) {
      report_.connectionFailed = true;
      report_.connectionError = r.error;
    } else if (!r.ok && countFailure) {
      fail(st.text, r.error);
    }
    return r;
  }
  void fail(const std::string& text, const std::string& error) {
    ++report_.statementsFailed;
    if (report_.failures.size() < kFailuresKept)
      report_.failures.push_back({shortened(text), error});
  }
  void finish() {
    if (!started_) return;
    ExecResult r = sink_.endImport();
    if (!r.ok && !report_.connectionFailed) fail("commit", r.error);
  }

 private:
  StatementSink& sink_;
  ImportReport& report_;
  bool started_ = false;
};

}  // namespace

ImportReport RunTableLoop(const TableList& tables, const ColumnList& columns,
                          const ValueList& values, StatementSink& sink,
                          const ImportProgress& progress) {
  ImportReport report;
  report.tables = tables.size();
  if (tables.empty()) return report;

  // Group columns and value entries by table, keeping list order: one pass each.
  std::vector<std::vector<std::uint32_t>> columnsOf(tables.size());
  for (std::uint32_t c = 0; c < columns.size(); ++c)
    if (columns[c].tableIndex != kNoEntry) columnsOf[columns[c].tableIndex].push_back(c);
  std::vector<std::size_t> start(tables.size() + 1, 0);
  for (const ValueEntry& e : values) {
    const std::uint32_t t = columns[e.column].tableIndex;
    if (t != kNoEntry) ++start[t + 1];
  }
  for (std::size_t t = 0; t < tables.size(); ++t) start[t + 1] += start[t];
  std::vector<std::uint32_t> valuesOf(start.back());
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < values.size(); ++i) {
      const std::uint32_t t = columns[values[i].column].tableIndex;
      if (t != kNoEntry) valuesOf[fill[t]++] = i;
    }
  }

  Runner runner(sink, report);
  std::vector<std::uint32_t> seenInRow(columns.size(), 0);  // row stamp per column key
  std::uint32_t rowStamp = 0;
  std::uint64_t done = 0;
  const std::uint64_t total = valuesOf.size();

  for (std::size_t t = 0; t < tables.size() && runner.alive(); ++t) {
    const std::string& name = tables[t];
    const std::string dropText = dropStatement(name);
    ExecResult dropped = runner.run(Statement::Kind::Drop, dropText, false);
    if (!runner.alive()) break;

    std::vector<std::string_view> names;
    names.reserve(columnsOf[t].size());
    for (std::uint32_t c : columnsOf[t]) names.push_back(columns[c].column);
    const std::string createText = createStatement(name, names);
    ExecResult created = runner.run(Statement::Kind::Create, createText, false);
    if (!runner.alive()) break;
    if (created.ok) {
      ++report.tablesCreated;
    } else {
      if (!dropped.ok) runner.fail(dropText, dropped.error);
      runner.fail(createText, created.error);
    }

    InsertBuilder row(sink.dialect(), name);
    NodeId record = kNoNode;
    auto flush = [&] {
      if (row.empty()) return;
      if (runner.run(Statement::Kind::Insert, row.finish()).ok) ++report.rowsInserted;
    };
    for (std::size_t k = start[t]; k < start[t + 1] && runner.alive(); ++k) {
      const ValueEntry& e = values[valuesOf[k]];
      if (e.record != record || seenInRow[e.column] == rowStamp) {
        flush();
        record = e.record;
        ++rowStamp;
      }
      seenInRow[e.column] = rowStamp;
      if (values.isNull(e))
        row.addNull(columns[e.column].column);
      else
        row.addQuoted(columns[e.column].column, values.rawValue(e));
      if (progress && (++done & 0xFFFF) == 0) progress(done, total);
    }
    if (runner.alive()) flush();
  }
  runner.finish();
  if (progress) progress(total, total);
  return report;
}

ImportReport ImportTree(const NodeTree& tree, TableList& tables, ColumnList& columns,
                        ValueList& values, StatementSink& sink, const ImportProgress& progress) {
  Harvest(tree, tables, columns, values);
  return RunTableLoop(tables, columns, values, sink, progress);
}

std::string FormatImportSummary(const ImportReport& r) {
  if (r.connectionFailed) {
    return "无法连接数据库，导入已停止，数据库未作任何更改。\n\n" + r.connectionError;
  }
  if (r.tables == 0) return "没有可导入的表：树中没有表节点（请先载入XML文件）。";
  std::string s = "导入完成：创建表 " + std::to_string(r.tablesCreated) + " 个（共 " +
                  std::to_string(r.tables) + " 个），插入记录 " +
                  std::to_string(r.rowsInserted) + " 条，失败语句 " +
                  std::to_string(r.statementsFailed) + " 条。";
  if (!r.failures.empty()) {
    s += "\n\n失败的语句：";
    int i = 0;
    for (const StatementFailure& f : r.failures) {
      s += "\n" + std::to_string(++i) + ". " + f.statement + "\n   错误：" + f.error;
    }
    if (r.statementsFailed > r.failures.size())
      s += "\n……另有 " + std::to_string(r.statementsFailed - r.failures.size()) + " 条失败语句。";
  }
  return s;
}

}  // namespace osmerin
