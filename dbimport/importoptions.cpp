#include "importoptions.h"

#include <algorithm>

#include "textrules.h"

namespace osmerin {

namespace {

// The key a table is known by: its name without ZP_, folded.
std::string tableKey(std::string_view name) {
  if (name.size() >= 3 && upperAscii(name.substr(0, 3)) == "ZP_") name.remove_prefix(3);
  return foldKey(name);
}

bool names(const std::vector<std::string>& list, const std::string& key) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& n) { return tableKey(n) == key; });
}

}  // namespace

bool TableChoice::takes(std::string_view name) const {
  if (!any()) return true;
  const std::string key = tableKey(name);
  return (only.empty() || names(only, key)) && !names(skip, key);
}

std::vector<std::string> TableChoice::unknown(const TableList& tables) const {
  std::vector<std::string> out;
  for (const std::vector<std::string>* list : {&only, &skip})
    for (const std::string& n : *list)
      if (tables.indexOfKey(tableKey(n)) == kNoEntry &&
          std::find(out.begin(), out.end(), n) == out.end())
        out.push_back(n);
  return out;
}

}  // namespace osmerin
