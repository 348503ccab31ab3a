#include "sqltarget.h"

#include <algorithm>

#include "registry.h"

namespace osmerin {

namespace {
std::vector<std::string_view> namesOf(const TargetTable& table) {
  std::vector<std::string_view> names;
  names.reserve(table.columns.size());
  for (const TargetColumn& c : table.columns) names.push_back(c.name);
  return names;
}

// The answer is the database's: it stops the import.
bool endsImport(const ExecResult& r) {
  return r.connectionFailed || r.connectionLost || r.fault != DatabaseFault::None;
}
}  // namespace

RowStatement RowStatementOf(Dialect dialect, const InsertRow& row) {
  return rowStatement(dialect, row.table, row.columns, row.key, row.tableColumns);
}

std::string InsertRowText(Dialect dialect, const InsertRow& row, bool unicode) {
  const RowStatement st = RowStatementOf(dialect, row);
  std::string text = st.head;
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    if (i) text += ',';
    appendValuePart(text, row.values[i].text, row.values[i].null, unicode);
  }
  text += st.tail;
  text += "\r\n";
  return text;
}

ExecResult StatementSink::insert(const InsertRow& row) {
  return execute(
      Statement{Statement::Kind::Insert, InsertRowText(dialect(), row, unicodeColumns()), {}});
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
          Statement{Statement::Kind::Insert, std::string(joined.substr(from, end - from)), {}}));
    }
    from = end;
  }
  return results;
}

ImportTarget::Capabilities StatementSink::capabilities() const {
  Capabilities c;
  c.beginsWhileReading = beginsWhileReading();
  c.stagesWhileReading = stagesWhileReading();
  c.keepsEveryCharacter = unicodeColumns();
  c.undoesTableChanges = beginsWhileReading();
  c.retypesMadeTables = retypesMadeTables();
  using Length = Capabilities::Length;
  // A database that takes a varchar of any length checks none; one whose varchars keep a
  // code page counts in its bytes, or in UTF-16 units under Unicode Columns.
  const DatabaseEntry& d = DatabaseOf(dialect());
  c.shortLength = d.varcharLimit == 0 ? Length::None
                  : !d.codePageKeys   ? Length::Characters
                  : unicodeColumns()  ? Length::Utf16Units
                                      : Length::CodePageBytes;
  return c;
}

void StatementSink::interrupt() {
  interrupted_.store(true);
  interruptStatement();
}

ExecResult& StatementSink::marked(ExecResult& r) const {
  // A connection lost meanwhile stays lost: what the database kept is then another matter.
  if (!r.ok && !r.pending && !r.connectionFailed && !r.connectionLost && interrupted_.load()) {
    r.interrupted = true;
    r.fault = DatabaseFault::None;
  }
  return r;
}

void StatementSink::begin() {
  interrupted_.store(false);  // an import's own
  heads_.clear();  // shape numbers are the import's own
  beginImport();
}

ExecResult StatementSink::commit() { return endImport(); }

bool StatementSink::rollback() {
  pending_ = false;
  batch_.clear();
  ends_.clear();
  heads_.clear();
  return undoImport();
}

ImportTarget::TablePlan StatementSink::plan(const TargetTable& table) const {
  const std::vector<std::string_view> names = namesOf(table);
  return {createStatement(table.name, table.columns, unicodeColumns(), dialect()),
          identifierProblem(dialect(), table.name, names),
          columnTypes(table.columns, unicodeColumns(), dialect())};
}

ExecResult StatementSink::drop(const TargetTable& table) {
  Statement st{Statement::Kind::Drop, dropStatement(table.name, dialect()),
               "ZP_" + std::string(table.name)};
  ExecResult r = execute(st);
  r.statement = std::move(st.text);
  return marked(r);
}

ExecResult StatementSink::create(const TargetTable& table) {
  Statement st{Statement::Kind::Create,
               createStatement(table.name, table.columns, unicodeColumns(), dialect()),
               "ZP_" + std::string(table.name)};
  ExecResult r = execute(st);
  r.statement = std::move(st.text);
  if (!r.ok || table.key.empty()) return r;
  // The upsert's key needs its unique index from the start.
  Statement index{Statement::Kind::Create, keyIndexStatement(table.name, table.key, dialect()),
                  "ZP_" + std::string(table.name)};
  r = execute(index);
  r.statement = std::move(index.text);
  return r;
}

ExecResult StatementSink::checkKey(const TargetTable& table) {
  Statement st{Statement::Kind::Insert, keyProbeStatement(table.name, table.key, dialect()), {}};
  if (st.text.empty()) return {};
  ExecResult r = execute(st);
  r.statement = std::move(st.text);
  return r;
}

ExecResult StatementSink::addMissingColumns(std::string_view table,
                                            const std::vector<std::string_view>& columns) {
  std::vector<std::string_view> types;
  types.reserve(columns.size());
  for (std::string_view c : columns) types.push_back(addedColumnType(c));
  Statement st{Statement::Kind::Alter,
               addMissingColumnsStatement(table, columns, unicodeColumns(), dialect(), types),
               "ZP_" + std::string(table)};
  ExecResult r = execute(st);
  r.statement = std::move(st.text);
  return r;
}

std::string_view StatementSink::addedColumnType(std::string_view column) const {
  for (std::size_t i = 0; i < extendNames_.size(); ++i)
    if (extendNames_[i] == column) return extendTypes_[i];
  return {};
}

// The columns it adds get the types its create would have given them.
ExecResult StatementSink::extend(const TargetTable& table) {
  extendNames_ = namesOf(table);
  extendTypes_ = columnTypes(table.columns, unicodeColumns(), dialect());
  ExecResult r = addMissingColumns(table.name, extendNames_);
  extendNames_.clear();
  extendTypes_.clear();
  return r;
}

ExecResult StatementSink::empty(const TargetTable& table) {
  Statement st{Statement::Kind::Delete, emptyStatement(table.name, dialect()),
               "ZP_" + std::string(table.name)};
  ExecResult r = execute(st);
  r.statement = std::move(st.text);
  return marked(r);
}

void StatementSink::nameRow(ExecResult& r, const InsertRow& row) const {
  if (r.ok && !endsImport(r)) return;
  if (r.statement.empty()) r.statement = InsertRowText(dialect(), row, unicodeColumns());
}

ExecResult StatementSink::row(const InsertRow& row) {
  if (!bindsValues()) {
    ExecResult r = textRow(row);
    return marked(r);
  }
  ExecResult r = takesRowChunks() ? queueRow(row) : insert(row);
  if (r.pending)
    pending_ = true;
  else
    nameRow(r, row);
  return marked(r);
}

// An insert statement, on its own or for the next batch: the batch is due once it is full,
// and its rows are answered for when the server has answered.
ExecResult StatementSink::textRow(const InsertRow& row) {
  if (row.shape >= heads_.size()) heads_.resize(row.shape + 1);
  RowStatement& head = heads_[row.shape];
  if (head.head.empty()) head = RowStatementOf(dialect(), row);
  const bool unicode = unicodeColumns();
  std::string text = head.head;
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    if (i) text += ',';
    appendValuePart(text, row.values[i].text, row.values[i].null, unicode);
  }
  text += head.tail;
  text += "\r\n";
  if (batchLimit() <= 1) {
    Statement st{Statement::Kind::Insert, std::move(text), {}};
    ExecResult r = execute(st);
    if (!r.ok || endsImport(r)) r.statement = std::move(st.text);
    return r;
  }
  batch_.append(text);
  ends_.push_back(batch_.size());
  pending_ = true;
  ExecResult r;
  r.pending = true;
  r.chunkFull = ends_.size() >= batchLimit() || batch_.size() >= kBatchBytes;
  return r;
}

std::vector<ExecResult> StatementSink::flush(Flush how) {
  if (!pending_) return {};
  pending_ = false;
  std::vector<ExecResult> answers;
  if (bindsValues()) {
    answers = flushRows();
  } else if (how == Flush::Send) {
    answers = sendBatch();
  }
  batch_.clear();
  ends_.clear();
  for (ExecResult& r : answers) marked(r);
  return answers;
}

// Sends what is queued, and again what the server did not run, until every statement has
// run or the database has ended the import.
std::vector<ExecResult> StatementSink::sendBatch() {
  std::vector<ExecResult> answers;
  answers.reserve(ends_.size());
  std::size_t first = 0;  // the first statement not yet answered
  while (first < ends_.size()) {
    const std::size_t from = first ? ends_[first - 1] : 0;
    std::vector<std::size_t> ends;
    ends.reserve(ends_.size() - first);
    for (std::size_t i = first; i < ends_.size(); ++i) ends.push_back(ends_[i] - from);
    std::vector<ExecResult> results = executeBatch(std::string_view(batch_).substr(from), ends);
    ExecResult notRun;
    notRun.ok = false;
    notRun.notRun = true;
    results.resize(ends.size(), notRun);
    // Nothing ran: the first statement goes alone, so that the loop always moves on.
    if (results[0].notRun && !results[0].connectionFailed && !results[0].connectionLost)
      results[0] = execute(statementAt(first));
    for (std::size_t i = 0; i < results.size(); ++i) {
      ExecResult& r = results[i];
      if (r.notRun && !r.connectionFailed && !r.connectionLost) break;
      r.statement = statementAt(first).text;
      answers.push_back(std::move(r));
      ++first;
      if (endsImport(answers.back())) {
        // The statements after the one that met a fault ran before its answer could be read:
        // what they stored stays, and is answered for up to the first that did not run.
        for (std::size_t k = i + 1; k < results.size(); ++k) answers.push_back(std::move(results[k]));
        return answers;
      }
    }
  }
  return answers;
}

Statement StatementSink::statementAt(std::size_t i) const {
  const std::size_t from = i ? ends_[i - 1] : 0;
  return Statement{Statement::Kind::Insert, batch_.substr(from, ends_[i] - from), {}};
}

}  // namespace osmerin
