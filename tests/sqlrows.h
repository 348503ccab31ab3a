// The rows a query returns, each written "COLUMN=value|COLUMN=value" (NULL as NULL), so that
// tests compare whole rows of any database as plain strings.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <cstddef>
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

// The nested mode's links, checked in the database itself: for every column <P>#ROW of the
// tables `tables` (ZP_ names), the rows whose number there finds no row of ZP_<P> with that
// #ROW, each as "ZP_C.P#ROW=n". `quote` writes an identifier in the database's quoting;
// `links` gets how many numbers were checked.
template <typename Quote>
std::vector<std::string> UnjoinedLinks(QSqlDatabase db, const std::vector<std::string>& tables,
                                       const Quote& quote, std::size_t* links = nullptr) {
  std::vector<std::string> out;
  if (links) *links = 0;
  for (const std::string& t : tables) {
    QSqlQuery columns(db);
    columns.exec(QString::fromStdString("select * from " + quote(t) + " where 1=0"));
    const QSqlRecord record = columns.record();
    for (int i = 0; i < record.count(); ++i) {
      const std::string c = record.fieldName(i).toStdString();
      if (c == "#ROW" || c.size() <= 4 || c.compare(c.size() - 4, 4, "#ROW") != 0) continue;
      const std::string parent = "ZP_" + c.substr(0, c.size() - 4);
      const std::string linked = " from " + quote(t) + " c where c." + quote(c) + " is not null";
      QSqlQuery count(db);
      count.exec(QString::fromStdString("select count(*)" + linked));
      if (links && count.next()) *links += count.value(0).toULongLong();
      QSqlQuery q(db);
      q.exec(QString::fromStdString("select c." + quote(c) + linked +
                                    " and not exists (select 1 from " + quote(parent) +
                                    " p where p." + quote("#ROW") + " = c." + quote(c) + ")"));
      while (q.next()) out.push_back(t + "." + c + "=" + q.value(0).toString().toStdString());
    }
  }
  return out;
}

}  // namespace osmerin::testing
