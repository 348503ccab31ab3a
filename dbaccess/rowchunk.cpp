#include "rowchunk.h"

#include <array>

namespace osmerin {

namespace {
// The characters a value's text cannot hold as they are: the escape, the field and line ends.
constexpr auto kSpecial = [] {
  std::array<bool, 256> special{};
  for (unsigned char c : {'\\', '\t', '\n', '\r'}) special[c] = true;
  return special;
}();

// Appends a value as an insert statement's literal stores it, its line breaks as CR LF (a CR
// LF pair, a lone CR and a lone LF each one CR LF), with its backslashes, tabs and line
// breaks escaped.
void appendStored(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;  // the first character not yet appended
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!kSpecial[c]) continue;
    out.append(run, p);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      if (c == '\r' && p + 1 < end && p[1] == '\n') ++p;
      out += "\\r\\n";
    }
    run = p + 1;
  }
  out.append(run, end);
}
}  // namespace

void RowChunk::add(const InsertRow& row) {
  if (ends_.empty()) {
    table_.assign(row.table);
    columns_.assign(row.tableColumns.begin(), row.tableColumns.end());
    columnViews_.assign(columns_.begin(), columns_.end());
    slot_.assign(columns_.size(), -1);
  }
  if (row.shape >= shapes_.size()) shapes_.resize(row.shape + 1);
  Shape& shape = shapes_[row.shape];
  if (shape.places.size() != row.places.size()) {
    shape.names.assign(row.columns.begin(), row.columns.end());
    shape.nameViews.assign(shape.names.begin(), shape.names.end());
    shape.places.assign(row.places.begin(), row.places.end());
  }
  for (std::size_t k = 0; k < row.places.size(); ++k) slot_[row.places[k]] = std::int32_t(k);
  for (std::size_t p = 0; p < slot_.size(); ++p) {
    if (p) text_ += '\t';
    const std::int32_t k = slot_[p];
    if (k < 0 || row.values[k].null)
      text_ += "\\N";
    else
      appendStored(text_, row.values[k].text);
  }
  text_ += '\n';
  for (std::uint32_t place : row.places) slot_[place] = -1;
  ends_.push_back(text_.size());
  rowShape_.push_back(row.shape);
}

InsertRow RowChunk::row(std::size_t i) {
  const Shape& shape = shapes_[rowShape_[i]];
  const std::size_t begin = i ? ends_[i - 1] : 0, end = ends_[i] - 1;  // without its line feed
  fields_.resize(columns_.size());
  nullField_.assign(columns_.size(), 0);
  std::size_t field = 0;
  fields_[0].clear();
  for (std::size_t k = begin; k < end; ++k) {
    const char c = text_[k];
    if (c == '\t') {
      fields_[++field].clear();
    } else if (c != '\\') {
      fields_[field] += c;
    } else {
      const char next = text_[++k];
      if (next == 'N')
        nullField_[field] = 1;  // \N stands alone for NULL
      else
        fields_[field] += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
  }
  values_.clear();
  for (std::uint32_t place : shape.places)
    values_.push_back(RowValue{fields_[place], nullField_[place] != 0});
  return InsertRow{table_, rowShape_[i], shape.nameViews, values_, {}, {}};
}

void RowChunk::clear() {
  text_.clear();
  ends_.clear();
  rowShape_.clear();
}

}  // namespace osmerin
