#include "language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <memory>

#include "settings.h"

namespace osmerin {

namespace {

struct LanguageText {
  Q_DECLARE_TR_FUNCTIONS(LanguageText)
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The translations in use; they live for the whole process, as the application refers to them.
struct Translations {
  std::unique_ptr<QTranslator> translator;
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
  const std::string v = lower(value);
  // The language part of a locale name: "en_US.UTF-8" and "en-GB" are English.
  const std::string language = v.substr(0, v.find_first_of("_-.@"));
  if (language == "en" || language == "english") return Language::English;
  if (language == "zh" || language == "chinese" || v == "中文") return Language::Chinese;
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
    if (t.translator && t.installed) QCoreApplication::removeTranslator(t.translator.get());
    t.installed = false;
    t.translator = std::make_unique<QTranslator>();
    t.language = language;
    t.loaded = t.translator->load(language == Language::English
                                      ? QStringLiteral(":/osmerin/translations/osmerin_en.qm")
                                      : QStringLiteral(":/osmerin/translations/osmerin_zh_CN.qm"));
    if (!t.loaded) return false;
  }
  if (!t.installed && QCoreApplication::instance())
    t.installed = QCoreApplication::installTranslator(t.translator.get());
  return true;
}

LanguageChoice UseUserLanguage() {
  const LanguageChoice choice = ChooseLanguage();
  UseLanguage(choice.language);
  return choice;
}

Language CurrentLanguage() { return translations().language; }

QString EarlyText(const char* context, const char* source) {
  if (QCoreApplication::instance()) return QCoreApplication::translate(context, source);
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
