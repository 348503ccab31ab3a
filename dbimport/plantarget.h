// A target that writes nothing: it keeps what an import would make (each table, its columns
// as the real target would create them, its rows counted, its first rows and each column's
// longest value), so that a plan is the import itself run to a different end and the two
// cannot disagree.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "target.h"

namespace osmerin {

// One table an import would make.
struct PlannedTable {
  std::string name;  // without ZP_
  struct Column {
    std::string name;
    ColumnType type = ColumnType::Short;
    std::string typeText;     // as the target's create writes it
    std::size_t longest = 0;  // the longest value, in characters, as the column policy counts them
  };
  std::vector<Column> columns;  // as created, before Talent_Id
  std::size_t rows = 0;
  // The first rows, each with one value per column (empty for NULL, see `nulls`).
  std::vector<std::vector<std::string>> firstRows;
  std::vector<std::vector<bool>> firstNulls;
  std::string nameProblem;  // why the target would not keep the name as written, or ""
};

class PlanTarget : public ImportTarget {
 public:
  // `like`: the target the plan is for, asked only what it would do (its capabilities, the
  // types its creates write), never told anything.
  explicit PlanTarget(const ImportTarget& like, std::size_t firstRows = 5)
      : like_(like), keep_(firstRows) {}

  const std::vector<PlannedTable>& tables() const { return tables_; }

  Capabilities capabilities() const override { return like_.capabilities(); }
  void begin() override {}
  ExecResult commit() override { return {}; }
  bool rollback() override { return true; }
  LostRows lostUncommittedRows() const override { return {}; }
  // Nothing is sent, so no character can be lost on the way.
  CodePageAnswer codePage() override { return {}; }
  TablePlan plan(const TargetTable& table) const override { return like_.plan(table); }
  ExecResult drop(const TargetTable&) override { return {}; }
  ExecResult create(const TargetTable& table) override;
  // A plan's creates never fail, so nothing is there to keep.
  ExecResult extend(const TargetTable&) override { return {}; }
  ExecResult empty(const TargetTable&) override { return {}; }
  ExecResult checkKey(const TargetTable&) override { return {}; }
  ExecResult row(const InsertRow& row) override;
  std::vector<ExecResult> flush(Flush) override { return {}; }

 private:
  PlannedTable* find(std::string_view name);

  const ImportTarget& like_;
  std::size_t keep_;
  std::vector<PlannedTable> tables_;
};

}  // namespace osmerin
