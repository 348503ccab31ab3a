// 测试连接 of the connection dialog against the TDS test peer, through the real stack (Qt SQL,
// unixODBC, FreeTDS): what it finds (product, database, the code page with the import's
// advice), each failure in plain words with the driver's text beneath, a stalled server
// ended by Command Timeout while the dialog answers, or at once by 取消, and an application
// that ends cleanly while tests still wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "connectiondialog.h"
#include "tdspeer.h"
#include "speaking.h"

namespace osmerin::testing {
namespace {

const char kVersion[] =
    "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n\tSep 24 2019 13:48:23 \n\t"
    "Copyright (C) 2019 Microsoft Corporation";

QJsonObject answering(const char* codePage) {
  return QJsonObject{
      {"login", QJsonObject{{"password", "pw"}}},
      {"results",
       QJsonArray{QJsonObject{{"contains", "@@VERSION"},
                              {"rows", QJsonArray{QJsonArray{kVersion, "VantrelHrDT"}}}},
                  QJsonObject{{"contains", "COLLATIONPROPERTY"},
                              {"rows", QJsonArray{QJsonArray{codePage}}}}}}};
}

struct TestCase {
  const char* name;
  QJsonObject rules;
  const char* password;
  const char* extra;  // added to the setting
  std::vector<const char*> says, saysNot;
  const char* driverSays;  // in the driver's text beneath; "" when none is shown
  bool noPeer = false;     // nothing listens at the port
};

// Runs 测试连接 in `d` and waits for its end.
bool runTest(TConnectionDialog& d, int waitMs = 30000) {
  QSignalSpy ended(&d, &TConnectionDialog::testEnded);
  d.TestButton->click();
  return ended.wait(waitMs);
}

TEST(ConnectionDialogOverTds, TestSaysWhatItFoundOrWhyItFailed) {
  const testing::Speaking english(Language::English);  // the dialog's texts below are the code's
  const TestCase cases[] = {
      {"found, code page 1252 cannot hold Chinese",
       answering("1252"),
       "pw",
       "",
       {"Connected: Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64).", "Database: VantrelHrDT",
        "code page 1252", "cannot hold Chinese", "Unicode Columns", "Chinese_PRC_CI_AS"},
       {"Sep 24"},
       ""},
      {"found, code page 936 holds Chinese",
       answering("936"),
       "pw",
       "",
       {"Microsoft SQL Server 2019", "code page 936"},
       {"cannot hold"},
       ""},
      {"found with Unicode Columns",
       answering("1252"),
       "pw",
       ";Unicode Columns=True",
       {"Microsoft SQL Server 2019", "Unicode Columns is on"},
       {"code page"},
       ""},
      {"wrong password",
       answering("936"),
       "wrong-pw",
       "",
       {"refused the login of user sa"},
       {"wrong-pw"},
       "Login failed for user 'sa'"},
      {"database missing",
       QJsonObject{{"login",
                    QJsonObject{{"refuse", true},
                                {"number", 4060},
                                {"message",
                                 "Cannot open database \"VantrelHrDT\" requested by the login. "
                                 "The login failed."}}}},
       "pw",
       "",
       {"The database VantrelHrDT does not exist on the server"},
       {},
       "Cannot open database"},
      {"nothing listening",
       {},
       "pw",
       "",
       {"cannot be reached: nothing answers at 127.0.0.1:"},
       {},
       "Adaptive Server is unavailable",
       true},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    TdsPeer peer(c.rules);
    ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
    QString setting = peer.connectionString(QString::fromLatin1(c.password)) + c.extra;
    if (c.noPeer)
      setting.replace(QStringLiteral(",%1;").arg(peer.port()),
                      QStringLiteral(",%1;").arg(UnusedLoopbackPort()));
    TConnectionDialog d;
    d.setSetting(setting.toStdString(), "", false);
    d.show();
    ASSERT_TRUE(runTest(d));
    const QString said = d.resultText();
    for (const char* s : c.says)
      EXPECT_TRUE(said.contains(QString::fromUtf8(s))) << said.toStdString();
    for (const char* s : c.saysNot)
      EXPECT_FALSE(said.contains(QString::fromUtf8(s))) << said.toStdString();
    EXPECT_EQ(d.driverText().isEmpty(), *c.driverSays == 0) << d.driverText().toStdString();
    EXPECT_TRUE(d.driverText().contains(QString::fromUtf8(c.driverSays)))
        << d.driverText().toStdString();
    EXPECT_FALSE(d.driverText().contains(QString::fromLatin1(c.password)));
    EXPECT_FALSE(d.testRunning());
    // The test connects with the dialog's values and sends nothing of the import's.
    for (const TdsPeer::Received& r : peer.statements()) {
      EXPECT_FALSE(r.text.contains(QStringLiteral("ZP_"))) << r.text.toStdString();
    }
  }
}

TEST(ConnectionDialogOverTds, AMissingDriverNamesItsPackage) {
  const testing::Speaking english(Language::English);  // the dialog's texts below are the code's
  TConnectionDialog d;
  d.setSetting("Driver=/nonexistent/libtdsodbc.so;Server=127.0.0.1;Port=1;UID=sa", "pw", false);
  d.show();
  ASSERT_TRUE(runTest(d));
  EXPECT_TRUE(d.resultText().contains(QStringLiteral("install the Debian package tdsodbc")))
      << d.resultText().toStdString();
  EXPECT_TRUE(d.driverText().contains(QStringLiteral("Can't open lib")));
}

// A server that takes the connection and then says nothing: the test ends at Command
// Timeout (plus a margin) while the dialog goes on answering, and 取消 ends it at once.
TEST(ConnectionDialogOverTds, AStalledServerEndsAtCommandTimeoutOrAtCancel) {
  const testing::Speaking english(Language::English);  // the dialog's texts below are the code's
  TdsPeer peer(QJsonObject{{"silent", true}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  const struct {
    const char* name;
    int commandTimeout;
    bool cancel;
  } cases[] = {{"time-out", 2, false}, {"cancel", 30, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnectionDialog d;
    d.setSetting((peer.connectionString("pw", 30) + QStringLiteral(";Command Timeout=%1")
                                                         .arg(c.commandTimeout))
                     .toStdString(),
                 "", false);
    d.show();
    // The dialog's own event loop keeps turning: a timer ticks, and typing reaches a field.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    QSignalSpy ended(&d, &TConnectionDialog::testEnded);
    QElapsedTimer clock;
    clock.start();
    d.TestButton->click();
    ASSERT_TRUE(d.testRunning());
    EXPECT_EQ(d.TestButton->text(), QStringLiteral("Cancel"));
    if (c.cancel) {
      QTest::qWait(500);
      d.Database->setFocus();
      d.Database->insert(QStringLiteral("x"));
      EXPECT_TRUE(d.Setting->text().contains(QStringLiteral("VantrelHrDTx")));
      d.TestButton->click();  // now 取消
      EXPECT_FALSE(d.testRunning());
      EXPECT_EQ(ended.count(), 1);
      EXPECT_LT(clock.elapsed(), 5000);
      EXPECT_TRUE(d.resultText().contains(QStringLiteral("cancelled")));
      // The attempt's late end changes nothing.
      QTest::qWait(1000);
      EXPECT_EQ(ended.count(), 1);
      EXPECT_TRUE(d.resultText().contains(QStringLiteral("cancelled")));
    } else {
      ASSERT_TRUE(ended.wait(20000));
      EXPECT_GE(clock.elapsed(), 2000);
      EXPECT_LT(clock.elapsed(), 2000 + 3000);
      EXPECT_TRUE(d.resultText().contains(QStringLiteral("No answer within 2 second")))
          << d.resultText().toStdString();
      EXPECT_GE(ticks, 20);  // about 40 ticks of 50 ms in 2 s
    }
    EXPECT_EQ(d.TestButton->text(), QStringLiteral("Test Connection"));
  }
}

// The user quits while tests wait for a stalled server, some cancelled, some with their
// dialog closed while under way; the server lets go of them just then, so that their threads
// wake among the application's teardown. Each run is a process of its own
// (EndWhileTestsWait below), which must end by itself and cleanly.
TEST(ConnectionDialogOverTds, TheApplicationEndsCleanlyWhileTestsWait) {
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    const RunResult r =
        RunProgram(QCoreApplication::applicationFilePath(), {"--end-while-tests-wait"},
                   QProcessEnvironment::systemEnvironment(), 90000);
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0) << (r.exitCode < 0 ? "it crashed\n" : "") << r.err.toStdString();
  }
}

}  // namespace

// The program of TheApplicationEndsCleanlyWhileTestsWait (tds_window_tests
// --end-while-tests-wait), run with an application object that goes when it returns; a code
// other than 0 says what went wrong before that. Many tests, so that some thread is likely
// to wake just as a part of the teardown goes that it still uses.
int EndWhileTestsWait() {
  constexpr int kTests = 64;
  TdsPeer peer(QJsonObject{{"silent", true}});
  if (!peer.running()) return 2;
  std::vector<std::unique_ptr<TConnectionDialog>> dialogs;
  // Time-outs whose sum stays within the run's time in the test, should they be waited out.
  for (int i = 0; i < kTests; ++i) {
    auto d = std::make_unique<TConnectionDialog>();
    d->setSetting((peer.connectionString("pw", 20) + QStringLiteral(";Command Timeout=20"))
                      .toStdString(),
                  "", false);
    d->show();
    d->TestButton->click();
    dialogs.push_back(std::move(d));
  }
  // Every test waits for the login's answer.
  if (!QTest::qWaitFor([&] { return peer.connections() == kTests; }, 30000)) return 3;
  for (int i = 0; i < kTests; i += 2) dialogs[i]->TestButton->click();  // 取消
  dialogs.clear();
  peer.stopAtOnce();
  return 0;
}

}  // namespace osmerin::testing
