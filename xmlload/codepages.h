// The Windows code pages that files written on Windows name by other labels (gb2312,
// shift_jis, euc-kr, big5...): Windows reads such a file with its own code page, which holds
// more characters than the standard of the same name and maps a few bytes differently. These
// files are decoded exactly as Windows does, byte sequence for byte sequence. SQL Server keeps
// varchar values of its collations in the same code pages: the same tables, read the other
// way, tell which characters it can store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace osmerin {

struct CodePage {
  int number;
  const std::uint16_t* single;  // bytes 0x80-0xFF: the character, 0 for none, kLeadByte
  const std::uint16_t* dbcs;    // lead 0x81-0xFE by trail 0x40-0xFE: the character, 0 for none
  // Sequences (lead * 256 + trail) that read as a character another sequence is written as;
  // 0 ends the list.
  const std::uint16_t* readOnly;
};
inline constexpr std::uint16_t kLeadByte = 0xFFFF;

extern const CodePage kWindows932;  // Japanese (shift_jis)
extern const CodePage kWindows936;  // Simplified Chinese (gb2312, gbk)
extern const CodePage kWindows949;  // Korean (euc-kr)
extern const CodePage kWindows950;  // Traditional Chinese (big5)

// The code page of that number among the four, or nullptr.
const CodePage* WindowsCodePage(int number);

struct CodePageLabel {
  const char* label;  // as written in an XML declaration; compared without regard to case
  const CodePage* codePage;
};
// Every label read as a Windows code page. Labels not listed keep the standard converters.
std::span<const CodePageLabel> codePageLabels();

struct Decoded {
  enum Status {
    Done,        // all input decoded
    OutputFull,  // stopped for want of room; the rest waits for the next call
    Invalid,     // stopped before bytes that are no character of the code page
    Incomplete,  // stopped before a lead byte that is the last byte of the input
  };
  Status status = Done;
  std::size_t consumed = 0;  // input bytes decoded
  std::size_t written = 0;   // UTF-8 bytes written
  std::size_t newlines = 0;  // line feeds among the bytes decoded
};

// Decodes `in` to UTF-8 into `out` (at most `outCap` bytes), stopping at the first fault.
Decoded DecodeToUtf8(const CodePage& cp, const unsigned char* in, std::size_t inLen,
                     unsigned char* out, std::size_t outCap);

// The bytes Windows writes for `c` in the code page: the sequence that reads as `c` (where
// several do, the one Windows writes); size 0 when none does. ASCII is written as itself.
struct Encoded {
  unsigned char bytes[2] = {0, 0};
  std::size_t size = 0;
};
Encoded EncodeChar(const CodePage& cp, char32_t c);

}  // namespace osmerin
