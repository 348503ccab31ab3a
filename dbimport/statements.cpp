/*
 * Builds the SQL texts the import sends, for four dialects that differ in quoting, type names and
 * the way rows are loaded. Tables get their ZP_ here, so callers pass names without it. Drops and
 * creates come out as whole statements, while an insert is only begun here: its head is followed
 * by value parts, and the caller closes it. The builders check no name's length;
 * identifierProblem() answers that, and has to be asked before a statement is sent.
 */
#include "statements.h"

#include "sentence.h"
#include "textrules.h"

namespace osmerin {

namespace {
// Gives the sentences below their translation context. Translations are looked up by this struct's
// name, so renaming it would lose them.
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

// Counts the bytes that begin a character and passes over UTF-8 continuation bytes (10xxxxxx): a
// two-byte letter is 2 in size() but 1 here.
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
  // A text that ends in a line break already gets no second one; an empty text becomes a single CR
  // LF.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}
}  // namespace

std::string_view columnType(std::string_view columnName, bool unicode, Dialect dialect) {
  const bool large = columnName == "FAMILY" || columnName == "INQUIRY";
  // `unicode` changes the type for SQL Server only; the other dialects go on to the plain types
  // below.
  if (unicode && dialect == Dialect::SqlServer) return large ? "nvarchar(max)" : "nvarchar(150)";
  if (!large) return "varchar(150)";
  return dialect == Dialect::MariaDB ? "longtext" : "text";
}

std::string quoteIdentifier(Dialect dialect, std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  switch (dialect) {
    case Dialect::PostgreSQL:
      appendEnclosed(out, name, '"', '"');
      break;
    case Dialect::MariaDB:
      appendEnclosed(out, name, '`', '`');
      break;
    // SQL Server and SQLite share this case, as SQLite accepts names in brackets too.
    default:
      appendEnclosed(out, name, '[', ']');
  }
  return out;
}

std::string identifierProblem(Dialect dialect, std::string_view table,
                              const std::vector<std::string_view>& columns) {
  if (dialect != Dialect::PostgreSQL && dialect != Dialect::MariaDB) return {};
  const bool pg = dialect == Dialect::PostgreSQL;
  auto tooLong = [&](std::string_view name) {
    // PostgreSQL limits bytes and MariaDB characters: a name of 40 two-byte letters is 80 bytes,
    // too long for the first, but 40 characters, which the second takes. The table name is
    // measured with its ZP_, which leaves 60 bytes or 61 characters for the rest.
    return pg ? name.size() > 63 : utf8Characters(name) > 64;
  };
  const std::string name = tableName(table);
  if (tooLong(name))
    return Fill(pg ? Import::tr("the table name %1 is longer than 63 bytes, the longest name "
                                "PostgreSQL keeps whole")
                   : Import::tr("the table name %1 is longer than 64 characters, the longest "
                                "name MariaDB accepts"),
                name);
  for (std::string_view c : columns)
    if (tooLong(c))
      return Fill(pg ? Import::tr("the column name %1 of table %2 is longer than 63 bytes, the "
                                  "longest name PostgreSQL keeps whole")
                     : Import::tr("the column name %1 of table %2 is longer than 64 characters, "
                                  "the longest name MariaDB accepts"),
                  c, name);
  return {};
}

// Gives the first quoted name of a statement, ZP_ included, with the quoting undone: "insert
// [ZP_A]]B](" gives ZP_A]B. This finds the table because the builders here put it before any
// column; a statement that quoted another name earlier would give that one. Without an opening
// quote the result is empty.
std::string statementTable(Dialect dialect, std::string_view statement) {
  const char open = dialect == Dialect::PostgreSQL ? '"' : dialect == Dialect::MariaDB ? '`' : '[';
  const char close = open == '[' ? ']' : open;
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
  s += dialect == Dialect::PostgreSQL || dialect == Dialect::MariaDB
           ? quoteIdentifier(dialect, "Talent_Id")
           : std::string("Talent_Id");
  s += " int)";
  // The database's own default may be a one-byte character set that cannot hold the values.
  if (dialect == Dialect::MariaDB) s += " default charset=utf8mb4";
  return asSent(s);
}

std::string insertHead(Dialect dialect, std::string_view table,
                       std::span<const std::string_view> columns) {
  std::string raw = dialect == Dialect::SqlServer ? "insert " : "insert into ";
  raw += tableIdentifier(dialect, table);
  raw += '(';
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) raw += ',';
    raw += quoteIdentifier(dialect, columns[i]);
  }
  raw += ") values(";
  // Not asSent(): the first value follows directly on the bracket, so no line break may be added
  // at the end.
  std::string out;
  appendCrLf(out, raw);
  return out;
}

std::string copyStatement(std::string_view table, std::span<const std::string_view> columns) {
  std::string raw = "COPY " + tableIdentifier(Dialect::PostgreSQL, table) + '(';
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) raw += ',';
    raw += quoteIdentifier(Dialect::PostgreSQL, columns[i]);
  }
  // No format is named, so PostgreSQL expects its text format: columns parted by tabs, a row to a
  // line, and \N for NULL. The rows sent after this statement have to be written that way.
  raw += ") FROM STDIN";
  std::string out;
  appendCrLf(out, raw);
  return out;
}

std::string loadDataStatement(std::string_view table, std::span<const std::string_view> columns) {
  // Rows are read with a tab between columns, a line feed after each row and a backslash as the
  // escape, so those three characters need escaping inside a value. Writing them as hex literals
  // keeps their meaning the same whether or not the server's SQL mode treats a backslash in a
  // string as an escape. The character set is named because the server would otherwise read the
  // bytes in the database's own.
  std::string raw = "LOAD DATA LOCAL INFILE 'osmerin-rows' INTO TABLE " +
                    tableIdentifier(Dialect::MariaDB, table) +
                    " CHARACTER SET utf8mb4 FIELDS TERMINATED BY X'09' ESCAPED BY X'5C' LINES "
                    "TERMINATED BY X'0A' (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) raw += ',';
    raw += quoteIdentifier(Dialect::MariaDB, columns[i]);
  }
  raw += ')';
  std::string out;
  appendCrLf(out, raw);
  return out;
}

void appendValuePart(std::string& out, std::string_view rawValue, bool null, bool unicode) {
  // NULL is decided by the flag alone, and `rawValue` is then ignored; an empty value without the
  // flag becomes '', which is a different value.
  if (null) {
    out += "NULL";
    return;
  }
  // Without the N, SQL Server reads the literal in the database's code page and loses characters
  // it lacks, even when the column is nvarchar.
  if (unicode) out += 'N';
  appendEnclosed(out, rawValue, '\'', '\'', true);
}

}  // namespace osmerin
