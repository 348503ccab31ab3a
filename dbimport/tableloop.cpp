#include "tableloop.h"

#include <algorithm>
#include <map>
#include <optional>

#include "textrules.h"

namespace osmerin {

namespace {

std::string shortened(const std::string& statement) {
  std::string s = shortenText(statement, 300);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class Runner {
 public:
  Runner(StatementSink& sink, ImportReport& report, const std::atomic<bool>* cancel)
      : sink_(sink), report_(report), cancel_(cancel) {}

  // False once nothing more may be sent: the database cannot be reached, the connection
  // broke, the database cannot go on, the user cancelled, or the rows could not be read.
  bool alive() const {
    return !report_.connectionFailed && !report_.connectionLost &&
           report_.fault == DatabaseFault::None && !report_.cancelled && report_.readError.empty();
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
    ExecResult r = chunks_ ? sink_.queueRow(row) : sink_.insert(row);
    if (r.pending) {
      pending_ = true;
      if (r.chunkFull) sendRows();
      r.ok = false;  // counted when the sink answers for its chunk
      return r;
    }
    if (counted(r, [&] { return InsertRowText(sink_.dialect(), row, sink_.unicodeColumns()); }) &&
        !r.ok)
      fail(InsertRowText(sink_.dialect(), row, sink_.unicodeColumns()), r.error);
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
  // Sends the rows the sink keeps, and counts them as it answers for each.
  void sendRows() {
    if (!pending_) return;
    pending_ = false;
    for (const ExecResult& r : sink_.flushRows()) {
      if (!counted(r, [&] { return r.statement; })) break;
      if (r.ok)
        ++report_.rowsInserted;
      else
        fail(r.statement, r.error);
    }
  }
  // Sends what is queued, and again what the server did not run, until every statement has
  // run or the connection has failed.
  void send() {
    sendRows();
    std::size_t first = 0;  // the first statement not yet answered
    while (first < ends_.size() && alive()) {
      const std::size_t from = first ? ends_[first - 1] : 0;
      std::vector<std::size_t> ends;
      ends.reserve(ends_.size() - first);
      for (std::size_t i = first; i < ends_.size(); ++i) ends.push_back(ends_[i] - from);
      std::vector<ExecResult> results =
          sink_.executeBatch(std::string_view(batch_).substr(from), ends);
      ExecResult notRun;
      notRun.ok = false;
      notRun.notRun = true;
      results.resize(ends.size(), notRun);
      // Nothing ran: the first statement goes alone, so that the loop always moves on.
      if (results[0].notRun && !results[0].connectionFailed && !results[0].connectionLost)
        results[0] = sink_.execute(statementAt(first));
      for (std::size_t i = 0; i < results.size() && alive(); ++i) {
        const ExecResult& r = results[i];
        if (r.notRun && !r.connectionFailed && !r.connectionLost) break;
        if (!counted(r, [&] { return statementAt(first).text; })) {
          if (report_.fault != DatabaseFault::None) countStoredAfterFault(results, i + 1);
          break;
        }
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
  void setRowChunks(bool chunks) { chunks_ = chunks; }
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
    if (report_.cancelled || report_.connectionLost || report_.fault != DatabaseFault::None ||
        !report_.readError.empty()) {
      undo();
      return;
    }
    ExecResult r = sink_.endImport();
    if (r.ok || report_.connectionFailed) return;
    if (r.fault == DatabaseFault::None) {
      fail("commit", r.error);
      return;
    }
    // Not committed: the import ends as at any failure of the database, and the database
    // says what stays.
    report_.fault = r.fault;
    report_.faultError = r.error;
    report_.faultStatement = "commit";
    undo();
  }
  // Drops what was sent (a sink with a transaction rolls it back); true when nothing of it
  // stays. The runner may start afresh afterwards.
  bool abandon() {
    pending_ = false;
    batch_.clear();
    ends_.clear();
    if (!started_) return true;
    started_ = false;
    return sink_.undoImport();
  }
  // Checks the cancel flag before a statement goes out; false when it is set.
  bool mayGoOn() {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) report_.cancelled = true;
    return alive();
  }

 private:
  // A sink with a transaction rolls it back, or says what it keeps.
  void undo() {
    report_.undone = sink_.undoImport();
    if ((report_.connectionLost || report_.fault != DatabaseFault::None) && !report_.undone)
      report_.rowsUndone = sink_.lostUncommittedRows();
  }
  // The statements of a batch after the one that met a fault: the server ran them before its
  // answer could be read, and the rows it stored stay, so they are counted. Their failures
  // are the same fault's and not counted again.
  void countStoredAfterFault(const std::vector<ExecResult>& results, std::size_t from) {
    for (std::size_t i = from; i < results.size(); ++i) {
      if (results[i].notRun) break;
      ++report_.statementsRun;
      if (results[i].ok) ++report_.rowsInserted;
    }
  }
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
  // Counts the statement; false when it found no database, lost the connection, or met a
  // database that cannot go on.
  template <typename Text>
  bool counted(const ExecResult& r, const Text& text) {
    ++report_.statementsRun;
    if (r.connectionLost && !r.connectionFailed) {
      report_.connectionLost = true;
      report_.connectionError = r.error;
      report_.lostStatement = shortened(text());
      return false;
    }
    if (r.fault != DatabaseFault::None && !r.connectionFailed) {
      report_.fault = r.fault;
      report_.faultError = r.error;
      report_.faultStatement = shortened(text());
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
  bool chunks_ = false;   // rows go to the sink in chunks
  bool pending_ = false;  // the sink keeps rows it has not answered for
};

// Gives each column sequence of an import a shape number, and remembers the last one, since
// the rows of one kind of record nearly always come with the same columns.
class Shapes {
 public:
  // The shape of `columns`; `isNew` tells whether it is seen for the first time.
  std::uint32_t of(const std::vector<std::uint32_t>& columns, bool& isNew) {
    isNew = false;
    if (last_ != kNoEntry && columns == lastColumns_) return last_;
    auto [it, inserted] = known_.try_emplace(columns, count_);
    isNew = inserted;
    if (inserted) ++count_;
    last_ = it->second;
    lastColumns_ = columns;
    return last_;
  }
  // The column numbers from now on are of other lists: shapes seen so far keep their
  // numbers, but are not matched again.
  void forgetColumns() {
    known_.clear();
    lastColumns_.clear();
    last_ = kNoEntry;
  }

 private:
  std::map<std::vector<std::uint32_t>, std::uint32_t> known_;
  std::vector<std::uint32_t> lastColumns_;
  std::uint32_t last_ = kNoEntry;
  std::uint32_t count_ = 0;
};

// Where rows begin: at an entry of another record than the row's, or of a column the row
// already holds.
class RowStarts {
 public:
  explicit RowStarts(std::size_t columns) : seenInRow_(columns, 0) {}
  void newTable() { inRow_ = false; }
  // True when an entry of `column` in `record` begins a new row; the entry is then in it.
  bool at(std::uint32_t column, std::uint64_t record) {
    const bool starts = !inRow_ || record != record_ || seenInRow_[column] == rowStamp_;
    if (starts) {
      inRow_ = true;
      record_ = record;
      ++rowStamp_;
    }
    seenInRow_[column] = rowStamp_;
    return starts;
  }

 private:
  std::vector<std::uint32_t> seenInRow_;  // row stamp per column key
  std::uint32_t rowStamp_ = 0;
  std::uint64_t record_ = 0;
  bool inRow_ = false;
};

// An EntryVisitor made of functions: one takes each entry, the other is told when the
// texts given so far are about to go.
struct NoExpiry {
  void operator()() const {}
};
struct NoNumbers {
  void operator()(std::uint64_t, std::uint32_t, const RecordNumbers&) const {}
};
template <typename Take, typename Expire = NoExpiry, typename Numbers = NoNumbers>
class VisitorOf : public EntryVisitor {
 public:
  explicit VisitorOf(Take take, Expire expire = {}, Numbers numbers = {})
      : take_(std::move(take)), expire_(std::move(expire)), numbers_(std::move(numbers)) {}
  bool take(std::uint32_t column, std::uint64_t record, std::string_view value,
            bool null) override {
    return take_(column, record, value, null);
  }
  void textsExpire() override { expire_(); }
  void numbers(std::uint64_t record, std::uint32_t depth, const RecordNumbers& n) override {
    numbers_(record, depth, n);
  }

 private:
  Take take_;
  Expire expire_;
  Numbers numbers_;
};

// The value entries of a tree's harvest, table by table. When at most one table has value
// entries (a file of one kind of record) the value list is read as it is, with no index
// beside it.
class TreeEntries : public ValueEntries {
 public:
  TreeEntries(const ColumnList& columns, const ValueList& values, std::size_t tables,
              std::vector<std::size_t>& entriesOf, const RecordNumbering* numbering)
      : columns_(columns), values_(values), numbering_(numbering), start_(tables + 1, 0) {
    // Group the value entries by table, keeping list order: one pass to count, one to place.
    entriesOf.assign(columns.size(), 0);
    for (const ValueEntry& e : values) ++entriesOf[e.column];
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (columns[c].tableIndex != kNoEntry) start_[columns[c].tableIndex + 1] += entriesOf[c];
    std::size_t tablesWithValues = 0;
    for (std::size_t t = 0; t < tables; ++t) {
      if (start_[t + 1] > 0) ++tablesWithValues;
      start_[t + 1] += start_[t];
    }
    direct_ = tablesWithValues <= 1;
    if (!direct_) {
      valuesOf_.resize(start_.back());
      std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
      for (std::uint32_t i = 0; i < values.size(); ++i) {
        const std::uint32_t t = columns[values[i].column].tableIndex;
        if (t != kNoEntry) valuesOf_[fill[t]++] = i;
      }
    }
  }

  std::string visit(std::size_t t, EntryVisitor& visitor) override {
    if (start_[t + 1] == start_[t]) return {};  // no value entry belongs to this table
    NodeId last = kNoNode;
    auto give = [&](const ValueEntry& e) {
      const NodeId record = values_.record(e);
      if (numbering_ && record != last) {
        // Each run of a record's entries begins with its numbers.
        last = record;
        std::uint32_t depth = 0;
        for (NodeId a = record; a != kNoNode; a = values_.tree()->visibleParent(a)) ++depth;
        visitor.numbers(record, depth, numbering_->of(record));
      }
      return visitor.take(e.column, record, values_.rawValue(e), values_.isNull(e));
    };
    if (direct_) {
      for (std::size_t i = 0; i < values_.size(); ++i)
        if (columns_[values_[i].column].tableIndex == t && !give(values_[i])) return {};
    } else {
      for (std::size_t k = start_[t]; k < start_[t + 1]; ++k)
        if (!give(values_[valuesOf_[k]])) return {};
    }
    return {};
  }

 private:
  const ColumnList& columns_;
  const ValueList& values_;
  const RecordNumbering* numbering_;
  std::vector<std::size_t> start_;  // per table, where its entries begin in valuesOf_
  bool direct_ = true;
  std::vector<std::uint32_t> valuesOf_;
};

}  // namespace

std::string InsertRowText(Dialect dialect, const InsertRow& row, bool unicode) {
  std::string text = insertHead(dialect, row.table, row.columns);
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    if (i) text += ',';
    appendValuePart(text, row.values[i].text, row.values[i].null, unicode);
  }
  text += ")\r\n";
  return text;
}

ExecResult StatementSink::insert(const InsertRow& row) {
  return execute(
      Statement{Statement::Kind::Insert, InsertRowText(dialect(), row, unicodeColumns())});
}

std::vector<ExecResult> StatementSink::executeBatch(std::string_view joined,
                                                    std::span<const std::size_t> ends) {
  std::vector<ExecResult> results;
  results.reserve(ends.size());
  std::size_t from = 0;
  for (std::size_t end : ends) {
    if (!results.empty() && (results.back().connectionFailed || results.back().connectionLost ||
                             results.back().fault != DatabaseFault::None)) {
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

struct TableLoop::State {
  State(StatementSink& s, const std::atomic<bool>* c)
      : sink(s),
        cancel(c),
        runner(s, report, c),
        unicode(s.unicodeColumns()),
        binds(s.bindsValues()),
        batchLimit(binds ? 1 : std::max<std::size_t>(1, s.batchLimit())),
        dialect(s.dialect()) {}

  // Sends the open row.
  void flush(const std::string& name) {
    if (rowColumns.empty()) return;
    bool isNew = false;
    const std::uint32_t shape = shapes.of(rowColumns, isNew);
    ExecResult r;
    if (binds) {
      r = runner.insert(InsertRow{name, shape, rowNames, rowValues, tableColumns,
                                  tableColumns.empty() ? std::span<const std::uint32_t>()
                                                       : std::span<const std::uint32_t>(rowPlaces)});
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
    rowValues.clear();
    rowPlaces.clear();
    keptTexts.clear();
  }
  // The open row's texts are about to go: copy them. Texts an earlier call kept (a row that
  // crosses more than one block) are among them, so the copies go into a new buffer.
  void keepRow() {
    std::size_t size = 0;
    for (const RowValue& v : rowValues) size += v.text.size();
    std::string kept;
    kept.reserve(size);
    for (const RowValue& v : rowValues) kept.append(v.text);
    keptTexts.swap(kept);
    std::size_t at = 0;
    for (RowValue& v : rowValues) {
      v.text = std::string_view(keptTexts).substr(at, v.text.size());
      at += v.text.size();
    }
  }

  StatementSink& sink;
  const std::atomic<bool>* cancel;
  ImportReport report;
  Runner runner;
  ImportProgress progress;
  const bool unicode, binds;
  const std::size_t batchLimit;
  const Dialect dialect;

  const TableList* tables = nullptr;
  const ColumnList* columns = nullptr;
  std::vector<std::vector<std::uint32_t>> columnsOf;  // per table, in list order
  std::vector<std::size_t> entriesOfTable;
  std::uint64_t total = 0, done = 0;
  std::size_t next = 0;  // the table the loop is at
  RowStarts rows{0};

  // The open row, and what is kept from row to row: shapes and, for sinks that take text,
  // the beginning of each shape's statement, and one statement buffer.
  std::vector<std::uint32_t> rowColumns;
  std::vector<std::string_view> rowNames;
  std::vector<RowValue> rowValues;
  std::string keptTexts;  // the open row's texts, once their own buffer is about to go
  // Of a table this import created: its columns, and each column's place among them (by
  // column number), with the open row's places.
  std::span<const std::string_view> tableColumns;
  std::vector<std::uint32_t> placeOf;
  std::vector<std::uint32_t> rowPlaces;
  Shapes shapes;
  std::vector<std::string> heads;
  Statement insertStatement{Statement::Kind::Insert, {}};

  // The nested mode: the tables each table's records link to, and of the table being sent its
  // number columns (#ROW first, then one per table it links to) and which of them a linked
  // table's number goes to. Number columns take the column numbers after the column list's.
  const ParentTables* parents = nullptr;
  std::vector<std::string> numberNames;
  std::vector<std::uint32_t> numberSlotOf;  // by table, kNoEntry when not linked
  // The records whose entries may still come, innermost last, with their numbers.
  struct OpenRecord {
    std::uint64_t record;
    std::uint32_t depth;
    RecordNumbers numbers;
  };
  std::vector<OpenRecord> records;
  std::string rowNumberText, parentNumberText;  // the open row's numbers

  // The numbers `record` arrives with.
  void recordNumbers(std::uint64_t record, std::uint32_t depth, const RecordNumbers& n) {
    while (!records.empty() && records.back().depth >= depth) records.pop_back();
    records.push_back({record, depth, n});
  }
  // Opens a row of `record` with its numbers.
  void numberRow(std::uint64_t record) {
    while (!records.empty() && records.back().record != record) records.pop_back();
    if (records.empty()) return;  // none came: the number columns stay NULL
    const RecordNumbers& n = records.back().numbers;
    const auto base = static_cast<std::uint32_t>(columns->size());
    rowNumberText = std::to_string(n.number);
    addNumber(base, 0, rowNumberText);
    if (n.parentTable != kNoEntry && n.parentTable < numberSlotOf.size() &&
        numberSlotOf[n.parentTable] != kNoEntry) {
      parentNumberText = std::to_string(n.parentNumber);
      addNumber(base + 1 + n.parentTable, numberSlotOf[n.parentTable], parentNumberText);
    }
  }
  void addNumber(std::uint32_t column, std::uint32_t slot, const std::string& text) {
    rowColumns.push_back(column);
    rowNames.push_back(numberNames[slot]);
    rowValues.push_back(RowValue{text, false});
    if (!tableColumns.empty()) rowPlaces.push_back(slot);
  }
};

TableLoop::TableLoop(StatementSink& sink, const std::atomic<bool>* cancel)
    : state_(std::make_unique<State>(sink, cancel)) {
  state_->runner.setBatchLimit(state_->batchLimit);
  state_->runner.setRowChunks(state_->binds && sink.takesRowChunks());
}
TableLoop::~TableLoop() = default;

void TableLoop::setProgress(const ImportProgress& progress) { state_->progress = progress; }

void TableLoop::useLists(const TableList& tables, const ColumnList& columns,
                         const std::vector<std::size_t>& entriesOf, const ParentTables* parents) {
  State& s = *state_;
  s.parents = parents;
  ImportReport& report = s.report;
  // Stopped in a table already: the count of tables untouched after it is by these lists.
  if (s.tables && (report.tablesUntouched > 0 || !report.stoppedTable.empty()))
    report.tablesUntouched = report.tablesUntouched + tables.size() - s.tables->size();
  s.tables = &tables;
  s.columns = &columns;
  report.tables = tables.size();
  // A column whose parent is no table (a record nested in a record, say) goes nowhere: the
  // user is told, not left to find out. Columns stand in the list in the order of their
  // first entries.
  report.valuesWithoutTable = 0;
  report.tablelessColumns.clear();
  s.columnsOf.assign(tables.size(), {});
  s.entriesOfTable.assign(tables.size(), 0);
  s.total = 0;
  for (std::uint32_t c = 0; c < columns.size(); ++c) {
    const std::uint32_t t = columns[c].tableIndex;
    if (t != kNoEntry) {
      s.columnsOf[t].push_back(c);
      s.entriesOfTable[t] += entriesOf[c];
      s.total += entriesOf[c];
    } else if (entriesOf[c] > 0) {
      report.valuesWithoutTable += entriesOf[c];
      if (report.tablelessColumns.size() < kFailuresKept)
        report.tablelessColumns.push_back(columns[c].text());
    }
  }
  // Column numbers of other lists may mean other columns: shapes keep their numbers but are
  // known afresh, and a row's columns are counted afresh.
  s.shapes.forgetColumns();
  s.rows = RowStarts(columns.size());
}

bool TableLoop::check(ValueEntries& entries) {
  State& s = *state_;
  const TableList& tables = *s.tables;
  const ColumnList& columns = *s.columns;
  if (tables.empty()) return false;
  if (s.unicode) return true;
  // A varchar or text column keeps only what the database's code page holds; the rest
  // would turn into "?" with no error. So every value is checked before anything is sent.
  const CodePageAnswer answer = s.runner.codePage();
  if (!s.runner.alive()) return false;
  if (answer.codePage == kUtf8CodePage && answer.result.ok) return true;
  CodePageFit fit(answer.result.ok ? answer.codePage : 0);
  CodePageProblem& problem = s.report.codePage;
  // One pass counts and keeps the first value that does not fit in the order the import
  // sends rows, with its row number.
  RowStarts rows(columns.size());
  for (std::size_t t = 0; t < tables.size(); ++t) {
    rows.newTable();
    std::size_t row = 0;
    VisitorOf check([&](std::uint32_t column, std::uint64_t record, std::string_view value, bool) {
      if (problem.values == 0 && rows.at(column, record)) ++row;
      if (fit.fits(value)) return true;
      if (problem.values++ == 0) {
        problem.table = tables[t];
        problem.column = columns[column].column;
        problem.value = value;
        problem.row = row;
      }
      return true;
    });
    if (std::string error = entries.visit(t, check); !error.empty()) {
      // Nothing was sent: every table is untouched.
      s.report.readError = std::move(error);
      s.report.tablesUntouched = tables.size();
      return false;
    }
  }
  if (problem.values == 0) return true;
  problem.codePage = answer.result.ok ? answer.codePage : 0;
  problem.codePageKnown = fit.known();
  if (!answer.result.ok) problem.codePageError = answer.result.error;
  return false;
}

bool TableLoop::table(std::size_t t, ValueEntries& entries) {
  State& s = *state_;
  const TableList& tables = *s.tables;
  const ColumnList& columns = *s.columns;
  ImportReport& report = s.report;
  Runner& runner = s.runner;
  s.next = t;
  if (!runner.mayGoOn()) return false;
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
    return false;
  };
  std::vector<std::string_view> names;
  s.numberNames.clear();
  std::string numberClash;
  if (s.parents) {
    s.numberNames.emplace_back(kRowNumberColumn);
    s.numberSlotOf.assign(tables.size(), kNoEntry);
    if (t < s.parents->size())
      for (std::uint32_t p : (*s.parents)[t]) {
        s.numberSlotOf[p] = static_cast<std::uint32_t>(s.numberNames.size());
        s.numberNames.push_back(ParentNumberColumn(tables[p]));
      }
    for (const std::string& n : s.numberNames) names.push_back(n);
    // Only a node renamed in the tree can give a column such a name.
    for (std::uint32_t c : s.columnsOf[t])
      for (const std::string& n : s.numberNames)
        if (numberClash.empty() && foldKey(columns[c].column) == foldKey(n))
          numberClash = columns[c].column;
  }
  names.reserve(names.size() + s.columnsOf[t].size());
  for (std::uint32_t c : s.columnsOf[t]) names.push_back(columns[c].column);
  const Statement create{Statement::Kind::Create,
                         createStatement(name, names, s.unicode, s.dialect)};
  if (std::string problem = identifierProblem(s.dialect, name, names); !problem.empty()) {
    // Nothing of this table is sent, not even the drop: the database would act on a cut
    // name, which may be another table's.
    runner.fail(create.text, problem + "; the table and its " +
                                 std::to_string(s.entriesOfTable[t]) + " values are not imported");
    s.next = t + 1;
    return true;
  }
  if (!numberClash.empty()) {
    // The create would name one column twice, or fill a column of the file with numbers.
    runner.fail(create.text,
                fillIn("the column %1 of table ZP_%2 has the name of a column the nested mode "
                       "fills with record numbers, so the table and its %3 values are not "
                       "imported; rename that node in the tree",
                       {numberClash, name, std::to_string(s.entriesOfTable[t])}));
    s.next = t + 1;
    return true;
  }
  const Statement drop{Statement::Kind::Drop, dropStatement(name, s.dialect)};
  ExecResult dropped = runner.run(drop, false);
  if (!runner.alive()) return stopHere();
  ExecResult created = runner.run(create, false);
  if (!runner.alive()) return stopHere();
  if (created.ok) {
    ++report.tablesCreated;
    s.tableColumns = names;
    s.placeOf.resize(columns.size());
    const auto first = static_cast<std::uint32_t>(s.numberNames.size());
    for (std::uint32_t i = 0; i < s.columnsOf[t].size(); ++i)
      s.placeOf[s.columnsOf[t][i]] = first + i;
  } else {
    if (!dropped.ok) runner.fail(drop.text, dropped.error);
    runner.fail(create.text, created.error);
  }

  s.rows.newTable();
  s.records.clear();
  VisitorOf visitor(
      [&](std::uint32_t column, std::uint64_t record, std::string_view value, bool null) {
        if (s.rows.at(column, record)) {
          s.flush(name);
          if (s.parents) s.numberRow(record);
        }
        s.rowColumns.push_back(column);
        s.rowNames.push_back(columns[column].column);
        s.rowValues.push_back(RowValue{value, null});
        if (!s.tableColumns.empty()) s.rowPlaces.push_back(s.placeOf[column]);
        if ((++s.done & 0xFFFF) == 0 && s.progress) s.progress(s.done, s.total);
        return runner.alive();
      },
      [&] { s.keepRow(); },
      [&](std::uint64_t record, std::uint32_t depth, const RecordNumbers& n) {
        s.recordNumbers(record, depth, n);
      });
  if (std::string error = entries.visit(t, visitor); !error.empty()) {
    // The open row may lack values that were never read: it is not sent.
    report.readError = std::move(error);
    s.clearRow();
  }
  if (runner.alive()) s.flush(name);
  runner.send();  // the table's rows go before the next table's drop
  s.clearRow();
  s.tableColumns = {};
  if (!runner.alive()) return stopHere();
  s.next = t + 1;
  return true;
}

ImportReport TableLoop::finish() {
  State& s = *state_;
  ImportReport& report = s.report;
  // Cancelled while a statement waited for a connection that was then lost: say both.
  if (report.connectionLost && s.cancel && s.cancel->load()) report.cancelled = true;
  // Cancelled between two tables: the rest is untouched.
  if (report.cancelled && report.stoppedTable.empty() && report.tablesUntouched == 0)
    report.tablesUntouched = s.tables->size() - s.next;
  s.runner.finish();
  if (s.progress) s.progress(s.total, s.total);
  return std::move(report);
}

bool TableLoop::abandon() { return state_->runner.abandon(); }

const ImportReport& TableLoop::report() const { return state_->report; }

ImportReport RunImport(const TableList& tables, const ColumnList& columns,
                       const std::vector<std::size_t>& entriesOf, ValueEntries& entries,
                       StatementSink& sink, const ImportProgress& progress,
                       const std::atomic<bool>* cancel, const ParentTables* parents) {
  TableLoop loop(sink, cancel);
  loop.setProgress(progress);
  loop.useLists(tables, columns, entriesOf, parents);
  if (!loop.check(entries)) return loop.report();
  for (std::size_t t = 0; t < tables.size() && loop.table(t, entries); ++t) {
  }
  return loop.finish();
}

ImportReport RunTableLoop(const TableList& tables, const ColumnList& columns,
                          const ValueList& values, StatementSink& sink,
                          const ImportProgress& progress, const std::atomic<bool>* cancel,
                          const RecordNumbering* numbering) {
  std::vector<std::size_t> entriesOf;
  TreeEntries entries(columns, values, tables.size(), entriesOf, numbering);
  return RunImport(tables, columns, entriesOf, entries, sink, progress, cancel,
                   numbering ? &numbering->parents() : nullptr);
}

ImportReport ImportTree(const NodeTree& tree, TableList& tables, ColumnList& columns,
                        ValueList& values, StatementSink& sink, const ImportProgress& progress,
                        const std::atomic<bool>* cancel) {
  LeftOut leftOut;
  Harvest(tree, tables, columns, values, &leftOut);
  std::optional<RecordNumbering> numbering;
  if (tree.holdsNestedLoad()) numbering.emplace().build(tree, tables, columns, values);
  ImportReport report = RunTableLoop(tables, columns, values, sink, progress, cancel,
                                     numbering ? &*numbering : nullptr);
  report.leftOut = std::move(leftOut);
  return report;
}

// What a lost connection left in the database, when the database rolled back what it held
// uncommitted.
static std::string lostKept(const ImportReport& r) {
  if (r.undone)
    return "本次导入的更改都在一个尚未提交的事务中，已随连接中断全部撤销，数据库保持导入前的原样。";
  const StatementSink::LostRows& lost = r.rowsUndone;
  if (lost.rows == 0) return {};
  const std::string rows =
      "表 ZP_" + lost.table + " 最后插入的 " + std::to_string(lost.rows) + " 条记录";
  if (lost.unsure)
    return rows +
           "在连接中断时尚未提交；中断的语句会先提交它们，但无法得知数据库是否执行了该语句，"
           "因此这些记录可能保留，也可能已撤销。此前提交的记录保留在数据库中。";
  return rows + "尚未提交，已随连接中断撤销；此前提交的记录保留在数据库中。";
}

// What happened to a database that cannot go on, in plain words: one whole sentence for each.
static std::string faultSentence(DatabaseFault fault) {
  switch (fault) {
    case DatabaseFault::Full:
      return "数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::LogFull:
      return "数据库的事务日志已满，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::ReadOnly:
      return "数据库是只读的，不能写入，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::NoRight:
      return "当前登录没有写入该数据库的权限，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::IoError:
      return "数据库读写文件时发生 I/O 错误，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::OutOfMemory:
      return "数据库的内存不足，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::Resources:
      return "数据库服务器的资源不足，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::SystemError:
      return "数据库服务器发生系统错误，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::Corrupt:
      return "数据库文件已损坏，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::CannotOpen:
      return "无法打开数据库文件或其日志文件，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::Locked:
      return "数据库被其他程序锁定，在 Command Timeout 内未能解锁，导入已停止，"
             "此后未再发送任何语句。";
    case DatabaseFault::TransactionEnded:
      return "数据库自行撤销了本次导入的事务，导入已停止，此后未再发送任何语句。";
    case DatabaseFault::CommitFailed:
    case DatabaseFault::None:
      break;
  }
  return "数据库未能提交本次导入。";
}

// What a database that cannot go on kept of the import.
static std::string faultKept(const ImportReport& r) {
  if (r.undone) return "本次导入的所有更改均已撤销，数据库保持导入前的原样。";
  const StatementSink::LostRows& lost = r.rowsUndone;
  if (lost.rows > 0)
    return "表 ZP_" + lost.table + " 最后插入的 " + std::to_string(lost.rows) +
           " 条记录未能提交，已撤销；此前提交的记录保留在数据库中。";
  return "停止前完成的部分保留在数据库中。";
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
  auto places = [](const std::vector<std::string>& names) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) s += (i ? "、" : "") + names[i];
    return s;
  };
  if (const LeftOutValues& v = r.leftOut.slashTexts; v.count > 0)
    notImported += "\n\n注意：有 " + std::to_string(v.count) +
                   " 个文本含有“//”，按载入规则未放入树中，未导入（如 " + places(v.places) + "）。";
  if (const LeftOutValues& v = r.leftOut.cdataTexts; v.count > 0)
    notImported += "\n\n注意：有 " + std::to_string(v.count) +
                   " 个 CDATA 段的文本按载入规则未放入树中，未导入（如 " + places(v.places) + "）。";
  if (const LeftOutValues& v = r.leftOut.passedOver; v.count > 0)
    notImported += "\n\n注意：有 " + std::to_string(v.count) +
                   " 个值没有被任何列取用（只有上级节点之下的列，其第一个子节点才是该列的值），未导入（如 " +
                   places(v.places) + "）。";
  if (r.leftOut.membersSkipped > 0)
    notImported += "\n\n注意：压缩包中有 " + std::to_string(r.leftOut.membersSkipped) +
                   " 个成员按文件名不是 XML 文件，已跳过（如 " +
                   places(r.leftOut.skippedMembers) + "）。";
  if (r.tables == 0) return "没有可导入的表：树中没有表节点（请先载入XML文件）。" + notImported;
  std::string s;
  if (r.connectionLost || r.fault != DatabaseFault::None || r.cancelled || !r.readError.empty()) {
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
          "数据库连接已中断，导入已停止，此后未再发送任何语句。" + where + lostKept(r) +
          "\n中断时的语句：" + r.lostStatement + "\n错误：" + r.connectionError + "\n\n";
    } else if (r.fault != DatabaseFault::None) {
      s = faultSentence(r.fault) + where + faultKept(r) + "\n出错的语句：" + r.faultStatement +
          "\n数据库的错误：" + r.faultError + "\n\n";
    } else if (!r.readError.empty()) {
      const bool nothingSent = r.stoppedTable.empty() && r.tablesUntouched == r.tables;
      s = "无法读取待导入的记录，导入已停止，此后未再发送任何语句。" +
          (nothingSent ? std::string("数据库未作任何更改。")
                       : where + (r.undone ? "所有更改均已撤销，数据库保持导入前的原样。"
                                           : "停止前完成的部分保留在数据库中。")) +
          "\n错误：" + r.readError + "\n\n";
    } else {
      s = "导入已取消。" + where +
          (r.undone ? "所有更改均已撤销，数据库保持导入前的原样。"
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
