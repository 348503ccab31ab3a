// Fuzzes the connection setting's parser and its redaction. The bytes before a first NUL are
// the setting; those after it, if any, the password from the environment. A byte 0x01 stands
// for a word that occurs nowhere else: when the input holds it once and the password in use
// contains it, no error, description or redacted setting may show it, since that could only
// be a piece of the password. (A check for the password itself would trip over settings that
// rightly hold its text elsewhere, as the user name, say.)
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "connectionstring.h"

namespace {

using namespace osmerin;

constexpr std::string_view kMarker = "Qm7Vx2Kp";

[[noreturn]] void leak(const char* where, std::string_view setting, std::string_view text) {
  std::fprintf(stderr, "password shown in %s\nsetting: %.*s\ntext: %.*s\n", where,
               static_cast<int>(setting.size()), setting.data(), static_cast<int>(text.size()),
               text.data());
  std::abort();
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// The bytes with every 0x01 written as the marker.
std::string marked(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\x01')
      out += kMarker;
    else
      out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string setting = marked(input.substr(0, nul));
  std::optional<std::string> envPassword;
  if (nul != std::string_view::npos) envPassword = marked(input.substr(nul + 1));

  const ParsedConnection parsed = ParseConnectionString(setting, envPassword);
  const std::string redacted = RedactConnectionString(setting);
  // The marker may also be written out, so it is counted after the replacement.
  const std::size_t markers =
      count(setting, kMarker) + (envPassword ? count(*envPassword, kMarker) : 0);
  if (markers == 1 && parsed.target.password.find(kMarker) != std::string::npos) {
    if (redacted.find(kMarker) != std::string::npos)
      leak("the redacted setting", setting, redacted);
    if (parsed.error.find(kMarker) != std::string::npos) leak("the error", setting, parsed.error);
    if (parsed.target.description.find(kMarker) != std::string::npos)
      leak("the description", setting, parsed.target.description);
  }
  // A password written after a URL as the key=value forms write one is refused (unless it
  // stands inside the URL's own password, which then holds it) and shown nowhere.
  if (const std::size_t at = setting.find(kMarker);
      markers == 1 && at != std::string::npos && IsConnectionUrl(setting)) {
    std::string before = setting.substr(0, at);
    for (char& c : before) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (before.ends_with(";password=") || before.ends_with(";pwd=")) {
      if (parsed.ok && parsed.target.password.find(kMarker) == std::string::npos)
        leak("the setting read (a password after the URL)", setting, parsed.target.description);
      if (redacted.find(kMarker) != std::string::npos)
        leak("the redacted setting", setting, redacted);
      if (parsed.error.find(kMarker) != std::string::npos) leak("the error", setting, parsed.error);
    }
  }
  // Each mask stands for a whole value: anything after it before the next ';' (white space aside;
  // in a URL the '@' before the host) would be a piece of the password it failed to cover.
  if (setting.find("****") == std::string::npos) {
    for (std::size_t at = redacted.find("****"); at != std::string::npos;
         at = redacted.find("****", at + 4)) {
      const std::size_t semi = redacted.find(';', at + 4);
      const std::string_view tail = std::string_view(redacted).substr(
          at + 4, (semi == std::string::npos ? redacted.size() : semi) - at - 4);
      const bool blank = std::all_of(tail.begin(), tail.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c));
      });
      if (!blank && !tail.starts_with('@')) leak("the text after a mask", setting, redacted);
    }
  }
  return 0;
}
