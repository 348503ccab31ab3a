#include "importoptions.h"

namespace osmerin {

namespace {
struct ModeName {
  ImportMode mode;
  const char* name;
};
constexpr ModeName kModes[] = {
    {ImportMode::Replace, "replace"},
    {ImportMode::Append, "append"},
    {ImportMode::Truncate, "truncate"},
};
}  // namespace

std::optional<ImportMode> ImportModeByName(std::string_view name) {
  for (const ModeName& m : kModes)
    if (name == m.name) return m.mode;
  return std::nullopt;
}

const char* ImportModeName(ImportMode mode) {
  for (const ModeName& m : kModes)
    if (m.mode == mode) return m.name;
  return "replace";
}

}  // namespace osmerin
