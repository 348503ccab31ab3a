/*
 * Turns off core files for the process, and on request its dumpable flag, merging both results
 * into one.
 */
#include "coredumps.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace osmerin {

bool DisableCoreDumps(bool nonDumpable) {
  bool ok = true;
#if defined(__unix__) || defined(__APPLE__)
  const rlimit none{0, 0};
  ok = ::setrlimit(RLIMIT_CORE, &none) == 0;
#endif
#if defined(__linux__)
  // The prctl call stands before `&& ok` so that it still runs after a refused setrlimit.
  if (nonDumpable) ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
#else
  (void)nonDumpable;
#endif
  return ok;
}

}  // namespace osmerin
