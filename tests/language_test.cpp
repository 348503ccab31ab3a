// One table of cases, each run under a Chinese, an English and the C locale: the window's
// captions and its load errors, an import summary with a refused statement and values that fit
// no table (in the window and from osmerin-cli), a lost connection, a cancelled import, the
// window without a display, osmerin-cli's usage error and a file it cannot open. Every
// sentence the program writes is in the locale's language (Chinese for the C locale), and the
// words of the database, the driver, the parser and the system come through unchanged. Each
// run is a process of its own, as a user starts it: osmerin-cli, or this program again for the
// window.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "UXMLToDB.h"
#include "language.h"
#include "tds/tdspeer.h"
#include "testutil.h"

namespace osmerin::testing {
namespace {

// Records of a table the database will not drop and create anew (ZP_P is a view), so that
// none of its rows go in, and a field M that belongs to no table: Q holds it, and Q is a
// column of P (whose value is the name m).
const char kRefusedXml[] =
    "<r><p><NAME>a</NAME><q><m>1</m></q></p><p><NAME>bad</NAME></p></r>";
// The database's own words for the refused drop, and for the create.
const char kRefusal[] = "use DROP VIEW to delete view ZP_P (Unable to execute statement)";
const char kCreateRefusal[] = "view [ZP_P] already exists (Unable to execute statement)";

// The summary's words for ZP_P, up to the database's.
const char kRefusedTableZh[] =
    "表 ZP_P 未导入：本次导入未能删除并重建该表，因此其 2 条记录均未写入，否则它们会写进"
    "一个并非本次导入所建的表。原因：";
const char kRefusedTableEn[] =
    "Table ZP_P was not imported: this import could not drop it and create it anew, so "
    "none of its 2 rows went in, as they would have gone into a table this import did "
    "not make. Why: ";

void prepareRefusingDatabase(const std::string& file) {
  {
    QSqlDatabase s = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
    s.setDatabaseName(QString::fromStdString(file));
    ASSERT_TRUE(s.open());
    QSqlQuery q(s);
    ASSERT_TRUE(q.exec(QStringLiteral("create table kept(name, q)")));
    ASSERT_TRUE(q.exec(QStringLiteral("create view ZP_P as select name as NAME, q as Q from kept")));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("setup"));
}

// The window, in a process of its own (this program started with --window): its captions,
// then every message it shows, as lines.
int runWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  UseUserLanguage();
  const std::string bad = argv[2], good = argv[3], db = argv[4], missing = argv[5];
  TFrmXMLToDB window;
  window.ShowMessageBox = [](const TMessage& m) {
    // The text as read: without the marks that only steer where the box wraps its lines.
    QString text = m.text;
    text.remove(QChar(0x2060)).remove(QChar(0x200B));
    std::cout << "message: " << m.caption.toStdString() << "\n"
              << text.toStdString() << "\n"
              << m.detail.toStdString() << "\n"
              << m.details.toStdString() << "\n";
  };
  // Qt's own words, as its dialogs show them: the standard OK button.
  std::cout << "qt: " << QCoreApplication::translate("QPlatformTheme", "OK").toStdString() << "\n";
  std::cout << "title: " << window.windowTitle().toStdString() << "\n"
            << "button: " << window.Button1->text().toStdString() << "\n"
            << "button: " << window.Button2->text().toStdString() << "\n";
  window.OpenDialog1 = [&] { return std::optional<std::string>(bad); };
  window.Button1->click();
  window.OpenDialog1 = [&] { return std::optional<std::string>(missing); };
  window.Button1->click();
  window.OpenDialog1 = [&] { return std::optional<std::string>(good); };
  window.Button1->click();
  window.setConnectionString("Provider=SQLite;Data Source=" + db);
  window.Button2->click();
  std::cout.flush();
  return 0;
}

struct Locale {
  const char* name;
  const char* lang;  // LANG; LANGUAGE, LC_ALL, LC_MESSAGES and OSMERIN_LANG are unset
  Language speaks;
};
const Locale kLocales[] = {{"chinese", "zh_CN.UTF-8", Language::Chinese},
                           {"english", "en_US.UTF-8", Language::English},
                           {"c", "C", Language::Chinese}};

struct Outcome {
  int exitCode = -1;
  std::string text;  // standard output, then standard error
};

// What one case needs while it runs: a scratch folder, and the peer when it uses one.
struct Scene {
  TempDir dir;
  std::unique_ptr<TdsPeer> peer;
  QProcessEnvironment env;
};

struct Case {
  const char* name;
  // Runs the path in `scene`, under the environment it holds.
  std::function<Outcome(Scene&)> run;
  QJsonArray peerFaults;  // the TDS peer's, when the path uses one
  int exitCode;
  // Sentences the path writes, whole, in each language.
  std::vector<std::string> chinese, english;
  // Words of others that must come through as they are, in every language.
  std::vector<std::string> theirs;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Outcome runProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const std::function<void(QProcess&)>& during = {}) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  Outcome r;
  if (!p.waitForStarted(10000)) return r;
  if (during) during(p);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.text = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
  return r;
}

Outcome cli(Scene& s, QStringList args, const std::function<void(QProcess&)>& during = {}) {
  return runProcess(QStringLiteral(OSMERIN_CLI), args, s.env, during);
}

const QString kShop = QStringLiteral(TDS_FIXTURES "/shop.xml");

const Case kCases[] = {
    {"window_captions_load_error_and_summary",
     [](Scene& s) {
       const std::string db = s.dir.path("hr.db");
       prepareRefusingDatabase(db);
       QProcessEnvironment env = s.env;
       env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
       return runProcess(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--window"),
                          QString::fromStdString(s.dir.write("bad.xml", "<r>\n<a></b>\n</r>")),
                          QString::fromStdString(s.dir.write("p.xml", kRefusedXml)),
                          QString::fromStdString(db),
                          QString::fromStdString(s.dir.path("missing.xml"))},
                         env);
     },
     {},
     0,
     {"qt: 确定", "title: XML导入数据库", "button: 载入XML", "button: 导入到DB", "message: 提示\nXML文件有误！",
      "bad.xml 不是格式正确的XML：XML解析器停在第 2 行第 8 列。", "message: 提示\n无法打开XML文件！", "missing.xml: 无法打开文件：",
      kRefusedTableZh, "已完成：创建表 0 个（共 1 个），插入记录 0 条，失败语句 2 条。", "失败的语句：",
      "注意：有 1 个值所在的列不属于任何表，未导入（如 Q||M）。"},
     {"qt: OK", "title: XML to Database", "button: Load XML", "button: Import to DB",
      "message: Notice\nThe XML file is faulty!", "bad.xml is not well-formed XML: the XML parser stopped at line 2, column 8.",
      "message: Notice\nThe XML file cannot be opened!", "missing.xml: cannot open the file: ",
      kRefusedTableEn, "Done: tables created: 0 of 1, rows inserted: 0, failed statements: 2.",
      "Failed statements:",
      "Note: 1 value lies in a column that belongs to no table, and was not imported (Q||M)."},
     {"Opening and ending tag mismatch: a line 2 and b", kRefusal, kCreateRefusal}},
    {"cli_summary_with_a_refused_statement_and_values_of_no_table",
     [](Scene& s) {
       const std::string db = s.dir.path("hr.db");
       prepareRefusingDatabase(db);
       return cli(s, {QStringLiteral("import"), QStringLiteral("--verbose"),
                      QString::fromStdString(s.dir.write("p.xml", kRefusedXml)),
                      QStringLiteral("--connection"),
                      QString::fromStdString("Provider=SQLite;Data Source=" + db)});
     },
     {},
     1,
     {"osmerin-cli: 正在导入 SQLite 文件 ", "（设置来自 --connection）",
      kRefusedTableZh, "已完成：创建表 0 个（共 1 个），插入记录 0 条，失败语句 2 条。",
      "注意：有 1 个值所在的列不属于任何表，未导入（如 Q||M）。"},
     {"osmerin-cli: importing into SQLite file ", " (setting from --connection)",
      kRefusedTableEn, "Done: tables created: 0 of 1, rows inserted: 0, failed statements: 2.",
      "Note: 1 value lies in a column that belongs to no table, and was not imported (Q||M)."},
     {kRefusal, kCreateRefusal}},
    {"lost_connection",
     [](Scene& s) {
       return cli(s, {QStringLiteral("import"), kShop, QStringLiteral("--connection"),
                      s.peer->connectionString(QStringLiteral("pw")) +
                          QStringLiteral(";Batch Inserts=False")});
     },
     {QJsonObject{{"action", "close"}, {"contains", "insert"}, {"after", 1}}},
     3,
     {"数据库连接已中断，导入已停止，此后未再发送任何语句。停止于表 ZP_ITEM（该表已插入记录 1 "
      "条），其后的 1 个表未作任何处理。\n中断时的语句：insert [ZP_ITEM]",
      "已完成：创建表 1 个（共 2 个），插入记录 1 条，失败语句 0 条。"},
     {"The connection to the database was lost: the import stopped, and no statement was sent "
      "after that. Stopped at table ZP_ITEM (rows inserted into it: 1); the 1 table after it was "
      "left untouched.\nStatement when it was lost: insert [ZP_ITEM]",
      "Done: tables created: 1 of 2, rows inserted: 1, failed statements: 0."},
     {}},
    {"cancelled_import",
     [](Scene& s) {
       return cli(s,
                  {QStringLiteral("import"), kShop, QStringLiteral("--connection"),
                   s.peer->connectionString(QStringLiteral("pw")) +
                       QStringLiteral(";Batch Inserts=False")},
                  [&](QProcess& p) {
                    // Once the second insert's wait begins, the first has been answered.
                    QDeadlineTimer deadline(30000);
                    while (s.peer->events("delay").size() < 2 && !deadline.hasExpired())
                      QThread::msleep(20);
                    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                  });
     },
     {QJsonObject{{"action", "delay"}, {"contains", "insert"}, {"seconds", 1}}},
     130,
     {"导入已取消。其后的 1 个表未作任何处理。取消前完成的部分保留在数据库中。",
      "已完成：创建表 1 个（共 2 个），插入记录 2 条，失败语句 0 条。"},
     {"The import was cancelled. The next 1 table was left untouched. What was done before the "
      "cancel stays in the database.",
      "Done: tables created: 1 of 2, rows inserted: 2, failed statements: 0."},
     {}},
    {"window_without_a_display",
     [](Scene& s) {
       // The sentence is said while Qt's platform fails to start, before the application
       // object is made.
       QProcessEnvironment env = s.env;
       for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}) env.remove(QString::fromLatin1(name));
       env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
       return runProcess(QStringLiteral(OSMERIN_APP), {}, env);
     },
     {},
     1,
     {"osmerin: 没有可以显示窗口的显示器（DISPLAY=:4711）；osmerin-cli 不需要显示器也能做同样的工作\n"},
     {"osmerin: there is no display to show the window on (DISPLAY=:4711); osmerin-cli does the "
      "same work without one\n"},
     {"DISPLAY=:4711"}},
    {"cli_usage_error",
     [](Scene& s) { return cli(s, {QStringLiteral("tree")}); },
     {},
     2,
     {"osmerin-cli: tree 至少需要一个要读取的文件：XML 文件，或表示标准输入的 -。\n"
      "请运行 'osmerin-cli tree --help' 查看它的用法。\n"},
     {"osmerin-cli: tree needs at least one FILE to read: an XML file, or - for standard input.\n"
      "Try 'osmerin-cli tree --help'.\n"},
     {}},
    {"cli_file_it_cannot_open",
     [](Scene& s) {
       return cli(s, {QStringLiteral("tree"), QString::fromStdString(s.dir.path("missing.xml"))});
     },
     {},
     1,
     {"missing.xml: 无法打开文件："},
     {"missing.xml: cannot open the file: "},
     {}},
};

// The text with the words of others taken out: the scratch folder's paths, the statements
// as sent, the names of products and keys, what follows "错误：" or "Error: " (the database's
// or the driver's words), the parser's and the system's words after the last colon of a
// load error, and the case's own.
std::string programsOwn(std::string text, const Scene& scene, const Case& c,
                        std::vector<std::string>& errors) {
  const std::string dir = scene.dir.path("");
  for (std::size_t at; (at = text.find(dir)) != std::string::npos;) {
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
           text.compare(end, 3, "：") != 0 && text.compare(end, 3, "（") != 0 && text[end] != ':')
      ++end;
    text.erase(at, end - at);
  }
  QString t = QString::fromStdString(text);
  static const QRegularExpression error(QStringLiteral("(错误：|Error: )([^\n]*)"));
  for (auto m = error.globalMatch(t); m.hasNext();) errors.push_back(m.next().captured(2).toStdString());
  t.replace(error, QStringLiteral("\\1"));
  for (const std::string& theirs : c.theirs) t.replace(QString::fromStdString(theirs), QString());
  // The statements as sent: in the list of failed ones, up to the error beneath each, and the
  // one that met a lost connection.
  static const QRegularExpression failed(
      QStringLiteral("(\n\\d+\\. ).*?(?=\n   (?:错误：|Error: ))"),
      QRegularExpression::DotMatchesEverythingOption);
  t.replace(failed, QStringLiteral("\\1"));
  static const QRegularExpression lost(QStringLiteral("(中断时的语句：|Statement when it was lost: )[^\n]*"));
  t.replace(lost, QStringLiteral("\\1"));
  // A load error ends with the parser's or the system's own words.
  static const QRegularExpression loadError(
      QStringLiteral("(cannot open the file: |无法打开文件：|the file is not well-formed XML: |"
                     "文件不是格式正确的 XML：)[^\n]*"));
  t.replace(loadError, QStringLiteral("\\1"));
  for (const char* name : {"SQL Server", "SQLite", "osmerin-cli", "XML", "ZP_ITEM", "ZP_P",
                           "ZP_STORE", "Q||M", "DB", "tree", "--connection", "--help"})
    t.replace(QString::fromUtf8(name), QString());
  return t.toStdString();
}

class Speaks : public ::testing::TestWithParam<Case> {};

TEST_P(Speaks, TheLocalesLanguageAndTheirWordsAsTheyAre) {
  const Case& c = GetParam();
  std::map<std::string, std::vector<std::string>> errorsOf;  // by locale
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.name);
    Scene scene;
    if (!c.peerFaults.isEmpty()) {
      scene.peer = std::make_unique<TdsPeer>(QJsonObject{{"faults", c.peerFaults}});
      ASSERT_TRUE(scene.peer->running()) << scene.peer->startError().toStdString();
    }
    scene.env = WithLocale(IsolatedEnvironment(QString::fromStdString(scene.dir.path("home"))),
                           QString::fromLatin1(locale.lang));
    const Outcome r = c.run(scene);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.text;
    const bool chinese = locale.speaks == Language::Chinese;
    for (const std::string& sentence : chinese ? c.chinese : c.english)
      EXPECT_NE(r.text.find(sentence), std::string::npos) << sentence << "\n--- in ---\n" << r.text;
    for (const std::string& theirs : c.theirs)
      EXPECT_NE(r.text.find(theirs), std::string::npos) << theirs << "\n--- in ---\n" << r.text;
    const QString own = QString::fromStdString(programsOwn(r.text, scene, c, errorsOf[locale.name]));
    if (chinese) {
      // No English phrase is left: two English words in a row.
      static const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}[ ,.;:'-]+[A-Za-z]{2,}"));
      const QRegularExpressionMatch m = english.match(own);
      EXPECT_FALSE(m.hasMatch()) << "English among the Chinese: \"" << m.captured().toStdString()
                                 << "\"\n--- in ---\n" << r.text;
    } else {
      static const QRegularExpression chineseText(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]+"));
      const QRegularExpressionMatch m = chineseText.match(own);
      EXPECT_FALSE(m.hasMatch()) << "Chinese among the English: \"" << m.captured().toStdString()
                                 << "\"\n--- in ---\n" << r.text;
    }
  }
  // The database's and the driver's words after "Error:" are the same whatever the language.
  EXPECT_EQ(errorsOf["chinese"], errorsOf["english"]);
  EXPECT_EQ(errorsOf["c"], errorsOf["english"]);
  if (std::string(c.name).find("summary") != std::string::npos) {
    bool refused = false;
    for (const std::string& e : errorsOf["chinese"]) refused = refused || e.find(kRefusal) != std::string::npos;
    EXPECT_TRUE(refused) << "the database's refusal is not shown after 错误：";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Speaks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Which language osmerin-cli speaks, by its environment and the settings file: OSMERIN_LANG
// above UI/Language above the locale, whose preferred languages are read as Qt reads them.
struct Choice {
  const char* name;
  std::vector<std::pair<const char*, const char*>> env;  // over LANG=C
  const char* setting;                                    // UI/Language, or nullptr
  Language speaks;
  const char* warning;  // part of the warning about a value that names no language, or ""
};
const Choice kChoices[] = {
    {"osmerin_lang_above_the_locale", {{"LANG", "zh_CN.UTF-8"}, {"OSMERIN_LANG", "en"}}, nullptr,
     Language::English, ""},
    {"osmerin_lang_chinese", {{"LANG", "en_US.UTF-8"}, {"OSMERIN_LANG", "zh_CN"}}, nullptr,
     Language::Chinese, ""},
    {"setting_above_the_locale", {{"LANG", "en_US.UTF-8"}}, "zh_CN", Language::Chinese, ""},
    {"setting_english_in_the_c_locale", {}, "en", Language::English, ""},
    {"osmerin_lang_above_the_setting", {{"OSMERIN_LANG", "en_GB.UTF-8"}}, "zh_CN",
     Language::English, ""},
    {"language_list_first_spoken_wins", {{"LANGUAGE", "fr:en"}, {"LANG", "de_DE.UTF-8"}}, nullptr,
     Language::English, ""},
    {"other_languages_get_chinese", {{"LANGUAGE", "de"}, {"LANG", "de_DE.UTF-8"}}, nullptr,
     Language::Chinese, ""},
    {"lc_all_above_lang", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, nullptr,
     Language::English, ""},
    {"lc_messages_above_lang", {{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, nullptr,
     Language::English, ""},
    {"c_above_an_english_lang", {{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, nullptr,
     Language::Chinese, ""},
    {"unknown_osmerin_lang_is_said_and_passed_over",
     {{"LANG", "en_US.UTF-8"}, {"OSMERIN_LANG", "fr"}}, nullptr, Language::English,
     "OSMERIN_LANG names the language \"fr\", which this program does not speak"},
    {"unknown_setting_is_said_and_passed_over", {}, "klingon", Language::Chinese,
     "(UI/Language) 指定的语言“klingon”不是本程序使用的语言"},
};

class ChoiceOfLanguage : public ::testing::TestWithParam<Choice> {};

TEST_P(ChoiceOfLanguage, FollowsTheEnvironmentAndTheSettingsFile) {
  const Choice& c = GetParam();
  TempDir home;
  QProcessEnvironment env =
      WithLocale(IsolatedEnvironment(QString::fromStdString(home.path(""))), QStringLiteral("C"));
  for (const auto& [name, value] : c.env) env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
  if (c.setting) {
    const std::string dir = home.path(".config/Osmerin");
    std::filesystem::create_directories(dir);
    home.write(".config/Osmerin/Osmerin.ini", std::string("[UI]\nLanguage=") + c.setting + "\n");
  }
  const Outcome r = runProcess(QStringLiteral(OSMERIN_CLI), {QStringLiteral("tree")}, env);
  EXPECT_EQ(r.exitCode, 2) << r.text;
  EXPECT_NE(r.text.find(c.speaks == Language::English ? "tree needs at least one FILE"
                                                      : "tree 至少需要一个要读取的文件"),
            std::string::npos)
      << r.text;
  if (*c.warning)
    EXPECT_NE(r.text.find(c.warning), std::string::npos) << r.text;
  else
    EXPECT_EQ(r.text.find("OSMERIN_LANG"), std::string::npos) << r.text;
}

void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Choices, ChoiceOfLanguage, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmerin::testing

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--window") == 0)
    return osmerin::testing::runWindow(argc, argv);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
