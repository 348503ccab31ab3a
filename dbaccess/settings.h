// Where the connection setting comes from, weakest first: the built-in default, the user's
// settings file, the environment (OSMERIN_CONNECTION), the command line.
#pragma once

#include <optional>
#include <string>

namespace osmerin {

struct ConnectionSetting {
  std::string value;
  std::string source;  // "built-in default", the settings file's path, "OSMERIN_CONNECTION"...
};

ConnectionSetting ResolveConnectionString(const std::optional<std::string>& commandLine = {});

// OSMERIN_PASSWORD, when set: the password for a setting that names none.
std::optional<std::string> PasswordFromEnvironment();

// The user settings file and its key, for the README and --help.
std::string SettingsFilePath();
inline constexpr const char* kConnectionSettingKey = "Qry_My/ConnectionString";

// The key Load/Attributes of the settings file: true turns the attributes mode on for the
// window's loads. Read afresh at each call, so that an edit counts from the next load.
inline constexpr const char* kAttributesSettingKey = "Load/Attributes";
bool AttributesModeSetting();

}  // namespace osmerin
