// Whether a text survives being stored in a database's narrow code page: SQL Server keeps
// varchar and text values in the code page of the collation and turns every character that
// code page lacks into "?" without an error.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace osmerin {

struct CodePage;

// The code page of UTF-8 collations: every character fits.
inline constexpr int kUtf8CodePage = 65001;

class CodePageFit {
 public:
  // `codePage` as the server gives it (1252, 936...). A number without a converter here,
  // 0 (the server did not say) included, lets only ASCII through, which every code page holds.
  // 932, 936, 949 and 950 are checked against the Windows tables the loader reads files in
  // those code pages with (user-defined areas included); the others through glibc's iconv.
  explicit CodePageFit(int codePage);
  ~CodePageFit();
  CodePageFit(const CodePageFit&) = delete;
  CodePageFit& operator=(const CodePageFit&) = delete;

  int codePage() const { return codePage_; }
  // True when a converter for the code page is at hand (or it is UTF-8).
  bool known() const { return utf8_ || windows_ != nullptr || converters_ != nullptr; }

  // True when every character of `utf8` comes back unchanged from the code page. Pure ASCII
  // needs no converter; every other character is converted once and the answer kept.
  bool fits(std::string_view utf8);

 private:
  bool charFits(char32_t c);
  bool convert(char32_t c);

  int codePage_;
  bool utf8_;
  const CodePage* windows_ = nullptr;  // the loader's table of the code page, if any
  struct Converters;
  std::unique_ptr<Converters> converters_;
  // Answers kept per character: the Basic Multilingual Plane in a table (0 not asked yet,
  // 1 fits, 2 does not), the rest aside.
  std::vector<std::uint8_t> plane_;
  std::unordered_map<char32_t, bool> astral_;
};

}  // namespace osmerin
