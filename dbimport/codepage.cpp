#include "codepage.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "codepages.h"

namespace osmerin {

namespace {

// glibc's converter for each single-byte code page a SQL Server collation can use. These are
// the Windows code pages themselves (CP1252 with the euro sign at 0x80), not their ISO
// relatives. The East Asian ones are the loader's Windows tables instead: glibc's lack their
// user-defined areas (Chinese names' rare characters live there) and a few single bytes.
const char* converterName(int codePage) {
  switch (codePage) {
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 874:
      return "CP874";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1252:
      return "CP1252";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    default:
      return nullptr;
  }
}

bool hasHighByte(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) return true;
  }
  for (; n; ++p, --n)
    if (static_cast<unsigned char>(*p) & 0x80) return true;
  return false;
}

std::size_t encodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Runs one conversion from scratch; false when any input byte does not convert.
bool run(iconv_t cd, const char* in, std::size_t inSize, char* out, std::size_t& outSize) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in);
  char* dst = out;
  std::size_t left = inSize, room = outSize;
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) || left != 0)
    return false;
  if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1)) return false;
  outSize = outSize - room;
  return true;
}

}  // namespace

struct CodePageFit::Converters {
  iconv_t to = reinterpret_cast<iconv_t>(-1), back = reinterpret_cast<iconv_t>(-1);
  ~Converters() {
    if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
    if (back != reinterpret_cast<iconv_t>(-1)) iconv_close(back);
  }
};

CodePageFit::CodePageFit(int codePage)
    : codePage_(codePage), utf8_(codePage == kUtf8CodePage), windows_(WindowsCodePage(codePage)) {
  if (const char* name = converterName(codePage)) {
    auto c = std::make_unique<Converters>();
    c->to = iconv_open(name, "UTF-8");
    c->back = iconv_open("UTF-8", name);
    if (c->to != reinterpret_cast<iconv_t>(-1) && c->back != reinterpret_cast<iconv_t>(-1))
      converters_ = std::move(c);
  }
}

CodePageFit::~CodePageFit() = default;

bool CodePageFit::fits(std::string_view utf8) {
  if (utf8_ || !hasHighByte(utf8)) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    // A character of 2 to 4 bytes; a broken sequence is taken as a character that cannot
    // be stored, so that it is reported rather than sent.
    const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || end - p < len) return false;
    char32_t c = b & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i] & 0x3F);
    }
    if (!charFits(c)) return false;
    p += len;
  }
  return true;
}

bool CodePageFit::charFits(char32_t c) {
  if (c < 0x10000) {
    if (plane_.empty()) plane_.assign(0x10000, 0);
    std::uint8_t& known = plane_[c];
    if (known == 0) known = convert(c) ? 1 : 2;
    return known == 1;
  }
  auto [it, inserted] = astral_.try_emplace(c, false);
  if (inserted) it->second = convert(c);
  return it->second;
}

// A character fits when it converts to one character of the code page and comes back as
// itself: one mapped to a look-alike (the yen sign to 0x5C in Shift JIS) or split into a
// base letter and an accent (Vietnamese) is not what the user imported.
bool CodePageFit::convert(char32_t c) {
  if (windows_) {
    const Encoded e = EncodeChar(*windows_, c);
    if (e.size == 0) return false;
    unsigned char back[4];
    char expected[4];
    const Decoded d = DecodeToUtf8(*windows_, e.bytes, e.size, back, sizeof back);
    const std::size_t n = encodeUtf8(c, expected);
    return d.status == Decoded::Done && d.written == n && std::memcmp(back, expected, n) == 0;
  }
  if (!converters_) return false;
  char in[4], narrow[16], back[16];
  const std::size_t n = encodeUtf8(c, in);
  std::size_t narrowSize = sizeof narrow, backSize = sizeof back;
  return run(converters_->to, in, n, narrow, narrowSize) && narrowSize == 1 &&
         run(converters_->back, narrow, narrowSize, back, backSize) && backSize == n &&
         std::memcmp(in, back, n) == 0;
}

}  // namespace osmerin
