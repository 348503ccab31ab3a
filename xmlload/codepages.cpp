/*
 * Converts text between the four Windows code pages and Unicode, both ways from one set of reading
 * tables. DecodeToUtf8() looks bytes up in those tables directly and can stop and resume at
 * character boundaries. EncodeChar() needs the reverse, so its first call inverts the tables of
 * all four pages and keeps the result for later calls. Callers get a page by number or through the
 * label list, and both hand out pointers to the same four constants.
 */
#include "codepages.h"

#include <array>
#include <vector>

namespace osmerin {

namespace {

#include "codepage_tables.inc"

}  // namespace

// The addresses of these constants serve as identities: the label table points at them and the
// loader picks a page's labels by comparing pointers. A copy of a CodePage would match no label.
const CodePage kWindows932{932, kSingle932, kDouble932, kReadOnly932};
const CodePage kWindows936{936, kSingle936, kDouble936, kReadOnly936};
const CodePage kWindows949{949, kSingle949, kDouble949, kReadOnly949};
const CodePage kWindows950{950, kSingle950, kDouble950, kReadOnly950};

const CodePage* WindowsCodePage(int number) {
  for (const CodePage* cp : {&kWindows932, &kWindows936, &kWindows949, &kWindows950})
    if (cp->number == number) return cp;
  return nullptr;
}

namespace {

// The labels Windows programs write for these code pages, and their usual aliases.
// GB18030 and Big5-HKSCS are wider than any of them and keep their own converters.
constexpr CodePageLabel kLabels[] = {
    {"CP936", &kWindows936},
    {"GB2312", &kWindows936},
    {"GBK", &kWindows936},
    {"GB_2312-80", &kWindows936},
    {"GB_2312", &kWindows936},
    {"csGB2312", &kWindows936},
    {"csISO58GB231280", &kWindows936},
    {"iso-ir-58", &kWindows936},
    {"chinese", &kWindows936},
    {"x-gbk", &kWindows936},
    {"windows-936", &kWindows936},
    {"ms936", &kWindows936},
    {"CP932", &kWindows932},
    {"shift_jis", &kWindows932},
    {"shift-jis", &kWindows932},
    {"sjis", &kWindows932},
    {"x-sjis", &kWindows932},
    {"ms_kanji", &kWindows932},
    {"csShiftJIS", &kWindows932},
    {"windows-31j", &kWindows932},
    {"csWindows31J", &kWindows932},
    {"windows-932", &kWindows932},
    {"ms932", &kWindows932},
    {"CP949", &kWindows949},
    {"euc-kr", &kWindows949},
    {"csEUCKR", &kWindows949},
    {"ks_c_5601-1987", &kWindows949},
    {"ks_c_5601-1989", &kWindows949},
    {"ksc_5601", &kWindows949},
    {"ksc5601", &kWindows949},
    {"csKSC56011987", &kWindows949},
    {"iso-ir-149", &kWindows949},
    {"korean", &kWindows949},
    {"windows-949", &kWindows949},
    {"ms949", &kWindows949},
    {"UHC", &kWindows949},
    {"CP950", &kWindows950},
    {"big5", &kWindows950},
    {"csBig5", &kWindows950},
    {"cn-big5", &kWindows950},
    {"x-x-big5", &kWindows950},
    {"windows-950", &kWindows950},
    {"ms950", &kWindows950},
};

// Writes one to three bytes without checking for room, so the caller must have three free. A
// 16-bit character never needs a fourth. U+4E2D becomes E4 B8 AD: 0xE0 | 4, 0x80 | 0x38, 0x80 |
// 0x2D.
std::size_t putUtf8(unsigned char* out, std::uint16_t c) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
  out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 3;
}

// The writing direction of a code page, made from its reading tables: per character of the
// Basic Multilingual Plane the sequence written (a single byte, or lead * 256 + trail), 0 for
// none.
std::vector<std::uint16_t> writingTable(const CodePage& cp) {
  std::vector<std::uint16_t> table(0x10000, 0);
  std::vector<bool> readOnly(0x10000, false);
  for (const std::uint16_t* r = cp.readOnly; *r; ++r) readOnly[*r] = true;
  // Single bytes go in first and a filled slot is never overwritten, so a character that has both
  // forms is written as one byte.
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const std::uint16_t c = cp.single[b - 0x80];
    if (c != 0 && c != kLeadByte && table[c] == 0) table[c] = static_cast<std::uint16_t>(b);
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      // A row holds the 191 trails 0x40 to 0xFE: lead 0x82 with trail 0x41 is entry 191 + 1 = 192.
      // Sequences are visited in ascending order, so the lowest one that is not read-only wins.
      const std::uint16_t c = cp.dbcs[(lead - 0x81) * 191 + (trail - 0x40)];
      const auto seq = static_cast<std::uint16_t>(lead << 8 | trail);
      if (c != 0 && table[c] == 0 && !readOnly[seq]) table[c] = seq;
    }
  return table;
}

}  // namespace

Encoded EncodeChar(const CodePage& cp, char32_t c) {
  Encoded e;
  if (c < 0x80) {
    e.bytes[0] = static_cast<unsigned char>(c);
    e.size = 1;
    return e;
  }
  // The writing tables have 0x10000 entries, so this check also bounds the subscript below. Size 0
  // tells the caller that the page has no such character.
  if (c > 0xFFFF) return e;
  // Made once, on first use, for the four code pages together (128 KiB each).
  static const std::array<std::vector<std::uint16_t>, 4> tables = {
      writingTable(kWindows932), writingTable(kWindows936), writingTable(kWindows949),
      writingTable(kWindows950)};
  // Follows the order of the tables above. Any number other than the first three selects the last
  // table, so `cp` must be one of the four pages.
  const std::size_t i = cp.number == 932 ? 0 : cp.number == 936 ? 1 : cp.number == 949 ? 2 : 3;
  const std::uint16_t seq = tables[i][c];
  if (seq == 0) return e;
  // Single bytes are stored as 0x80 to 0xFF and pairs start at 0x8140, so the value alone tells
  // the two apart.
  if (seq < 0x100) {
    e.bytes[0] = static_cast<unsigned char>(seq);
    e.size = 1;
  } else {
    e.bytes[0] = static_cast<unsigned char>(seq >> 8);
    e.bytes[1] = static_cast<unsigned char>(seq & 0xFF);
    e.size = 2;
  }
  return e;
}

std::span<const CodePageLabel> codePageLabels() { return kLabels; }

// Both counts in the result end on a whole character, so a caller can resume at `in + consumed`
// with fresh room or more input. The bytes that caused a stop are not counted as consumed.
Decoded DecodeToUtf8(const CodePage& cp, const unsigned char* in, std::size_t inLen,
                     unsigned char* out, std::size_t outCap) {
  Decoded d;
  std::size_t i = 0, o = 0;
  while (i < inLen) {
    const unsigned char b = in[i];
    if (b < 0x80) {
      if (o == outCap) break;
      out[o++] = b;
      if (b == '\n') ++d.newlines;
      ++i;
      continue;
    }
    std::uint16_t c = cp.single[b - 0x80];
    std::size_t len = 1;
    if (c == kLeadByte) {
      // The lead byte stays unconsumed so that the caller can offer it again together with the
      // byte that follows.
      if (i + 1 == inLen) {
        d.status = Decoded::Incomplete;
        break;
      }
      const unsigned char t = in[i + 1];
      // A trail outside 0x40 to 0xFE would index outside its row; it becomes 0 and is reported as
      // Invalid below.
      c = (t >= 0x40 && t <= 0xFE) ? cp.dbcs[(b - 0x81) * 191 + (t - 0x40)] : 0;
      len = 2;
    }
    if (c == 0) {
      d.status = Decoded::Invalid;
      break;
    }
    // Asks for the longest form before the real length is known, so decoding may stop with one or
    // two bytes still free.
    if (outCap - o < 3) break;
    o += putUtf8(out + o, c);
    i += len;
  }
  // With input left and no fault recorded, only lack of room can have ended the loop. Output that
  // fills up exactly as the input ends stays Done.
  if (i < inLen && d.status == Decoded::Done) d.status = Decoded::OutputFull;
  d.consumed = i;
  d.written = o;
  return d;
}

}  // namespace osmerin
