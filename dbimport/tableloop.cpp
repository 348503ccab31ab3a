#include "tableloop.h"

#include <algorithm>
#include <map>

#include "textrules.h"

namespace osmerin {

namespace {

std::string shortened(const std::string& statement) {
  std::string s = shortenText(statement, 300);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The text of the insert statement a row stands for.
std::string rowText(Dialect dialect, const InsertRow& row, bool unicode) {
  std::string text = insertHead(dialect, row.table, row.columns);
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    if (i) text += ',';
    appendValuePart(text, row.values[i].text, row.values[i].null, unicode);
  }
  text += ")\r\n";
  return text;
}

class Runner {
 public:
  Runner(StatementSink& sink, ImportReport& report, const std::atomic<bool>* cancel)
      : sink_(sink), report_(report), cancel_(cancel) {}

  // False once nothing more may be sent: the database cannot be reached, the connection
  // broke, or the user cancelled.
  bool alive() const {
    return !report_.connectionFailed && !report_.connectionLost && !report_.cancelled;
  }
  // Whether any statement went out since the last call.
  bool sentSince() {
    const bool sent = sent_;
    sent_ = false;
    return sent;
  }

  ExecResult run(const Statement& st, bool countFailure = true) {
    if (!start()) return stopped();
    ExecResult r = sink_.execute(st);
    if (counted(r, [&] { return st.text; }) && !r.ok && countFailure) fail(st.text, r.error);
    return r;
  }
  ExecResult insert(const InsertRow& row) {
    if (!start()) return stopped();
    ExecResult r = sink_.insert(row);
    if (counted(r, [&] { return rowText(sink_.dialect(), row, sink_.unicodeColumns()); }) && !r.ok)
      fail(rowText(sink_.dialect(), row, sink_.unicodeColumns()), r.error);
    return r;
  }
  // An insert statement for the next batch; the batch goes once it is full. Its rows are
  // counted when the server has answered.
  void queue(std::string_view text) {
    if (!start()) return;
    batch_.append(text);
    ends_.push_back(batch_.size());
    if (ends_.size() >= batchLimit_ || batch_.size() >= kBatchBytes) send();
  }
  // Sends what is queued, and again what the server did not run, until every statement has
  // run or the connection has failed.
  void send() {
    std::size_t first = 0;  // the first statement not yet answered
    while (first < ends_.size() && alive()) {
      const std::size_t from = first ? ends_[first - 1] : 0;
      std::vector<std::size_t> ends;
      ends.reserve(ends_.size() - first);
      for (std::size_t i = first; i < ends_.size(); ++i) ends.push_back(ends_[i] - from);
      std::vector<ExecResult> results =
          sink_.executeBatch(std::string_view(batch_).substr(from), ends);
      results.resize(ends.size(), ExecResult{false, false, true, {}});
      // Nothing ran: the first statement goes alone, so that the loop always moves on.
      if (results[0].notRun && !results[0].connectionFailed && !results[0].connectionLost)
        results[0] = sink_.execute(statementAt(first));
      for (std::size_t i = 0; i < results.size() && alive(); ++i) {
        const ExecResult& r = results[i];
        if (r.notRun && !r.connectionFailed && !r.connectionLost) break;
        if (!counted(r, [&] { return statementAt(first).text; })) break;
        if (r.ok)
          ++report_.rowsInserted;
        else
          fail(statementAt(first).text, r.error);
        ++first;
      }
    }
    batch_.clear();
    ends_.clear();
  }
  void setBatchLimit(std::size_t limit) { batchLimit_ = limit; }
  CodePageAnswer codePage() {
    CodePageAnswer a = sink_.codePage();
    if (a.asked) counted(a.result, [] { return std::string("the code page query"); });
    return a;
  }
  void fail(const std::string& text, const std::string& error) {
    ++report_.statementsFailed;
    if (report_.failures.size() < kFailuresKept)
      report_.failures.push_back({shortened(text), error});
  }
  void finish() {
    send();
    if (!started_) return;
    if (report_.cancelled || report_.connectionLost) {
      // Nothing is committed; a sink with a transaction rolls it back.
      report_.undone = sink_.undoImport();
      return;
    }
    ExecResult r = sink_.endImport();
    if (!r.ok && !report_.connectionFailed) fail("commit", r.error);
  }
  // Checks the cancel flag before a statement goes out; false when it is set.
  bool mayGoOn() {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) report_.cancelled = true;
    return alive();
  }

 private:
  bool start() {
    if (!mayGoOn()) return false;
    if (!started_) {
      sink_.beginImport();
      started_ = true;
    }
    sent_ = true;
    return true;
  }
  static ExecResult stopped() {
    ExecResult r;
    r.ok = false;
    return r;
  }
  // Counts the statement; false when it found no database or lost the connection.
  template <typename Text>
  bool counted(const ExecResult& r, const Text& text) {
    ++report_.statementsRun;
    if (r.connectionLost && !r.connectionFailed) {
      report_.connectionLost = true;
      report_.connectionError = r.error;
      report_.lostStatement = shortened(text());
      return false;
    }
    if (!r.connectionFailed) return true;
    report_.connectionFailed = true;
    report_.connectionError = r.error;
    return false;
  }

  Statement statementAt(std::size_t i) const {
    const std::size_t from = i ? ends_[i - 1] : 0;
    return Statement{Statement::Kind::Insert, batch_.substr(from, ends_[i] - from)};
  }

  StatementSink& sink_;
  ImportReport& report_;
  const std::atomic<bool>* cancel_;
  bool started_ = false;
  std::size_t batchLimit_ = 1;
  std::string batch_;              // the queued statements, joined
  std::vector<std::size_t> ends_;  // where each ends in batch_
  bool sent_ = false;
};

// Gives each column sequence of an import a shape number, and remembers the last one, since
// the rows of one kind of record nearly always come with the same columns.
class Shapes {
 public:
  // The shape of `columns`; `isNew` tells whether it is seen for the first time.
  std::uint32_t of(const std::vector<std::uint32_t>& columns, bool& isNew) {
    isNew = false;
    if (last_ != kNoEntry && columns == lastColumns_) return last_;
    auto [it, inserted] = known_.try_emplace(columns, static_cast<std::uint32_t>(known_.size()));
    isNew = inserted;
    last_ = it->second;
    lastColumns_ = columns;
    return last_;
  }

 private:
  std::map<std::vector<std::uint32_t>, std::uint32_t> known_;
  std::vector<std::uint32_t> lastColumns_;
  std::uint32_t last_ = kNoEntry;
};

// Where rows begin: at an entry of another record than the row's, or of a column the row
// already holds.
class RowStarts {
 public:
  explicit RowStarts(std::size_t columns) : seenInRow_(columns, 0) {}
  void newTable() { record_ = kNoNode; }
  // True when `e` begins a new row; `e` is then in it.
  bool at(const ValueList& values, const ValueEntry& e) {
    const NodeId entryRecord = values.record(e);
    const bool starts = entryRecord != record_ || seenInRow_[e.column] == rowStamp_;
    if (starts) {
      record_ = entryRecord;
      ++rowStamp_;
    }
    seenInRow_[e.column] = rowStamp_;
    return starts;
  }

 private:
  std::vector<std::uint32_t> seenInRow_;  // row stamp per column key
  std::uint32_t rowStamp_ = 0;
  NodeId record_ = kNoNode;
};

}  // namespace

ExecResult StatementSink::insert(const InsertRow& row) {
  return execute(Statement{Statement::Kind::Insert, rowText(dialect(), row, unicodeColumns())});
}

std::vector<ExecResult> StatementSink::executeBatch(std::string_view joined,
                                                    std::span<const std::size_t> ends) {
  std::vector<ExecResult> results;
  results.reserve(ends.size());
  std::size_t from = 0;
  for (std::size_t end : ends) {
    if (!results.empty() && (results.back().connectionFailed || results.back().connectionLost)) {
      results.push_back(results.back());
      results.back().notRun = true;
    } else {
      results.push_back(execute(
          Statement{Statement::Kind::Insert, std::string(joined.substr(from, end - from))}));
    }
    from = end;
  }
  return results;
}

struct TableWriter::State {
  State(const TableList& t, const ColumnList& c, StatementSink& sink, ImportReport& report,
        const std::atomic<bool>* cancel)
      : tables(t),
        columns(c),
        runner(sink, report, cancel),
        report(report),
        binds(sink.bindsValues()),
        batchLimit(binds ? 1 : std::max<std::size_t>(1, sink.batchLimit())),
        dialect(sink.dialect()),
        unicode(sink.unicodeColumns()),
        columnsOf(t.size()),
        seenInRow(c.size(), 0) {
    for (std::uint32_t i = 0; i < c.size(); ++i)
      if (c[i].tableIndex != kNoEntry) columnsOf[c[i].tableIndex].push_back(i);
    runner.setBatchLimit(batchLimit);
  }

  // Sends the open row.
  void flush() {
    if (rowColumns.empty()) return;
    rowValues.clear();
    for (const Span& v : rowSpans)
      rowValues.push_back(RowValue{std::string_view(rowBytes).substr(v.offset, v.size), v.null});
    bool isNew = false;
    const std::uint32_t shape = shapes.of(rowColumns, isNew);
    const std::string& name = tables[table];
    ExecResult r;
    if (binds) {
      r = runner.insert(InsertRow{name, shape, rowNames, rowValues});
    } else {
      if (isNew) heads.push_back(insertHead(dialect, name, rowNames));
      std::string& text = insertStatement.text;
      text = heads[shape];
      for (std::size_t i = 0; i < rowValues.size(); ++i) {
        if (i) text += ',';
        appendValuePart(text, rowValues[i].text, rowValues[i].null, unicode);
      }
      text += ")\r\n";
      if (batchLimit > 1) {
        runner.queue(text);
        r.ok = false;  // counted when its batch is answered
      } else {
        r = runner.run(insertStatement);
      }
    }
    if (r.ok) ++report.rowsInserted;
    clearRow();
  }
  void clearRow() {
    rowColumns.clear();
    rowNames.clear();
    rowSpans.clear();
    rowBytes.clear();
  }

  struct Span {
    std::size_t offset, size;
    bool null;
  };
  const TableList& tables;
  const ColumnList& columns;
  Runner runner;
  ImportReport& report;
  const bool binds;
  const std::size_t batchLimit;
  const Dialect dialect;
  const bool unicode;
  std::size_t table = 0;
  bool skip = false;  // the table's name cannot be sent: neither are its rows
  std::vector<std::vector<std::uint32_t>> columnsOf;  // per table, in list order
  std::vector<std::uint32_t> seenInRow;               // row stamp per column key
  std::uint32_t rowStamp = 0;
  std::uint64_t record = ~std::uint64_t{0};
  bool inRow = false;

  // The open row, and what is kept from row to row: shapes and, for sinks that take text,
  // the beginning of each shape's statement, and one statement buffer.
  std::vector<std::uint32_t> rowColumns;
  std::vector<std::string_view> rowNames;
  std::vector<Span> rowSpans;
  std::string rowBytes;
  std::vector<RowValue> rowValues;
  Shapes shapes;
  std::vector<std::string> heads;
  Statement insertStatement{Statement::Kind::Insert, {}};
};

TableWriter::TableWriter(const TableList& tables, const ColumnList& columns, StatementSink& sink,
                         ImportReport& report, const std::atomic<bool>* cancel)
    : state_(std::make_unique<State>(tables, columns, sink, report, cancel)) {}
TableWriter::~TableWriter() = default;

bool TableWriter::alive() const { return state_->runner.alive(); }

void TableWriter::beginTable(std::size_t t, std::size_t entries) {
  State& s = *state_;
  s.table = t;
  s.inRow = false;
  s.skip = false;
  s.clearRow();
  if (!s.runner.alive()) return;
  const std::string& name = s.tables[t];
  std::vector<std::string_view> names;
  for (std::uint32_t c : s.columnsOf[t]) names.push_back(s.columns[c].column);
  const Statement create{Statement::Kind::Create,
                         createStatement(name, names, s.unicode, s.dialect)};
  if (std::string problem = identifierProblem(s.dialect, name, names); !problem.empty()) {
    // Nothing of this table is sent, not even the drop: the database would act on a cut
    // name, which may be another table's.
    s.runner.fail(create.text, problem + "; the table and its " + std::to_string(entries) +
                                   " values are not imported");
    s.skip = true;
    return;
  }
  const Statement drop{Statement::Kind::Drop, dropStatement(name, s.dialect)};
  ExecResult dropped = s.runner.run(drop, false);
  if (!s.runner.alive()) return;
  ExecResult created = s.runner.run(create, false);
  if (!s.runner.alive()) return;
  if (created.ok) {
    ++s.report.tablesCreated;
  } else {
    if (!dropped.ok) s.runner.fail(drop.text, dropped.error);
    s.runner.fail(create.text, created.error);
  }
}

void TableWriter::take(std::uint32_t column, std::uint64_t record, std::string_view value,
                       bool null) {
  State& s = *state_;
  if (!s.runner.alive() || s.skip) return;
  if (!s.inRow || record != s.record || s.seenInRow[column] == s.rowStamp) {
    s.flush();
    s.inRow = true;
    s.record = record;
    ++s.rowStamp;
  }
  s.seenInRow[column] = s.rowStamp;
  s.rowColumns.push_back(column);
  s.rowNames.push_back(s.columns[column].column);
  s.rowSpans.push_back({s.rowBytes.size(), value.size(), null});
  s.rowBytes.append(value);
}

void TableWriter::endTable() {
  State& s = *state_;
  if (s.runner.alive() && !s.skip) s.flush();
  s.runner.send();  // the table's rows go before the next table's drop
  s.clearRow();
  s.inRow = false;
}

void TableWriter::finish() { state_->runner.finish(); }

void NoteTablelessValues(const ColumnList& columns, const std::vector<std::size_t>& entriesOf,
                         ImportReport& report) {
  // A column whose parent is no table (a record nested in a record, say) goes nowhere: the
  // user is told, not left to find out. Columns stand in the list in the order of their
  // first entries.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].tableIndex != kNoEntry || entriesOf[c] == 0) continue;
    report.valuesWithoutTable += entriesOf[c];
    if (report.tablelessColumns.size() < kFailuresKept)
      report.tablelessColumns.push_back(columns[c].text());
  }
}

ImportReport RunTableLoop(const TableList& tables, const ColumnList& columns,
                          const ValueList& values, StatementSink& sink,
                          const ImportProgress& progress, const std::atomic<bool>* cancel) {
  ImportReport report;
  report.tables = tables.size();

  // Group columns and value entries by table, keeping list order: one pass each. When at most
  // one table has value entries (a file of one kind of record) the value list is read as it
  // is, with no index beside it.
  std::vector<std::vector<std::uint32_t>> columnsOf(tables.size());
  for (std::uint32_t c = 0; c < columns.size(); ++c)
    if (columns[c].tableIndex != kNoEntry) columnsOf[columns[c].tableIndex].push_back(c);
  std::vector<std::size_t> start(tables.size() + 1, 0);
  std::vector<bool> named(columns.size(), false);
  for (const ValueEntry& e : values) {
    const std::uint32_t t = columns[e.column].tableIndex;
    if (t != kNoEntry) {
      ++start[t + 1];
    } else {
      // A column whose parent is no table (a record nested in a record, say) goes nowhere:
      // the user is told, not left to find out.
      ++report.valuesWithoutTable;
      if (!named[e.column] && report.tablelessColumns.size() < kFailuresKept) {
        named[e.column] = true;
        report.tablelessColumns.push_back(columns[e.column].text());
      }
    }
  }
  if (tables.empty()) return report;
  std::size_t tablesWithValues = 0;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    if (start[t + 1] > 0) ++tablesWithValues;
    start[t + 1] += start[t];
  }
  const bool direct = tablesWithValues <= 1;
  std::vector<std::uint32_t> valuesOf;
  if (!direct) {
    valuesOf.resize(start.back());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < values.size(); ++i) {
      const std::uint32_t t = columns[values[i].column].tableIndex;
      if (t != kNoEntry) valuesOf[fill[t]++] = i;
    }
  }

  // The value entries of table t in list order, while `visit` returns true.
  auto entriesOf = [&](std::size_t t, auto&& visit) {
    if (start[t + 1] == start[t]) return;  // no value entry belongs to this table
    if (direct) {
      for (std::size_t i = 0; i < values.size(); ++i)
        if (columns[values[i].column].tableIndex == t && !visit(values[i])) return;
    } else {
      for (std::size_t k = start[t]; k < start[t + 1]; ++k)
        if (!visit(values[valuesOf[k]])) return;
    }
  };

  Runner runner(sink, report, cancel);
  const bool unicode = sink.unicodeColumns();
  if (!unicode) {
    // A varchar or text column keeps only what the database's code page holds; the rest
    // would turn into "?" with no error. So every value is checked before anything is sent.
    const CodePageAnswer answer = runner.codePage();
    if (!runner.alive()) return report;
    if (answer.codePage != kUtf8CodePage || !answer.result.ok) {
      CodePageFit fit(answer.result.ok ? answer.codePage : 0);
      CodePageProblem& problem = report.codePage;
      // One pass in list order counts; only when something does not fit is the first such
      // value looked for in the order the import sends rows, with its row number.
      for (const ValueEntry& e : values)
        if (columns[e.column].tableIndex != kNoEntry && !fit.fits(values.rawValue(e)))
          ++problem.values;
      RowStarts rows(problem.values > 0 ? columns.size() : 0);
      bool found = problem.values == 0;
      for (std::size_t t = 0; t < tables.size() && !found; ++t) {
        rows.newTable();
        std::size_t row = 0;
        entriesOf(t, [&](const ValueEntry& e) {
          if (rows.at(values, e)) ++row;
          if (fit.fits(values.rawValue(e))) return true;
          problem.table = tables[t];
          problem.column = columns[e.column].column;
          problem.value = values.rawValue(e);
          problem.row = row;
          found = true;
          return false;
        });
      }
      if (problem.values > 0) {
        problem.codePage = answer.result.ok ? answer.codePage : 0;
        problem.codePageKnown = fit.known();
        if (!answer.result.ok) problem.codePageError = answer.result.error;
        return report;
      }
    }
  }

  const bool binds = sink.bindsValues();
  const std::size_t batchLimit = binds ? 1 : std::max<std::size_t>(1, sink.batchLimit());
  runner.setBatchLimit(batchLimit);
  const Dialect dialect = sink.dialect();
  RowStarts rows(columns.size());
  std::uint64_t done = 0;
  const std::uint64_t total = start.back();

  // The open row, and what is kept from row to row: shapes and, for sinks that take text,
  // the beginning of each shape's statement, and one statement buffer.
  std::vector<std::uint32_t> rowColumns;
  std::vector<std::string_view> rowNames;
  std::vector<RowValue> rowValues;
  Shapes shapes;
  std::vector<std::string> heads;
  Statement insertStatement{Statement::Kind::Insert, {}};

  std::size_t t = 0;
  for (; t < tables.size() && runner.mayGoOn(); ++t) {
    const std::string& name = tables[t];
    const std::size_t rowsBefore = report.rowsInserted;
    runner.sentSince();
    // Where the import stopped, for the summary: this table, unless it got no statement.
    auto stopHere = [&] {
      if (runner.sentSince() || report.connectionLost) {
        report.stoppedTable = name;
        report.stoppedTableRows = report.rowsInserted - rowsBefore;
        report.tablesUntouched = tables.size() - t - 1;
      } else {
        report.tablesUntouched = tables.size() - t;
      }
    };
    std::vector<std::string_view> names;
    names.reserve(columnsOf[t].size());
    for (std::uint32_t c : columnsOf[t]) names.push_back(columns[c].column);
    const Statement create{Statement::Kind::Create, createStatement(name, names, unicode, dialect)};
    if (std::string problem = identifierProblem(dialect, name, names); !problem.empty()) {
      // Nothing of this table is sent, not even the drop: the database would act on a cut
      // name, which may be another table's.
      runner.fail(create.text, problem + "; the table and its " +
                                   std::to_string(start[t + 1] - start[t]) +
                                   " values are not imported");
      continue;
    }
    const Statement drop{Statement::Kind::Drop, dropStatement(name, dialect)};
    ExecResult dropped = runner.run(drop, false);
    if (!runner.alive()) {
      stopHere();
      break;
    }

    ExecResult created = runner.run(create, false);
    if (!runner.alive()) {
      stopHere();
      break;
    }
    if (created.ok) {
      ++report.tablesCreated;
    } else {
      if (!dropped.ok) runner.fail(drop.text, dropped.error);
      runner.fail(create.text, created.error);
    }

    rows.newTable();
    auto flush = [&] {
      if (rowColumns.empty()) return;
      bool isNew = false;
      const std::uint32_t shape = shapes.of(rowColumns, isNew);
      ExecResult r;
      if (binds) {
        r = runner.insert(InsertRow{name, shape, rowNames, rowValues});
      } else {
        if (isNew) heads.push_back(insertHead(dialect, name, rowNames));
        std::string& text = insertStatement.text;
        text = heads[shape];
        for (std::size_t i = 0; i < rowValues.size(); ++i) {
          if (i) text += ',';
          appendValuePart(text, rowValues[i].text, rowValues[i].null, unicode);
        }
        text += ")\r\n";
        if (batchLimit > 1) {
          runner.queue(text);
          r.ok = false;  // counted when its batch is answered
        } else {
          r = runner.run(insertStatement);
        }
      }
      if (r.ok) ++report.rowsInserted;
      rowColumns.clear();
      rowNames.clear();
      rowValues.clear();
    };
    entriesOf(t, [&](const ValueEntry& e) {
      if (rows.at(values, e)) flush();
      rowColumns.push_back(e.column);
      rowNames.push_back(columns[e.column].column);
      rowValues.push_back(RowValue{values.rawValue(e), values.isNull(e)});
      if (progress && (++done & 0xFFFF) == 0) progress(done, total);
      return runner.alive();
    });
    if (runner.alive()) flush();
    runner.send();  // the table's rows go before the next table's drop
    rowColumns.clear();
    rowNames.clear();
    rowValues.clear();
    if (!runner.alive()) {
      stopHere();
      break;
    }
  }
  // Cancelled while a statement waited for a connection that was then lost: say both.
  if (report.connectionLost && cancel && cancel->load()) report.cancelled = true;
  // Cancelled between two tables: the rest is untouched.
  if (report.cancelled && report.stoppedTable.empty() && report.tablesUntouched == 0)
    report.tablesUntouched = tables.size() - t;
  runner.finish();
  if (progress) progress(total, total);
  return report;
}

ImportReport ImportTree(const NodeTree& tree, TableList& tables, ColumnList& columns,
                        ValueList& values, StatementSink& sink, const ImportProgress& progress,
                        const std::atomic<bool>* cancel) {
  Harvest(tree, tables, columns, values);
  return RunTableLoop(tables, columns, values, sink, progress, cancel);
}

std::string FormatImportSummary(const ImportReport& r) {
  if (r.connectionFailed) {
    return "无法连接数据库，导入已停止，数据库未作任何更改。\n\n" + r.connectionError;
  }
  if (const CodePageProblem& p = r.codePage; p.values > 0) {
    constexpr std::size_t kShown = 60;  // bytes of the value shown, cut at a character
    std::string value = p.value;
    if (value.size() > kShown) {
      std::size_t cut = kShown;
      while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
      value = value.substr(0, cut) + "…";
    }
    std::string where;
    if (p.codePage == 0)
      where = "无法得知数据库排序规则的代码页（" +
              (p.codePageError.empty() ? std::string("数据库没有回答") : p.codePageError) +
              "），只能确定 ASCII 字符可以存放";
    else if (!p.codePageKnown)
      where = "数据库排序规则的代码页为 " + std::to_string(p.codePage) +
              "，本程序不认识该代码页，只能确定 ASCII 字符可以存放";
    else
      where = "数据库排序规则的代码页为 " + std::to_string(p.codePage);
    return "导入已停止，数据库未作任何更改：" + where + "，有 " + std::to_string(p.values) +
           " 个值含有该代码页不能存放的字符，写入 varchar/text 列后这些字符会变成“?”。\n\n"
           "第一个：表 " +
           p.table + "，列 " + p.column + "，第 " + std::to_string(p.row) + " 条记录，值“" + value +
           "”。\n\n"
           "如需导入这些值，请在连接设置中加上 Unicode Columns=True（各列建为 nvarchar，值写作 "
           "N'…'，任何排序规则都能原样存放），或改用代码页能存放这些字符的数据库（如中文排序规则 "
           "Chinese_PRC_CI_AS，代码页 936）。";
  }
  std::string notImported;
  if (r.valuesWithoutTable > 0) {
    notImported = "\n\n注意：有 " + std::to_string(r.valuesWithoutTable) +
                  " 个值所在的列不属于任何表，未导入（如 ";
    for (std::size_t i = 0; i < r.tablelessColumns.size(); ++i)
      notImported += (i ? "、" : "") + r.tablelessColumns[i];
    notImported += "）。";
  }
  if (r.tables == 0) return "没有可导入的表：树中没有表节点（请先载入XML文件）。" + notImported;
  std::string s;
  if (r.connectionLost || r.cancelled) {
    std::string where;
    if (!r.stoppedTable.empty())
      where = "停止于表 ZP_" + r.stoppedTable + "（该表已插入记录 " +
              std::to_string(r.stoppedTableRows) + " 条）";
    if (r.tablesUntouched > 0)
      where += (where.empty() ? "" : "，") + std::string("其后的 ") +
               std::to_string(r.tablesUntouched) + " 个表未作任何处理";
    if (!where.empty()) where += "。";
    if (r.connectionLost) {
      s = std::string(r.cancelled ? "导入已取消。" : "") +
          "数据库连接已中断，导入已停止，此后未再发送任何语句。" + where + "\n中断时的语句：" +
          r.lostStatement + "\n错误：" + r.connectionError + "\n\n";
    } else {
      s = "导入已取消。" + where +
          (r.undone ? "所有更改均已撤销，数据库文件保持导入前的原样。"
                    : "取消前完成的部分保留在数据库中。") +
          "\n\n";
    }
    s += r.undone ? "撤销前：" : "已完成：";
  } else {
    s = "导入完成：";
  }
  s += "创建表 " + std::to_string(r.tablesCreated) + " 个（共 " + std::to_string(r.tables) +
       " 个），插入记录 " + std::to_string(r.rowsInserted) + " 条，失败语句 " +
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
  return s + notImported;
}

}  // namespace osmerin
