#include "connectionstring.h"

#include <cctype>

#include "settingforms.h"
#include "settingwords.h"

namespace osmerin {

namespace {
ParsedConnection read(std::string_view text, const std::optional<std::string>& envPassword,
                      std::string_view freetdsDriver) {
  if (IsUrlSetting(text)) return ReadUrlSetting(text, envPassword);
  const SettingPairs pairs = SplitSetting(text);
  ParsedConnection r;
  if (!ReadCommonKeys(text, pairs, envPassword, r)) return r;
  if (IsOdbcForm(pairs)) return ReadOdbcSetting(text, pairs, envPassword, std::move(r));
  return ReadOleDbSetting(pairs, freetdsDriver, std::move(r));
}
}  // namespace

ParsedConnection ParseConnectionString(std::string_view text,
                                       const std::optional<std::string>& envPassword,
                                       std::string_view freetdsDriver) {
  ParsedConnection r = read(text, envPassword, freetdsDriver);
  if (!r.ok && r.error.empty()) r.error = SettingReasonText(r.why);
  return r;
}

std::string RedactConnectionString(std::string_view text) {
  if (IsUrlSetting(text)) return MaskUrlSetting(text);
  return MaskPairs(text, SplitSetting(text));
}

std::string ScrubSecret(std::string message, std::string_view secret) {
  if (secret.empty()) return message;
  // Only where the secret stands as a word of its own: masking it inside other words would
  // garble the message and show where the secret's letters are.
  auto wordByte = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80 || c == '_';
  };
  for (std::size_t at = message.find(secret); at != std::string::npos;) {
    const std::size_t end = at + secret.size();
    const bool standsAlone = (at == 0 || !wordByte(message[at - 1])) &&
                             (end >= message.size() || !wordByte(message[end]));
    if (standsAlone) {
      message.replace(at, secret.size(), "****");
      at = message.find(secret, at + 4);
    } else {
      at = message.find(secret, at + 1);
    }
  }
  return message;
}

std::vector<SettingPart> SettingParts(std::string_view text) {
  std::vector<SettingPart> parts;
  if (IsUrlSetting(text)) return parts;
  for (const SettingPair& p : SplitSetting(text))
    parts.push_back({p.rawKey, p.key, p.value, std::string(text.substr(p.begin, p.end - p.begin))});
  return parts;
}

bool IsConnectionUrl(std::string_view text) { return IsUrlSetting(text); }

}  // namespace osmerin
