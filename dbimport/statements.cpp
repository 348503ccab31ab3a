#include "statements.h"

#include "textrules.h"

namespace osmerin {

namespace {
std::string tableIdentifier(std::string_view table) {
  std::string name = "ZP_";
  name += table;
  return delimit(name);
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

std::string_view columnType(std::string_view columnName, bool unicode) {
  const bool large = columnName == "FAMILY" || columnName == "INQUIRY";
  if (unicode) return large ? "nvarchar(max)" : "nvarchar(150)";
  return large ? "text" : "varchar(150)";
}

std::string dropStatement(std::string_view table) {
  return asSent("drop table " + tableIdentifier(table));
}

std::string createStatement(std::string_view table, const std::vector<std::string_view>& columns,
                            bool unicode) {
  std::string s = "create Table " + tableIdentifier(table) + "(\n";
  for (std::string_view c : columns) {
    // Every column line ends with a comma: the Talent_Id line always follows.
    s += delimit(c);
    s += ' ';
    s += columnType(c, unicode);
    s += ",\n";
  }
  s += "Talent_Id int)";
  return asSent(s);
}

std::string insertHead(Dialect dialect, std::string_view table,
                       std::span<const std::string_view> columns) {
  std::string raw = dialect == Dialect::SQLite ? "insert into " : "insert ";
  raw += tableIdentifier(table);
  raw += '(';
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) raw += ',';
    raw += delimit(columns[i]);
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
