// How much of the machine a load and an import may take, so that a file that expands beyond
// reason (an entity or compression bomb) is refused with the bound it met instead of filling
// memory or the disk. Each bound is in proportion to the machine unless the user names one.
#pragma once

#include <cstdint>
#include <string>

namespace osmerin {

// A bound and what it was taken from.
struct MachineBound {
  std::uint64_t bytes = 0;
  // Named by the user (the environment variable `variable`), or derived from `basis`: the
  // machine's memory, or the space free in a folder.
  bool fromEnvironment = false;
  const char* variable = "";
  std::uint64_t basis = 0;
};

// The memory the tree may take: OSMERIN_TREE_MEMORY (bytes, or with K, M, G or T), else half
// of the memory the process may use (the physical memory, or the control group's limit when
// that is lower).
inline constexpr const char* kTreeMemoryVariable = "OSMERIN_TREE_MEMORY";
MachineBound TreeMemoryBound();

// The bytes the temporary file of rows may take in `folder`: OSMERIN_ROWS_FILE_LIMIT, else
// nine tenths of the space free there when the file is made (the rest is left for whatever
// else writes there, the database among them). No bound when the free space cannot be known.
inline constexpr const char* kRowsFileVariable = "OSMERIN_ROWS_FILE_LIMIT";
MachineBound RowsFileBound(const std::string& folder);

// "16.0 MiB", "3 B": a size for a message.
std::string FormatBytes(std::uint64_t bytes);

// Reads a size as the variables give it: digits, then optionally K, M, G or T (powers of
// 1024, an "iB" or "B" after it allowed). False for anything else, or for 0.
bool ParseBytes(const std::string& text, std::uint64_t& bytes);

}  // namespace osmerin
