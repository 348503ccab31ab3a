// The throw-away PostgreSQL and MariaDB servers of the tests (throwaway_server.sh): each
// started once per test program, in a temporary folder on a free loopback port, with the
// user "osmerin", the given password and a database "hr"; each stops by itself when the
// program ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace osmerin::testing {

// The server's port, 0 when it did not start. `kind` is "postgresql" or "mariadb".
inline int ThrowawayServerPort(const std::string& kind, const char* password) {
  static std::map<std::string, int> ports;
  int& port = ports[kind];
  if (port) return port;
  setenv("OSMERIN_TEST_PASSWORD", password, 1);
  const std::string command =
      std::string(THROWAWAY_SERVER) + " " + kind + " " + std::to_string(getpid()) + " 900";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return 0;
  char line[64] = {};
  if (!fgets(line, sizeof line, out)) line[0] = 0;
  if (pclose(out) == 0) port = std::atoi(line);
  return port;
}

// SIGSTOP is delivered after kill() returns: waits until every thread of `pid` has stopped,
// so that nothing sent afterwards is served.
inline bool WaitStopped(pid_t pid) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    bool all = true;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      std::string stat;
      std::getline(std::ifstream(task.path() / "stat"), stat);
      const std::size_t end = stat.rfind(')');  // the name may hold spaces
      if (end == std::string::npos || end + 2 >= stat.size() ||
          (stat[end + 2] != 'T' && stat[end + 2] != 't'))
        all = false;
    }
    if (all) return true;
    usleep(10000);
  }
  return false;
}

}  // namespace osmerin::testing
