// Where the connection setting comes from, weakest first: the built-in default, the user's
// settings file, the environment (OSMERIN_CONNECTION), the command line.
#pragma once

#include <optional>
#include <string>

namespace osmerin {

struct ConnectionSetting {
  enum class Origin { CommandLine, Environment, SettingsFile, BuiltIn };
  std::string value;
  std::string source;  // "built-in default", the settings file's path, "OSMERIN_CONNECTION"...
  Origin origin = Origin::BuiltIn;
};

ConnectionSetting ResolveConnectionString(const std::optional<std::string>& commandLine = {});

// The user settings file and its key, for the README and --help.
std::string SettingsFilePath();
inline constexpr const char* kConnectionSettingKey = "Qry_My/ConnectionString";

// Writes the setting, which holds no password, and whether its password is kept in the
// system keyring (Qry_My/RememberPassword) to the user settings file, which is readable by
// its owner only (mode 0600). False, with the reason, when the file cannot be written.
bool SaveConnectionSetting(const std::string& setting, bool rememberPassword,
                           std::string* error = nullptr);
inline constexpr const char* kRememberPasswordKey = "Qry_My/RememberPassword";
bool RememberPasswordSetting();

// The settings file, when `setting` came from it, names a password, and others than its owner
// may read the file (as libpq warns of a password file others can read): the file's path, for
// a warning that names it and the chmod that mends it. Empty otherwise.
std::string ExposedSettingsFile(const ConnectionSetting& setting);

// The key Load/Attributes of the settings file: true turns the attributes mode on for the
// window's loads. Read afresh at each call, so that an edit counts from the next load.
inline constexpr const char* kAttributesSettingKey = "Load/Attributes";
bool AttributesModeSetting();
// The key Load/Nested: true turns the nested mode on for the window's loads, read the same way.
inline constexpr const char* kNestedSettingKey = "Load/Nested";
bool NestedModeSetting();
// The key Load/KeepDoubleSlash: true loads texts holding "//" like any other text, read the
// same way.
inline constexpr const char* kKeepSlashesSettingKey = "Load/KeepDoubleSlash";
bool KeepSlashesSetting();
// Writes the three load keys, as the window's load options dialog sets them, into the user
// settings file, kept to its owner as SaveConnectionSetting keeps it. False, with the
// reason, when the file cannot be written.
bool SaveLoadModeSettings(bool attributes, bool nested, bool keepSlashes,
                          std::string* error = nullptr);

// The key Import/Mode: what an import does with a table that is there ("replace", "append",
// "truncate", "upsert"), as written, read afresh at each call; nothing when the file gives none.
inline constexpr const char* kImportModeSettingKey = "Import/Mode";
std::optional<std::string> ImportModeSetting();
// The key Import/Key: the upsert mode's key, as --key writes it.
inline constexpr const char* kImportKeySettingKey = "Import/Key";
std::optional<std::string> ImportKeySetting();
// Writes both keys (the window's import options dialog); false, with the reason, when the file
// cannot be written.
bool SaveImportModeSettings(const std::string& mode, const std::string& key,
                            std::string* error = nullptr);
// The key Import/Columns: the window's column policy, "fixed" (the default), "fit" or "typed",
// as osmerin-cli's --columns names it; read afresh at each import. Empty when the file gives
// none.
inline constexpr const char* kColumnsSettingKey = "Import/Columns";
std::string ColumnPolicySetting();
// Writes it, as the window's choice sets it; false, with the reason, when the file cannot be
// written.
bool SaveColumnPolicySetting(const std::string& policy, std::string* error = nullptr);

// The key Import/Threads: the threads osmerin-cli's reading of the files parses on, as
// --threads writes it (1 for one thread); nothing when the file gives none (the machine's
// cores).
inline constexpr const char* kThreadsSettingKey = "Import/Threads";
std::optional<std::string> ThreadsSetting();

// The key UI/Language of the settings file: the language of the window and of osmerin-cli
// ("en" or "zh_CN"), above the locale's; nothing when the file gives none.
inline constexpr const char* kLanguageSettingKey = "UI/Language";
std::optional<std::string> LanguageSetting();

}  // namespace osmerin
