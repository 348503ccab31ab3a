#include "scripttarget.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "database.h"
#include "registry.h"
#include "statements.h"

namespace osmerin {

namespace {
class ScriptSink : public StatementSink {
 public:
  ScriptSink(std::ostream& out, Dialect dialect, bool unicode, std::string end,
             std::span<const char* const> session, bool tablesThere)
      : out_(out),
        dialect_(dialect),
        unicode_(unicode),
        end_(std::move(end)),
        session_(session),
        tablesThere_(tablesThere) {}
  Dialect dialect() const override { return dialect_; }
  bool unicodeColumns() const override { return unicode_; }
  void beginImport() override {
    for (const char* s : session_) out_ << s << "\r\n" << end_;
  }
  ExecResult execute(const Statement& st) override {
    out_ << st.text << end_;
    ExecResult r;
    r.ok = !(tablesThere_ && st.kind == Statement::Kind::Create);
    return r;
  }
  ExecResult addMissingColumns(std::string_view table,
                               const std::vector<std::string_view>& columns) override {
    if (DatabaseOf(dialect_).addColumn != DatabaseEntry::AddColumn::AskFirst)
      return StatementSink::addMissingColumns(table, columns);
    // Nothing to ask: each column is added, which fails where the table has it.
    for (std::string_view c : columns)
      out_ << addColumnStatement(table, c, dialect_, addedColumnType(c)) << end_;
    out_ << addColumnStatement(table, "Talent_Id", dialect_) << end_;
    return {};
  }

 private:
  std::ostream& out_;
  Dialect dialect_;
  bool unicode_;
  std::string end_;
  std::span<const char* const> session_;
  bool tablesThere_;
};
}  // namespace

std::unique_ptr<StatementSink> MakeScript(DatabaseKind kind, std::ostream& out, bool unicode,
                                          bool tablesThere) {
  const DatabaseEntry& d = DatabaseOf(kind);
  return std::make_unique<ScriptSink>(out, kind, unicode && d.codePageKeys, d.scriptEnd,
                                      SessionStatements(kind), tablesThere);
}

}  // namespace osmerin
