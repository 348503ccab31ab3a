// The one recording target of the tests and the fuzz targets: it records every statement an
// import sends, in SQL Server's dialect unless told otherwise, and answers as it is told to
// (a refusal, a lost connection, a database that cannot go on, a failed commit...).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "sqltarget.h"

namespace osmerin::testing {

class RecordingTarget : public StatementSink {
 public:
  Dialect dialect() const override { return dialect_; }
  ExecResult execute(const Statement& st) override {
    sent.push_back(st.text);
    text += st.text;
    text += end;
    if (cancelAfter && sent.size() == cancelAfter) cancel->store(true);
    ExecResult r;
    if (!lostAt.empty() && st.text.find(lostAt) != std::string::npos) {
      r.ok = false;
      r.connectionLost = true;
      r.error = "Communication link failure";
      return r;
    }
    if (!refuse.empty() && st.text.find(refuse) != std::string::npos) {
      r.ok = false;
      r.error = !dropError.empty() && st.kind == Statement::Kind::Drop ? dropError
                                                                         : "refused by test";
      if (st.kind == Statement::Kind::Drop) r.why = dropWhy;
    }
    if (refuseEvery && sent.size() % refuseEvery == 0) {
      r.ok = false;
      r.error = "refused";
    }
    if (!faultAt.empty() && st.text.find(faultAt) != std::string::npos) {
      r.ok = false;
      r.fault = fault;
      r.error = "[13] database or disk is full";
    }
    if (unreachable) {
      r.ok = false;
      r.connectionFailed = true;
      r.error = "no server";
    }
    return r;
  }
  // Every statement sent, each followed by a line "--".
  std::string all() const {
    std::string s;
    for (const auto& t : sent) s += t + "--\n";
    return s;
  }
  bool unicodeColumns() const override { return unicode; }
  CodePageAnswer codePage() override {
    ++codePageQueries;
    return codePageAnswer;
  }
  bool undoImport() override {
    undone = true;
    undoneAfterCommit = committed;
    return undoes;
  }
  ExecResult endImport() override {
    committed = true;
    return commitResult;
  }
  LostRows lostUncommittedRows() const override { return uncommitted; }

  Dialect dialect_ = Dialect::SqlServer;
  std::string refuse;          // statements holding this are refused
  std::string dropError;       // a refused drop's words, when not "refused by test"
  Reason dropWhy;              // a refused drop's sentence around them (none: words alone)
  std::size_t refuseEvery = 0;  // every so many statements is refused (0: none)
  std::string lostAt;          // the first statement holding this meets a lost connection
  bool unreachable = false;
  bool unicode = false;
  CodePageAnswer codePageAnswer;  // by default UTF-8, nothing asked
  int codePageQueries = 0;
  std::atomic<bool>* cancel = nullptr;
  std::size_t cancelAfter = 0;  // the cancel flag is set while this statement runs
  bool undoes = false;
  bool undone = false, committed = false, undoneAfterCommit = false;
  // The first statement holding `faultAt` meets a database that cannot go on.
  std::string faultAt;
  DatabaseFault fault = DatabaseFault::Full;
  ExecResult commitResult;
  LostRows uncommitted;  // what the database says it did not commit
  std::vector<std::string> sent;
  // The statements' texts, each followed by `end` (a line GO, as the sql command prints
  // them, unless told otherwise).
  std::string end = "GO\r\n";
  std::string text;
};

}  // namespace osmerin::testing
