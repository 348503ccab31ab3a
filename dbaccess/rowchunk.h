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
// chunk the server refuses is sent again a row at a time.
inline constexpr std::size_t kChunkRows = 4096;
inline constexpr std::size_t kChunkBytes = 1 << 20;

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
  // Lines: the lines of all rows so far.
  const std::string& text() const { return text_; }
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

}  // namespace osmerin
