#include "statements.h"

#include <algorithm>

#include "registry.h"
#include "sentence.h"
#include "textrules.h"

namespace osmerin {

namespace {
struct Import {
  Q_DECLARE_TR_FUNCTIONS(Import)
};

std::string tableName(std::string_view table) {
  std::string name = "ZP_";
  name += table;
  return name;
}
std::string tableIdentifier(Dialect dialect, std::string_view table) {
  return quoteIdentifier(dialect, tableName(table));
}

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
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}
}  // namespace

std::string_view columnType(std::string_view columnName, bool unicode, Dialect dialect) {
  const DatabaseEntry& d = DatabaseOf(dialect);
  const bool large = columnName == "FAMILY" || columnName == "INQUIRY";
  if (unicode && d.codePageKeys) return large ? "nvarchar(max)" : "nvarchar(150)";
  return large ? d.longText : "varchar(150)";
}

std::string quoteIdentifier(Dialect dialect, std::string_view name) {
  const DatabaseEntry& d = DatabaseOf(dialect);
  std::string out;
  out.reserve(name.size() + 2);
  appendEnclosed(out, name, d.quoteOpen, d.quoteClose);
  return out;
}

std::string identifierProblem(Dialect dialect, std::string_view table,
                              const std::vector<std::string_view>& columns) {
  const DatabaseEntry& d = DatabaseOf(dialect);
  if (d.nameBytesKept == 0 && d.nameCharactersAccepted == 0) return {};
  // A limit in bytes cuts the name without a word; one in characters refuses it.
  const bool cut = d.nameBytesKept > 0;
  auto tooLong = [&](std::string_view name) {
    return cut ? name.size() > d.nameBytesKept : utf8Characters(name) > d.nameCharactersAccepted;
  };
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

std::string dropStatement(std::string_view table, Dialect dialect) {
  return asSent("drop table " + tableIdentifier(dialect, table));
}

std::string createStatement(std::string_view table, const std::vector<std::string_view>& columns,
                            bool unicode, Dialect dialect) {
  std::string s = "create Table " + tableIdentifier(dialect, table) + "(\n";
  for (std::string_view c : columns) {
    // Every column line ends with a comma: the Talent_Id line always follows.
    s += quoteIdentifier(dialect, c);
    s += ' ';
    s += columnType(c, unicode, dialect);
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

std::string addMissingColumnsStatement(std::string_view table,
                                       const std::vector<std::string_view>& columns, bool unicode,
                                       Dialect dialect) {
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
      s += s.empty() ? "alter table " + name + "\n" : std::string(",\n");
      s += "add column if not exists " + quoteIdentifier(dialect, column) + ' ' +
           std::string(type);
    }
  };
  for (std::string_view c : columns) add(c, columnType(c, unicode, dialect));
  add("Talent_Id", "int");
  return asSent(s);
}

std::string addColumnStatement(std::string_view table, std::string_view column, Dialect dialect) {
  const std::string_view type =
      column == "Talent_Id" ? std::string_view("int") : columnType(column, false, dialect);
  return asSent("alter table " + tableIdentifier(dialect, table) + " add column " +
                quoteIdentifier(dialect, column) + ' ' + std::string(type));
}

std::string emptyStatement(std::string_view table, Dialect dialect) {
  return asSent("delete from " + tableIdentifier(dialect, table));
}

namespace {
std::string nameList(Dialect dialect, std::span<const std::string_view> names,
                     std::string_view prefix = {}) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) s += ',';
    s += prefix;
    s += quoteIdentifier(dialect, names[i]);
  }
  return s;
}
bool inKey(std::span<const std::string_view> key, std::string_view column) {
  for (std::string_view k : key)
    if (k == column) return true;
  return false;
}
}  // namespace

std::string keyIndexStatement(std::string_view table, std::span<const std::string_view> key,
                              Dialect dialect) {
  return asSent("create unique index " + quoteIdentifier(dialect, tableName(table) + "#KEY") +
                " on " + tableIdentifier(dialect, table) + "(" + nameList(dialect, key) + ")");
}

std::string keyProbeStatement(std::string_view table, std::span<const std::string_view> key,
                              Dialect dialect) {
  if (DatabaseOf(dialect).upsert != DatabaseEntry::Upsert::OnConflict) return {};
  const std::string names = nameList(dialect, key);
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
  std::vector<std::string_view> set;
  for (std::string_view c : updated.empty() ? columns : updated)
    if (!inKey(key, c)) set.push_back(c);
  std::string head, tail;
  switch (d.upsert) {
    case DatabaseEntry::Upsert::OnConflict:
      head = insertHead(dialect, table, columns);
      tail = ") on conflict (" + nameList(dialect, key) + ") do ";
      if (set.empty()) tail += "nothing";
      for (std::size_t i = 0; i < set.size(); ++i)
        tail += (i ? "," : "update set ") + quoteIdentifier(dialect, set[i]) + "=excluded." +
                quoteIdentifier(dialect, set[i]);
      break;
    case DatabaseEntry::Upsert::OnDuplicateKey:
      head = insertHead(dialect, table, columns);
      tail = ") on duplicate key update ";
      if (set.empty()) tail += quoteIdentifier(dialect, key[0]) + "=" + quoteIdentifier(dialect, key[0]);
      for (std::size_t i = 0; i < set.size(); ++i)
        tail += std::string(i ? "," : "") + quoteIdentifier(dialect, set[i]) + "=values(" +
                quoteIdentifier(dialect, set[i]) + ")";
      break;
    case DatabaseEntry::Upsert::Merge: {
      // The row's values as a source of one row; a column of the table the row lacks is set
      // NULL, as the insert of such a row stores it.
      appendCrLf(head, "merge " + tableIdentifier(dialect, table) +
                           " with (holdlock) as t using (values(");
      tail = ")) as s(" + nameList(dialect, columns) + ") on ";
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
      tail += " when not matched then insert(" + nameList(dialect, columns) + ") values(" +
              nameList(dialect, columns, "s.") + ");";
      break;
    }
  }
  std::string sent;
  appendCrLf(sent, tail);
  return {std::move(head), std::move(sent)};
}

std::string insertHead(Dialect dialect, std::string_view table,
                       std::span<const std::string_view> columns) {
  std::string raw = DatabaseOf(dialect).insert;
  raw += tableIdentifier(dialect, table);
  raw += '(';
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) raw += ',';
    raw += quoteIdentifier(dialect, columns[i]);
  }
  raw += ") values(";
  std::string out;
  appendCrLf(out, raw);
  return out;
}

void appendValuePart(std::string& out, std::string_view rawValue, bool null, bool unicode) {
  if (null) {
    out += "NULL";
    return;
  }
  if (unicode) out += 'N';
  appendEnclosed(out, rawValue, '\'', '\'', true);
}

}  // namespace osmerin
