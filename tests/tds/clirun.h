// What the command-line tests against the TDS test peer share: the program, the fixtures,
// the shop example's statements as SQL Server gets them, and a scratch home per test.
#pragma once

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "tdspeer.h"

namespace osmerin::testing {

inline const QString kCli = QStringLiteral(OSMERIN_CLI);

inline QString fixture(const char* name) { return QStringLiteral(TDS_FIXTURES "/") + name; }

// The statements of the shop example (two item records and a Store), as SQL Server gets them.
inline const std::vector<std::string> kShopStatements = {
    "drop table [ZP_ITEM]\r\n",
    "create Table [ZP_ITEM](\r\n"
    "[CODE] varchar(150),\r\n"
    "[TITLE] varchar(150),\r\n"
    "[NOTE] varchar(150),\r\n"
    "Talent_Id int)\r\n",
    "insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) values('A7','Chef''s knife',NULL)\r\n",
    "insert [ZP_ITEM]([CODE],[TITLE],[NOTE]) values('B8','tea cup',NULL)\r\n",
    "drop table [ZP_STORE]\r\n",
    "create Table [ZP_STORE](\r\n"
    "[REGIONNAME] varchar(150),\r\n"
    "Talent_Id int)\r\n",
    "insert [ZP_STORE]([REGIONNAME]) values('north')\r\n",
};

inline std::vector<std::string> texts(const std::vector<TdsPeer::Received>& received) {
  std::vector<std::string> out;
  for (const auto& r : received) out.push_back(r.text.toStdString());
  return out;
}

// A scratch home for osmerin-cli, so that no settings file of the user running the tests
// takes part.
class CliTest : public ::testing::Test {
 protected:
  QProcessEnvironment env() const {
    return IsolatedEnvironment(QString::fromStdString(home_.path("home")));
  }
  RunResult import(const QStringList& files, const QString& connection,
                   QProcessEnvironment environment) const {
    QStringList args{QStringLiteral("import")};
    args << files;
    if (!connection.isNull()) args << QStringLiteral("--connection") << connection;
    return RunProgram(kCli, args, environment);
  }
  RunResult import(const QStringList& files, const QString& connection) const {
    return import(files, connection, env());
  }
  static std::string all(const RunResult& r) { return (r.out + r.err).toStdString(); }

  TempDir home_;
};

}  // namespace osmerin::testing
