#include "passwords.h"

#include <cstdlib>

#include "connectionform.h"
#include "registry.h"
#include "keyring.h"
#include "settings.h"

namespace osmerin {

std::optional<std::string> PasswordFromEnvironment() {
  if (const char* pw = std::getenv("OSMERIN_PASSWORD")) return std::string(pw);
  return std::nullopt;
}

PasswordAnswer FindPassword(const std::string& setting, const PasswordQuestion& question) {
  using Source = PasswordAnswer::Source;
  // A password the setting names wins over every other, OSMERIN_PASSWORD's too.
  if (std::optional<std::string> env = PasswordFromEnvironment())
    return {Source::Environment, std::move(env), {}};
  ConnectionForm form;
  bool named = false;
  // A setting that names its password (or that cannot be read, which the import reports)
  // needs none from here.
  if (!form.read(setting, nullptr, &named) || named) return {};
  const ConnectionFields& f = form.fields();
  if (!DatabaseOf(f.kind).login || f.user.empty()) return {};
  PasswordAnswer answer;
  answer.key = form.passwordKey();
  if (question.session)
    if (std::optional<std::string> typed = question.session(answer.key)) {
      answer.source = Source::Session;
      answer.password = std::move(typed);
      return answer;
    }
  if (!question.interactive || RememberPasswordSetting()) {
    KeyringAnswer a =
        ReadKeyringPassword(answer.key, /*mayAsk=*/question.interactive, question.keyringWait);
    if (a.ok()) {
      answer.source = Source::Keyring;
      answer.password = std::move(a.password);
      return answer;
    }
  }
  if (question.interactive) answer.source = Source::Ask;
  return answer;
}

}  // namespace osmerin
