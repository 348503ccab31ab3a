#include "settings.h"

#include <QSettings>
#include <cstdlib>

#include "connectionstring.h"

namespace osmerin {

namespace {
// Returned as a temporary, since a QSettings cannot be copied or moved.
QSettings userSettings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Osmerin"),
                   QStringLiteral("Osmerin"));
}
}  // namespace

std::string SettingsFilePath() { return userSettings().fileName().toStdString(); }

ConnectionSetting ResolveConnectionString(const std::optional<std::string>& commandLine) {
  if (commandLine) return {*commandLine, "--connection"};
  if (const char* env = std::getenv("OSMERIN_CONNECTION"); env && *env)
    return {env, "OSMERIN_CONNECTION"};
  QSettings s = userSettings();
  const QVariant v = s.value(QString::fromUtf8(kConnectionSettingKey));
  if (v.isValid() && !v.toString().isEmpty())
    return {v.toString().toStdString(), s.fileName().toStdString()};
  return {kDefaultConnectionString, "built-in default"};
}

bool AttributesModeSetting() {
  return userSettings().value(QString::fromUtf8(kAttributesSettingKey), false).toBool();
}

std::optional<std::string> PasswordFromEnvironment() {
  // Unlike the connection variable, one set to nothing counts: it gives an empty password, not
  // nullopt.
  if (const char* pw = std::getenv("OSMERIN_PASSWORD")) return std::string(pw);
  return std::nullopt;
}

}  // namespace osmerin
