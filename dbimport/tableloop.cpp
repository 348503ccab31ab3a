#include "tableloop.h"

#include <algorithm>
#include <map>
#include <functional>
#include <optional>
#include <initializer_list>
#include <unordered_set>

#include "columnpolicy.h"
#include "textrules.h"

namespace osmerin {

namespace {

std::string shortened(const std::string& statement) {
  std::string s = shortenText(statement, 300);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// What the failed statements of a table said, a reason each, when one of ours is among
// them (none when their words say it all).
std::vector<Reason> Said(std::initializer_list<const ExecResult*> results) {
  std::vector<Reason> parts;
  bool ours = false;
  for (const ExecResult* r : results) {
    ours = ours || !r->why.empty();
    parts.push_back(r->why.empty() ? AsWords(r->error) : r->why);
  }
  if (!ours) parts.clear();
  return parts;
}

// A row's longest value that is longer than its column, or none (length 0).
struct RowTooLong {
  std::size_t length = 0;
  std::uint32_t column = 0;
};

class Runner {
 public:
  Runner(ImportTarget& target, ImportReport& report, const std::atomic<bool>* cancel,
         bool keepRefused)
      : target_(target), report_(report), cancel_(cancel), keepRefused_(keepRefused) {}

  // False once nothing more may be sent: the database cannot be reached, the connection
  // broke, the database cannot go on, the user cancelled, or the rows could not be read.
  bool alive() const { return report_.stop() == ImportReport::Stop::None; }
  // Whether anything went out since the last call.
  bool sentSince() {
    const bool sent = sent_;
    sent_ = false;
    return sent;
  }

  ExecResult drop(const TargetTable& table) {
    if (!start()) return stopped();
    ExecResult r = target_.drop(table);
    counted(r, r.statement);
    return r;
  }
  ExecResult create(const TargetTable& table) {
    if (!start()) return stopped();
    ExecResult r = target_.create(table);
    counted(r, r.statement);
    return r;
  }
  ExecResult extend(const TargetTable& table) {
    if (!start()) return stopped();
    ExecResult r = target_.extend(table);
    counted(r, r.statement);
    return r;
  }
  ExecResult empty(const TargetTable& table) {
    if (!start()) return stopped();
    ExecResult r = target_.empty(table);
    counted(r, r.statement);
    return r;
  }
  ExecResult checkKey(const TargetTable& table) {
    if (!start()) return stopped();
    ExecResult r = target_.checkKey(table);
    if (!r.statement.empty()) counted(r, r.statement);
    return r;
  }
  // Row `number` of its table.
  using TooLong = RowTooLong;
  ExecResult insert(const InsertRow& row, std::size_t number, TooLong tooLong = {}) {
    if (!start()) return stopped();
    ExecResult r = target_.row(row);
    if (r.pending) {
      pending_ = true;
      // Its texts go before the target answers for it.
      if (keepRefused_) keptRows_.push_back(RefusedOf(row, number));
      pendingTooLong_.push_back(tooLong);
      if (r.chunkFull) send();
      r.ok = false;  // counted when the target answers for it
      return r;
    }
    if (counted(r, r.statement) && !r.ok) {
      refused(r, tooLong);
      rejected(keepRefused_ ? RefusedOf(row, number) : RefusedRow{}, r);
    }
    return r;
  }
  // A row as the report keeps it.
  static RefusedRow RefusedOf(const InsertRow& row, std::size_t number) {
    RefusedRow kept;
    kept.table = row.table;
    kept.row = number;
    kept.columns.assign(row.columns.begin(), row.columns.end());
    kept.values.reserve(row.values.size());
    kept.nulls.reserve(row.values.size());
    for (const RowValue& v : row.values) {
      kept.values.emplace_back(v.text);
      kept.nulls.push_back(v.null);
    }
    return kept;
  }
  // What a refused row is counted as, once the table loop can name the column of a value
  // (ColumnKey::text()).
  std::function<std::string(std::uint32_t)> columnKey;
  // Sends the rows the target keeps, and counts them as it answers for each.
  void send() {
    if (!pending_) return;
    pending_ = false;
    const std::vector<ExecResult> answers =
        target_.flush(alive() ? ImportTarget::Flush::Send : ImportTarget::Flush::Stop);
    std::vector<RefusedRow> kept;
    kept.swap(keptRows_);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const ExecResult& r = answers[i];
      if (!counted(r, r.statement)) {
        if (report_.fault != DatabaseFault::None) countStoredAfterFault(answers, i + 1);
        break;
      }
      if (r.ok) {
        ++report_.rowsInserted;
      } else {
        refused(r, i < pendingTooLong_.size() ? pendingTooLong_[i] : TooLong{});
        rejected(i < kept.size() ? std::move(kept[i]) : RefusedRow{}, r);
      }
    }
    pendingTooLong_.clear();
  }
  // A row the database refused: counted, and kept when the options ask.
  void rejected(RefusedRow row, const ExecResult& r) {
    ++report_.rowsRejected;
    if (!keepRefused_) return;
    row.cause = RowRefusal::Database;
    row.error = r.error;
    if (!r.why.empty()) row.why = {r.why};
    report_.refusedRows.push_back(std::move(row));
  }
  CodePageAnswer codePage() {
    CodePageAnswer a = target_.codePage();
    if (a.asked) counted(a.result, {}, /*codePageQuery=*/true);
    return a;
  }
  void fail(const std::string& text, const ExecResult& r) {
    ++report_.statementsFailed;
    if (report_.failures.size() < kFailuresKept)
      report_.failures.push_back({shortened(text), r.error, r.why});
  }
  // A statement the import itself refused to send, and why.
  void fail(const std::string& text, Reason why) {
    ++report_.statementsFailed;
    if (report_.failures.size() < kFailuresKept)
      report_.failures.push_back({shortened(text), {}, std::move(why)});
  }
  void finish() {
    send();
    if (!started_) return;
    if (report_.cancelled || report_.connectionLost || report_.fault != DatabaseFault::None ||
        !report_.readError.empty()) {
      undo();
      return;
    }
    ExecResult r = target_.commit();
    if (r.ok || report_.connectionFailed) return;
    // Shown where the statements are shown, as the statement it is.
    const std::string commit = "commit";
    if (r.connectionLost) {
      // The commit may or may not have reached the database: the sink says what may be gone.
      report_.connectionLost = true;
      report_.connectionError = r.error;
      report_.connectionWhy = r.why;
      report_.lostStatement = commit;
      undo();
      return;
    }
    if (r.fault == DatabaseFault::None) {
      fail(commit, r);
      return;
    }
    // Not committed: the import ends as at any failure of the database, and the database
    // says what stays.
    report_.fault = r.fault;
    report_.faultError = r.error;
    report_.faultWhy = r.why;
    report_.faultStatement = commit;
    undo();
  }
  // Drops what was sent (a target with a transaction rolls it back); true when nothing of it
  // stays. The runner may start afresh afterwards.
  bool abandon() {
    pending_ = false;
    keptRows_.clear();
    pendingTooLong_.clear();
    if (!started_) return true;
    started_ = false;
    return target_.rollback();
  }
  // Checks the cancel flag before anything goes out; false when it is set.
  bool mayGoOn() {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) report_.cancelled = true;
    return alive();
  }

 private:
  void refused(const ExecResult& r, const TooLong& tooLong) {
    fail(r.statement, r);
    if (tooLong.length == 0) return;
    ++report_.rowsTooLong;
    if (tooLong.length > report_.longestValue) {
      report_.longestValue = tooLong.length;
      report_.longestColumn = columnKey ? columnKey(tooLong.column) : std::string();
    }
  }
  // A target with a transaction rolls it back, or says what it keeps.
  void undo() {
    report_.undone = target_.rollback();
    if ((report_.connectionLost || report_.fault != DatabaseFault::None) && !report_.undone)
      report_.rowsUndone = target_.lostUncommittedRows();
  }
  // The rows after the one that met a fault: the server stored them before its answer could
  // be read, and they stay, so they are counted. Their failures are the same fault's and not
  // counted again.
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
      target_.begin();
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
  bool counted(const ExecResult& r, const std::string& text, bool codePageQuery = false) {
    ++report_.statementsRun;
    if (r.interrupted) {
      // The user's cancel stopped it while it waited: no refusal, and nothing more goes.
      report_.cancelled = true;
      return false;
    }
    if (r.connectionLost && !r.connectionFailed) {
      report_.connectionLost = true;
      report_.connectionError = r.error;
      report_.connectionWhy = r.why;
      report_.lostStatement = shortened(text);
      report_.atCodePageQuery = codePageQuery;
      return false;
    }
    if (r.fault != DatabaseFault::None && !r.connectionFailed) {
      report_.fault = r.fault;
      report_.faultError = r.error;
      report_.faultWhy = r.why;
      report_.faultStatement = shortened(text);
      report_.atCodePageQuery = codePageQuery;
      return false;
    }
    if (!r.connectionFailed) return true;
    report_.connectionFailed = true;
    report_.connectionError = r.error;
    report_.connectionWhy = r.why;
    report_.connectFailure = r.connectFailure;
    report_.driverPackage = r.driverPackage;
    return false;
  }

  ImportTarget& target_;
  ImportReport& report_;
  const std::atomic<bool>* cancel_;
  bool started_ = false;
  bool sent_ = false;
  bool pending_ = false;  // the target keeps rows it has not answered for
  const bool keepRefused_;
  std::vector<RefusedRow> keptRows_;  // the rows it keeps, when refused rows are kept
  std::vector<TooLong> pendingTooLong_;  // one per row kept, in order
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

  Reason visit(std::size_t t, EntryVisitor& visitor) override {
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

struct TableLoop::State {
  State(ImportTarget& t, const std::atomic<bool>* c, const ImportOptions& o)
      : target(t),
        cancel(c),
        options(o),
        runner(t, report, c, o.keepRefusedRows),
        capabilities(t.capabilities()) {
    runner.columnKey = [this](std::uint32_t column) { return (*columns)[column].text(); };
    report.longestInBytes =
        capabilities.shortLength == ImportTarget::Capabilities::Length::CodePageBytes;
  }

  // Sends the open row.
  void flush(const std::string& name) {
    if (rowColumns.empty()) return;
    ++rowOfTable;
    ++rowsDone;
    if (!key.empty() && !keyFits(name)) {
      clearRow();
      return;
    }
    bool isNew = false;
    const std::uint32_t shape = shapes.of(rowColumns, isNew);
    const ExecResult r = runner.insert(
        InsertRow{name, shape, rowNames, rowValues, tableColumns,
                  tableColumns.empty() ? std::span<const std::uint32_t>()
                                       : std::span<const std::uint32_t>(rowPlaces),
                  key, keyNew},
        rowOfTable, tooLong());
    if (r.ok) ++report.rowsInserted;
    clearRow();
  }
  // The open row's longest value that is longer than its short column, when the database
  // counts their lengths. A value of no more bytes than the limit fits in every unit unless a
  // lone line break, stored as CR LF, makes it longer; half the limit fits whatever it holds.
  Runner::TooLong tooLong() const {
    Runner::TooLong longest;
    using Length = ImportTarget::Capabilities::Length;
    if (capabilities.shortLength == Length::None || !shortColumns) return longest;
    for (std::size_t i = 0; i < rowValues.size(); ++i) {
      const std::string_view text = rowValues[i].text;
      if (text.size() <= capabilities.shortLimit / 2 ||
          (text.size() <= capabilities.shortLimit &&
           text.find_first_of("\r\n") == std::string_view::npos) ||
          rowColumns[i] >= columns->size() || ColumnTypeOf(rowNames[i]) != ColumnType::Short)
        continue;
      const TextLengths n = LengthsOf(rowValues[i].text, codePage);
      const std::size_t length = capabilities.shortLength == Length::Characters ? n.characters
                                 : capabilities.shortLength == Length::Utf16Units
                                     ? n.utf16Units
                                     : n.codePageBytes;
      if (length > capabilities.shortLimit && length > longest.length)
        longest = {length, rowColumns[i]};
    }
    return longest;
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

  // The names of table t's columns into `names`: in the nested mode its number columns
  // first (numberNames), then its own. Gives a column of its own that has a number column's
  // name, or "".
  std::string namesOf(std::size_t t, std::vector<std::string_view>& names) {
    numberNames.clear();
    std::string numberClash;
    if (parents) {
      numberNames.emplace_back(kRowNumberColumn);
      numberSlotOf.assign(tables->size(), kNoEntry);
      if (t < parents->size())
        for (std::uint32_t p : (*parents)[t]) {
          numberSlotOf[p] = static_cast<std::uint32_t>(numberNames.size());
          numberNames.push_back(ParentNumberColumn((*tables)[p]));
        }
      for (const std::string& n : numberNames) names.push_back(n);
      // Only a node renamed in the tree can give a column such a name.
      for (std::uint32_t c : columnsOf[t])
        for (const std::string& n : numberNames)
          if (numberClash.empty() && foldKey((*columns)[c].column) == foldKey(n))
            numberClash = (*columns)[c].column;
    }
    names.reserve(names.size() + columnsOf[t].size());
    for (std::uint32_t c : columnsOf[t]) names.push_back((*columns)[c].column);
    return numberClash;
  }

  // The upsert mode: whether the open row has a value in every key column and a key no row of
  // the table had before it in the file; counted and named when not.
  bool keyFits(const std::string& name) {
    std::string joined;
    for (std::string_view k : key) {
      const RowValue* value = nullptr;
      for (std::size_t i = 0; i < rowNames.size(); ++i)
        if (rowNames[i] == k) value = &rowValues[i];
      if (!value || value->null || value->text.empty()) {
        if (report.keylessRows++ < kFailuresKept)
          report.keylessPlaces.push_back({name, rowOfTable, {}});
        return false;
      }
      joined += std::to_string(value->text.size());
      joined += ':';
      joined += value->text;
    }
    if (keysSeen.insert(joined).second) return true;
    if (report.repeatedKeyRows++ < kFailuresKept) {
      std::string shown;
      for (std::string_view k : key)
        for (std::size_t i = 0; i < rowNames.size(); ++i)
          if (rowNames[i] == k)
            shown += (shown.empty() ? "" : ", ") + shortenText(rowValues[i].text, 40);
      report.repeatedKeyPlaces.push_back({name, rowOfTable, std::move(shown)});
    }
    return false;
  }

  // The upsert mode: table t's key among its columns `names` into `key`; why the table cannot
  // be upserted, or none.
  Reason keyOf(std::size_t t, const std::vector<std::string_view>& names) {
    key.clear();
    const std::string& name = (*tables)[t];
    const auto named = options.keys.byTable.find(upperAscii(name));
    const std::vector<std::string>& wanted =
        named != options.keys.byTable.end() ? named->second : options.keys.columns;
    if (wanted.empty())
      return Reason(Why::KeyNotNamed, {}, {name});
    for (const std::string& w : wanted) {
      const auto found = std::find_if(names.begin(), names.end(), [&](std::string_view n) {
        return foldKey(n) == foldKey(w);
      });
      if (found == names.end())
        return Reason(Why::KeyNotAColumn, {}, {w, name});
      key.push_back(*found);
    }
    return {};
  }

  // Table t is ready for rows of all its columns `names`: they may go in chunks.
  void readyFor(std::size_t t, const std::vector<std::string_view>& names) {
    tableNames.assign(names.begin(), names.end());
    tableColumns = tableNames;
    placeOf.resize(columns->size());
    const auto first = static_cast<std::uint32_t>(numberNames.size());
    for (std::uint32_t i = 0; i < columnsOf[t].size(); ++i) placeOf[columnsOf[t][i]] = first + i;
  }

  // Sends table t's rows, as its value entries make them; they go before the next table's
  // drop.
  void sendRows(std::size_t t, ValueEntries& entries) {
    const std::string& name = (*tables)[t];
    rows.newTable();
    rowOfTable = 0;
    keysSeen.clear();
    records.clear();
    VisitorOf visitor(
        [&](std::uint32_t column, std::uint64_t record, std::string_view value, bool null) {
          if (rows.at(column, record)) {
            flush(name);
            if (parents) numberRow(record);
          }
          if (!gathered.empty() && column < gatherSlot.size() && gatherSlot[column] != kNoEntry)
            gathered[gatherSlot[column]].add(value, null);
          rowColumns.push_back(column);
          rowNames.push_back((*columns)[column].column);
          rowValues.push_back(RowValue{value, null});
          if (!tableColumns.empty()) rowPlaces.push_back(placeOf[column]);
          if ((++done & 0xFFFF) == 0) step();
          return runner.alive();
        },
        [&] { keepRow(); },
        [&](std::uint64_t record, std::uint32_t depth, const RecordNumbers& n) {
          recordNumbers(record, depth, n);
        });
    if (Reason error = entries.visit(t, visitor); !error.empty()) {
      // The open row may lack values that were never read: it is not sent.
      report.readError = std::move(error);
      clearRow();
    }
    if (runner.alive()) flush(name);
    runner.send();
    clearRow();
    tableColumns = {};
    key.clear();
    keyNew = false;
    keysSeen.clear();
  }

  ImportTarget& target;
  const std::atomic<bool>* cancel;
  const ImportOptions options;
  ImportReport report;
  Runner runner;
  ImportProgress progress;
  const ImportTarget::Capabilities capabilities;
  // The database's code page (check()), in which SQL Server's varchar lengths are counted.
  int codePage = kUtf8CodePage;
  // The table being sent has columns of the default short type.
  bool shortColumns = true;

  // Each column's type under the policy: under the default by its name; under the others from
  // a pass over the table's values (`names` as namesOf() gave them). False when the values
  // could not be read. A provisional table gets those its values so far give, or the
  // default's, and its values are gathered as its rows go instead.
  bool columnTypes(std::size_t t, const std::vector<std::string_view>& names,
                   std::vector<TargetColumn>& typed, ValueEntries& entries) {
    typed.reserve(names.size());
    if (provisional && provisionalSoFar.size() == columnsOf[t].size()) {
      decided(names, provisionalSoFar, typed);
      provisionalTypes = typed;
      gathering(t, gathered, gatherSlot);
      return true;
    }
    if (options.columns == ColumnPolicy::Fixed || provisional) {
      for (std::string_view n : names) typed.push_back({n, ColumnTypeOf(n)});
      if (provisional) {
        provisionalTypes = typed;
        gathering(t, gathered, gatherSlot);
      }
      return true;
    }
    std::vector<ColumnValues> values;
    std::vector<std::uint32_t> slot;
    gathering(t, values, slot);
    VisitorOf gather([&](std::uint32_t column, std::uint64_t, std::string_view value, bool null) {
      if (column < slot.size() && slot[column] != kNoEntry) values[slot[column]].add(value, null);
      return true;
    });
    if (Reason error = entries.visit(t, gather); !error.empty()) {
      report.readError = std::move(error);
      return false;
    }
    decided(names, values, typed);
    return true;
  }
  // What a pass over table t's values gathers: one ColumnValues per column, and each column
  // number's place among them.
  void gathering(std::size_t t, std::vector<ColumnValues>& values,
                 std::vector<std::uint32_t>& slot) const {
    values.assign(columnsOf[t].size(), ColumnValues(codePage));
    slot.assign(columns->size(), kNoEntry);
    for (std::uint32_t i = 0; i < columnsOf[t].size(); ++i) slot[columnsOf[t][i]] = i;
  }
  // The policy's types of the columns `names` from their `values`.
  void decided(const std::vector<std::string_view>& names, const std::vector<ColumnValues>& values,
               std::vector<TargetColumn>& typed) const {
    const std::size_t numbers = numberNames.size();
    // The record numbers of the nested mode: whole numbers of up to 20 digits.
    ColumnValues number(codePage);
    number.add("18446744073709551615", false);
    for (std::size_t i = 0; i < numbers; ++i)
      typed.push_back(options.columns == ColumnPolicy::Typed
                          ? TargetColumn{names[i], ColumnType::BigInteger}
                          : DecideColumn(options.columns, names[i], number));
    for (std::size_t i = 0; i < values.size(); ++i)
      typed.push_back(DecideColumn(options.columns, names[numbers + i], values[i]));
  }

  // A table sent with provisional types while the import's policy decides them from every
  // value (see TableLoop::tableProvisionally): its types as created, its values as gathered,
  // and its entry among the report's column types.
  bool provisional = false;
  std::size_t provisionalTable = 0;
  std::vector<TargetColumn> provisionalTypes;
  std::vector<ColumnValues> provisionalSoFar;  // its values before, when some are known
  std::vector<ColumnValues> gathered;
  std::vector<std::uint32_t> gatherSlot;
  std::size_t typesEntry = ~std::size_t{0};

  const TableList* tables = nullptr;
  const ColumnList* columns = nullptr;
  std::vector<std::vector<std::uint32_t>> columnsOf;  // per table, in list order
  std::vector<std::size_t> entriesOfTable;
  std::uint64_t total = 0, done = 0;  // value entries
  std::uint64_t rowsDone = 0;
  void step() const {
    if (progress) progress(ImportStep{done, total, rowsDone});
  }
  std::size_t next = 0;  // the table the loop is at
  RowStarts rows{0};

  // The open row, and the shapes of the rows so far.
  std::vector<std::uint32_t> rowColumns;
  std::vector<std::string_view> rowNames;
  std::vector<RowValue> rowValues;
  std::string keptTexts;  // the open row's texts, once their own buffer is about to go
  // Of a table this import created: its columns, and each column's place among them (by
  // column number), with the open row's places.
  std::span<const std::string_view> tableColumns;
  std::vector<std::string_view> tableNames;  // what tableColumns shows
  std::vector<std::uint32_t> placeOf;
  std::vector<std::uint32_t> rowPlaces;
  Shapes shapes;
  std::size_t rowOfTable = 0;  // the open row's number in its table, from 1
  // The upsert mode: the table's key, and the keys of its rows so far.
  std::vector<std::string_view> key;
  std::unordered_set<std::string> keysSeen;
  // The import created the table: no key of its rows is there before them (InsertRow::keyNew).
  bool keyNew = false;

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

  // The table being sent (table()): where its counts started, and its columns as the
  // database gets them.
  struct TableSent {
    TableSent(std::size_t index, const std::string& table, ImportReport& report)
        : t(index),
          name(table),
          outcome(report.tableOutcomes[index]),
          rowsBefore(report.rowsInserted),
          rejectedBefore(report.rowsRejected) {}
    std::size_t t;
    const std::string& name;
    TableOutcome& outcome;
    std::size_t rowsBefore, rejectedBefore;
    std::vector<std::string_view> names;  // as namesOf() gave them
    std::string numberClash;              // as namesOf() gave it
    std::vector<TargetColumn> typed;
    TargetTable asTarget;
    ImportTarget::TablePlan plan;
  };
  // What making a table ready for its rows came to.
  struct Readiness {
    enum class Is {
      Ready,    // its rows may go
      NotSent,  // nothing of it could be sent as it is, and nothing was
      Stopped,  // the import ends here
      Refused,  // the database would not make it ready: its rows are counted, not sent
    };
    Is is = Is::Ready;
    TableAction action = TableAction::Created;  // when ready
    std::string error;                          // when refused, the database's words
    std::vector<Reason> why;                    // and what was said, as RefusedRow::why
    static Readiness ready(TableAction action) { return {Is::Ready, action, {}, {}}; }
    static Readiness notSent() { return {Is::NotSent, TableAction::Created, {}, {}}; }
    static Readiness stopped() { return {Is::Stopped, TableAction::Created, {}, {}}; }
    static Readiness refused(std::string error, std::vector<Reason> why) {
      return {Is::Refused, TableAction::Created, std::move(error), std::move(why)};
    }
  };
  bool skipped(std::size_t t);
  Readiness makeReady(TableSent& table, ValueEntries& entries);
  bool notSendable(TableSent& table, Reason keyProblem);
  Readiness replace(TableSent& table);
  Readiness keepOrCreate(TableSent& table);
  void made(TableSent& table);
  bool countAndClose(TableSent& table);
  void counted(TableSent& table, TableOutcome::Done done);
  bool stopIn(TableSent& table);
};

TableLoop::TableLoop(ImportTarget& target, const std::atomic<bool>* cancel,
                     const ImportOptions& options)
    : state_(std::make_unique<State>(target, cancel, options)) {}
TableLoop::~TableLoop() = default;

void TableLoop::setProgress(const ImportProgress& progress) { state_->progress = progress; }

void TableLoop::useLists(const TableList& tables, const ColumnList& columns,
                         const std::vector<std::size_t>& entriesOf, const ParentTables* parents) {
  State& s = *state_;
  s.parents = parents;
  ImportReport& report = s.report;
  report.mode = s.options.mode;
  // Stopped in a table already: the count of tables untouched after it is by these lists.
  if (s.tables && (report.tablesUntouched > 0 || !report.stoppedTable.empty()))
    report.tablesUntouched = report.tablesUntouched + tables.size() - s.tables->size();
  s.tables = &tables;
  s.columns = &columns;
  report.tables = tables.size();
  report.tableOutcomes.resize(tables.size());
  for (std::size_t t = 0; t < tables.size(); ++t) report.tableOutcomes[t].table = tables[t];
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
  if (s.capabilities.keepsEveryCharacter) return true;
  // A varchar or text column keeps only what the database's code page holds; the rest
  // would turn into "?" with no error. So every value is checked before anything is sent.
  const CodePageAnswer answer = s.runner.codePage();
  if (!s.runner.alive()) return false;
  if (answer.result.ok) s.codePage = answer.codePage;
  if (answer.codePage == kUtf8CodePage && answer.result.ok) return true;
  CodePageFit fit(answer.result.ok ? answer.codePage : 0);
  CodePageProblem& problem = s.report.codePage;
  // One pass counts and keeps the first value that does not fit in the order the import
  // sends rows, with its row number.
  RowStarts rows(columns.size());
  for (std::size_t t = 0; t < tables.size(); ++t) {
    rows.newTable();
    if (!s.options.tables.takes(tables[t])) continue;  // nothing of it is sent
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
    if (Reason error = entries.visit(t, check); !error.empty()) {
      // Nothing was sent: every table is untouched.
      s.report.readError = std::move(error);
      s.report.tablesUntouched = tables.size();
      return false;
    }
  }
  if (problem.values == 0) return true;
  problem.codePage = answer.result.ok ? answer.codePage : 0;
  problem.codePageKnown = fit.known();
  if (!answer.result.ok) {
    problem.codePageError = answer.result.error;
    problem.codePageWhy = answer.result.why;
  }
  return false;
}

// Where the import stopped, for the summary: this table, unless it got no statement.
bool TableLoop::State::stopIn(TableSent& table) {
  if (runner.sentSince() || report.connectionLost) {
    counted(table, TableOutcome::Done::Stopped);
    report.stoppedTable = table.name;
    report.stoppedTableRows = report.rowsInserted - table.rowsBefore;
    report.tablesUntouched = tables->size() - table.t - 1;
  } else {
    report.tablesUntouched = tables->size() - table.t;
  }
  return false;
}

void TableLoop::State::counted(TableSent& table, TableOutcome::Done done) {
  table.outcome.done = done;
  table.outcome.rowsInserted = report.rowsInserted - table.rowsBefore;
  table.outcome.rowsRefused = report.rowsRejected - table.rejectedBefore;
}

// Table t was not chosen: nothing of it goes. True when it is skipped.
bool TableLoop::State::skipped(std::size_t t) {
  const std::string& name = (*tables)[t];
  if (options.tables.takes(name)) return false;
  report.tableOutcomes[t].done = TableOutcome::Done::Skipped;
  report.tablesSkipped.push_back(name);
  next = t + 1;
  return true;
}

// The table's columns, their types and its statements, then the database makes it ready as
// the mode asks.
TableLoop::State::Readiness TableLoop::State::makeReady(TableSent& table, ValueEntries& entries) {
  table.numberClash = namesOf(table.t, table.names);
  if (!columnTypes(table.t, table.names, table.typed, entries)) return Readiness::stopped();
  shortColumns = options.columns == ColumnPolicy::Fixed;
  Reason keyProblem = options.mode == ImportMode::Upsert ? keyOf(table.t, table.names) : Reason();
  table.asTarget = TargetTable{table.name, table.typed, key};
  table.plan = target.plan(table.asTarget);
  if (notSendable(table, std::move(keyProblem))) return Readiness::notSent();
  return options.mode == ImportMode::Replace ? replace(table) : keepOrCreate(table);
}

// Whether nothing of the table may be sent: the upsert mode found no key for it, or its name
// or a column's could not be sent as it is. Counted as failed when so.
bool TableLoop::State::notSendable(TableSent& table, Reason keyProblem) {
  const std::size_t t = table.t;
  if (!keyProblem.empty()) {
    runner.fail(table.plan.createStatement,
                Because(Why::TableNotImported, std::move(keyProblem), {entriesOfTable[t]}));
    report.outcomes.push_back({table.name, TableAction::NotReady, 0});
    table.outcome.done = TableOutcome::Done::NotSent;
    key.clear();
    return true;
  }
  if (const std::string& problem = table.plan.nameProblem; !problem.empty()) {
    // Nothing of this table is sent, not even the drop: the database would act on a cut
    // name, which may be another table's.
    runner.fail(
        table.plan.createStatement,
        Because(Why::TableNotImported, Reason(Why::Words, {}, {problem}), {entriesOfTable[t]}));
    table.outcome.done = TableOutcome::Done::NotSent;
    return true;
  }
  if (!table.numberClash.empty()) {
    // The create would name one column twice, or fill a column of the file with numbers.
    runner.fail(table.plan.createStatement, Reason(Why::NumberColumnClash, {entriesOfTable[t]},
                                                   {table.numberClash, table.name}));
    table.outcome.done = TableOutcome::Done::NotSent;
    return true;
  }
  return false;
}

// A table this import made: its columns' types for the summary, and its rows may go in
// chunks.
void TableLoop::State::made(TableSent& table) {
  ++report.tablesCreated;
  if (options.columns == ColumnPolicy::Typed) {
    typesEntry = report.columnTypes.size();
    ImportReport::TableTypes& types = report.columnTypes.emplace_back();
    types.table = table.name;
    for (std::size_t i = 0; i < table.typed.size(); ++i)
      types.columns.emplace_back(std::string(table.typed[i].name), i < table.plan.columnTypes.size()
                                                                       ? table.plan.columnTypes[i]
                                                                       : "");
  }
  readyFor(table.t, table.names);
  keyNew = !key.empty();
}

// The replace mode: the table is dropped and made anew.
TableLoop::State::Readiness TableLoop::State::replace(TableSent& table) {
  ExecResult dropped = runner.drop(table.asTarget);
  if (!runner.alive()) return Readiness::stopped();
  ExecResult created = runner.create(table.asTarget);
  if (!runner.alive()) return Readiness::stopped();
  if (created.ok) {
    made(table);
    // The drop is plain: it succeeds only when there was a table to drop.
    table.outcome.replaced = dropped.ok;
    return Readiness::ready(dropped.ok ? TableAction::Replaced : TableAction::Created);
  }
  if (!dropped.ok) runner.fail(dropped.statement, dropped);
  runner.fail(created.statement, created);
  // The table there now is not one this import made (the drop was refused, or another
  // import made it meanwhile): its rows would mix with rows that are not this file's, so
  // none go; they are counted for the summary.
  report.outcomes.push_back({table.name, TableAction::NotReady, 0});
  if (dropped.ok || (dropped.error == created.error && dropped.why == created.why))
    return Readiness::refused(created.error, Said({&created}));
  return Readiness::refused(dropped.error + "; " + created.error, Said({&dropped, &created}));
}

// The modes that keep a table that is there: the create failing is how it shows, and is no
// failure when the columns it lacks can be added (and, emptying, its rows deleted).
TableLoop::State::Readiness TableLoop::State::keepOrCreate(TableSent& table) {
  const bool upsert = options.mode == ImportMode::Upsert;
  ExecResult created = runner.create(table.asTarget);
  if (!runner.alive()) return Readiness::stopped();
  if (created.ok) {
    made(table);
    return Readiness::ready(TableAction::Created);
  }
  // The key is asked first, so that a table the upsert cannot use is left unchanged.
  ExecResult kept = upsert ? runner.checkKey(table.asTarget) : ExecResult{};
  if (!runner.alive()) return Readiness::stopped();
  if (kept.ok) {
    kept = runner.extend(table.asTarget);
    if (!runner.alive()) return Readiness::stopped();
  }
  if (kept.ok && options.mode == ImportMode::Truncate) {
    kept = runner.empty(table.asTarget);
    if (!runner.alive()) return Readiness::stopped();
  }
  if (kept.ok) {
    if (!capabilities.undoesTableChanges) report.tableChangesCommitted = true;
    readyFor(table.t, table.names);
    return Readiness::ready(options.mode == ImportMode::Truncate ? TableAction::Emptied
                            : upsert                             ? TableAction::Upserted
                                                                 : TableAction::AppendedTo);
  }
  // Rows never go into a table this import did not make ready.
  runner.fail(created.statement, created);
  runner.fail(kept.statement, kept);
  report.outcomes.push_back({table.name, TableAction::NotReady, 0});
  key.clear();
  return Readiness::refused(created.error + "; " + kept.error, Said({&created, &kept}));
}

// The table's rows are in: how many it holds, and what became of it.
bool TableLoop::State::countAndClose(TableSent& table) {
  report.outcomes.back().rows = report.rowsInserted - table.rowsBefore;
  if (!runner.alive()) return stopIn(table);
  counted(table, TableOutcome::Done::Created);
  next = table.t + 1;
  return true;
}

bool TableLoop::table(std::size_t t, ValueEntries& entries) {
  State& s = *state_;
  s.next = t;
  if (!s.runner.mayGoOn()) return false;
  if (s.skipped(t)) return true;
  State::TableSent table(t, (*s.tables)[t], s.report);
  s.runner.sentSince();  // stopIn() asks what went out from here
  const State::Readiness ready = s.makeReady(table, entries);
  switch (ready.is) {
    case State::Readiness::Is::Stopped:
      return s.stopIn(table);
    case State::Readiness::Is::NotSent:
      s.next = t + 1;
      return true;
    case State::Readiness::Is::Refused:
      return refuseTable(t, entries, ready.error, ready.why);
    case State::Readiness::Is::Ready:
      break;
  }
  s.report.outcomes.push_back({table.name, ready.action, 0});
  table.outcome.action = ready.action;
  s.sendRows(t, entries);
  return s.countAndClose(table);
}

bool TableLoop::refuseTable(std::size_t t, ValueEntries& entries, const std::string& error,
                            const std::vector<Reason>& why) {
  State& s = *state_;
  ImportReport& report = s.report;
  std::size_t rows = 0;
  s.rows.newTable();
  const bool keep = s.options.keepRefusedRows;
  std::vector<RefusedRow>& kept = report.refusedRows;
  VisitorOf count([&](std::uint32_t column, std::uint64_t record, std::string_view value,
                      bool null) {
    if (s.rows.at(column, record)) {
      ++rows;
      ++s.rowsDone;
      if (keep) {
        kept.emplace_back();
        kept.back().cause = RowRefusal::TableNotMade;
        kept.back().table = (*s.tables)[t];
        kept.back().row = rows;
        kept.back().error = error;
        kept.back().why = why;
      }
    }
    if (keep && !kept.empty()) {
      kept.back().columns.emplace_back((*s.columns)[column].column);
      kept.back().values.emplace_back(value);
      kept.back().nulls.push_back(null);
    }
    if ((++s.done & 0xFFFF) == 0) s.step();
    return true;
  });
  if (Reason readError = entries.visit(t, count); !readError.empty()) {
    report.readError = std::move(readError);
    report.tablesUntouched = (*s.tables).size() - t - 1;
    report.stoppedTable = (*s.tables)[t];
    report.stoppedTableRows = 0;
    return false;
  }
  if (report.tablesRefused.size() < kFailuresKept)
    report.tablesRefused.push_back({(*s.tables)[t], error, rows, why});
  ++report.tablesRefusedCount;
  report.rowsRefused += rows;
  report.tableOutcomes[t].done = TableOutcome::Done::NotMade;
  report.tableOutcomes[t].rowsRefused = rows;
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
  s.done = s.total;
  s.step();
  return std::move(report);
}

bool TableLoop::sendKept() {
  state_->runner.send();
  return state_->runner.alive();
}

bool TableLoop::tableProvisionally(std::size_t t, ValueEntries& entries,
                                   std::vector<ColumnValues> soFar) {
  State& s = *state_;
  s.provisional = true;
  s.provisionalTable = t;
  s.provisionalSoFar = std::move(soFar);
  return table(t, entries);
}

bool TableLoop::settleProvisional() {
  State& s = *state_;
  if (!s.provisional) return true;
  s.provisional = false;
  ImportReport& report = s.report;
  const std::size_t t = s.provisionalTable;
  // A cancel ends the import as it stands: it is undone at its finish.
  if (report.stop() == ImportReport::Stop::Cancelled) return true;
  // Anything else the database said would be said of the statements with the default types.
  if (report.stop() != ImportReport::Stop::None || report.statementsFailed > 0 ||
      report.tablesRefusedCount > 0 || report.tableOutcomes[t].done != TableOutcome::Done::Created)
    return false;
  std::vector<std::string_view> names;
  s.namesOf(t, names);
  std::vector<TargetColumn> typed;
  s.decided(names, s.gathered, typed);
  const std::string& name = (*s.tables)[t];
  if (!s.target.retype(TargetTable{name, s.provisionalTypes, {}}, TargetTable{name, typed, {}}))
    return false;
  if (s.typesEntry < report.columnTypes.size()) {
    const std::vector<std::string> types = s.target.plan(TargetTable{name, typed, {}}).columnTypes;
    auto& columns = report.columnTypes[s.typesEntry].columns;
    for (std::size_t i = 0; i < columns.size(); ++i)
      columns[i].second = i < types.size() ? types[i] : "";
  }
  s.gathered.clear();
  s.gatherSlot.clear();
  return true;
}

bool TableLoop::abandon() { return state_->runner.abandon(); }

const ImportReport& TableLoop::report() const { return state_->report; }

ImportReport RunImport(const TableList& tables, const ColumnList& columns,
                       const std::vector<std::size_t>& entriesOf, ValueEntries& entries,
                       ImportTarget& sink, const ImportProgress& progress,
                       const std::atomic<bool>* cancel, const ParentTables* parents,
                       const ImportOptions& options) {
  TableLoop loop(sink, cancel, options);
  loop.setProgress(progress);
  loop.useLists(tables, columns, entriesOf, parents);
  if (!loop.check(entries)) return loop.report();
  for (std::size_t t = 0; t < tables.size() && loop.table(t, entries); ++t) {
  }
  return loop.finish();
}

ImportReport RunTableLoop(const TableList& tables, const ColumnList& columns,
                          const ValueList& values, ImportTarget& sink,
                          const ImportProgress& progress, const std::atomic<bool>* cancel,
                          const RecordNumbering* numbering, const ImportOptions& options) {
  std::vector<std::size_t> entriesOf;
  TreeEntries entries(columns, values, tables.size(), entriesOf, numbering);
  return RunImport(tables, columns, entriesOf, entries, sink, progress, cancel,
                   numbering ? &numbering->parents() : nullptr, options);
}

ImportReport ImportTree(const NodeTree& tree, TableList& tables, ColumnList& columns,
                        ValueList& values, ImportTarget& sink, const ImportProgress& progress,
                        const std::atomic<bool>* cancel, const ImportOptions& options) {
  LeftOut leftOut;
  Harvest(tree, tables, columns, values, &leftOut);
  std::optional<RecordNumbering> numbering;
  if (tree.holdsNestedLoad()) numbering.emplace().build(tree, tables, columns, values);
  ImportReport report = RunTableLoop(tables, columns, values, sink, progress, cancel,
                                     numbering ? &*numbering : nullptr, options);
  report.leftOut = std::move(leftOut);
  return report;
}

}  // namespace osmerin
