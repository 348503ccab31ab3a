/*
 * Works out how many bytes a load's tree and its rows file may take. Each bound comes from its
 * environment variable if that parses as a size, else from a share of the memory or free disk
 * space found. An unknown basis gives the largest 64-bit number, which stands for no bound.
 * ParseBytes reads both the variables and the control group's files.
 */
#include "loadbounds.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform.h"

namespace osmerin {

namespace {

// The variable `name` as a size, when it is set to one.
bool fromVariable(const char* name, MachineBound& bound) {
  const char* value = std::getenv(name);
  // Unset, empty and unreadable values all leave the bound to be derived from the machine.
  if (!value || !*value || !ParseBytes(value, bound.bytes)) return false;
  bound.fromEnvironment = true;
  // Keeps the pointer, so `name` must outlive the bound; both callers pass constants.
  bound.variable = name;
  return true;
}

// The control group's memory limit, when the process runs under one (a container, a
// systemd unit): "max" or no file means none.
std::uint64_t groupMemoryLimit() {
  // Version 2 of control groups first, then version 1; the first file that holds a size wins.
  for (const char* path :
       {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    std::ifstream in(path);
    std::string text;
    if (in >> text) {
      std::uint64_t n = 0;
      if (text != "max" && ParseBytes(text, n)) return n;
    }
  }
  return 0;
}

}  // namespace

MachineBound TreeMemoryBound() {
  MachineBound bound;
  bound.variable = kTreeMemoryVariable;
  if (fromVariable(kTreeMemoryVariable, bound)) return bound;
  std::uint64_t memory = platform::PhysicalMemoryBytes();
  // A memory of 0 means unknown, so any group limit replaces it. With 8 GiB physical and a 2 GiB
  // limit, the bound is 1 GiB.
  if (const std::uint64_t group = groupMemoryLimit(); group > 0 && (memory == 0 || group < memory))
    memory = group;
  bound.basis = memory;
  bound.bytes = memory ? memory / 2 : ~std::uint64_t{0};
  return bound;
}

MachineBound RowsFileBound(const std::string& folder) {
  MachineBound bound;
  bound.variable = kRowsFileVariable;
  if (fromVariable(kRowsFileVariable, bound)) return bound;
  const std::optional<std::uint64_t> free = platform::FreeSpaceBytes(folder);
  // Unknown space differs from none: a full disk reports 0 and gets a bound of 0.
  if (!free) {
    bound.bytes = ~std::uint64_t{0};
    return bound;
  }
  bound.basis = *free;
  // Dividing first keeps the product from overflowing.
  bound.bytes = bound.basis / 10 * 9;
  return bound;
}

std::string FormatBytes(std::uint64_t bytes) {
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double v = static_cast<double>(bytes) / 1024;
  int u = 0;
  while (v >= 1024 && u < 5) {
    v /= 1024;
    ++u;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", v, units[u]);
  return text;
}

bool ParseBytes(const std::string& text, std::uint64_t& bytes) {
  std::size_t i = 0;
  std::uint64_t n = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Leaves room for any next digit, so n * 10 + 9 still fits.
    if (n > (~std::uint64_t{0} - 9) / 10) return false;
    n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (i == 0) return false;
  unsigned shift = 0;
  if (i < text.size()) {
    switch (std::toupper(static_cast<unsigned char>(text[i]))) {
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      case 'T':
        shift = 40;
        break;
      default:
        return false;
    }
    ++i;
    const std::string rest = text.substr(i);
    if (!rest.empty() && rest != "B" && rest != "iB" && rest != "b" && rest != "ib") return false;
  }
  // Refuses a size whose high bits the shift would lose: with T, n may be at most 16777215.
  if (shift && n > (~std::uint64_t{0} >> shift)) return false;
  if (n == 0) return false;
  // Written only on success, so a failed call leaves the caller's value alone. "16M" gives 16 <<
  // 20, or 16777216.
  bytes = n << shift;
  return true;
}

}  // namespace osmerin
