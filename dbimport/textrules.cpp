/*
 * Text helpers that work on UTF-8 bytes: they enclose values and names in delimiters, turn line
 * breaks into CR LF, change case and shorten text. quoteValue() and delimit() reserve room and
 * pick the delimiters, while appendEnclosed() does the escaping. No state is kept between calls,
 * and the append functions add to what the caller's string already holds.
 */
#include "textrules.h"

#include <QString>

namespace osmerin {

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

void appendEnclosed(std::string& out, std::string_view text, char open, char close, bool crlf) {
  out += open;
  std::size_t start = 0;  // copied in runs: this is on the path of every value
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only the closing delimiter is doubled: with '[' and ']', a[b]c becomes [a[b]]c].
    if (c != close && !(crlf && (c == '\r' || c == '\n'))) continue;
    out.append(text.data() + start, i - start);
    if (c == close) {
      out += close;
      out += close;
    } else {
      out += "\r\n";
      // CR LF is one break, so its LF is skipped here; otherwise it would come out as a second CR
      // LF.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
  out += close;
}

std::string quoteValue(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendEnclosed(out, text, '\'', '\'');
  return out;
}

std::string foldKey(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {  // the common case, without a detour through UTF-16
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  // Case folding beyond ASCII can change the length, so the key may not match the input byte for
  // byte.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
      .toCaseFolded()
      .toStdString();
}

std::string delimit(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  appendEnclosed(out, name, '[', ']');
  return out;
}

void appendCrLf(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
}

}  // namespace osmerin

namespace osmerin {

// The ellipsis comes on top of maxBytes. With maxBytes 2, "aé" (3 bytes) is cut inside the é,
// backs up to 1 and gives "a…".
std::string shortenText(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t cut = maxBytes;
  // Back over continuation bytes (10xxxxxx) to the first byte of the character cut through.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

}  // namespace osmerin
