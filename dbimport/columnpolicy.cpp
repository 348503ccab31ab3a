#include "columnpolicy.h"

#include <algorithm>

namespace osmerin {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A code page of two bytes for a character beyond ASCII.
bool doubleByte(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// Digits from `at` on, as many as there are.
std::size_t digitsFrom(std::string_view s, std::size_t at) {
  std::size_t n = 0;
  while (at + n < s.size() && isDigit(s[at + n])) ++n;
  return n;
}

int twoDigits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// YYYY-MM-DD, a day of the calendar, years 1 to 9999 (what every database's date holds).
bool isDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!isDigit(s[i])) return false;
  const int year = twoDigits(s, 0) * 100 + twoDigits(s, 2);
  const int month = twoDigits(s, 5), day = twoDigits(s, 8);
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A date, a space or T, HH:MM:SS and up to six digits of a second; `fraction` tells whether it
// had them.
bool isDateTime(std::string_view s, bool& fraction) {
  if (s.size() < 19 || !isDate(s.substr(0, 10)) || (s[10] != ' ' && s[10] != 'T')) return false;
  if (s[13] != ':' || s[16] != ':') return false;
  for (std::size_t i : {11, 12, 14, 15, 17, 18})
    if (!isDigit(s[i])) return false;
  if (twoDigits(s, 11) > 23 || twoDigits(s, 14) > 59 || twoDigits(s, 17) > 59) return false;
  fraction = s.size() > 19;
  if (!fraction) return true;
  const std::size_t digits = digitsFrom(s, 20);
  return s[19] == '.' && digits >= 1 && digits <= 6 && 20 + digits == s.size();
}

// A number written as its value is written back: an optional "-", no leading zero, digits, and
// a point with digits after it when `point`; not "-0". Gives its digits before and after.
bool isNumber(std::string_view s, std::size_t& before, std::size_t& after, bool& point) {
  std::size_t at = s.empty() || s[0] != '-' ? 0 : 1;
  before = digitsFrom(s, at);
  if (before == 0 || (before > 1 && s[at] == '0')) return false;
  std::size_t end = at + before;
  after = 0;
  point = end < s.size();
  if (point) {
    if (s[end] != '.') return false;
    after = digitsFrom(s, end + 1);
    if (after == 0 || end + 1 + after != s.size()) return false;
    end += 1 + after;
  }
  if (at == 1 && s.find_first_not_of("0.", 1) == std::string_view::npos) return false;  // -0
  return true;
}

// Whether the digits (with their sign) fit a signed integer of `bits`.
bool fitsInteger(std::string_view s, int bits) {
  const bool negative = s[0] == '-';
  std::string_view digits = s.substr(negative ? 1 : 0);
  const std::string_view limit = bits == 32 ? (negative ? "2147483648" : "2147483647")
                                            : (negative ? "9223372036854775808"
                                                        : "9223372036854775807");
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  return digits <= limit;
}

}  // namespace

bool ParseColumnPolicy(std::string_view word, ColumnPolicy& policy) {
  for (ColumnPolicy p : {ColumnPolicy::Fixed, ColumnPolicy::Fit, ColumnPolicy::Typed})
    if (word == ColumnPolicyName(p)) {
      policy = p;
      return true;
    }
  return false;
}

const char* ColumnPolicyName(ColumnPolicy policy) {
  switch (policy) {
    case ColumnPolicy::Fit: return "fit";
    case ColumnPolicy::Typed: return "typed";
    case ColumnPolicy::Fixed: break;
  }
  return "fixed";
}

TextLengths LengthsOf(std::string_view value, int codePage) {
  TextLengths n;
  // The database stores every line break as CR LF (the import writes a lone CR or LF so), so a
  // lone one counts two.
  std::size_t loneBreaks = 0;
  std::size_t beyondAscii = 0, fourBytes = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if ((c & 0xC0) != 0x80) ++n.characters;
    if (c >= 0xC0) ++beyondAscii;
    if (c >= 0xF0) ++fourBytes;
    if ((c == '\n' && (i == 0 || value[i - 1] != '\r')) ||
        (c == '\r' && (i + 1 == value.size() || value[i + 1] != '\n')))
      ++loneBreaks;
  }
  n.characters += loneBreaks;
  n.bytes = value.size() + loneBreaks;
  n.utf16Units = n.characters + fourBytes;  // a character beyond the BMP takes two
  n.codePageBytes = codePage == kUtf8CodePage || codePage == 0 ? n.bytes
                    : doubleByte(codePage)                     ? n.characters + beyondAscii
                                                               : n.characters;
  return n;
}

void ColumnValues::add(std::string_view value, bool null) {
  if (null) return;
  ++values_;
  const TextLengths n = LengthsOf(value, codePage_);
  longest_.characters = std::max(longest_.characters, n.characters);
  longest_.utf16Units = std::max(longest_.utf16Units, n.utf16Units);
  longest_.bytes = std::max(longest_.bytes, n.bytes);
  longest_.codePageBytes = std::max(longest_.codePageBytes, n.codePageBytes);
  if (!(integer_ || bigInteger_ || decimal_ || date_ || dateTime_ || boolean_)) return;
  boolean_ = boolean_ && (value == "true" || value == "false");
  std::size_t before = 0, after = 0;
  bool point = false;
  if ((integer_ || bigInteger_ || decimal_) && isNumber(value, before, after, point)) {
    integer_ = integer_ && !point && fitsInteger(value, 32);
    bigInteger_ = bigInteger_ && !point && fitsInteger(value, 64);
    integerDigits_ = static_cast<std::uint16_t>(std::max<std::size_t>(integerDigits_, std::min<std::size_t>(before, 9999)));
    scale_ = static_cast<std::uint16_t>(std::max<std::size_t>(scale_, std::min<std::size_t>(after, 9999)));
  } else {
    integer_ = bigInteger_ = decimal_ = false;
  }
  bool fraction = false;
  date_ = date_ && isDate(value);
  dateTime_ = dateTime_ && isDateTime(value, fraction);
  fraction_ = fraction_ || fraction;
}

ColumnType ColumnTypeOf(std::string_view columnName) {
  return columnName == "FAMILY" || columnName == "INQUIRY" ? ColumnType::Long : ColumnType::Short;
}

TargetColumn DecideColumn(ColumnPolicy policy, std::string_view name, const ColumnValues& values) {
  TargetColumn c{name, ColumnTypeOf(name)};
  if (policy == ColumnPolicy::Fixed) return c;
  c.type = ColumnType::Text;
  c.longest = values.longest_;
  if (policy != ColumnPolicy::Typed || values.values_ == 0) return c;
  if (values.boolean_) {
    c.type = ColumnType::Boolean;
  } else if (values.integer_) {
    c.type = ColumnType::Integer;
  } else if (values.bigInteger_) {
    c.type = ColumnType::BigInteger;
  } else if (values.decimal_) {
    c.type = ColumnType::Decimal;
    c.scale = values.scale_;
    c.precision = static_cast<std::uint16_t>(std::max(1, values.integerDigits_ + values.scale_));
  } else if (values.date_) {
    c.type = ColumnType::Date;
  } else if (values.dateTime_) {
    c.type = ColumnType::DateTime;
    c.fraction = values.fraction_;
  }
  return c;
}

}  // namespace osmerin
