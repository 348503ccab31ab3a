// The rows of one chunk as the bulk loaders of PostgreSQL (COPY ... FROM STDIN) and MariaDB
// (LOAD DATA LOCAL INFILE ... FIELDS TERMINATED BY tab ESCAPED BY backslash) both read them:
// one line per row, its fields split by tabs; a backslash, tab, line feed or carriage return
// in a value escaped by a backslash; NULL as \N. Every row of a chunk goes into one table with
// all of that table's columns, a column the row lacks as NULL, so that one statement takes
// the whole chunk however the rows' columns differ (see InsertRow::tableColumns). Each row
// can be read back as it was given, with its own columns, to be sent again alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tableloop.h"

namespace osmerin {

// A chunk ends at so many rows or bytes of text: its overhead is a few round trips, and a
// chunk the server refuses is sent again (ResendRefused).
inline constexpr std::size_t kChunkRows = 4096;
inline constexpr std::size_t kChunkBytes = 1 << 20;

// How a part of a refused chunk sent again fared, and a row sent alone.
enum class PartAnswer { Taken, Refused, Broke };
enum class RowAnswer { Stored, Refused, Stop };

// Sends the rows `from` to `to` of a refused chunk again so that each row ends as it would
// have alone: in parts, each taken whole or not at all (`part(a, b, line)`, which gives the
// line of the part the server named as refused, from 1, when it did), and a row the server
// refuses on its own (`row(i)`), which gives its refusal. A part is parted where the server
// said it refused a row (the row before it in a part, it alone), halved where it did not say,
// and after each refusal the parts start small and double while taken, so that a run of
// refused rows costs little more than rows one at a time and a lone one costs a part or two.
// `line`: the line the server named of the whole range, 0 when it did not; `followsLines`
// turns false once a line named was not a refused row, and lines are not followed again.
// False once the import cannot go on.
template <typename Part, typename Row>
bool ResendRefused(std::size_t from, std::size_t to, std::size_t line, bool& followsLines,
                   Part part, Row row) {
  constexpr std::size_t kAloneRows = 8;
  auto alone = [&](std::size_t a, std::size_t b) {
    for (std::size_t i = a; i < b; ++i)
      if (row(i) == RowAnswer::Stop) return false;
    return true;
  };
  std::size_t at = from;
  // Known refused as a whole: without a line it goes again in halves.
  std::size_t size = (to - from) / 2;
  while (at < to) {
    if (line > 0 && followsLines && line <= to - at) {
      const std::size_t refused = at + line - 1;
      line = 0;
      if (refused > at) {
        std::size_t again = 0;
        const PartAnswer a = part(at, refused, again);
        if (a == PartAnswer::Broke) return alone(at, to);
        if (a == PartAnswer::Refused) {
          followsLines = false;
          if (!alone(at, refused)) return false;
        }
      }
      const RowAnswer r = row(refused);
      if (r == RowAnswer::Stop) return false;
      if (r == RowAnswer::Stored) followsLines = false;  // it was not the row refused
      size = 2 * (refused - at);
      at = refused + 1;
      continue;
    }
    const std::size_t n = std::min(size, to - at);
    if (n <= kAloneRows) {
      const std::size_t m = std::min(kAloneRows, to - at);
      if (!alone(at, at + m)) return false;
      at += m;
      size = 2 * kAloneRows;
      continue;
    }
    std::size_t refusedLine = 0;
    const PartAnswer a = part(at, at + n, refusedLine);
    if (a == PartAnswer::Broke) return alone(at, to);
    if (a == PartAnswer::Taken) {
      at += n;
      size = 2 * n;
    } else if (refusedLine > 0 && refusedLine <= n && followsLines) {
      line = refusedLine;
    } else {
      size = n / 2;
    }
  }
  return true;
}

class RowChunk {
 public:
  enum class Layout { Lines, Fields };
  // Only while the chunk is empty.
  void setLayout(Layout layout) { layout_ = layout; }

  // Whether `row` can go into a chunk: its table was made ready by this import, and the row
  // is inserted, unless the loader takes upserts (`upserts`: MariaDB's arrays, bound to its
  // upsert statement); otherwise an upsert's row goes as its own statement.
  // A row whose key is new to its table (InsertRow::keyNew) goes into a chunk as an insert.
  static bool Takes(const InsertRow& row, bool upserts = false) {
    return !row.tableColumns.empty() && (upserts || row.key.empty() || row.keyNew);
  }

  // Adds a row that Takes(), into the table of the rows already held; its values' line
  // breaks become CR LF, as an insert statement stores them.
  void add(const InsertRow& row);
  bool empty() const { return ends_.empty(); }
  std::size_t rows() const { return ends_.size(); }
  bool full() const {
    return ends_.size() >= kChunkRows ||
           (layout_ == Layout::Lines ? text_.size() : fieldBytes_) >= kChunkBytes;
  }
  // Lines: the lines of all rows so far, and those of rows `from` to `to` (not included).
  const std::string& text() const { return text_; }
  std::string_view lines(std::size_t from, std::size_t to) const {
    const std::size_t begin = from ? ends_[from - 1] : 0, end = to ? ends_[to - 1] : 0;
    return std::string_view(text_).substr(begin, end - begin);
  }
  // Fields: the value of row `i` in the table's column `c` (line breaks as CR LF), and
  // whether it is NULL. A value's bytes stay where they are until clear(), however many rows
  // are added after it.
  std::string_view field(std::size_t i, std::size_t c) const {
    return fieldValues_[i * columns_.size() + c];
  }
  bool fieldNull(std::size_t i, std::size_t c) const {
    return fieldNull_[i * columns_.size() + c] != 0;
  }
  // The table and all its columns, as the first row gave them.
  std::string_view table() const { return table_; }
  std::span<const std::string_view> columns() const { return columnViews_; }
  // The upsert's key, as the first row gave it; empty for rows that are inserted.
  std::span<const std::string_view> key() const { return keyViews_; }
  // Whether the chunk goes by the upsert's statement: it has a key, and its rows' keys are not
  // all new to the table. Its rows read back one at a time (row()) go as upserts either way.
  bool upserts() const { return !keyViews_.empty() && !keyNew_; }
  // Row `i` as it was given: its own columns and values (line breaks as CR LF). Valid until
  // the next call.
  InsertRow row(std::size_t i);
  // Drops the rows; what is known of the row shapes stays.
  void clear();
  // Row shapes are numbered afresh by every import.
  void forgetShapes() { shapes_.clear(); }

 private:
  struct Shape {
    std::vector<std::string> names;   // the row's columns, in its order
    std::vector<std::uint32_t> places;  // each one's place among the table's columns
    std::vector<std::string_view> nameViews;
  };
  std::vector<std::string> key_;
  std::vector<std::string_view> keyViews_;
  bool keyNew_ = false;

  Layout layout_ = Layout::Lines;
  std::string text_;
  // Fields: the values in blocks that are never enlarged while they hold values, so that no
  // value moves; row after row, each field's value and whether it is NULL.
  std::deque<std::string> blocks_;
  std::size_t block_ = 0;  // the block being filled
  std::size_t fieldBytes_ = 0;
  std::vector<std::string_view> fieldValues_;
  std::vector<char> fieldNull_;
  std::vector<std::size_t> ends_;        // where each row's line ends in text_
  std::vector<std::uint32_t> rowShape_;  // each row's shape
  std::string table_;
  std::vector<std::string> columns_;
  std::vector<std::string_view> columnViews_;
  std::vector<Shape> shapes_;  // by shape number
  // Keeps a value in the blocks, its line breaks as CR LF.
  std::string_view keep(std::string_view text);
  static constexpr std::size_t kBlockBytes = 64 << 10;

  // Per column of the table while a row is written: which of the row's values it takes.
  std::vector<std::int32_t> slot_;
  // What row() reads back.
  std::vector<std::string> fields_;
  std::vector<char> nullField_;
  std::vector<RowValue> values_;
};

// Sends the rows `from` to `to` of `rows` one at a time by `send(row)`, which answers each
// as the database did; false once the import cannot go on. ResendRefused's rows alone.
template <typename Send>
bool SendEachAlone(RowChunk& rows, std::size_t from, std::size_t to,
                   std::vector<ExecResult>& results, Send send) {
  for (std::size_t i = from; i < to; ++i) {
    ExecResult r = send(rows.row(i));
    const bool stop = r.connectionLost || r.connectionFailed || r.fault != DatabaseFault::None;
    results.push_back(std::move(r));
    if (stop) return false;
  }
  return true;
}

}  // namespace osmerin
