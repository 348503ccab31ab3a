/*
 * Builds the SQL texts that create, empty, widen and fill an import's tables, each written from a
 * dialect's entry in the database registry. Names pass through two shared steps, the ZP_ prefix
 * and the dialect's quoting, so the create, the later alters and the row statements agree on what
 * they name. Whole statements end in asSent(), which sets their line breaks. Rows come instead as
 * a head and a tail, and the caller puts the values between them with appendValuePart(). Nothing
 * here talks to a database or keeps state: each text follows from the arguments and the registry
 * entry alone.
 */
#include "statements.h"

#include <algorithm>
#include <functional>

#include "registry.h"
#include "sentence.h"
#include "textrules.h"

namespace osmerin {

namespace {
// Gives tr() the context "Import", under which translations of the messages in identifierProblem()
// are looked up; renaming the struct would lose them.
struct Import {
  Q_DECLARE_TR_FUNCTIONS(Import)
};

// The prefix is added here and nowhere else, so callers pass the bare name; one that already had
// ZP_ would get it twice.
std::string tableName(std::string_view table) {
  std::string name = "ZP_";
  name += table;
  return name;
}
std::string tableIdentifier(Dialect dialect, std::string_view table) {
  return quoteIdentifier(dialect, tableName(table));
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so a two-byte letter
// such as C3 A9 counts once.
std::size_t utf8Characters(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// A statement as it goes out: every line break as CR LF, and CR LF after the last line.
std::string asSent(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + 8);
  appendCrLf(out, raw);
  // A text that already ends in a line break gets no second one. The size test comes first because
  // size() - 2 would wrap around on a shorter text.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}
}  // namespace

namespace {
// The unicode wish counts only for a database with codePageKeys; elsewhere it is ignored and the
// plain types are given.
std::string_view byNameType(bool large, bool unicode, const DatabaseEntry& d) {
  if (unicode && d.codePageKeys) return large ? "nvarchar(max)" : "nvarchar(150)";
  return large ? d.longText : "varchar(150)";
}
}  // namespace

std::string_view columnType(std::string_view columnName, bool unicode, Dialect dialect) {
  return byNameType(ColumnTypeOf(columnName) == ColumnType::Long, unicode, DatabaseOf(dialect));
}

namespace {
// Equals the length in byNameType()'s varchar(150), so a measured column is never narrower than
// one typed by name; change the two together.
constexpr std::size_t kShortest = 150;
// What a varchar takes of a row that bounds them (DatabaseEntry::rowBytes).
std::size_t varcharRowBytes(std::size_t characters) { return characters * 4 + 2; }

// Where the text types differ by size, the longest value's bytes choose: 65535 still fits text,
// 65536 needs mediumtext, and 16777216 needs longtext.
std::string largeTextOf(const DatabaseEntry& d, bool nvarchar, std::size_t bytes) {
  if (nvarchar) return "nvarchar(max)";
  if (d.textBySize)
    return bytes <= 65535 ? "text" : bytes <= 16777215 ? "mediumtext" : "longtext";
  return d.largeText;
}

// A Text column's length in the unit the database counts, at least 150.
std::size_t textLength(const DatabaseEntry& d, bool nvarchar, const TextLengths& n) {
  // The same value can have three lengths: an emoji is one character but two UTF-16 units.
  // Measuring in the wrong unit would give a column too short for its longest value.
  const std::size_t length = !d.codePageKeys ? n.characters
                             : nvarchar        ? n.utf16Units
                                               : n.codePageBytes;
  return std::max(length, kShortest);
}
}  // namespace

// Adds exactly one type per column, in order, so types[i] belongs to columns[i]; the row pass at
// the end and createStatement() both index by that.
std::vector<std::string> columnTypes(std::span<const TargetColumn> columns, bool unicode,
                                     Dialect dialect) {
  const DatabaseEntry& d = DatabaseOf(dialect);
  const bool nvarchar = unicode && d.codePageKeys;
  // 4000 is the longest nvarchar(n) SQL Server declares before nvarchar(max). A varcharLimit of 0
  // means no limit.
  const std::size_t limit = nvarchar ? 4000 : d.varcharLimit;
  std::vector<std::string> types;
  types.reserve(columns.size());
  std::vector<std::size_t> varchars;  // under a row bound: the Text columns kept as varchar
  for (const TargetColumn& c : columns) {
    const char* name = nullptr;
    switch (c.type) {
      case ColumnType::Short:
      case ColumnType::Long:
        types.emplace_back(byNameType(c.type == ColumnType::Long, unicode, d));
        continue;
      case ColumnType::Integer: name = d.integer; break;
      case ColumnType::BigInteger: name = d.bigInteger; break;
      case ColumnType::Decimal:
        // A number too wide for the database's decimal leaves name null and is handled below as
        // text, sized by its longest value, so no digit is lost to rounding.
        if (d.decimal && c.precision <= d.decimalDigits && c.scale <= 38) {
          types.push_back(std::string(d.decimal) + '(' + std::to_string(c.precision) + ',' +
                          std::to_string(c.scale) + ')');
          continue;
        }
        break;
      case ColumnType::Date: name = d.date; break;
      case ColumnType::DateTime: name = c.fraction ? d.dateTimeFraction : d.dateTime; break;
      case ColumnType::Boolean: name = d.boolean; break;
      case ColumnType::Text: break;
    }
    // An inferred type the database has no name for is null here and goes on to the text path, as
    // a Text column does.
    if (name) {
      types.emplace_back(name);
      continue;
    }
    const std::size_t length = textLength(d, nvarchar, c.longest);
    if (limit != 0 && length > limit) {
      types.push_back(largeTextOf(d, nvarchar, c.longest.bytes));
      continue;
    }
    // Taken before the push, types.size() is the place this column's type is about to get, and so
    // the column's own index.
    if (d.rowBytes != 0) varchars.push_back(types.size());
    types.push_back(std::string(nvarchar ? "nvarchar(" : "varchar(") + std::to_string(length) +
                    ')');
  }
  if (!varchars.empty()) {
    // The widest varchars become text until the rest fit the row, the way a table of
    // many 150-character columns would not: those stay as they are, as under the default.
    // Every other column takes a few bytes of the row too (a text 12 for where it is kept,
    // Talent_Id's int 4, a byte of NULL flags for each 8 columns).
    std::size_t rowBytes = 12 * (columns.size() - varchars.size()) + 4 + columns.size() / 8 + 1;
    // With the length first in the pair, the descending sort puts the widest column in front;
    // those at the 150 minimum are not candidates.
    std::vector<std::pair<std::size_t, std::size_t>> wide;  // length, place
    for (std::size_t i : varchars) {
      // Measured and later retyped as plain varchar: the row pass presumes that a database with a
      // row bound has no nvarchar columns.
      const std::size_t length = textLength(d, false, columns[i].longest);
      rowBytes += varcharRowBytes(length);
      if (length > kShortest) wide.push_back({length, i});
    }
    std::sort(wide.begin(), wide.end(), std::greater<>());
    // Three Text columns of 10000, 5000 and 2000 characters count 5 + 40002 + 20002 + 8002 = 68011
    // bytes. Against a bound of 65535 the first becomes text, which leaves 68011 - 40002 + 12 =
    // 28021, and the loop stops with the other two still varchar.
    for (const auto& [length, i] : wide) {
      if (rowBytes <= d.rowBytes) break;
      rowBytes -= varcharRowBytes(length) - 12;
      types[i] = largeTextOf(d, false, columns[i].longest.bytes);
    }
  }
  return types;
}

std::string quoteIdentifier(Dialect dialect, std::string_view name) {
  const DatabaseEntry& d = DatabaseOf(dialect);
  std::string out;
  out.reserve(name.size() + 2);
  appendEnclosed(out, name, d.quoteOpen, d.quoteClose);
  return out;
}

// Reports the first name that is too long, the table's before the columns'. The messages spell out
// 63 and 64 themselves, so they must change along with the registry's limits.
std::string identifierProblem(Dialect dialect, std::string_view table,
                              const std::vector<std::string_view>& columns) {
  const DatabaseEntry& d = DatabaseOf(dialect);
  if (d.nameBytesKept == 0 && d.nameCharactersAccepted == 0) return {};
  // A limit in bytes cuts the name without a word; one in characters refuses it.
  const bool cut = d.nameBytesKept > 0;
  auto tooLong = [&](std::string_view name) {
    return cut ? name.size() > d.nameBytesKept : utf8Characters(name) > d.nameCharactersAccepted;
  };
  // The prefix counts towards the limit: a table name of 61 bytes becomes 64 with ZP_ and is
  // reported where 63 are kept.
  const std::string name = tableName(table);
  if (tooLong(name))
    return Fill(cut ? Import::tr("the table name %1 is longer than 63 bytes, the longest name "
                                 "PostgreSQL keeps whole")
                    : Import::tr("the table name %1 is longer than 64 characters, the longest "
                                 "name MariaDB accepts"),
                name);
  for (std::string_view c : columns)
    if (tooLong(c))
      return Fill(cut ? Import::tr("the column name %1 of table %2 is longer than 63 bytes, the "
                                   "longest name PostgreSQL keeps whole")
                      : Import::tr("the column name %1 of table %2 is longer than 64 characters, "
                                   "the longest name MariaDB accepts"),
                  c, name);
  return {};
}

// Undoes quoteIdentifier(): "drop table [ZP_a]]b]" gives ZP_a]b. Starting after the opening
// character matters for dialects whose opening and closing characters are the same.
std::string statementTable(Dialect dialect, std::string_view statement) {
  const DatabaseEntry& d = DatabaseOf(dialect);
  const char open = d.quoteOpen, close = d.quoteClose;
  std::string name;
  const std::size_t at = statement.find(open);
  if (at == std::string_view::npos) return name;
  for (std::size_t i = at + 1; i < statement.size(); ++i) {
    if (statement[i] == close) {
      if (i + 1 >= statement.size() || statement[i + 1] != close) break;
      ++i;  // a doubled closing character stands for one
    }
    name += statement[i];
  }
  return name;
}

std::string statementTable(Dialect dialect, const Statement& statement) {
  return statement.table.empty() ? statementTable(dialect, statement.text) : statement.table;
}

// There is no "if exists", so the database answers with an error when the table is not there.
std::string dropStatement(std::string_view table, Dialect dialect) {
  return asSent("drop table " + tableIdentifier(dialect, table));
}

// For callers that have only names: each column's type follows from its name, and no measured
// lengths are involved.
std::string createStatement(std::string_view table, const std::vector<std::string_view>& columns,
                            bool unicode, Dialect dialect) {
  std::vector<TargetColumn> typed;
  typed.reserve(columns.size());
  for (std::string_view c : columns) typed.push_back({c, ColumnTypeOf(c)});
  return createStatement(table, typed, unicode, dialect);
}

std::string createStatement(std::string_view table, std::span<const TargetColumn> columns,
                            bool unicode, Dialect dialect) {
  const std::vector<std::string> types = columnTypes(columns, unicode, dialect);
  std::string s = "create Table " + tableIdentifier(dialect, table) + "(\n";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Every column line ends with a comma: the Talent_Id line always follows.
    s += quoteIdentifier(dialect, columns[i].name);
    s += ' ';
    s += types[i];
    s += ",\n";
  }
  // PostgreSQL folds an unquoted name to lower case (talent_id): where the dialect quotes its
  // own way, Talent_Id is quoted as every other column is. SQL Server's statements (and
  // SQLite's, which are the same) write it bare, and neither changes its case.
  const DatabaseEntry& d = DatabaseOf(dialect);
  s += d.quotesTalentId ? quoteIdentifier(dialect, "Talent_Id") : std::string("Talent_Id");
  s += " int)";
  s += d.createEnd;
  return asSent(s);
}

// Writes one of two shapes: for ColLength a separate tested alter for each column, otherwise a
// single alter table with one clause per column.
std::string addMissingColumnsStatement(std::string_view table,
                                       const std::vector<std::string_view>& columns, bool unicode,
                                       Dialect dialect, std::span<const std::string_view> types) {
  const DatabaseEntry& d = DatabaseOf(dialect);
  const std::string name = tableIdentifier(dialect, table);
  std::string s;
  auto add = [&](std::string_view column, std::string_view type) {
    if (d.addColumn == DatabaseEntry::AddColumn::ColLength) {
      // col_length takes the names as text: the table's as an identifier, the column's bare.
      std::string test = "if col_length(N";
      appendEnclosed(test, name, '\'', '\'', true);
      test += ", N";
      appendEnclosed(test, column, '\'', '\'', true);
      s += test + ") is null alter table " + name + " add " + quoteIdentifier(dialect, column) +
           ' ' + std::string(type) + '\n';
    } else {
      // An empty s marks the first column, which opens the statement; later ones follow a comma.
      s += s.empty() ? "alter table " + name + "\n" : std::string(",\n");
      s += "add column if not exists " + quoteIdentifier(dialect, column) + ' ' +
           std::string(type);
    }
  };
  // types may be shorter than columns, so the index is checked before the entry is read.
  for (std::size_t i = 0; i < columns.size(); ++i)
    add(columns[i], i < types.size() && !types[i].empty() ? types[i]
                                                          : columnType(columns[i], unicode, dialect));
  // Added whatever the columns are, so the text is a complete statement even when columns is
  // empty.
  add("Talent_Id", "int");
  return asSent(s);
}

// Holds no test for the column: the database refuses the statement if the column exists, so the
// caller must have found it missing.
std::string addColumnStatement(std::string_view table, std::string_view column, Dialect dialect,
                               std::string_view type) {
  if (type.empty())
    type = column == "Talent_Id" ? std::string_view("int") : columnType(column, false, dialect);
  return asSent("alter table " + tableIdentifier(dialect, table) + " add column " +
                quoteIdentifier(dialect, column) + ' ' + std::string(type));
}

std::string emptyStatement(std::string_view table, Dialect dialect) {
  return asSent("delete from " + tableIdentifier(dialect, table));
}

// The prefix stays outside the quotes: with "s." the names A and B give s.[A],s.[B] for SQL
// Server.
std::string QuotedNames(Dialect dialect, std::span<const std::string_view> names,
                        std::string_view prefix) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) s += ',';
    s += prefix;
    s += quoteIdentifier(dialect, names[i]);
  }
  return s;
}

namespace {
// Compares byte for byte, so names that differ only in case count as different columns.
bool inKey(std::span<const std::string_view> key, std::string_view column) {
  for (std::string_view k : key)
    if (k == column) return true;
  return false;
}
}  // namespace

std::string keyIndexStatement(std::string_view table, std::span<const std::string_view> key,
                              Dialect dialect) {
  return asSent("create unique index " + quoteIdentifier(dialect, tableName(table) + "#KEY") +
                " on " + tableIdentifier(dialect, table) + "(" + QuotedNames(dialect, key) + ")");
}

std::string keyProbeStatement(std::string_view table, std::span<const std::string_view> key,
                              Dialect dialect) {
  if (DatabaseOf(dialect).upsert != DatabaseEntry::Upsert::OnConflict) return {};
  const std::string names = QuotedNames(dialect, key);
  // "where 1=0" selects no row, so nothing is inserted, yet the conflict target must still match a
  // unique index for the statement to be accepted. SQLite also needs a where here, or it would
  // read "on" as the start of a join condition.
  return asSent(DatabaseOf(dialect).insert + tableIdentifier(dialect, table) + "(" + names +
                ") select " + names + " from " + tableIdentifier(dialect, table) +
                " where 1=0 on conflict (" + names + ") do nothing");
}

RowStatement rowStatement(Dialect dialect, std::string_view table,
                          std::span<const std::string_view> columns,
                          std::span<const std::string_view> key,
                          std::span<const std::string_view> updated) {
  if (key.empty()) return {insertHead(dialect, table, columns), ")"};
  const DatabaseEntry& d = DatabaseOf(dialect);
  // The columns to overwrite when the key is already there: updated, or all the row's columns when
  // it is empty, less the key's. It can end up empty, and each dialect below handles that case.
  std::vector<std::string_view> set;
  for (std::string_view c : updated.empty() ? columns : updated)
    if (!inKey(key, c)) set.push_back(c);
  std::string head, tail;
  switch (d.upsert) {
    case DatabaseEntry::Upsert::OnConflict:
      head = insertHead(dialect, table, columns);
      tail = ") on conflict (" + QuotedNames(dialect, key) + ") do ";
      // For key A and columns A and B the PostgreSQL tail reads ) on conflict ("A") do update set
      // "B"=excluded."B", where excluded is the row that was refused. With only key columns there
      // is nothing to set.
      if (set.empty()) tail += "nothing";
      for (std::size_t i = 0; i < set.size(); ++i)
        tail += (i ? "," : "update set ") + quoteIdentifier(dialect, set[i]) + "=excluded." +
                quoteIdentifier(dialect, set[i]);
      break;
    case DatabaseEntry::Upsert::OnDuplicateKey:
      head = insertHead(dialect, table, columns);
      tail = ") on duplicate key update ";
      // This syntax has no "do nothing", so a key column is set to itself, which leaves the row as
      // it was.
      if (set.empty()) tail += quoteIdentifier(dialect, key[0]) + "=" + quoteIdentifier(dialect, key[0]);
      for (std::size_t i = 0; i < set.size(); ++i)
        tail += std::string(i ? "," : "") + quoteIdentifier(dialect, set[i]) + "=values(" +
                quoteIdentifier(dialect, set[i]) + ")";
      break;
    // holdlock keeps the key's range locked from the match test to the insert; without it two
    // sessions could both find the key missing and both insert it.
    case DatabaseEntry::Upsert::Merge: {
      // The row's values as a source of one row; a column of the table the row lacks is set
      // NULL, as the insert of such a row stores it.
      appendCrLf(head, "merge " + tableIdentifier(dialect, table) +
                           " with (holdlock) as t using (values(");
      // The first two brackets close the "values(" and "using (" that the head left open, so the
      // caller adds only the values, as with an insert.
      tail = ")) as s(" + QuotedNames(dialect, columns) + ") on ";
      for (std::size_t i = 0; i < key.size(); ++i)
        tail += std::string(i ? " and " : "") + "t." + quoteIdentifier(dialect, key[i]) + "=s." +
                quoteIdentifier(dialect, key[i]);
      if (!set.empty()) {
        tail += " when matched then update set ";
        for (std::size_t i = 0; i < set.size(); ++i)
          tail += std::string(i ? "," : "") + quoteIdentifier(dialect, set[i]) + "=" +
                  (std::find(columns.begin(), columns.end(), set[i]) != columns.end()
                       ? "s." + quoteIdentifier(dialect, set[i])
                       : std::string("NULL"));
      }
      // SQL Server requires the semicolon at the end of a merge.
      tail += " when not matched then insert(" + QuotedNames(dialect, columns) + ") values(" +
              QuotedNames(dialect, columns, "s.") + ");";
      break;
    }
  }
  // A quoted name may hold a line break, so the tail is converted as the head was. asSent() would
  // not do, since it would also end the text with CR LF.
  std::string sent;
  appendCrLf(sent, tail);
  return {std::move(head), std::move(sent)};
}

// The registry's insert text must end in a space, as the table's name follows it directly.
std::string insertHead(Dialect dialect, std::string_view table,
                       std::span<const std::string_view> columns) {
  std::string raw = DatabaseOf(dialect).insert;
  raw += tableIdentifier(dialect, table);
  raw += '(';
  raw += QuotedNames(dialect, columns);
  raw += ") values(";
  std::string out;
  appendCrLf(out, raw);
  return out;
}

// null decides, not the text: an empty value that is not null is written as ''. A quote inside is
// doubled, so it's becomes 'it''s'. Without the N, SQL Server would convert the literal to the
// database's code page and lose characters it lacks. No comma is added; the caller separates the
// values.
void appendValuePart(std::string& out, std::string_view rawValue, bool null, bool unicode) {
  if (null) {
    out += "NULL";
    return;
  }
  if (unicode) out += 'N';
  appendEnclosed(out, rawValue, '\'', '\'', true);
}

}  // namespace osmerin
