#include "rowchunk.h"

#include <algorithm>
#include <array>

#include "textrules.h"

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
  if (layout_ == Layout::Fields) {
    for (std::size_t p = 0; p < slot_.size(); ++p) {
      const std::int32_t k = slot_[p];
      const bool null = k < 0 || row.values[k].null;
      std::string_view stored;
      if (!null) stored = keep(row.values[k].text);
      fieldValues_.push_back(stored);
      fieldNull_.push_back(null ? 1 : 0);
    }
  } else {
    for (std::size_t p = 0; p < slot_.size(); ++p) {
      if (p) text_ += '\t';
      const std::int32_t k = slot_[p];
      if (k < 0 || row.values[k].null)
        text_ += "\\N";
      else
        appendStored(text_, row.values[k].text);
    }
    text_ += '\n';
  }
  for (std::uint32_t place : row.places) slot_[place] = -1;
  ends_.push_back(text_.size());
  rowShape_.push_back(row.shape);
}

InsertRow RowChunk::row(std::size_t i) {
  const Shape& shape = shapes_[rowShape_[i]];
  fields_.resize(columns_.size());
  nullField_.assign(columns_.size(), 0);
  if (layout_ == Layout::Fields) {
    for (std::uint32_t place : shape.places) {
      fields_[place] = field(i, place);
      nullField_[place] = fieldNull(i, place) ? 1 : 0;
    }
  } else {
    const std::size_t begin = i ? ends_[i - 1] : 0, end = ends_[i] - 1;  // without its line feed
    std::size_t f = 0;
    fields_[0].clear();
    for (std::size_t k = begin; k < end; ++k) {
      const char c = text_[k];
      if (c == '\t') {
        fields_[++f].clear();
      } else if (c != '\\') {
        fields_[f] += c;
      } else {
        const char next = text_[++k];
        if (next == 'N')
          nullField_[f] = 1;  // \N stands alone for NULL
        else
          fields_[f] += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
      }
    }
  }
  values_.clear();
  for (std::uint32_t place : shape.places)
    values_.push_back(RowValue{fields_[place], nullField_[place] != 0});
  return InsertRow{table_, rowShape_[i], shape.nameViews, values_, {}, {}};
}

std::string_view RowChunk::keep(std::string_view text) {
  if (text.empty()) return {};
  // CR LF in place of a lone CR or LF at most doubles the bytes.
  const std::size_t most = 2 * text.size();
  if (block_ < blocks_.size() && blocks_[block_].capacity() - blocks_[block_].size() < most)
    ++block_;
  if (block_ == blocks_.size()) blocks_.emplace_back();
  std::string& b = blocks_[block_];
  if (b.capacity() - b.size() < most) b.reserve(std::max(kBlockBytes, most));  // b is empty
  const std::size_t begin = b.size();
  appendCrLf(b, text);
  fieldBytes_ += b.size() - begin;
  return std::string_view(b).substr(begin);
}

void RowChunk::clear() {
  text_.clear();
  for (std::size_t b = 0; b <= block_ && b < blocks_.size(); ++b) blocks_[b].clear();
  block_ = 0;
  fieldBytes_ = 0;
  fieldValues_.clear();
  fieldNull_.clear();
  ends_.clear();
  rowShape_.clear();
}

}  // namespace osmerin
