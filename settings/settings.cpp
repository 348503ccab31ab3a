/*
 * Reads and writes the user's INI settings file and picks the connection string by precedence.
 * Each reader opens its own QSettings through userSettings, so no settings object is shared
 * between calls. The Save functions only choose keys and values; writeUserSettings runs them
 * between two steps that narrow the file to its owner. ExposedSettingsFile takes the result of
 * ResolveConnectionString and relies on its origin and source.
 */
#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "connectionform.h"
#include "connectionstring.h"
#include "platform.h"

namespace osmerin {

namespace {
QSettings userSettings() {
  // QSettings cannot be copied; returning it works because the object is built directly in the
  // caller.
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Osmerin"),
                   QStringLiteral("Osmerin"));
}
}  // namespace

std::string SettingsFilePath() { return userSettings().fileName().toStdString(); }

ConnectionSetting ResolveConnectionString(const std::optional<std::string>& commandLine) {
  using Origin = ConnectionSetting::Origin;
  // A command line value wins even when it is empty, whereas an empty environment variable or
  // settings value is passed over for the next source.
  if (commandLine) return {*commandLine, "--connection", Origin::CommandLine};
  if (const char* env = std::getenv("OSMERIN_CONNECTION"); env && *env)
    return {env, "OSMERIN_CONNECTION", Origin::Environment};
  QSettings s = userSettings();
  const QVariant v = s.value(QString::fromUtf8(kConnectionSettingKey));
  if (v.isValid() && !v.toString().isEmpty())
    return {v.toString().toStdString(), s.fileName().toStdString(), Origin::SettingsFile};
  // This label is translated, so code that needs the source must test the origin, as
  // ExposedSettingsFile does, and not compare the text.
  return {kDefaultConnectionString,
          QCoreApplication::translate("SettingText", "the built-in default").toStdString(),
          Origin::BuiltIn};
}

namespace {
// Writes keys into the user settings file through `write`. The file may hold a password, so it
// is made (or narrowed) to its owner before anything goes into it: whatever a hand written
// file held stays private, and the rewrite keeps the file's mode.
bool writeUserSettings(const std::function<void(QSettings&)>& write, std::string* error) {
  QSettings s = userSettings();
  const QString path = s.fileName();
  // The folder has to exist before the file can be made in it.
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!platform::RestrictToOwner(path.toStdString())) {
    if (error) *error = path.toStdString() + ": " + std::strerror(errno);
    return false;
  }
  write(s);
  // Writes now instead of in the destructor, so that status() below can still report a failed
  // write to the caller.
  s.sync();
  if (s.status() != QSettings::NoError) {
    if (error)
      *error = QCoreApplication::translate("SettingText", "%1: the settings could not be written")
                   .arg(path)
                   .toStdString();
    return false;
  }
  // The rewrite goes through a new file put in place of the old one.
  if (!platform::RestrictToOwner(path.toStdString())) {
    // The new values are already written here; false then reports that the file's mode could not
    // be narrowed.
    if (error) *error = path.toStdString() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
}  // namespace

bool SaveConnectionSetting(const std::string& setting, bool rememberPassword, std::string* error) {
  // The lambda may capture by reference, since writeUserSettings calls it before returning. Both
  // keys share one sync.
  return writeUserSettings(
      [&](QSettings& s) {
        s.setValue(QString::fromUtf8(kConnectionSettingKey), QString::fromStdString(setting));
        s.setValue(QString::fromUtf8(kRememberPasswordKey), rememberPassword);
      },
      error);
}

bool SaveLoadModeSettings(bool attributes, bool nested, bool keepSlashes, std::string* error) {
  return writeUserSettings(
      [&](QSettings& s) {
        s.setValue(QString::fromUtf8(kAttributesSettingKey), attributes);
        s.setValue(QString::fromUtf8(kNestedSettingKey), nested);
        s.setValue(QString::fromUtf8(kKeepSlashesSettingKey), keepSlashes);
      },
      error);
}

// Neither text is checked here. An empty or blank one is stored as it is and reads back as
// nullopt.
bool SaveImportModeSettings(const std::string& mode, const std::string& key, std::string* error) {
  return writeUserSettings(
      [&](QSettings& s) {
        s.setValue(QString::fromUtf8(kImportModeSettingKey), QString::fromStdString(mode));
        s.setValue(QString::fromUtf8(kImportKeySettingKey), QString::fromStdString(key));
      },
      error);
}

bool RememberPasswordSetting() {
  return userSettings().value(QString::fromUtf8(kRememberPasswordKey), false).toBool();
}

// Only a value that came from the file can be exposed by the file's mode. A readable setting tells
// through `named` whether it holds a password; for an unreadable one, redaction changing the text
// is the sign.
std::string ExposedSettingsFile(const ConnectionSetting& setting) {
  if (setting.origin != ConnectionSetting::Origin::SettingsFile) return {};
  ConnectionForm form;
  bool named = false;
  // A setting the import cannot read may hold a password all the same.
  const bool holdsPassword = form.read(setting.value, nullptr, &named)
                                 ? named
                                 : RedactConnectionString(setting.value) != setting.value;
  if (!holdsPassword) return {};
  // For this origin `source` is the path that ResolveConnectionString took from QSettings.
  return platform::OpenToOthers(setting.source) ? setting.source : std::string();
}

bool AttributesModeSetting() {
  // An INI value arrives as text, and toBool takes everything but an empty text, "0" and "false"
  // as true, so "yes" turns the mode on.
  return userSettings().value(QString::fromUtf8(kAttributesSettingKey), false).toBool();
}

bool NestedModeSetting() {
  return userSettings().value(QString::fromUtf8(kNestedSettingKey), false).toBool();
}

bool KeepSlashesSetting() {
  return userSettings().value(QString::fromUtf8(kKeepSlashesSettingKey), false).toBool();
}

std::optional<std::string> ImportModeSetting() {
  const QString v = userSettings().value(QString::fromUtf8(kImportModeSettingKey)).toString();
  // Blank counts as absent, and outer spaces are dropped: " append " gives "append".
  if (v.trimmed().isEmpty()) return std::nullopt;
  return v.trimmed().toStdString();
}

std::optional<std::string> ThreadsSetting() {
  // Kept as text; whether it is a usable number is not checked here.
  const QString v = userSettings().value(QString::fromUtf8(kThreadsSettingKey)).toString();
  if (v.trimmed().isEmpty()) return std::nullopt;
  return v.trimmed().toStdString();
}

std::optional<std::string> ImportKeySetting() {
  // A value with commas and no quotes reads as a list of its parts.
  const QVariant value = userSettings().value(QString::fromUtf8(kImportKeySettingKey));
  // Import/Key=id,name arrives as the list "id", "name" and is joined back to "id,name"; toString
  // on a list of two would give an empty text.
  const QString v = value.typeId() == QMetaType::QStringList
                        ? value.toStringList().join(QLatin1Char(','))
                        : value.toString();
  if (v.trimmed().isEmpty()) return std::nullopt;
  return v.trimmed().toStdString();
}

std::string ColumnPolicySetting() {
  // Unlike its neighbours this returns the text untrimmed, and an absent key gives an empty string
  // instead of nullopt.
  return userSettings().value(QString::fromUtf8(kColumnsSettingKey)).toString().toStdString();
}

bool SaveColumnPolicySetting(const std::string& policy, std::string* error) {
  return writeUserSettings(
      [&](QSettings& s) {
        s.setValue(QString::fromUtf8(kColumnsSettingKey), QString::fromStdString(policy));
      },
      error);
}

std::optional<std::string> LanguageSetting() {
  const QString v = userSettings().value(QString::fromUtf8(kLanguageSettingKey)).toString();
  // A blank entry gives nullopt, like a missing one, and so does not override the locale's
  // language.
  if (v.trimmed().isEmpty()) return std::nullopt;
  return v.trimmed().toStdString();
}

}  // namespace osmerin
