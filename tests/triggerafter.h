// A sink that passes every call on to a database and, right after the import's create of a
// table succeeds, runs statements of the test's own on the import's connection (a trigger on
// the new table, say): the import only writes tables it made itself, so what a test wants a
// table to do to its rows has to be added to that table.
#pragma once

#include <string>
#include <utility>

#include "database.h"

namespace osmerin::testing {

class TriggerAfterCreate : public StatementSink {
 public:
  TriggerAfterCreate(Database& db, std::string table, std::string sql)
      : db_(db), create_("create Table [" + std::move(table) + "]("), sql_(std::move(sql)) {}
  Dialect dialect() const override { return db_.dialect(); }
  void beginImport() override { db_.beginImport(); }
  ExecResult endImport() override { return db_.endImport(); }
  bool undoImport() override { return db_.undoImport(); }
  LostRows lostUncommittedRows() const override { return db_.lostUncommittedRows(); }
  bool bindsValues() const override { return db_.bindsValues(); }
  CodePageAnswer codePage() override { return db_.codePage(); }
  ExecResult insert(const InsertRow& row) override { return db_.insert(row); }
  ExecResult execute(const Statement& st) override {
    ExecResult r = db_.execute(st);
    if (r.ok && st.kind == Statement::Kind::Create && st.text.rfind(create_, 0) == 0) {
      const ExecResult added = db_.execute(Statement{Statement::Kind::Create, sql_});
      if (!added.ok) ADD_FAILURE() << sql_ << ": " << added.error;
    }
    return r;
  }

 private:
  Database& db_;
  std::string create_, sql_;
};

}  // namespace osmerin::testing
