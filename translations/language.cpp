#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <cstdlib>
#include <memory>

#include "settings.h"

namespace osmerin {

namespace {

struct LanguageText {
  Q_DECLARE_TR_FUNCTIONS(LanguageText)
};

// Qt's own words in the user's language (the standard buttons and its dialogs), where Debian's
// qt6-translations-l10n is installed; but not those of its database drivers, which the program
// shows as the driver's own, as they come.
class QtWords : public QTranslator {
 public:
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    const QByteArray c = QByteArray(context).toUpper();
    if (c.startsWith("QSQL") || c.contains("ODBC") || c.startsWith("QPSQL") ||
        c.startsWith("QMYSQL") || c.startsWith("QIBASE") || c.startsWith("QOCI") ||
        c.startsWith("QDB2") || c.startsWith("QTDS"))
      return {};
    return QTranslator::translate(context, sourceText, disambiguation, n);
  }
};

// The translations in use; they live for the whole process, as the application refers to them.
struct Translations {
  std::unique_ptr<QTranslator> translator;
  std::unique_ptr<QtWords> qt;
  Language language = Language::Chinese;
  bool loaded = false;
  bool installed = false;
};
Translations& translations() {
  static Translations t;
  return t;
}

}  // namespace

std::optional<Language> LanguageNamed(std::string_view value) {
  const QString v =
      QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).trimmed().toLower();
  // The language part of a locale name: "en_US.UTF-8" and "en-GB" are English.
  const QString language = v.section(QRegularExpression(QStringLiteral("[_.@-]")), 0, 0);
  if (language == u"en" || language == u"english") return Language::English;
  if (language == u"zh" || language == u"chinese" || v == u"中文") return Language::Chinese;
  return std::nullopt;
}

Language LanguageOfLocale(const QStringList& uiLanguages) {
  for (const QString& l : uiLanguages) {
    // The C locale asks for no language: the program's own, as it has always been.
    if (l == QLatin1String("C") || l == QLatin1String("POSIX")) return Language::Chinese;
    if (const std::optional<Language> named = LanguageNamed(l.toStdString())) return *named;
  }
  return Language::Chinese;
}

LanguageChoice ChooseLanguage() {
  LanguageChoice choice;
  auto take = [&](const std::string& value, const std::string& where) {
    if (value.empty()) return false;
    if (const std::optional<Language> named = LanguageNamed(value)) {
      choice.language = *named;
      return true;
    }
    if (choice.ignored.empty()) {
      choice.ignored = value;
      choice.ignoredWhere = where;
    }
    return false;
  };
  if (const char* env = std::getenv("OSMERIN_LANG"); env && take(env, "OSMERIN_LANG"))
    return choice;
  if (const std::optional<std::string> setting = LanguageSetting();
      setting && take(*setting, SettingsFilePath() + " (" + kLanguageSettingKey + ")"))
    return choice;
  choice.language = LanguageOfLocale(QLocale::system().uiLanguages());
  return choice;
}

bool UseLanguage(Language language) {
  Translations& t = translations();
  if (!t.loaded || t.language != language) {
    if (t.installed) {
      QCoreApplication::removeTranslator(t.translator.get());
      if (t.qt) QCoreApplication::removeTranslator(t.qt.get());
    }
    t.installed = false;
    t.translator = std::make_unique<QTranslator>();
    t.language = language;
    const bool english = language == Language::English;
    t.loaded = t.translator->load(english ? QStringLiteral(":/osmerin/translations/osmerin_en.qm")
                                          : QStringLiteral(":/osmerin/translations/osmerin_zh_CN.qm"));
    t.qt = std::make_unique<QtWords>();
    if (!t.qt->load(english ? QStringLiteral("qtbase_en") : QStringLiteral("qtbase_zh_CN"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      t.qt.reset();
    if (!t.loaded) return false;
  }
  if (!t.installed && QCoreApplication::instance()) {
    t.installed = QCoreApplication::installTranslator(t.translator.get());
    if (t.qt) QCoreApplication::installTranslator(t.qt.get());
  }
  return true;
}

LanguageChoice UseUserLanguage() {
  const LanguageChoice choice = ChooseLanguage();
  UseLanguage(choice.language);
  return choice;
}

Language CurrentLanguage() { return translations().language; }

QString EarlyText(const char* context, const char* source) {
  // Straight from the translations loaded: while the application object is being made (when
  // the window system fails to start, say) they are not installed in it yet.
  const Translations& t = translations();
  if (t.loaded) {
    const QString s = t.translator->translate(context, source);
    if (!s.isEmpty()) return s;
  }
  return QString::fromUtf8(source);
}

QString IgnoredLanguageWarning(const LanguageChoice& choice) {
  if (choice.ignored.empty()) return {};
  return LanguageText::tr("%1 names the language \"%2\", which this program does not speak "
                          "(it speaks en and zh_CN); the language is chosen as if it were not set")
      .arg(QString::fromStdString(choice.ignoredWhere), QString::fromStdString(choice.ignored));
}

}  // namespace osmerin
