// The real window on Qt's offscreen platform: layout, the load through the file dialog,
// the messages, editing, pictures, progress, and the model checked by Qt's own tester.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QApplication>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <sys/stat.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "UXMLToDB.h"
#include "previewdialog.h"
#include "loadbounds.h"
#include "nodetreemodel.h"
#include "taskprogress.h"
#include "testutil.h"
#include "treeprint.h"
#include "language.h"
#include "speaking.h"

namespace osmerin {
namespace {

using testing::TempDir;

const char kStaffTree[] =
    "0 xml\n0 #comment\n0 staff\n  1 person\n    0 REMARK\n    2 ID\n      3 17\n"
    "    2 DEPT\n      3 sales\n    2 PHOTO\n    2 LINK\n  1 person\n    2 ID\n      3 18\n"
    "    2 DEPT\n";

// The window with its dialog and message boxes replaced: the dialog gives the answers
// queued in `answers` (a cancel once they run out), the messages are recorded.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    window.OpenDialog1 = [this]() -> std::optional<std::string> {
      ++dialogRuns;
      if (answers.empty()) return std::nullopt;
      std::optional<std::string> a = answers.front();
      answers.pop_front();
      return a;
    };
    // The texts as read: without the marks that only steer where the box wraps its lines.
    window.ShowMessageBox = [this](const TMessage& m) {
      messages.push_back(m);
      messages.back().text.remove(QChar(0x2060)).remove(QChar(0x200B));
    };
    window.setConnectionString("Provider=SQLite;Data Source=" + dbFile());
  }
  std::string dbFile() const { return dir.path("hr.db"); }

  // Presses the load button, the dialog giving `path` (nothing: cancelled).
  void load(std::optional<std::string> path) {
    answers.push_back(std::move(path));
    window.Button1->click();
  }
  std::string tree() const { return treeToString(window.treeModel()->tree()); }
  NodeTreeModel& model() { return *window.treeModel(); }
  // The index reached by following `rows` from the top level.
  QModelIndex at(std::initializer_list<int> rows) {
    QModelIndex i;
    for (int r : rows) i = model().index(r, 0, i);
    return i;
  }
  Role roleAt(std::initializer_list<int> rows) {
    return model().tree().role(model().nodeOf(at(rows)));
  }
  void select(const QModelIndex& i) {
    window.TreeView1->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
  }
  void showActive() {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  TempDir dir;
  TFrmXMLToDB window;
  std::deque<std::optional<std::string>> answers;
  int dialogRuns = 0;
  std::vector<TMessage> messages;
};

TEST_F(WindowTest, LayoutIsFixed) {
  EXPECT_EQ(window.windowTitle(), QStringLiteral("XML导入数据库"));
  EXPECT_EQ(window.size(), QSize(448, 437));
  EXPECT_EQ(window.minimumSize(), QSize(448, 437));
  EXPECT_EQ(window.maximumSize(), QSize(448, 437));
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(window.windowIcon().isNull());

  struct Control {
    QWidget* widget;
    QRect geometry;
    QString caption;
  };
  const Control controls[] = {
      {window.Button1, QRect(369, 7, 67, 23), QStringLiteral("载入XML")},
      {window.TreeView1, QRect(0, 0, 361, 437), QString()},
      {window.Button2, QRect(369, 39, 67, 25), QStringLiteral("导入到DB")},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.widget->metaObject()->className());
    EXPECT_EQ(c.widget->geometry(), c.geometry);
    if (auto* b = qobject_cast<QPushButton*>(c.widget)) {
      EXPECT_EQ(b->text(), c.caption);
      EXPECT_FALSE(b->isDefault());
    }
  }
  EXPECT_EQ(window.TreeView1->indentation(), 19);
  EXPECT_EQ(window.TreeView1->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_FALSE(window.TreeView1->isSortingEnabled());
  EXPECT_TRUE(window.TreeView1->rootIsDecorated());

  window.show();
  const QRect screen = window.screen()->availableGeometry();
  // Centred up to the frame, which is not known before the window shows.
  const QPoint off = window.geometry().center() - screen.center();
  const QSize frame = window.frameGeometry().size() - window.size();
  EXPECT_LE(std::abs(off.x()), frame.width() / 2 + 1);
  EXPECT_LE(std::abs(off.y()), frame.height() / 2 + 1);
}

TEST_F(WindowTest, PicturesAndPointer) {
  ASSERT_EQ(window.ImageList1.size(), 4);
  for (const QPixmap& p : window.ImageList1) {
    EXPECT_EQ(p.size(), QSize(16, 16));
    // The tree's background shows through the corner of every picture.
    EXPECT_EQ(qAlpha(p.toImage().pixel(0, 0)), 0);
  }
  // The application's icon at every size of the icon theme, and as shapes in the SVG.
  const QIcon icon = TFrmXMLToDB::AppIcon();
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
  const std::string svg =
      testing::FileText(testing::sourcePath("mainwindow/resources/icons/osmerin.svg"));
  EXPECT_NE(svg.find("<polygon"), std::string::npos);
  EXPECT_NE(svg.find("<ellipse"), std::string::npos);
  EXPECT_EQ(svg.find("width=\"1\" height=\"1\""), std::string::npos);
  const QCursor wait = TFrmXMLToDB::SqlWaitCursor();
  EXPECT_EQ(wait.pixmap().size(), QSize(32, 32));
  EXPECT_EQ(wait.hotSpot(), QPoint(0, 0));
}

TEST_F(WindowTest, TabMovesButton1TreeButton2) {
  showActive();
  window.Button1->setFocus();
  QWidget* expected[] = {window.TreeView1, window.Button2, window.Button1};
  for (QWidget* w : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w) << w->metaObject()->className();
  }
}

TEST_F(WindowTest, EnterPressesOnlyTheFocusedButtonAndEscNone) {
  showActive();
  window.Button2->setFocus();
  QTest::keyClick(window.Button2, Qt::Key_Escape);
  QTest::keyClick(window.Button2, Qt::Key_Return);
  EXPECT_EQ(dialogRuns, 0);
  window.Button1->setFocus();
  QTest::keyClick(window.Button1, Qt::Key_Escape);
  EXPECT_EQ(dialogRuns, 0);
  QTest::keyClick(window.Button1, Qt::Key_Return);
  EXPECT_EQ(dialogRuns, 1);
}

TEST_F(WindowTest, LoadThroughTheDialog) {
  const std::string path = testing::sourcePath("examples/staff.xml");
  load(path);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(window.XMLFileName(), path);
  EXPECT_EQ(tree(), kStaffTree);
  // New nodes arrive collapsed.
  EXPECT_FALSE(window.TreeView1->isExpanded(at({2})));
  // A second file adds to the tree.
  load(dir.write("b.xml", "<r><a>1</a></r>"));
  EXPECT_EQ(tree(), std::string(kStaffTree) + "1 r\n  2 a\n    3 1\n");
}

struct MessageCase {
  const char* name;
  const char* file;                    // the chosen file; nullptr: the dialog is cancelled
  std::optional<std::string> content;  // its bytes; nothing: there is no such file
  const char* text;
  const char* detail;  // part of the cause shown beside the text
  const char* treeMemory = nullptr;  // the tree's bound on memory, when the case lowers it
};

class WindowMessages : public WindowTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(WindowMessages, ShowsMessageAndAddsNothing) {
  const MessageCase& c = GetParam();
  std::optional<testing::EnvSetting> bound;
  if (c.treeMemory) bound.emplace(kTreeMemoryVariable, c.treeMemory);
  if (!c.file)
    load(std::nullopt);
  else
    load(c.content ? dir.write(c.file, *c.content) : dir.path(c.file));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
  EXPECT_EQ(messages[0].text, QString::fromUtf8(c.text));
  EXPECT_TRUE(messages[0].detail.contains(QString::fromUtf8(c.detail)))
      << messages[0].detail.toStdString();
  EXPECT_TRUE(model().tree().empty());
  EXPECT_EQ(model().rowCount(), 0);
}

const MessageCase kMessageCases[] = {
    {"no_file_chosen", nullptr, std::nullopt, "请先选择一个要导入的XML文件！", ""},
    // Where the parser stopped, in a sentence, before its own words.
    {"not_well_formed", "bad.xml", "<r>\n<a></b>\n</r>", "XML文件有误！",
     "bad.xml 不是格式正确的XML：XML解析器停在第 2 行第 8 列。解析器的原话：\n"
     "Opening and ending tag mismatch"},
    {"empty_file", "empty.xml", "", "XML文件有误！", "empty.xml"},
    // A file that is not there, or no file at all, is not faulty: it cannot be opened.
    {"missing_file", "missing.xml", std::nullopt, "无法打开XML文件！", "missing.xml: 无法打开文件：No such"},
    {"folder", ".", std::nullopt, "无法打开XML文件！", "是文件夹，不是文件"},
    // A NUL byte is named as what it is, not as the end of the data the parser takes it for.
    {"nul_byte_between_tags", "nul.xml", std::string("<r>\n<a>1</a>\0<b/></r>", 20),
     "XML文件有误！", "nul.xml:2: 文件在第 9 列含有 NUL 字节（0x00），XML 不允许这样的字节"},
    // Nor is one that memory cannot hold: the heading says so, the detail which bound it met.
    {"tree_past_its_memory_bound", "many.xml",
     [] {
       std::string s = "<r>";
       for (int i = 0; i < 60000; ++i) s += "<p><a>" + std::to_string(i) + "</a></p>";
       return s + "</r>";
     }(),
     "内存不足，无法载入XML文件！", "树占用的内存已超过 2.0 MiB，即 OSMERIN_TREE_MEMORY 设定的上限", "2M"},
};
INSTANTIATE_TEST_SUITE_P(Load, WindowMessages, ::testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, CancelledDialogRepeatsTheLastPathReadingItAfresh) {
  const std::string path = dir.write("a.xml", "<r><a>1</a></r>");
  load(path);
  dir.write("a.xml", "<s><b>2</b></s>");
  load(std::nullopt);
  EXPECT_EQ(tree(), "1 r\n  2 a\n    3 1\n1 s\n  2 b\n    3 2\n");

  // After a failure the path stays: the next cancelled dialog tries the same file again.
  dir.write("a.xml", "<broken");
  load(std::nullopt);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QStringLiteral("XML文件有误！"));
  dir.write("a.xml", "<t/>");
  load(std::nullopt);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(tree(), "1 r\n  2 a\n    3 1\n1 s\n  2 b\n    3 2\n0 t\n");
  EXPECT_EQ(window.XMLFileName(), path);
}

struct UnderSelectedCase {
  const char* name;
  const char* second;             // the file loaded under the selected node
  std::vector<int> selectedRows;  // the selected node, as rows from the top level
  const char* expected;
};

class LoadUnderSelected : public WindowTest,
                          public ::testing::WithParamInterface<UnderSelectedCase> {};

TEST_P(LoadUnderSelected, AppendsThereAndUpdatesRoles) {
  const UnderSelectedCase& c = GetParam();
  load(testing::sourcePath("examples/staff.xml"));
  QModelIndex s;
  for (int r : c.selectedRows) s = model().index(r, 0, s);
  const QModelIndex grand = s.parent();
  select(s);
  // The selection decides where the load goes even while a button has the focus.
  showActive();
  window.Button1->setFocus();
  QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
  load(dir.write("second.xml", c.second));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(tree(), c.expected);
  // The view hears of the roles that the load may have changed above its nodes.
  std::vector<QModelIndex> told;
  for (const QList<QVariant>& args : changed) told.push_back(args[0].toModelIndex());
  EXPECT_NE(std::find(told.begin(), told.end(), s), told.end());
  if (grand.isValid()) {
    EXPECT_NE(std::find(told.begin(), told.end(), grand), told.end());
  }
  EXPECT_EQ(window.TreeView1->selectionModel()->selectedIndexes(), QModelIndexList{s});
}

const UnderSelectedCase kUnderSelectedCases[] = {
    // Under a table, every new top-level node becomes a column when it ends.
    {"under_a_table",
     "<?xml version=\"1.0\"?><!--c--><r><a>1</a></r>",
     {2, 0},
     "0 xml\n0 #comment\n0 staff\n  1 person\n    0 REMARK\n    2 ID\n      3 17\n"
     "    2 DEPT\n      3 sales\n    2 PHOTO\n    2 LINK\n"
     "    2 xml\n    2 #comment\n    2 r\n      2 a\n        3 1\n"
     "  1 person\n    2 ID\n      3 18\n    2 DEPT\n"},
    // A root holding text makes the selected node a table and itself a column.
    {"root_with_text_under_an_element",
     "<note>hello</note>",
     {2, 0, 0},
     "0 xml\n0 #comment\n0 staff\n  1 person\n    1 REMARK\n      2 note\n        3 hello\n"
     "    2 ID\n      3 17\n    2 DEPT\n      3 sales\n    2 PHOTO\n    2 LINK\n"
     "  1 person\n    2 ID\n      3 18\n    2 DEPT\n"},
    // A top-level node has no parent whose role could change.
    {"root_with_text_under_a_top_level_node",
     "<note>hello</note>",
     {0},
     "1 xml\n  2 note\n    3 hello\n0 #comment\n0 staff\n  1 person\n    0 REMARK\n"
     "    2 ID\n      3 17\n    2 DEPT\n      3 sales\n    2 PHOTO\n    2 LINK\n"
     "  1 person\n    2 ID\n      3 18\n    2 DEPT\n"},
};
INSTANTIATE_TEST_SUITE_P(Load, LoadUnderSelected, ::testing::ValuesIn(kUnderSelectedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files named at start ("Open with" of a file manager) load at the top level, one after
// the other, whatever is selected; a file that is not well-formed is refused on its own.
TEST_F(WindowTest, FilesNamedAtStartLoadAtTheTopLevelInTurn) {
  load(dir.write("first.xml", "<q><z>0</z></q>"));
  select(at({0}));
  const std::string last = dir.write("b.xml", "<r><a>1</a></r>");
  window.QueueXMLFiles(
      {testing::sourcePath("examples/staff.xml"), dir.write("bad.xml", "<r>\n<a>"), last},
      NodeTree::root());
  // Nothing loads before the event loop runs: the window is on screen first.
  EXPECT_EQ(tree(), "1 q\n  2 z\n    3 0\n");
  QCoreApplication::processEvents();
  EXPECT_EQ(tree(), "1 q\n  2 z\n    3 0\n" + std::string(kStaffTree) + "1 r\n  2 a\n    3 1\n");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
  EXPECT_EQ(messages[0].text, QStringLiteral("XML文件有误！"));
  EXPECT_TRUE(messages[0].detail.contains(QStringLiteral("bad.xml 不是格式正确的XML")))
      << messages[0].detail.toStdString();
  // The file loaded last is the one a cancelled dialog loads again.
  EXPECT_EQ(window.XMLFileName(), last);
}

// Files dragged from a file manager and dropped on the tree's viewport.
class FileDrop : public WindowTest {
 protected:
  FileDrop() {
    window.show();
    load(testing::sourcePath("examples/staff.xml"));
  }
  // Drags `data` over the point `pos` of the viewport and drops it there; whether the view
  // took both. The loads run once the event loop turns.
  bool drop(const QMimeData& data, QPoint pos) {
    QWidget* viewport = window.TreeView1->viewport();
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent dropped(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dropped);
    QCoreApplication::processEvents();
    return enter.isAccepted() && dropped.isAccepted();
  }
  bool dropFiles(const std::vector<std::string>& files, QPoint pos) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& f : files) urls.append(QUrl::fromLocalFile(QString::fromStdString(f)));
    data.setUrls(urls);
    return drop(data, pos);
  }
  QPoint on(std::initializer_list<int> rows) {
    return window.TreeView1->visualRect(at(rows)).center();
  }
  QPoint belowTheLastNode() { return QPoint(20, window.TreeView1->viewport()->height() - 5); }
};

TEST_F(FileDrop, ViewportTakesDrops) { EXPECT_TRUE(window.TreeView1->viewport()->acceptDrops()); }

TEST_F(FileDrop, OnANodeLoadsUnderIt) {
  // Onto staff: the new root is a record; onto a person record: a column.
  ASSERT_TRUE(dropFiles({dir.write("r.xml", "<r><a>1</a></r>")}, on({2})));
  window.TreeView1->expand(at({2}));
  ASSERT_TRUE(dropFiles({dir.write("s.xml", "<s>2</s>")}, on({2, 1})));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(tree(),
            "0 xml\n0 #comment\n0 staff\n  1 person\n    0 REMARK\n    2 ID\n      3 17\n"
            "    2 DEPT\n      3 sales\n    2 PHOTO\n    2 LINK\n"
            "  1 person\n    2 ID\n      3 18\n    2 DEPT\n    2 s\n      3 2\n"
            "  1 r\n    2 a\n      3 1\n");
}

TEST_F(FileDrop, BelowTheLastNodeLoadsAtTheTopLevelInTurn) {
  select(at({2}));  // a drop does not follow the selection
  ASSERT_TRUE(dropFiles({dir.write("r.xml", "<r><a>1</a></r>"), dir.write("s.xml", "<s/>")},
                        belowTheLastNode()));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(tree(), std::string(kStaffTree) + "1 r\n  2 a\n    3 1\n0 s\n");
}

TEST_F(FileDrop, NotWellFormedFileIsRefusedAsByTheButton) {
  ASSERT_TRUE(
      dropFiles({dir.write("bad.xml", "<r>\n<a></b>\n</r>"), dir.write("s.xml", "<s/>")}, on({2})));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
  EXPECT_EQ(messages[0].text, QStringLiteral("XML文件有误！"));
  EXPECT_TRUE(messages[0].detail.contains(QStringLiteral("bad.xml 不是格式正确的XML：XML解析器停在第 2 行")))
      << messages[0].detail.toStdString();
  // The refused file adds nothing; the next one dropped with it still loads.
  EXPECT_EQ(tree(), std::string(kStaffTree) + "  0 s\n");
}

// Compressed files and archives load by their first bytes, whatever their names, dropped or
// named at start; a damaged one is refused as a malformed file is, and the import's summary
// names the members that were skipped.
TEST_F(FileDrop, CompressedAndArchivedFilesLoadAsTheXmlTheyHold) {
  dir.write("r.xml", "<r><a>1</a></r>");
  dir.write("s.xml", "<s/>");
  dir.write("notes.txt", "not XML");
  ASSERT_EQ(testing::ShellIn(dir.path(""),
                             "zip -q x.zip r.xml notes.txt s.xml && mv x.zip export.bin && "
                             "gzip -c r.xml > r.dat && gzip -c r.xml | head -c 30 > cut.dat"),
            0);
  ASSERT_TRUE(dropFiles({dir.path("export.bin")}, on({2})));
  window.QueueXMLFiles({dir.path("r.dat"), dir.path("cut.dat")}, NodeTree::root());
  QCoreApplication::processEvents();
  EXPECT_EQ(tree(), std::string(kStaffTree) + "  1 r\n    2 a\n      3 1\n  0 s\n" +
                        "1 r\n  2 a\n    3 1\n");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QStringLiteral("XML文件有误！"));
  EXPECT_EQ(messages[0].detail.toStdString(),
            dir.path("cut.dat") + ": 无法读取 gzip 压缩流：truncated gzip input");
  window.Button2->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[1].text.contains(QString::fromStdString(
      "注意：压缩包中有 1 个成员已跳过：按文件名不是 XML 文件，或是链接等并非文件的条目（如 " + dir.path("export.bin") +
      "/notes.txt）。")))
      << messages[1].text.toStdString();
}

TEST_F(FileDrop, WhatIsNoLocalFileIsNotTaken) {
  QMimeData text;
  text.setText(QStringLiteral("<r><a>1</a></r>"));
  EXPECT_FALSE(drop(text, belowTheLastNode()));
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("http://127.0.0.1/r.xml"))});
  EXPECT_FALSE(drop(remote, belowTheLastNode()));
  // Rows of a Qt item view, as another view drags them, are no files either.
  QMimeData rows;
  rows.setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), QByteArray(4, '\0'));
  EXPECT_FALSE(drop(rows, on({2})));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(tree(), kStaffTree);
}

TEST_F(WindowTest, EditInPlaceChangesTheLabelOnly) {
  load(testing::sourcePath("examples/staff.xml"));
  showActive();
  QTreeView* view = window.TreeView1;
  view->expandAll();
  const QModelIndex id = at({2, 0, 1});
  ASSERT_EQ(id.data().toString(), QStringLiteral("ID"));
  const qint64 pictureBefore = id.data(Qt::DecorationRole).value<QIcon>().cacheKey();
  view->setFocus();
  view->setCurrentIndex(id);
  QTest::keyClick(view, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("EMP_NO"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits the edit on a queued call
  EXPECT_EQ(id.data().toString(), QStringLiteral("EMP_NO"));
  EXPECT_EQ(roleAt({2, 0, 1}), Role::Column);
  EXPECT_EQ(id.data(Qt::DecorationRole).value<QIcon>().cacheKey(), pictureBefore);
  EXPECT_EQ(model().tree().label(model().nodeOf(id)), "EMP_NO");
}

// Where a picture stands in a rendered row: the picture's opaque pixels, found exactly.
bool rowShows(const QImage& row, const QPixmap& picture) {
  const QImage pic = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage img = row.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y + pic.height() <= img.height(); ++y)
    for (int x = 0; x + pic.width() <= img.width(); ++x) {
      bool same = true;
      for (int py = 0; py < pic.height() && same; ++py)
        for (int px = 0; px < pic.width() && same; ++px) {
          const QRgb p = pic.pixel(px, py);
          if (qAlpha(p) == 255) same = (img.pixel(x + px, y + py) & 0xFFFFFF) == (p & 0xFFFFFF);
        }
      if (same) return true;
    }
  return false;
}

TEST_F(WindowTest, SelectedNodeShowsTheArrowAndSelectionOnlyWithFocus) {
  load(testing::sourcePath("examples/staff.xml"));
  showActive();
  QTreeView* view = window.TreeView1;
  view->expand(at({2}));
  const QModelIndex person = at({2, 0});
  const QPixmap& arrow = window.ImageList1[0];
  const QPixmap& table = window.ImageList1[1];

  // The model: the role picture normally, picture 0 in the selected state.
  const QIcon icon = person.data(Qt::DecorationRole).value<QIcon>();
  EXPECT_EQ(icon.pixmap(16, QIcon::Normal).toImage(), table.toImage());
  EXPECT_EQ(icon.pixmap(16, QIcon::Selected).toImage(), arrow.toImage());

  auto personRow = [&] {
    const QRect r = view->visualRect(person);
    return view->viewport()
        ->grab(QRect(0, r.top(), view->viewport()->width(), r.height()))
        .toImage();
  };
  const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
  auto highlighted = [&](const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (QColor(img.pixel(x, y)) == highlight) return true;
    return false;
  };

  EXPECT_TRUE(rowShows(personRow(), table));
  view->setFocus();
  view->setCurrentIndex(person);
  QImage row = personRow();
  EXPECT_TRUE(rowShows(row, arrow));
  EXPECT_FALSE(rowShows(row, table));
  EXPECT_TRUE(highlighted(row));

  // With the focus on a button the selection is not drawn, and the arrow stays.
  window.Button1->setFocus();
  row = personRow();
  EXPECT_TRUE(rowShows(row, arrow));
  EXPECT_FALSE(highlighted(row));
  EXPECT_FALSE(highlighted(view->viewport()->grab().toImage()));

  // Once the selection moves on, the role picture returns.
  view->setFocus();
  view->setCurrentIndex(at({2}));
  EXPECT_TRUE(rowShows(personRow(), table));
}

TEST_F(WindowTest, TooltipOnlyForLabelsCutOff) {
  const std::string longText(300, 'x');
  load(dir.write("t.xml", "<r><a>short</a><b>" + longText + "</b></r>"));
  showActive();
  QTreeView* view = window.TreeView1;
  view->expandAll();
  auto tipFor = [&](const QModelIndex& i) {
    QToolTip::hideText();
    const QPoint pos = view->visualRect(i).center();
    QHelpEvent e(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_TRUE(tipFor(at({0, 0, 0})).isEmpty());
  EXPECT_TRUE(tipFor(at({0, 1, 0})).contains(QString::fromStdString(longText)));
  QToolTip::hideText();
}

TEST_F(WindowTest, ErrorLeftByAHandlerIsShownAndTheWindowGoesOn) {
  window.OpenDialog1 = []() -> std::optional<std::string> {
    throw std::runtime_error("the dialog failed");
  };
  window.Button1->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QStringLiteral("the dialog failed"));
  EXPECT_EQ(messages[0].caption, QApplication::applicationName());
  EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(model().tree().empty());
}

TEST_F(WindowTest, ImportRestoresTheNormalPointer) {
  window.Button2->click();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Nothing loaded: nothing to write, no connection, and the user is told so.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Information);
  EXPECT_EQ(messages[0].text,
            QStringLiteral("尚未载入任何内容：请先用“载入XML”载入XML文件，再导入。"));
  EXPECT_EQ(window.Qry_My->connectionAttempts(), 0);
  // A tree of elements only holds no table either.
  messages.clear();
  load(dir.write("plain.xml", "<r><a/><b/></r>"));
  window.Button2->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("树中没有表节点"))) << messages[0].text.toStdString();
  EXPECT_EQ(window.Qry_My->connectionAttempts(), 0);
}

// A cause (the parser's words) is shown in a box wide enough for lines of some sixty
// characters, not in the narrow column of a message box.
TEST_F(WindowTest, MessageWithACauseIsWideEnoughToRead) {
  load(dir.write("bad.xml", "<staff>\n  <person><ID>1</ID></persn>\n</staff>"));
  ASSERT_EQ(messages.size(), 1u);
  std::unique_ptr<QMessageBox> box = TFrmXMLToDB::MakeMessageBox(messages[0], &window);
  box->show();
  EXPECT_GE(box->width(), box->fontMetrics().averageCharWidth() * 60);
  EXPECT_EQ(box->informativeText(), messages[0].detail);
  EXPECT_TRUE(messages[0].detail.contains(QStringLiteral("第 2 行第 "))) << messages[0].detail.toStdString();
}

TEST_F(WindowTest, OpenDialogNamesWhatItLists) {
  const QStringList filters = TFrmXMLToDB::OpenDialogFilters();
  ASSERT_EQ(filters.size(), 2);
  EXPECT_TRUE(filters[0].startsWith(QStringLiteral("XML文件，含压缩或归档的（"))) << filters[0].toStdString();
  for (const char* pattern : {"*.xml", "*.XML", "*.gz", "*.zip", "*.tar"})
    EXPECT_TRUE(filters[0].contains(QString::fromLatin1(pattern))) << pattern;
  EXPECT_EQ(filters[1], QStringLiteral("所有文件（*）"));
}

// '*' opens a small subtree whole, but a huge one only a level, so the window stays usable.
TEST_F(WindowTest, StarKeyOpensLargeSubtreesOneLevelOnly) {
  std::string big = "<r>";
  for (int i = 0; i < 60000; ++i) big += "<p><a>1</a></p>";
  big += "</r>";
  load(dir.write("big.xml", big));
  load(testing::sourcePath("examples/staff.xml"));
  QTreeView* view = window.TreeView1;
  view->setFocus();
  view->setCurrentIndex(at({0}));
  QTest::keyClick(view, Qt::Key_Asterisk);
  EXPECT_TRUE(view->isExpanded(at({0})));
  EXPECT_FALSE(view->isExpanded(at({0, 0})));
  view->setCurrentIndex(at({3}));  // staff
  QTest::keyClick(view, Qt::Key_Asterisk);
  EXPECT_TRUE(view->isExpanded(at({3, 0})));
  EXPECT_TRUE(view->isExpanded(at({3, 0, 1})));
}

// Rows of a SQLite table as "a|b" lines, in insertion order.
std::vector<std::string> rowsOf(const std::string& file, const char* table) {
  std::vector<std::string> rows;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
    db.setDatabaseName(QString::fromStdString(file));
    EXPECT_TRUE(db.open());
    QSqlQuery q(db);
    q.exec(QStringLiteral("select * from %1 order by rowid").arg(table));
    while (q.next()) {
      std::string row;
      for (int i = 0; i < q.record().count(); ++i)
        row += (i ? "|" : "") +
               (q.isNull(i) ? std::string("NULL") : q.value(i).toString().toStdString());
      rows.push_back(row);
    }
  }
  QSqlDatabase::removeDatabase("check");
  return rows;
}

// The column names of a table, joined by commas.
QString columnsOf(const std::string& file, const char* table) {
  QStringList names;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "columns");
    db.setDatabaseName(QString::fromStdString(file));
    EXPECT_TRUE(db.open());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral("select * from %1").arg(table)));
    for (int i = 0; i < q.record().count(); ++i) names << q.record().fieldName(i);
  }
  QSqlDatabase::removeDatabase("columns");
  return names.join(QLatin1Char(','));
}

TEST_F(WindowTest, ImportWritesTheTablesAndSaysWhatItDid) {
  load(testing::sourcePath("examples/staff.xml"));
  window.Button2->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Information);
  EXPECT_EQ(messages[0].caption, QStringLiteral("提示"));
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("创建表 1 个")))
      << messages[0].text.toStdString();
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("插入记录 2 条")))
      << messages[0].text.toStdString();
  EXPECT_EQ(rowsOf(dbFile(), "ZP_PERSON"),
            (std::vector<std::string>{"17|sales|NULL|NULL|NULL", "18|NULL|NULL|NULL|NULL"}));
  ASSERT_EQ(window.tableList().size(), 1u);
  EXPECT_EQ(window.tableList()[0], "PERSON");
  EXPECT_EQ(window.valueList().size(), 6u);
  // The same tree again, on the same connection: the same rows, not twice the rows.
  window.Button2->click();
  EXPECT_EQ(rowsOf(dbFile(), "ZP_PERSON").size(), 2u);
  EXPECT_EQ(window.Qry_My->connectionAttempts(), 1);
}

// The window's summary says where the rows went (the SQLite file by its full path, the table
// created or replaced), and its long list of places wraps in the box between entries only,
// never inside one (a place of CJK names and hyphens could otherwise break anywhere).
TEST_F(WindowTest, SummaryNamesTheTargetAndItsListOfPlacesWrapsBetweenEntries) {
  std::vector<TMessage> raw;
  window.ShowMessageBox = [&](const TMessage& m) { raw.push_back(m); };
  std::string xml = "<部门人员-记录集><部门人员-记录><名字>张</名字>";
  std::vector<QString> places;
  for (const char* n : {"甲", "乙", "丙", "丁", "戊"}) {
    const std::string tag = std::string("个人主页-链接地址-第") + n + "个-备用";
    xml += "<" + tag + ">http://example.org/" + "</" + tag + ">";
    places.push_back(QString::fromStdString("部门人员-记录||" + tag));
  }
  load(dir.write("long.xml", xml + "</部门人员-记录></部门人员-记录集>"));
  const std::string full = std::filesystem::absolute(dbFile()).lexically_normal().string();
  struct Case {
    bool english;
    std::string target, table;
  };
  const Case cases[] = {
      {false, "目标：SQLite 文件 " + full, "\n各表：\n  ZP_部门人员-记录：已新建，插入记录 1 条\n"},
      {true, "Target: the SQLite file " + full,
       "\nThe tables:\n  ZP_部门人员-记录: replaced (the table of that name there before was "
       "dropped), 1 row inserted\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english ? "English" : "Chinese");
    std::optional<testing::Speaking> speaking;
    if (c.english) speaking.emplace(Language::English);
    raw.clear();
    window.Button2->click();
    ASSERT_EQ(raw.size(), 1u);
    QString text = raw[0].text;
    QString read = text;
    read.remove(QChar(0x2060)).remove(QChar(0x200B));
    EXPECT_TRUE(read.contains(QString::fromStdString(c.target + c.table))) << read.toStdString();
    for (const QString& place : places) EXPECT_TRUE(read.contains(place)) << read.toStdString();

    // Where each entry lies in the text the box shows, its marks included.
    std::vector<std::pair<int, int>> spans;
    for (const QString& place : places) {
      int at = -1;
      for (int i = 0; i < text.size() && at < 0; ++i) {
        const QString bare = text.mid(i, place.size() * 2);
        int consumed = 0, matched = 0;
        while (consumed < bare.size() && matched < place.size()) {
          const QChar ch = bare[consumed++];
          if (ch == QChar(0x2060)) continue;
          if (ch != place[matched]) break;
          ++matched;
        }
        if (matched == place.size()) spans.emplace_back(i, i + consumed), at = i;
      }
      ASSERT_GE(at, 0) << place.toStdString();
    }
    // The box as the window shows it, and its text laid out as its label lays it out.
    const std::unique_ptr<QMessageBox> box = TFrmXMLToDB::MakeMessageBox(raw[0], &window);
    box->show();
    QCoreApplication::processEvents();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->wordWrap());
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<int> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(label->contentsRect().width());
      starts.push_back(line.textStart());
    }
    layout.endLayout();
    int wrapsInList = 0;
    for (const int start : starts)
      for (const auto& [from, to] : spans) {
        EXPECT_FALSE(start > from && start < to)
            << "a line begins inside " << text.mid(from, to - from).toStdString();
        if (start >= spans.front().first && start <= spans.back().second) ++wrapsInList;
      }
    // The list is longer than the box is wide: it does wrap, between entries.
    EXPECT_GT(wrapsInList, 0) << label->contentsRect().width();
  }
}

// What reaches no row is named in the message box, as osmerin-cli prints it: texts the "//"
// rule left out are told, values the tree's shape keeps from every row bring the warning icon.
TEST_F(WindowTest, ImportNamesTheValuesThatReachedNoRow) {
  load(testing::sourcePath("examples/staff.xml"));
  window.Button2->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Information);
  EXPECT_TRUE(messages[0].text.contains(
      QStringLiteral("注意：有 1 个文本含有“//”，按载入规则未放入树中，未导入（如 PERSON||LINK）。")))
      << messages[0].text.toStdString();
  load(dir.write("mixed.xml", "<r><a>x<!--c-->y</a></r>"));
  window.Button2->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].icon, QMessageBox::Warning);
  EXPECT_TRUE(messages[1].text.contains(QStringLiteral("有 1 个值没有被任何列取用")))
      << messages[1].text.toStdString();
}

TEST_F(WindowTest, ImportWithRefusedStatementsShowsTheErrorIcon) {
  load(dir.write("bad.xml", "<r><p><TALENT_ID>1</TALENT_ID></p></r>"));
  window.Button2->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("duplicate column")))
      << messages[0].text.toStdString();
  // The statements are behind the details button, not in the message.
  EXPECT_FALSE(messages[0].text.contains(QStringLiteral("失败的语句")));
  EXPECT_TRUE(messages[0].details.startsWith(QStringLiteral("失败的语句：\n1. "))) << messages[0].details.toStdString();
  EXPECT_TRUE(TFrmXMLToDB::MakeMessageBox(messages[0], nullptr)
                  ->detailedText()
                  .contains(QStringLiteral("1. drop table [ZP_P]")));
}

// The column policy on 导入到DB's context menu: kept in the settings file, checked there when
// the menu opens, and what the next import creates.
TEST_F(WindowTest, ColumnPolicyOnTheImportMenuChoosesTheTypes) {
  ASSERT_TRUE(window.Button2->actions().contains(window.ColumnsAction));
  QMenu* menu = window.ColumnsAction->menu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> choices = menu->actions();
  ASSERT_EQ(choices.size(), 3);
  EXPECT_EQ(choices[1]->text(), QStringLiteral("按值定长的列（每列与其最长的值一样长）"));
  const std::string xml = dir.write(
      "p.xml", "<r><p><n>" + std::string(200, 'x') + "</n><i>7</i></p><p><n>a</n><i>-5</i></p></r>");
  load(xml);
  struct Case {
    int choice;
    const char* setting;
    const char* create;
  };
  for (const Case& c : {Case{1, "fit", "[N] varchar(200),\r\n[I] varchar(150)"},
                        Case{2, "typed", "[N] varchar(200),\r\n[I] integer"},
                        Case{0, "fixed", "[N] varchar(150),\r\n[I] varchar(150)"}}) {
    choices[c.choice]->trigger();
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Osmerin"),
                       QStringLiteral("Osmerin"));
    EXPECT_EQ(settings.value(QStringLiteral("Import/Columns")).toString(),
              QString::fromUtf8(c.setting));
    emit menu->aboutToShow();
    EXPECT_TRUE(choices[c.choice]->isChecked()) << c.setting;
    messages.clear();
    window.Button2->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Information) << messages[0].text.toStdString();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("policy"));
    {
      db.setDatabaseName(QString::fromStdString(dbFile()));
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      ASSERT_TRUE(q.exec(QStringLiteral("select sql from sqlite_master where name = 'ZP_P'")));
      ASSERT_TRUE(q.next());
      EXPECT_TRUE(q.value(0).toString().contains(QString::fromUtf8(c.create)))
          << q.value(0).toString().toStdString();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("policy"));
    EXPECT_EQ(messages[0].text.contains(QStringLiteral("ZP_P 的列：N varchar(200)、I integer。")),
              c.choice == 2)
        << messages[0].text.toStdString();
  }
}

TEST_F(WindowTest, ImportIntoAnUnreachableDatabaseSaysSo) {
  window.setConnectionString("Provider=SQLite;Data Source=" + dir.path("no/such/dir/x.db"));
  load(testing::sourcePath("examples/staff.xml"));
  window.Button2->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("无法连接数据库")));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// 取消 while the drop waits for another connection's write lock: the wait is interrupted, the
// import ends well before Command Timeout, and the message says it was cancelled and that the
// file is as it was, with the information icon: a cancel the user chose is no error.
TEST_F(WindowTest, CancelInterruptsAStatementWaitingForALock) {
  load(testing::sourcePath("examples/staff.xml"));
  window.Button2->click();
  ASSERT_EQ(messages.size(), 1u);
  const std::vector<std::string> old = rowsOf(dbFile(), "ZP_PERSON");
  window.setConnectionString("Provider=SQLite;Data Source=" + dbFile() + ";Command Timeout=120");
  window.setProgressDelay(std::chrono::milliseconds(0));
  QElapsedTimer clock;
  {
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
    other.setDatabaseName(QString::fromStdString(dbFile()));
    ASSERT_TRUE(other.open());
    QSqlQuery lock(other);
    ASSERT_TRUE(lock.exec("begin exclusive"));
    QTimer::singleShot(1500, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) emit d->canceled();
    });
    clock.start();
    window.Button2->click();
    ASSERT_TRUE(lock.exec("commit"));
  }
  QSqlDatabase::removeDatabase("other");
  EXPECT_LT(clock.elapsed(), 30000);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].icon, QMessageBox::Information) << messages[1].text.toStdString();
  EXPECT_TRUE(messages[1].text.startsWith(
      QStringLiteral("导入已取消。停止于表 ZP_PERSON（该表已插入记录 0 条）。所有更改均已撤销，"
                     "数据库保持导入前的原样。")))
      << messages[1].text.toStdString();
  EXPECT_EQ(rowsOf(dbFile(), "ZP_PERSON"), old);
}

// A database that cannot go on (here a file another program keeps locked past Command
// Timeout) ends the import at that statement, and the message box says so with the error
// icon; the file keeps its old rows.
TEST_F(WindowTest, ImportIntoADatabaseThatCannotGoOnSaysSoAndKeepsTheOldRows) {
  load(testing::sourcePath("examples/staff.xml"));
  window.Button2->click();
  ASSERT_EQ(messages.size(), 1u);
  const std::vector<std::string> old = rowsOf(dbFile(), "ZP_PERSON");
  window.setConnectionString("Provider=SQLite;Data Source=" + dbFile() + ";Command Timeout=1");
  {
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
    other.setDatabaseName(QString::fromStdString(dbFile()));
    ASSERT_TRUE(other.open());
    QSqlQuery lock(other);
    ASSERT_TRUE(lock.exec("begin exclusive"));
    window.Button2->click();
    ASSERT_TRUE(lock.exec("commit"));
  }
  QSqlDatabase::removeDatabase("other");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].icon, QMessageBox::Critical);
  EXPECT_TRUE(messages[1].text.startsWith(
      QStringLiteral("数据库被其他程序锁定，在 Command Timeout 内未能解锁，导入已停止，此后未再发送"
                     "任何语句。停止于表 ZP_PERSON（该表已插入记录 0 条）。本次导入的所有更改均已"
                     "撤销，数据库保持导入前的原样。\n出错的语句：drop table [ZP_PERSON]\n"
                     "数据库的错误：数据库被另一个连接锁定了 1 秒（Command Timeout）：[5] database "
                     "is locked")))
      << messages[1].text.toStdString();
  EXPECT_EQ(rowsOf(dbFile(), "ZP_PERSON"), old);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Records every progress dialog that shows, with its modality.
class ProgressWatch : public QObject {
 public:
  ProgressWatch() { qApp->installEventFilter(this); }
  ~ProgressWatch() override { qApp->removeEventFilter(this); }
  std::vector<Qt::WindowModality> shown;
  std::vector<QString> texts, titles;
  std::vector<QString> lastTexts;  // as each closed

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* d = qobject_cast<QProgressDialog*>(o)) {
        shown.push_back(d->windowModality());
        texts.push_back(d->labelText());
        titles.push_back(d->windowTitle());
      }
    if (e->type() == QEvent::Hide)
      if (auto* d = qobject_cast<QProgressDialog*>(o)) lastTexts.push_back(d->labelText());
    return false;
  }
};

bool anyProgressDialogVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) return true;
  return false;
}

TEST_F(WindowTest, LongLoadShowsModalProgressThenClosesIt) {
  ProgressWatch watch;
  window.setProgressDelay(std::chrono::milliseconds(0));
  load(testing::sourcePath("examples/staff.xml"));
  EXPECT_EQ(tree(), kStaffTree);
  ASSERT_EQ(watch.shown.size(), 1u);
  EXPECT_EQ(watch.shown[0], Qt::ApplicationModal);
  EXPECT_FALSE(anyProgressDialogVisible());
  // It names the file, how much of it is read, and the time taken; its title is the
  // program's, not the window's list of files.
  EXPECT_TRUE(watch.texts[0].startsWith(QStringLiteral("正在载入 staff.xml……\n已读取 ")))
      << watch.texts[0].toStdString();
  EXPECT_TRUE(watch.texts[0].contains(QStringLiteral("\n已用时间：0:0")))
      << watch.texts[0].toStdString();
  EXPECT_EQ(watch.titles[0], QStringLiteral("XML导入数据库"));

  // The import's names the files and counts the rows done, with the time taken; as it
  // closes, it has counted every row.
  window.Button2->click();
  ASSERT_EQ(watch.shown.size(), 2u);
  EXPECT_TRUE(watch.texts[1].startsWith(QStringLiteral("正在把 staff.xml 导入数据库……\n已处理 0 行\n已用时间：0:0")))
      << watch.texts[1].toStdString();
  EXPECT_EQ(watch.titles[1], QStringLiteral("XML导入数据库"));
  ASSERT_EQ(watch.lastTexts.size(), 2u);
  EXPECT_TRUE(watch.lastTexts[1].startsWith(QStringLiteral("正在把 staff.xml 导入数据库……\n已处理 %1 行\n")
                                                .arg(rowsOf(dbFile(), "ZP_PERSON").size())))
      << watch.lastTexts[1].toStdString();
}

// The title names the files the tree holds (the first three, then how many more); 清空 on
// the tree's context menu empties the tree and the title, and a load adds to the tree again.
TEST_F(WindowTest, TitleNamesTheFilesAndClearEmptiesTheTree) {
  EXPECT_EQ(window.TreeView1->contextMenuPolicy(), Qt::ActionsContextMenu);
  ASSERT_TRUE(window.TreeView1->actions().contains(window.ClearAction));
  EXPECT_EQ(window.ClearAction->text(), QStringLiteral("清空"));
  const struct {
    const char* file;
    const char* content;
    const char* title;
  } loads[] = {
      {"a.xml", "<r><p><x>1</x></p></r>", "a.xml - XML导入数据库"},
      {"bad.xml", "<r>", "a.xml - XML导入数据库"},  // refused: names nothing
      {"b.xml", "<r><p><x>2</x></p></r>", "a.xml、b.xml - XML导入数据库"},
      {"a.xml", "<r><p><x>1</x></p></r>", "a.xml、b.xml - XML导入数据库"},  // named once
      {"c.xml", "<r/>", "a.xml、b.xml、c.xml - XML导入数据库"},
      {"d.xml", "<r/>", "a.xml、b.xml、c.xml 及另外 1 个文件 - XML导入数据库"},
      {"e.xml", "<r/>", "a.xml、b.xml、c.xml 及另外 2 个文件 - XML导入数据库"},
  };
  for (const auto& l : loads) {
    SCOPED_TRACE(l.file);
    load(dir.write(l.file, l.content));
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(l.title));
  }
  EXPECT_EQ(model().rowCount(), 6);
  select(at({1}));
  window.ClearAction->trigger();
  EXPECT_TRUE(model().tree().empty());
  EXPECT_EQ(model().rowCount(), 0);
  EXPECT_TRUE(window.loadedFiles().empty());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("XML导入数据库"));
  // Emptied, an import has nothing to import; a load fills the tree afresh and then adds.
  messages.clear();
  window.Button2->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("尚未载入任何内容"))) << messages[0].text.toStdString();
  load(dir.path("a.xml"));
  load(dir.path("b.xml"));
  EXPECT_EQ(tree(), "0 r\n  1 p\n    2 x\n      3 1\n0 r\n  1 p\n    2 x\n      3 2\n");
  EXPECT_EQ(window.windowTitle(), QStringLiteral("a.xml、b.xml - XML导入数据库"));
}

// A load cancelled from its progress dialog stops at its next read, or at its wait for a
// FIFO that no program writes to, and leaves the tree as it was; no message follows, and the
// next load works as ever.
TEST_F(WindowTest, CancelledLoadLeavesTheTreeAsItWas) {
  load(testing::sourcePath("examples/staff.xml"));
  const std::string before = tree();
  std::string big = "<r>";
  for (int i = 0; i < 400000; ++i) big += "<p><n>name</n><d>dept</d></p>";
  big += "</r>";
  const std::string fifo = dir.path("fifo.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string files[] = {dir.write("big.xml", big), fifo};
  window.setProgressDelay(std::chrono::milliseconds(0));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    bool cancelled = false;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
      if (TaskProgress* task = window.currentTask(); task && task->dialog() && !cancelled) {
        task->requestCancel();
        cancelled = true;
      }
    });
    press.start(0);
    load(file);
    press.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(window.busy());
  }
  load(testing::sourcePath("examples/staff.xml"));
  EXPECT_GT(tree().size(), before.size());
}

TEST(TaskProgress, ShowsNothingBeforeItsDelay) {
  ProgressWatch watch;
  {
    TaskProgress progress(nullptr, QStringLiteral("work"), std::chrono::hours(1));
    progress.step(1, 2);
    progress.step(2, 2);
    EXPECT_FALSE(progress.shown());
  }
  {
    TaskProgress progress(nullptr, QStringLiteral("work"), std::chrono::milliseconds(0));
    progress.step(1, 2);
    EXPECT_TRUE(progress.shown());
    EXPECT_TRUE(anyProgressDialogVisible());
  }
  EXPECT_EQ(watch.shown.size(), 1u);
  EXPECT_FALSE(anyProgressDialogVisible());
}

// Qt's model tester watches the model through loads at the top level and under nodes, a
// failed load and an edit, while the view shows it; it reports any inconsistency as a
// warning.
TEST_F(WindowTest, ModelPassesQtsTesterWhileLoading) {
  QStringList complaints;
  static QStringList* sink = nullptr;
  sink = &complaints;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
        if (ctx.category && QByteArray(ctx.category).startsWith("qt.modeltest")) sink->append(msg);
      });
  {
    QAbstractItemModelTester tester(&model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // With the progress dialog at once, the view paints in the middle of each load too.
    window.setProgressDelay(std::chrono::milliseconds(0));
    window.show();
    load(testing::sourcePath("examples/staff.xml"));
    window.TreeView1->expandAll();
    select(at({2, 0}));
    load(std::nullopt);
    select(at({2, 0, 5}));
    load(dir.write("note.xml", "<note>hello</note>"));
    load(dir.write("bad.xml", "<broken"));
    model().setData(at({2, 1}), QStringLiteral("人员"));
    EXPECT_EQ(model().tree().label(model().nodeOf(at({2, 1}))), "人员");
  }
  qInstallMessageHandler(previous);
  sink = nullptr;
  EXPECT_TRUE(complaints.isEmpty()) << complaints.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(messages.size(), 1u);
}

// The window reads Load/Attributes at each load; a renamed attribute node renames its column.
TEST_F(WindowTest, AttributesSettingIsReadAtEachLoad) {
  const std::string xml = dir.write("p.xml", "<r><p id=\"7\"><name>Li</name></p></r>");
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Osmerin"),
                     QStringLiteral("Osmerin"));
  settings.setValue(QStringLiteral("Load/Attributes"), true);
  settings.sync();
  load(xml);
  EXPECT_EQ(tree(), "0 r\n  1 p\n    2 @id\n      3 7\n    2 name\n      3 Li\n");
  ASSERT_TRUE(model().setData(at({0, 0, 0}), QStringLiteral("@key")));
  window.Button2->click();
  EXPECT_EQ(columnsOf(dbFile(), "ZP_P"), QStringLiteral("@KEY,NAME,Talent_Id"));
  EXPECT_EQ(rowsOf(dbFile(), "ZP_P"), std::vector<std::string>{"7|Li|NULL"});

  settings.setValue(QStringLiteral("Load/Attributes"), false);
  settings.sync();
  load(xml);
  EXPECT_EQ(tree(),
            "0 r\n  1 p\n    2 @key\n      3 7\n    2 name\n      3 Li\n"
            "0 r\n  1 p\n    2 name\n      3 Li\n");
}

// The window reads Load/Nested at each load, and imports a tree holding such a load in the
// nested mode: a renamed record node (F2) names its table and the column linking to it.
TEST_F(WindowTest, NestedSettingIsReadAtEachLoad) {
  const std::string xml =
      dir.write("o.xml", "<r><order><no>7</no><line><sku>A</sku></line></order></r>");
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Osmerin"),
                     QStringLiteral("Osmerin"));
  settings.setValue(QStringLiteral("Load/Nested"), true);
  settings.sync();
  load(xml);
  EXPECT_EQ(tree(), "0 r\n  1 order\n    2 no\n      3 7\n    1 line\n      2 sku\n        3 A\n");
  ASSERT_TRUE(model().setData(at({0, 0}), QStringLiteral("purchase")));
  window.Button2->click();
  EXPECT_EQ(rowsOf(dbFile(), "ZP_PURCHASE"), std::vector<std::string>{"1|7|NULL"});
  EXPECT_EQ(rowsOf(dbFile(), "ZP_LINE"), std::vector<std::string>{"1|1|A|NULL"});
  EXPECT_EQ(columnsOf(dbFile(), "ZP_LINE"), QStringLiteral("#ROW,PURCHASE#ROW,SKU,Talent_Id"));

  settings.setValue(QStringLiteral("Load/Nested"), false);
  settings.sync();
  load(xml);
  EXPECT_EQ(tree(),
            "0 r\n  1 purchase\n    2 no\n      3 7\n    1 line\n      2 sku\n        3 A\n"
            "0 r\n  1 order\n    2 no\n      3 7\n    2 line\n      2 sku\n        3 A\n");
}

// 载入选项… on 载入XML's context menu: the dialog shows the modes the next load uses and saves
// them to the settings file's keys; the loads after it use them, and the title names them.
TEST_F(WindowTest, LoadOptionsDialogSavesTheKeysTheLoadsUse) {
  EXPECT_EQ(window.Button1->contextMenuPolicy(), Qt::ActionsContextMenu);
  ASSERT_TRUE(window.Button1->actions().contains(window.LoadOptionsAction));
  EXPECT_EQ(window.LoadOptionsAction->text(), QStringLiteral("载入选项…"));
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Osmerin"),
                     QStringLiteral("Osmerin"));
  const std::string xml =
      dir.write("s.xml", "<r><p id=\"http://h/1\"><no>1</no><link>http://x/y</link></p></r>");
  // Each time the dialog shows what it found, then takes `choose`; nothing: 取消.
  std::optional<LoadModes> choose;
  LoadModes shown;
  window.ExecLoadOptionsDialog = [&](TLoadOptionsDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("载入选项"));
    shown = d.modes();
    if (!choose) return false;
    d.setModes(*choose);
    return true;
  };
  const struct {
    const char* name;
    std::optional<LoadModes> choose;
    LoadModes saved;  // the keys afterwards, and what the next dialog shows
    const char* tree;
    const char* title;
    const char* link;  // ZP_P's LINK after the import
    bool note;         // the summary tells of a text holding "//"
  } steps[] = {
      {"keep slashes and attributes", LoadModes{true, false, true}, {true, false, true},
       "0 r\n  1 p\n    2 @id\n      3 http://h/1\n    2 no\n      3 1\n    2 link\n"
       "      3 http://x/y\n",
       "s.xml（属性、含“//”的文本）- XML导入数据库", "http://x/y", false},
      {"cancelled: the keys stay", std::nullopt, {true, false, true},
       "0 r\n  1 p\n    2 @id\n      3 http://h/1\n    2 no\n      3 1\n    2 link\n"
       "      3 http://x/y\n",
       "s.xml（属性、含“//”的文本）- XML导入数据库", "http://x/y", false},
      {"every option off", LoadModes{}, {},
       "0 r\n  1 p\n    2 no\n      3 1\n    2 link\n", "s.xml - XML导入数据库", "NULL", true},
      {"nested alone", LoadModes{false, true, false}, {false, true, false},
       "0 r\n  1 p\n    2 no\n      3 1\n    2 link\n", "s.xml（嵌套记录）- XML导入数据库",
       "NULL", true},
  };
  LoadModes before;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    choose = step.choose;
    window.ClearTree();
    window.LoadOptionsAction->trigger();
    EXPECT_EQ(shown, before);
    settings.sync();
    EXPECT_EQ(settings.value(QStringLiteral("Load/Attributes")).toBool(), step.saved.attributes);
    EXPECT_EQ(settings.value(QStringLiteral("Load/Nested")).toBool(), step.saved.nested);
    EXPECT_EQ(settings.value(QStringLiteral("Load/KeepDoubleSlash")).toBool(),
              step.saved.keepSlashes);
    before = step.saved;
    load(xml);
    EXPECT_EQ(tree(), step.tree);
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(step.title));
    messages.clear();
    window.Button2->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.contains(QStringLiteral("个文本含有“//”")), step.note)
        << messages[0].text.toStdString();
    if (step.note)
      EXPECT_TRUE(messages[0].text.contains(QStringLiteral("--keep-slashes")));
    const std::vector<std::string> rows = rowsOf(dbFile(), "ZP_P");
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].find(std::string("|") + step.link + "|"), std::string::npos) << rows[0];
  }
  // A key edited by hand counts from the next load, as ever.
  settings.setValue(QStringLiteral("Load/KeepDoubleSlash"), true);
  settings.setValue(QStringLiteral("Load/Nested"), false);
  settings.sync();
  window.ClearTree();
  load(xml);
  EXPECT_EQ(tree(), "0 r\n  1 p\n    2 no\n      3 1\n    2 link\n      3 http://x/y\n");
  EXPECT_EQ(window.windowTitle(), QStringLiteral("s.xml（含“//”的文本）- XML导入数据库"));
  settings.remove(QStringLiteral("Load"));
  settings.sync();
}

// A settings file that cannot be written: the window says so, and the choice holds for its
// loads all the same.
TEST_F(WindowTest, LoadOptionsThatCannotBeSavedHoldForTheSession) {
  const QString path = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                 QStringLiteral("Osmerin"), QStringLiteral("Osmerin"))
                           .fileName();
  const QString aside = path + QStringLiteral(".aside");
  const bool held = QFile::exists(path);
  if (held) ASSERT_TRUE(QFile::rename(path, aside));
  ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file would go
  window.ExecLoadOptionsDialog = [](TLoadOptionsDialog& d) {
    d.setModes({false, false, true});
    return true;
  };
  window.LoadOptionsAction->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
  EXPECT_EQ(messages[0].text, QStringLiteral("载入选项无法保存；它们在窗口关闭之前有效。"));
  EXPECT_TRUE(messages[0].detail.contains(path)) << messages[0].detail.toStdString();
  load(dir.write("s.xml", "<r><p><no>1</no><link>http://x/y</link></p></r>"));
  EXPECT_EQ(tree(), "0 r\n  1 p\n    2 no\n      3 1\n    2 link\n      3 http://x/y\n");
  ASSERT_TRUE(QDir(path).removeRecursively());
  if (held) ASSERT_TRUE(QFile::rename(aside, path));
}

// 导入选项… on 导入到DB's context menu: the mode (and the upsert's key) the dialog saves to the
// settings file is the next import's; a mode the file names wrongly imports nothing.
TEST_F(WindowTest, ImportOptionsDialogSavesTheModeTheImportsUse) {
  ASSERT_TRUE(window.Button2->actions().contains(window.ImportOptionsAction));
  EXPECT_EQ(window.ImportOptionsAction->text(), QStringLiteral("导入选项…"));
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Osmerin"),
                     QStringLiteral("Osmerin"));
  struct Choice {
    ImportMode mode;
    const char* key;
  };
  Choice choose{ImportMode::Append, ""};
  window.ExecImportOptionsDialog = [&](TImportOptionsDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("导入选项"));
    d.setMode(choose.mode, choose.key);
    // The upsert takes no key that names nothing.
    return d.Buttons->button(QDialogButtonBox::Ok)->isEnabled();
  };
  const struct {
    const char* name;
    Choice choose;
    std::size_t rows;  // ZP_P's rows after the import
    const char* said;
  } steps[] = {
      {"replace", {ImportMode::Replace, ""}, 1, "导入完成"},
      {"append", {ImportMode::Append, ""}, 2, "ZP_P：已追加，本次导入 1 条记录"},
      {"append again", {ImportMode::Append, ""}, 3, "ZP_P：已追加"},
      {"truncate", {ImportMode::Truncate, ""}, 1, "ZP_P：已清空后导入"},
  };
  load(TempDir().write("s.xml", "<r><p><no>1</no></p></r>"));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    choose = step.choose;
    window.ImportOptionsAction->trigger();
    settings.sync();
    EXPECT_EQ(settings.value(QStringLiteral("Import/Mode")).toString().toStdString(),
              ImportModeName(step.choose.mode));
    messages.clear();
    window.Button2->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8(step.said)))
        << messages[0].text.toStdString();
    EXPECT_EQ(rowsOf(dbFile(), "ZP_P").size(), step.rows);
  }
  // An upsert without a key is not taken: the mode saved before stays.
  choose = {ImportMode::Upsert, ""};
  window.ImportOptionsAction->trigger();
  settings.sync();
  EXPECT_EQ(settings.value(QStringLiteral("Import/Mode")).toString(), QStringLiteral("truncate"));
  settings.setValue(QStringLiteral("Import/Mode"), QStringLiteral("apend"));
  settings.sync();
  messages.clear();
  window.Button2->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("“apend”"))) << messages[0].text.toStdString();
  EXPECT_EQ(rowsOf(dbFile(), "ZP_P").size(), 1u);
  settings.remove(QStringLiteral("Import"));
  settings.sync();
}

// 预览导入… on 导入到DB's context menu: each table as a grid of its first rows under its columns'
// names and types, with its row count and a check box; nothing is written until the user
// imports, and then only the tables checked.
TEST_F(WindowTest, PreviewShowsEveryTableAndImportsTheCheckedOnes) {
  ASSERT_TRUE(window.Button2->actions().contains(window.PreviewAction));
  EXPECT_EQ(window.PreviewAction->text(), QStringLiteral("预览导入…"));
  load(dir.write("pq.xml", "<r><p><no>1</no><name>李</name></p><p><no>2</no></p>"
                           "<q><b>x</b></q></r>"));
  bool import = false;
  int shown = 0;
  window.ExecPreviewDialog = [&](TPreviewDialog& d) {
    ++shown;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("预览导入"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dbFile())));  // nothing written yet
    EXPECT_EQ(d.Checks.size(), 2u);
    EXPECT_EQ(d.Grids.size(), 2u);
    if (d.Checks.size() != 2 || d.Grids.size() != 2) return false;
    EXPECT_EQ(d.Checks[0]->text(), QStringLiteral("ZP_P（2 行）"));
    EXPECT_EQ(d.Checks[1]->text(), QStringLiteral("ZP_Q（1 行）"));
    EXPECT_TRUE(d.Checks[0]->isChecked() && d.Checks[1]->isChecked());
    const QTableWidget* p = d.Grids[0];
    EXPECT_EQ(p->rowCount(), 2);
    EXPECT_EQ(p->columnCount(), 2);
    EXPECT_EQ(p->horizontalHeaderItem(0)->text(), QStringLiteral("NO\nvarchar(150)"));
    EXPECT_EQ(p->item(0, 1)->text(), QStringLiteral("李"));
    EXPECT_EQ(p->item(1, 1)->text(), QStringLiteral("NULL"));
    // Nothing checked is nothing to import.
    QPushButton* ok = d.Buttons->button(QDialogButtonBox::Ok);
    d.Checks[0]->setChecked(false);
    d.Checks[1]->setChecked(false);
    EXPECT_FALSE(ok->isEnabled());
    d.Checks[0]->setChecked(true);
    EXPECT_TRUE(ok->isEnabled());
    return import;
  };
  window.PreviewAction->trigger();  // closed without importing
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dbFile())));
  import = true;
  window.PreviewAction->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("ZP_Q"))) << messages[0].text.toStdString();
  EXPECT_EQ(rowsOf(dbFile(), "ZP_P"), (std::vector<std::string>{"1|李|NULL", "2|NULL|NULL"}));
  EXPECT_TRUE(rowsOf(dbFile(), "ZP_Q").empty());
  // The next import from 导入到DB itself writes every table again.
  messages.clear();
  window.Button2->click();
  EXPECT_EQ(rowsOf(dbFile(), "ZP_Q").size(), 1u);
}

// A window whose connection is not fixed by the test reads the setting at each import:
// after the settings file changes, the next import goes to the new place, and an unchanged
// setting keeps its connection.
TEST(WindowConnectionSetting, IsReadAtEachImport) {
  qunsetenv("OSMERIN_CONNECTION");
  TempDir dir;
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Osmerin"),
                     QStringLiteral("Osmerin"));
  auto pointAt = [&](const std::string& file) {
    settings.setValue(QStringLiteral("Qry_My/ConnectionString"),
                      QString::fromStdString("Provider=SQLite;Data Source=" + file));
    settings.sync();
  };
  TFrmXMLToDB window;
  std::vector<TMessage> messages;
  window.ShowMessageBox = [&](const TMessage& m) { messages.push_back(m); };
  window.OpenDialog1 = [] {
    return std::optional<std::string>(testing::sourcePath("examples/staff.xml"));
  };
  window.Button1->click();
  const std::string first = dir.path("first.db"), second = dir.path("second.db");

  pointAt(first);
  window.Button2->click();
  EXPECT_EQ(rowsOf(first, "ZP_PERSON").size(), 2u);

  pointAt(second);
  window.Button2->click();
  EXPECT_EQ(rowsOf(second, "ZP_PERSON").size(), 2u);
  window.Button2->click();
  EXPECT_EQ(window.Qry_My->connectionAttempts(), 1);
  EXPECT_NE(window.Qry_My->description().find(second), std::string::npos)
      << window.Qry_My->description();

  ASSERT_EQ(messages.size(), 3u);
  for (const TMessage& m : messages)
    EXPECT_EQ(m.icon, QMessageBox::Information) << m.text.toStdString();
  settings.remove(QStringLiteral("Qry_My/ConnectionString"));
}

// The program itself with no display (started over ssh, say): one sentence that says so and
// names osmerin-cli, exit code 1, no abort; --help and --version need no display at all.
TEST(WindowProgram, WithoutADisplaySaysSoInOneSentence) {
  struct Case {
    const char* name;
    QStringList args;
    std::vector<std::pair<const char*, const char*>> env;  // set on top of a display-less one
    int exitCode;
    QString out, err;  // parts of each; an empty `err`: nothing on the error stream
  };
  const QString sentence = QStringLiteral(
      "osmerin: there is no display to show the window on (%1); osmerin-cli does the same work "
      "without one\n");
  const Case cases[] = {
      {"no_display", {}, {}, 1, {}, sentence.arg("DISPLAY and WAYLAND_DISPLAY are not set")},
      {"display_that_cannot_be_reached", {}, {{"DISPLAY", ":4711"}}, 1, {},
       sentence.arg("DISPLAY=:4711")},
      {"xcb_asked_for_with_no_display", {}, {{"QT_QPA_PLATFORM", "xcb"}}, 1, {},
       sentence.arg("DISPLAY and WAYLAND_DISPLAY are not set")},
      {"help", {"--help"}, {}, 0, "Usage: osmerin [FILE...]\n", {}},
      {"version", {"--version"}, {}, 0, "osmerin ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL",
                             "LC_MESSAGES", "OSMERIN_LANG"})
      env.remove(name);
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));  // the sentences above
    for (const auto& [name, value] : c.env) env.insert(name, value);
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(OSMERIN_APP), c.args);
    ASSERT_TRUE(app.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(app.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(app.exitCode(), c.exitCode) << err.toStdString();
    EXPECT_EQ(err, c.err);
    EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
  }
}

// The window may hold a password at any time: while it runs it writes no core file, and no
// child of it can raise the limit again.
TEST(WindowProgram, WritesNoCoreFile) {
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& key : env.keys())
    if (key.startsWith(QStringLiteral("OSMERIN_"))) env.remove(key);
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess app;
  app.setProcessEnvironment(env);
  app.start(QStringLiteral(OSMERIN_APP), {});
  ASSERT_TRUE(app.waitForStarted(30000));
  auto coreLimits = [&] {
    QFile limits(QStringLiteral("/proc/%1/limits").arg(app.processId()));
    if (!limits.open(QIODevice::ReadOnly)) return QString();
    for (const QByteArray& line : limits.readAll().split('\n'))
      if (line.startsWith("Max core file size"))
        return QString::fromLatin1(line.mid(18).simplified()).section(' ', 0, 1);
    return QString();
  };
  QDeadlineTimer deadline(30000);
  QString limits;
  while ((limits = coreLimits()) != QStringLiteral("0 0") && !deadline.hasExpired() &&
         app.state() == QProcess::Running)
    QThread::msleep(10);
  app.kill();
  app.waitForFinished(30000);
  EXPECT_EQ(limits.toStdString(), "0 0") << app.readAllStandardError().toStdString();
}

// The program that measures the window and takes its pictures: --help shows its usage (with
// no display, too) rather than being taken for a file, and a wrong command line says what is
// wrong and shows the usage, with exit code 2.
TEST(WindowCheckProgram, HelpShowsTheUsageAndAWrongLineIsRefused) {
  struct Case {
    const char* name;
    QStringList args;
    bool display;  // on the offscreen platform, else with no display at all
    int exitCode;
    QString out, err;  // the start of each; an empty `err`: nothing on the error stream
  };
  const QString usage = QStringLiteral("Usage: osmerin-window-check [--screenshot OUT.png] [--] FILE\n");
  const Case cases[] = {
      {"help", {"--help"}, true, 0, usage, {}},
      {"help_with_no_display", {"-h"}, false, 0, usage, {}},
      {"unknown_option", {"--bogus"}, true, 2, {},
       "osmerin-window-check: there is no option --bogus.\n" + usage},
      {"screenshot_without_its_file", {"--screenshot"}, true, 2, {},
       "osmerin-window-check: --screenshot needs the picture's file after it.\n" + usage},
      {"no_file", {}, true, 2, {}, "osmerin-window-check: it needs the FILE to load.\n" + usage},
      {"two_files", {"a.xml", "b.xml"}, true, 2, {},
       "osmerin-window-check: it loads one FILE, not b.xml as well.\n" + usage},
      {"a_file_named_like_an_option", {"--", "--help"}, true, 1, {},
       "The XML file cannot be opened! --help: cannot open the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL",
                             "LC_MESSAGES"})
      env.remove(name);
    env.insert(QStringLiteral("OSMERIN_LANG"), QStringLiteral("en"));  // the sentences above
    if (c.display) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess check;
    check.setProcessEnvironment(env);
    check.start(QStringLiteral(OSMERIN_WINDOW_CHECK), c.args);
    ASSERT_TRUE(check.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(check.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(check.readAllStandardError());
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(check.exitCode(), c.exitCode) << err.toStdString();
    EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
    if (c.err.isEmpty())
      EXPECT_EQ(err, QString());
    else
      EXPECT_TRUE(err.startsWith(c.err)) << err.toStdString();
  }
}

}  // namespace
}  // namespace osmerin

// Widgets need an application object; the tests run on the offscreen platform, with a
// settings folder of their own rather than the settings of the user running them.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  // Nor the user's keyring: no session bus to reach it by.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("XDG_RUNTIME_DIR", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  // The program's texts in Chinese, as the C locale and a Chinese desktop have them.
  osmerin::UseLanguage(osmerin::Language::Chinese);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
