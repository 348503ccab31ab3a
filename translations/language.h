// Which language the program speaks, and its translations: Chinese, as the window has always
// spoken, or English for a user whose preferred language is English. The choice, strongest
// first: OSMERIN_LANG, the key UI/Language of the settings file, the locale's preferred UI
// languages as Qt reads them (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); the C locale and every
// language but English get Chinese.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

namespace osmerin {

enum class Language { Chinese, English };

// The language a value of OSMERIN_LANG or UI/Language names: "en", "en_US.UTF-8", "English";
// "zh", "zh_CN", "zh-Hans", "Chinese". Nothing for any other value.
std::optional<Language> LanguageNamed(std::string_view value);

// The language for a user whose preferred UI languages are `uiLanguages`, in order
// (QLocale::uiLanguages()): the first that the program speaks; Chinese when none is, and for
// the C locale.
Language LanguageOfLocale(const QStringList& uiLanguages);

struct LanguageChoice {
  Language language = Language::Chinese;
  // A value of OSMERIN_LANG or UI/Language that names no language of the program's, which the
  // choice passed over, and where it stands (for a warning); empty when there was none.
  std::string ignored;
  std::string ignoredWhere;
};

// The user's language, from the environment, the settings file and the locale.
LanguageChoice ChooseLanguage();

// Makes `language` the language of every sentence from now on: its translations are installed
// in the application (replacing the other language's), or, before there is one, kept for
// EarlyText() and installed by the next call once it exists. False when they cannot be loaded
// (the sentences then stay in English).
bool UseLanguage(Language language);
// ChooseLanguage() and UseLanguage(); the choice.
LanguageChoice UseUserLanguage();
Language CurrentLanguage();

// A sentence marked with QT_TRANSLATE_NOOP(context, source), in the language of the last
// UseLanguage(), also before the application object exists or while it is being made (a
// program's --help, or why the window cannot start).
QString EarlyText(const char* context, const char* source);

// The warning for an ignored value of the choice, in the language chosen; empty when none.
QString IgnoredLanguageWarning(const LanguageChoice& choice);

}  // namespace osmerin
