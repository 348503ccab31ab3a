#include "scripttarget.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "database.h"
#include "registry.h"

namespace osmerin {

namespace {
class ScriptSink : public StatementSink {
 public:
  ScriptSink(std::ostream& out, Dialect dialect, bool unicode, std::string end,
             std::span<const char* const> session)
      : out_(out), dialect_(dialect), unicode_(unicode), end_(std::move(end)), session_(session) {}
  Dialect dialect() const override { return dialect_; }
  bool unicodeColumns() const override { return unicode_; }
  void beginImport() override {
    for (const char* s : session_) out_ << s << "\r\n" << end_;
  }
  ExecResult execute(const Statement& st) override {
    out_ << st.text << end_;
    return {};
  }

 private:
  std::ostream& out_;
  Dialect dialect_;
  bool unicode_;
  std::string end_;
  std::span<const char* const> session_;
};
}  // namespace

std::unique_ptr<StatementSink> MakeScript(DatabaseKind kind, std::ostream& out, bool unicode) {
  const DatabaseEntry& d = DatabaseOf(kind);
  return std::make_unique<ScriptSink>(out, kind, unicode && d.codePageKeys, d.scriptEnd,
                                      SessionStatements(kind));
}

}  // namespace osmerin
