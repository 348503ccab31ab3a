// The rows a query returns, each written "COLUMN=value|COLUMN=value" (NULL as NULL), so that
// tests compare whole rows of any database as plain strings.
#pragma once

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <string>
#include <vector>

namespace osmerin::testing {

inline std::vector<std::string> RowsOf(QSqlQuery& q) {
  std::vector<std::string> out;
  while (q.next()) {
    std::string row;
    for (int i = 0; i < q.record().count(); ++i) {
      if (i) row += "|";
      row += q.record().fieldName(i).toStdString() + "=" +
             (q.value(i).isNull() ? std::string("NULL") : q.value(i).toString().toStdString());
    }
    out.push_back(row);
  }
  return out;
}

}  // namespace osmerin::testing
