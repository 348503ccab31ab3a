#include "rowchunk.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "textrules.h"

namespace osmerin {

namespace {
// The characters a value's text cannot hold as they are: the escape, the field and line ends.
constexpr auto kSpecial = [] {
  std::array<bool, 256> special{};
  for (unsigned char c : {'\\', '\t', '\n', '\r'}) special[c] = true;
  return special;
}();

// Whether any of the 8 bytes at `p` may be one of them: a byte below 0x0E or a backslash
// (the bytes of a multibyte UTF-8 character are neither). Most values hold none, and are
// passed over eight bytes at a time.
bool maySpecial(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const std::uint64_t below = (x - kOnes * 0x0E) & ~x & kHighs;
  const std::uint64_t y = x ^ (kOnes * '\\');
  const std::uint64_t backslash = (y - kOnes) & ~y & kHighs;
  return (below | backslash) != 0;
}

// Appends a value as an insert statement's literal stores it, its line breaks as CR LF (a CR
// LF pair, a lone CR and a lone LF each one CR LF), with its backslashes, tabs and line
// breaks escaped.
void appendStored(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;  // the first character not yet appended
  while (p < end) {
    if (end - p >= 8 && !maySpecial(p)) {
      p += 8;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!kSpecial[c]) {
      ++p;
      continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      if (c == '\r' && p + 1 < end && p[1] == '\n') ++p;
      out += "\\r\\n";
    }
    run = ++p;
  }
  out.append(run, static_cast<std::size_t>(end - run));
}
}  // namespace

void RowChunk::add(const InsertRow& row) {
  if (ends_.empty()) {
    table_.assign(row.table);
    columns_.assign(row.tableColumns.begin(), row.tableColumns.end());
    columnViews_.assign(columns_.begin(), columns_.end());
    key_.assign(row.key.begin(), row.key.end());
    keyViews_.assign(key_.begin(), key_.end());
    keyNew_ = row.keyNew;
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
  // An upsert's row sent alone updates the same columns the chunk's statement does, also
  // when the chunk went as an insert: the table refused it, maybe for a key that is there.
  return InsertRow{table_,
                   rowShape_[i],
                   shape.nameViews,
                   values_,
                   keyViews_.empty() ? std::span<const std::string_view>() : columnViews_,
                   {},
                   keyViews_};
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
