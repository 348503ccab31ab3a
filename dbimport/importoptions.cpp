/*
 * Turns the words a user types for an import into its options, and answers which tables the import
 * writes. Bad input is told through the return value: false, or nothing. The table choice keeps
 * its names as typed and folds them only when asked, so that a complaint can quote them as they
 * were given. tableKey does that folding, which is why ZP_ and letter case make no difference
 * there.
 */
#include "importoptions.h"

#include "splitreading.h"

#include <algorithm>

#include "textrules.h"

namespace osmerin {

namespace {
struct ModeName {
  ImportMode mode;
  const char* name;
};
constexpr ModeName kModes[] = {
    {ImportMode::Replace, "replace"},
    {ImportMode::Append, "append"},
    {ImportMode::Truncate, "truncate"},
    {ImportMode::Upsert, "upsert"},
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "A,B" into upper-cased names; false when one is empty.
bool readColumns(std::string_view list, std::vector<std::string>& out) {
  out.clear();
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view name = trimmed(list.substr(0, comma));
    // An empty name fails wherever it stands: "A,,B", "A," and a blank list are all refused, with
    // the names before it already in `out`.
    if (name.empty()) return false;
    out.push_back(upperAscii(name));
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}
}  // namespace

// Each part is stored as it is read, on top of what `keys` holds: a later part for the same table,
// or a later one without "=", replaces the earlier, and a failing part leaves those before it
// stored. "a,b; ZP_t = c" gives columns A and B, and C for table T. A closing ";" leaves an empty
// part, which fails with an empty `error`, so only the return value tells.
bool ReadUpsertKey(std::string_view text, UpsertKeys& keys, std::string& error) {
  while (true) {
    const std::size_t semicolon = text.find(';');
    const std::string_view part = trimmed(text.substr(0, semicolon));
    const std::size_t equals = part.find('=');
    std::vector<std::string> columns;
    if (equals == std::string_view::npos) {
      if (!readColumns(part, columns)) {
        error = std::string(part);
        return false;
      }
      keys.columns = std::move(columns);
    } else {
      std::string_view table = trimmed(part.substr(0, equals));
      // Only a longer name loses the prefix: a table written as just "ZP_" keeps its name instead
      // of becoming empty.
      if (table.size() > 3 && upperAscii(table.substr(0, 3)) == "ZP_") table.remove_prefix(3);
      if (table.empty() || !readColumns(part.substr(equals + 1), columns)) {
        error = std::string(part);
        return false;
      }
      keys.byTable[upperAscii(table)] = std::move(columns);
    }
    if (semicolon == std::string_view::npos) return true;
    text.remove_prefix(semicolon + 1);
  }
}

std::optional<ImportMode> ImportModeByName(std::string_view name) {
  for (const ModeName& m : kModes)
    if (name == m.name) return m.mode;
  return std::nullopt;
}

std::optional<unsigned> ReadThreadCount(std::string_view text) {
  // Three digits at most keep the sum below 1000, so it cannot overflow; "007" counts as 7.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > kMaxReadThreads) return std::nullopt;
  return n;
}

const char* ImportModeName(ImportMode mode) {
  for (const ModeName& m : kModes)
    if (m.mode == mode) return m.name;
  return "replace";
}

namespace {


// The key a table is known by: its name without ZP_, folded.
std::string tableKey(std::string_view name) {
  if (name.size() >= 3 && upperAscii(name.substr(0, 3)) == "ZP_") name.remove_prefix(3);
  return foldKey(name);
}

bool names(const std::vector<std::string>& list, const std::string& key) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& n) { return tableKey(n) == key; });
}

}  // namespace

bool TableChoice::takes(std::string_view name) const {
  if (!any()) return true;
  const std::string key = tableKey(name);
  return (only.empty() || names(only, key)) && !names(skip, key);
}

std::vector<std::string> TableChoice::unknown(const TableList& tables) const {
  std::vector<std::string> out;
  // Repeats are dropped by exact spelling: "a" and "ZP_A", when both are unknown, are both given
  // back.
  for (const std::vector<std::string>* list : {&only, &skip})
    for (const std::string& n : *list)
      if (tables.indexOfKey(tableKey(n)) == kNoEntry &&
          std::find(out.begin(), out.end(), n) == out.end())
        out.push_back(n);
  return out;
}

}  // namespace osmerin
