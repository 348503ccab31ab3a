// Passwords in the system keyring (the Secret Service of GNOME Keyring, or KWallet) through
// QtKeychain, one per login under the service "Osmerin", named by ConnectionForm::passwordKey.
// The settings file never holds them. Each call waits for the keyring in a local event loop
// that takes no user input, so a QCoreApplication must exist.
#pragma once

#include <chrono>
#include <string>

namespace osmerin {

struct KeyringAnswer {
  enum class Status {
    Ok,
    NotFound,   // the keyring holds no password for that login
    NoKeyring,  // no keyring service runs (no session bus, or nothing on it)
    Locked,     // the keyring is locked, and the caller may not ask the user to unlock it
    TimedOut,   // no answer within the time given
    Failed,     // the keyring refused; `error` says why
  };
  Status status = Status::Failed;
  std::string password;  // read: the password, when Ok
  std::string error;     // the keyring's own words, when not Ok; never holds a password
  bool ok() const { return status == Status::Ok; }
};

inline constexpr const char* kKeyringService = "Osmerin";

// Reads the password of `key`. With `mayAsk` false (the command line) it never makes the
// keyring ask the user anything: a locked keyring answers Locked without being unlocked.
KeyringAnswer ReadKeyringPassword(const std::string& key, bool mayAsk,
                                  std::chrono::milliseconds bound);
KeyringAnswer WriteKeyringPassword(const std::string& key, const std::string& password,
                                   std::chrono::milliseconds bound);
// Forgets the password of `key`; Ok also when there was none.
KeyringAnswer DeleteKeyringPassword(const std::string& key, std::chrono::milliseconds bound);

}  // namespace osmerin
