// The text rules the import applies to labels: one place for each.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace osmerin {

// Table names and column keys: a-z become A-Z, every other byte stays as it is.
std::string upperAscii(std::string_view text);

// Appends `text` between `open` and `close`, every `close` inside it doubled; with `crlf`,
// every line break (CR LF, lone CR, lone LF) is written as CR LF on the way.
void appendEnclosed(std::string& out, std::string_view text, char open, char close,
                    bool crlf = false);

// A value as an SQL literal: between single quotes, inner single quotes doubled.
std::string quoteValue(std::string_view text);

// The key under which two texts count as the same list entry: equal when they differ only
// in letter case, in any alphabet (Unicode case folding).
std::string foldKey(std::string_view utf8);

// A delimited identifier: [name] with every ] inside doubled.
std::string delimit(std::string_view name);

// `text` cut to at most `maxBytes` bytes followed by "…" when longer, the cut made between
// two UTF-8 characters, never inside one. Every message that shortens text uses this.
std::string shortenText(std::string_view text, std::size_t maxBytes);

// Appends `text` to `out` with every line break (CR LF, lone CR, lone LF) written as CR LF.
void appendCrLf(std::string& out, std::string_view text);

}  // namespace osmerin
