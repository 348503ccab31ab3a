// Every text of the window and of its dialogs fits its widget, in Chinese and in English, at
// the screen resolution the test runs under (ctest runs it on Qt's offscreen platform with a
// screen of 96 and one of 144 dpi, tests/screens/, Qt's own scaling off so that the window
// sees the resolution itself): a walk over every widget shown measures its text against the
// room its style gives the text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <string>
#include <vector>

#include "UXMLToDB.h"
#include "connectiondialog.h"
#include "language.h"
#include "speaking.h"
#include "taskprogress.h"
#include "testutil.h"

namespace osmerin {
namespace {

using testing::Speaking;
using testing::TempDir;

// What does not fit, one line each: "where: widget "text" needs N pixels, has M".
class FitCheck {
 public:
  explicit FitCheck(std::string where) : where_(std::move(where)) {}

  void walk(QWidget* top) {
    QApplication::processEvents();
    title(top);
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.push_back(top);
    for (QWidget* w : widgets) {
      if (!w->isVisibleTo(top) || w->width() <= 0) continue;
      if (auto* b = qobject_cast<QPushButton*>(w))
        button(b);
      else if (auto* c = qobject_cast<QCheckBox*>(w))
        checkBox(c);
      else if (auto* t = qobject_cast<QToolButton*>(w))
        need(t, t->text(), t->sizeHint().width(), t->width());
      else if (auto* l = qobject_cast<QLabel*>(w))
        label(l);
      else if (auto* c = qobject_cast<QComboBox*>(w))
        comboBox(c);
      else if (auto* e = qobject_cast<QLineEdit*>(w))
        lineEdit(e);
      else if (auto* s = qobject_cast<QSpinBox*>(w))
        need(s, s->suffix(), s->minimumSizeHint().width(), s->width());
    }
  }
  const std::vector<std::string>& faults() const { return faults_; }
  // How many texts were measured: a walk that found none has measured nothing.
  int measured() const { return measured_; }

 private:
  void need(QWidget* w, const QString& text, int needs, int has) {
    ++measured_;
    if (needs <= has) return;
    faults_.push_back(where_ + ": " + w->metaObject()->className() + " \"" + text.toStdString() +
                      "\" needs " + std::to_string(needs) + " pixels, has " +
                      std::to_string(has));
  }
  // A window title is shown beside the title bar's icon and its buttons.
  void title(QWidget* top) {
    if (!top->isWindow() || top->windowTitle().isEmpty()) return;
    const QFontMetrics metrics(QApplication::font());
    need(top, top->windowTitle(),
         metrics.horizontalAdvance(top->windowTitle()) + 6 * metrics.height(), top->width());
  }
  static int widest(const QFontMetrics& metrics, const QString& text) {
    int width = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
      width = std::max(width, metrics.horizontalAdvance(line));
    return width;
  }
  void button(QPushButton* b) {
    if (b->text().isEmpty()) return;
    QStyleOptionButton option;
    option.initFrom(b);
    if (b->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    need(b, b->text(), widest(b->fontMetrics(), b->text()), room.width());
  }
  void checkBox(QCheckBox* c) {
    QStyleOptionButton option;
    option.initFrom(c);
    option.text = c->text();
    const QRect room = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, c);
    need(c, c->text(), c->fontMetrics().horizontalAdvance(c->text()), room.width());
  }
  void label(QLabel* l) {
    if (l->text().isEmpty() || !l->pixmap().isNull()) return;
    const QRect room = l->contentsRect();
    if (l->wordWrap()) {
      // Wrapped, it must have the height its lines take at its width.
      need(l, l->text(), l->heightForWidth(l->width()), l->height());
      // And nothing between two places where a line may break (spaces; in Chinese, between
      // characters) may be wider than the label.
      if (Qt::mightBeRichText(l->text())) return;
      const QString text = l->text();
      QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
      int word = 0;
      for (qsizetype from = 0, to; (to = breaks.toNextBoundary()) != -1; from = to)
        word = std::max(word, l->fontMetrics().horizontalAdvance(text.mid(from, to - from).trimmed()));
      need(l, text, word, room.width());
      return;
    }
    QString text = l->text();
    if (Qt::mightBeRichText(text)) {
      QTextDocument doc;
      doc.setHtml(text);
      text = doc.toPlainText();
    }
    need(l, text, widest(l->fontMetrics(), text), room.width());
    const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    need(l, text, lines * l->fontMetrics().height(), room.height());
  }
  void comboBox(QComboBox* c) {
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = c->isEditable();
    const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                  QStyle::SC_ComboBoxEditField, c);
    for (int i = 0; i < c->count(); ++i)
      need(c, c->itemText(i), c->fontMetrics().horizontalAdvance(c->itemText(i)), room.width());
  }
  void lineEdit(QLineEdit* e) {
    // What shows while the field is empty: its placeholder.
    if (!e->text().isEmpty() || e->placeholderText().isEmpty()) return;
    const QMargins m = e->textMargins();
    need(e, e->placeholderText(), e->fontMetrics().horizontalAdvance(e->placeholderText()),
         e->contentsRect().width() - m.left() - m.right() - 4);
  }

  std::string where_;
  std::vector<std::string> faults_;
  int measured_ = 0;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

const struct {
  const char* name;
  Language language;
} kLanguages[] = {{"Chinese", Language::Chinese}, {"English", Language::English}};

// The resolution the run asks for (OSMERIN_TEST_DPI, which names the screen's), or 96.
int askedDpi() {
  const int dpi = qEnvironmentVariableIntValue("OSMERIN_TEST_DPI");
  return dpi > 0 ? dpi : 96;
}

void expectFits(FitCheck& check) {
  EXPECT_GT(check.measured(), 0);
  EXPECT_TRUE(check.faults().empty()) << joined(check.faults());
}

TEST(TextFit, RunsAtTheResolutionAsked) {
  // A font of 72 points is as many pixels high as the resolution has pixels per inch.
  QFont inch;
  inch.setPointSize(72);
  EXPECT_EQ(QFontInfo(inch).pixelSize(), askedDpi());
}

TEST(TextFit, MainWindowEmptyAndWithAFileLoaded) {
  TempDir dir;
  const std::string file =
      dir.write("personnel-export-2026.xml", "<staff><person><ID>17</ID></person></staff>");
  for (const auto& l : kLanguages) {
    SCOPED_TRACE(l.name);
    const Speaking speaking(l.language);
    TFrmXMLToDB window;
    window.ShowMessageBox = [](const TMessage&) {};
    window.show();
    FitCheck empty(std::string(l.name) + " window");
    empty.walk(&window);
    expectFits(empty);
    // The buttons keep their places beside the tree and inside the window.
    EXPECT_LT(window.TreeView1->geometry().right(), window.Button1->geometry().left());
    EXPECT_LE(window.Button2->geometry().right(), window.width());

    window.LoadXMLFile(file, NodeTree::root());
    FitCheck loaded(std::string(l.name) + " window with a file");
    loaded.walk(&window);
    expectFits(loaded);
  }
}

TEST(TextFit, ConnectionDialogForEachKindAndWithItsErrors) {
  const struct {
    const char* name;
    const char* setting;
  } settings[] = {
      {"SQL Server", "Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=hr;Data Source=dbserver"},
      {"SQL Server, named instance",
       "Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=hr;Data Source=dbserver\\SQLEXPRESS"},
      {"PostgreSQL", "Provider=PostgreSQL;Data Source=dbhost;Initial Catalog=hr;User ID=me"},
      {"MariaDB on localhost", "Provider=MariaDB;Data Source=localhost;Initial Catalog=hr;User ID=me"},
      {"MariaDB on localhost, a port",
       "Provider=MariaDB;Data Source=localhost,3307;Initial Catalog=hr;User ID=me"},
      {"SQLite", "Provider=SQLite;Data Source=/home/hr/hr.db"},
      {"SQLite, no file", "Provider=SQLite"},
  };
  for (const auto& l : kLanguages) {
    const Speaking speaking(l.language);
    for (const auto& s : settings) {
      SCOPED_TRACE(std::string(l.name) + ", " + s.name);
      TConnectionDialog d;
      d.setSetting(s.setting, "pw", false);
      d.show();
      FitCheck shown(std::string(l.name) + " dialog, " + s.name);
      shown.walk(&d);
      expectFits(shown);
      // 确定 with a field left to fill in shows every error (and keeps the dialog open); a
      // failed import shows its cause.
      if (!d.form().check().empty()) d.OkButton->click();
      ASSERT_TRUE(d.isVisible());
      d.showFailure("[unixODBC][FreeTDS][SQL Server]Unable to connect to data source");
      FitCheck errors(std::string(l.name) + " dialog with errors, " + s.name);
      errors.walk(&d);
      expectFits(errors);
    }
  }
}

TEST(TextFit, LoadOptionsDialog) {
  for (const auto& l : kLanguages) {
    SCOPED_TRACE(l.name);
    const Speaking speaking(l.language);
    TLoadOptionsDialog d;
    d.setModes({true, true, true});
    d.show();
    FitCheck shown(std::string(l.name) + " load options");
    shown.walk(&d);
    expectFits(shown);
  }
}

TEST(TextFit, ProgressAndMessageBoxes) {
  TempDir dir;
  std::string xml = "<staff>";
  for (int i = 0; i < 2000; ++i) xml += "<person><ID>" + std::to_string(i) + "</ID></person>";
  xml += "</staff>";
  const std::string file = dir.write("personnel-export-2026.xml", xml);
  const std::string bad = dir.write("broken.xml", "<staff>\n  <person><ID>1</ID></persn>\n</staff>");
  for (const auto& l : kLanguages) {
    SCOPED_TRACE(l.name);
    const Speaking speaking(l.language);
    TFrmXMLToDB window;
    window.setConnectionString("Provider=SQLite;Data Source=" + dir.path("hr.db"));
    window.setProgressDelay(std::chrono::milliseconds(0));
    std::vector<TMessage> messages;
    window.ShowMessageBox = [&](const TMessage& m) { messages.push_back(m); };
    window.show();

    // Each progress dialog, as it shows: the load's and the import's.
    int dialogs = 0;
    std::vector<std::string> faults;
    struct Filter : QObject {
      std::function<void(QProgressDialog*)> shown;
      bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
          if (auto* d = qobject_cast<QProgressDialog*>(o)) shown(d);
        return false;
      }
    } filter;
    filter.shown = [&](QProgressDialog* d) {
      ++dialogs;
      // Laid out as it shows on screen.
      d->adjustSize();
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      FitCheck check(std::string(l.name) + " progress: " + d->labelText().toStdString());
      check.walk(d);
      faults.insert(faults.end(), check.faults().begin(), check.faults().end());
      EXPECT_TRUE(d->labelText().contains(QStringLiteral("personnel-export-2026.xml")))
          << d->labelText().toStdString();
    };
    qApp->installEventFilter(&filter);
    window.LoadXMLFile(file, NodeTree::root());
    window.Button2->click();
    qApp->removeEventFilter(&filter);
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(faults.empty()) << joined(faults);

    // The messages the window showed, and the malformed file's.
    window.LoadXMLFile(bad, NodeTree::root());
    ASSERT_EQ(messages.size(), 2u);
    for (const TMessage& m : messages) {
      std::unique_ptr<QMessageBox> box = TFrmXMLToDB::MakeMessageBox(m, &window);
      box->show();
      box->adjustSize();
      FitCheck check(std::string(l.name) + " message: " + m.text.toStdString());
      check.walk(box.get());
      expectFits(check);
    }
  }
}

}  // namespace
}  // namespace osmerin

// The application, on the screen ctest gives it, with a settings folder of its own.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("XDG_RUNTIME_DIR", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  osmerin::UseLanguage(osmerin::Language::Chinese);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
