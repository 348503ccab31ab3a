// Small helpers shared by the tests: a scratch folder that cleans up after itself, files read back.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace osmerin::testing {

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp: a new name until one is free.
    static std::atomic<unsigned> counter{0};
    for (;;) {
      path_ = std::filesystem::temp_directory_path() /
              ("osmerin-test-" + std::to_string(std::rand()) + "-" + std::to_string(counter++));
      if (std::filesystem::create_directory(path_)) break;
    }
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "osmerin-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
#endif
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path(std::string_view name) const { return (path_ / name).string(); }
  // Writes `bytes` to a file in the folder and gives its path.
  std::string write(std::string_view name, std::string_view bytes) const {
    std::string p = path(name);
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the life of the object (unsets it for a null value), and
// puts back what was there.
class EnvSetting {
#ifdef _WIN32
  // No setenv on Windows: _putenv_s, where an empty value removes the variable.
  static void setenv(const char* name, const char* value, int) { _putenv_s(name, value); }
  static void unsetenv(const char* name) { _putenv_s(name, ""); }
#endif

 public:
  EnvSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
      hadOld_ = true;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvSetting() {
    if (hadOld_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  std::string name_, old_;
  bool hadOld_ = false;
};

// A file's whole text ("" when it cannot be read).
inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file's permission bits (0 when it is not there).
inline unsigned FileMode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Runs `command` with /bin/sh in the folder `dir` (fixtures made by the system's own tools:
// gzip, xz, bzip2, zstd, zip, tar); its exit status.
inline int ShellIn(const std::string& dir, const std::string& command) {
  return std::system(("cd '" + dir + "' && " + command).c_str());
}

// The project's own source folder, for fixtures such as examples/.
inline std::string sourcePath(std::string_view rel) {
  return std::string(OSMERIN_SOURCE_DIR) + "/" + std::string(rel);
}

// An import's summary without the paragraph that names its target and tables, for tests of
// the rest of it (the target holds a folder or port of the test's own).
inline std::string WithoutTarget(std::string summary) {
  for (std::string_view head : {"\n\n目标：", "\n\nTarget: "}) {
    const std::size_t p = summary.find(head);
    if (p == std::string::npos) continue;
    const std::size_t q = summary.find("\n\n", p + 2);
    const bool lineEnd = !summary.empty() && summary.back() == '\n';
    if (q == std::string::npos)
      summary = summary.substr(0, p) + (lineEnd ? "\n" : "");
    else
      summary.erase(p, q - p);
  }
  return summary;
}

}  // namespace osmerin::testing
