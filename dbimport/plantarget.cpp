/*
 * Plays a target's part in memory: create() records a table with the column types the real target
 * plans, and row() adds to the newest table of that name. Every such row is counted and measured,
 * but only the first few keep their values. A table's create has to come before its rows, since a
 * row for an unknown table is passed over without an error.
 */
#include "plantarget.h"

#include <algorithm>

#include "columnpolicy.h"

namespace osmerin {

// The pointer goes into `tables_`, so it must not be kept across the next create(), which may move
// the tables.
PlannedTable* PlanTarget::find(std::string_view name) {
  // The table told last is nearly always the one its rows go to.
  for (auto it = tables_.rbegin(); it != tables_.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

ExecResult PlanTarget::create(const TargetTable& table) {
  const TablePlan p = like_.plan(table);
  PlannedTable t;
  t.name = std::string(table.name);
  t.nameProblem = p.nameProblem;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    PlannedTable::Column c;
    c.name = std::string(table.columns[i].name);
    c.type = table.columns[i].type;
    if (i < p.columnTypes.size()) c.typeText = p.columnTypes[i];
    t.columns.push_back(std::move(c));
  }
  tables_.push_back(std::move(t));
  return {};
}

ExecResult PlanTarget::row(const InsertRow& row) {
  PlannedTable* t = find(row.table);
  if (!t) return {};
  ++t->rows;
  const bool keep = t->firstRows.size() < keep_;
  std::vector<std::string> values(keep ? t->columns.size() : 0);
  // NULL is the starting state, so a column the row gives no value for reads as NULL in the kept
  // row.
  std::vector<bool> nulls(keep ? t->columns.size() : 0, true);
  for (std::size_t v = 0; v < row.values.size(); ++v) {
    // A table this import made gives each value's place among its columns.
    std::size_t place = t->columns.size();
    if (v < row.places.size()) {
      place = row.places[v];
    } else if (v < row.columns.size()) {
      for (std::size_t c = 0; c < t->columns.size(); ++c)
        if (t->columns[c].name == row.columns[v]) place = c;
    }
    if (place >= t->columns.size()) continue;
    const RowValue& value = row.values[v];
    if (value.null) continue;
    // Rows past the kept ones are measured too. A lone line break counts two, so "a", LF, "b" is 4
    // long.
    t->columns[place].longest = std::max(t->columns[place].longest, LengthsOf(value.text).characters);
    if (keep) {
      values[place] = std::string(value.text);
      nulls[place] = false;
    }
  }
  if (keep) {
    t->firstRows.push_back(std::move(values));
    t->firstNulls.push_back(std::move(nulls));
  }
  return {};
}

}  // namespace osmerin
