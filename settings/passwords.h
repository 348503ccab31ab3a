// Where the password of an import comes from when the connection setting names none, for both
// shells: OSMERIN_PASSWORD first, then (for a login, never for a database file) one typed
// earlier in this session, then the one kept in the system keyring. Passwords never reach
// the settings file.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace osmerin {

// OSMERIN_PASSWORD, when set: the password for a setting that names none.
std::optional<std::string> PasswordFromEnvironment();

struct PasswordQuestion {
  // The window: the keyring is read only when the user asked it to remember passwords
  // (Qry_My/RememberPassword), may ask the user to unlock it, and a password still missing is
  // the user's to type. The command line: the keyring is read without asking anything.
  bool interactive = false;
  std::chrono::milliseconds keyringWait = std::chrono::seconds(5);
  // A password given earlier in this session for a login (its ConnectionForm::passwordKey).
  std::function<std::optional<std::string>(const std::string& key)> session;
};

struct PasswordAnswer {
  enum class Source {
    None,         // none is needed, or none was found (the import then goes without)
    Environment,  // OSMERIN_PASSWORD
    Session,      // typed earlier in this session
    Keyring,      // the system keyring
    Ask,          // interactive only: the user is to be asked for it
  };
  Source source = Source::None;
  std::optional<std::string> password;
  std::string key;  // the login's keyring key, when the setting names a login
};

// The password to hand over with `setting`.
PasswordAnswer FindPassword(const std::string& setting, const PasswordQuestion& question);

}  // namespace osmerin
