// The window against a TDS peer that stops answering in the middle of an import, on Qt's
// offscreen platform: the window repaints, the progress dialog answers its 取消 at once, and
// the import ends by the statement time-out with a summary that says what happened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UXMLToDB.h"
#include "taskprogress.h"
#include "tdspeer.h"
#include "language.h"

namespace osmerin::testing {
namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

bool peerIsStalled(const TdsPeer& peer) {
  for (const QJsonObject& e : peer.events())
    if (e.contains("fault")) return true;
  return false;
}

TEST(WindowOverTds, StalledServerLeavesTheWindowResponsiveAndCancelAnswersAtOnce) {
  TdsPeer peer(QJsonObject{
      {"faults",
       QJsonArray{QJsonObject{{"action", "stall"}, {"contains", "insert"}, {"after", 1}}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  TempDir home;
  qputenv("HOME", QByteArray::fromStdString(home.path("home")));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path("home/.config")));
  TFrmXMLToDB window;
  std::vector<TMessage> messages;
  window.ShowMessageBox = [&](const TMessage& m) { messages.push_back(m); };
  window.OpenDialog1 = [] { return std::optional<std::string>(TDS_FIXTURES "/shop.xml"); };
  window.setConnectionString(
      (peer.connectionString("pw") + ";Command Timeout=2;Batch Inserts=False").toStdString());
  window.setProgressDelay(std::chrono::milliseconds(0));
  window.show();
  window.Button1->click();
  ASSERT_TRUE(messages.empty());

  PaintCounter counter;
  window.installEventFilter(&counter);
  bool stalledSeen = false, dialogUp = false, cancelAnswered = false;
  int paintsWhileStalled = -1;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!window.busy() || !peerIsStalled(peer)) return;
    TaskProgress* task = window.currentTask();
    if (!stalledSeen) {
      stalledSeen = true;
      dialogUp = task && task->dialog() && task->dialog()->isVisible();
      counter.paints = 0;
      window.update();  // asks for a repaint while the work is stuck
      return;
    }
    if (paintsWhileStalled < 0 && counter.paints > 0) {
      paintsWhileStalled = counter.paints;
      task->requestCancel();
      cancelAnswered = task->dialog()->labelText() == QStringLiteral("正在取消……");
    }
  });
  watch.start(20);
  window.Button2->click();  // returns when the import has ended
  watch.stop();

  EXPECT_TRUE(stalledSeen);
  EXPECT_TRUE(dialogUp);
  EXPECT_GT(paintsWhileStalled, 0);
  EXPECT_TRUE(cancelAnswered);
  EXPECT_FALSE(window.busy());
  ASSERT_EQ(messages.size(), 1u);
  const std::string summary = messages[0].text.toStdString();
  EXPECT_NE(summary.find("导入已取消"), std::string::npos) << summary;
  EXPECT_NE(summary.find("数据库连接已中断"), std::string::npos) << summary;
  EXPECT_NE(summary.find("停止于表 ZP_ITEM（该表已插入记录 1 条）"), std::string::npos) << summary;
  // Nothing after the statement that got no answer.
  const auto received = peer.statements();
  ASSERT_FALSE(received.empty());
  EXPECT_NE(received.back().text.indexOf(QStringLiteral("'B8'")), -1);
  EXPECT_EQ(received.size(), 4u);
}

// 取消 while a statement waits (for a lock, say) on a server that answers: the driver's attention
// stops it, the import ends well before Command Timeout, and the message says it was cancelled,
// with the information icon, and no lost connection.
TEST(WindowOverTds, CancelInterruptsAWaitingStatement) {
  TdsPeer peer(QJsonObject{
      {"faults",
       QJsonArray{QJsonObject{{"action", "wait"}, {"contains", "drop"}, {"after", 1}}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  TempDir home;
  qputenv("HOME", QByteArray::fromStdString(home.path("home")));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path("home/.config")));
  TFrmXMLToDB window;
  std::vector<TMessage> messages;
  window.ShowMessageBox = [&](const TMessage& m) { messages.push_back(m); };
  window.OpenDialog1 = [] { return std::optional<std::string>(TDS_FIXTURES "/shop.xml"); };
  window.setConnectionString(
      (peer.connectionString("pw") + ";Command Timeout=120;Batch Inserts=False").toStdString());
  window.setProgressDelay(std::chrono::milliseconds(0));
  window.Button1->click();
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!window.busy() || !peerIsStalled(peer)) return;
    if (TaskProgress* task = window.currentTask()) {
      task->requestCancel();
      watch.stop();
    }
  });
  watch.start(20);
  QElapsedTimer clock;
  clock.start();
  window.Button2->click();
  watch.stop();
  EXPECT_LT(clock.elapsed(), 30000);
  ASSERT_EQ(messages.size(), 1u);
  const std::string summary = messages[0].text.toStdString();
  EXPECT_EQ(messages[0].icon, QMessageBox::Information) << summary;
  EXPECT_NE(summary.find("导入已取消"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("连接已中断"), std::string::npos) << summary;
  bool attention = false;
  for (const QJsonObject& e : peer.events()) attention |= e.value("event") == "attention";
  EXPECT_TRUE(attention);
}

}  // namespace
}  // namespace osmerin::testing

namespace osmerin::testing {
int EndWhileTestsWait();  // tds_dialog_test.cpp
}

int main(int argc, char** argv) {
  // Also when ctest lists the tests: no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The user's keyring stays out of reach: no session bus.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (argc == 2 && std::string_view(argv[1]) == "--end-while-tests-wait") {
    QApplication app(argc, argv);
    return osmerin::testing::EndWhileTestsWait();
  }
  QApplication app(argc, argv);
  // The program's texts in Chinese, as the C locale and a Chinese desktop have them.
  osmerin::UseLanguage(osmerin::Language::Chinese);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
