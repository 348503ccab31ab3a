// Keeping passwords out of core dumps: a program that may hold one dumps no core.
#pragma once

namespace osmerin {

// Sets the core file size limit to 0, soft and hard, so that neither this process nor a child
// writes a core, nor hands one to a core handler that keeps to the limit. With `nonDumpable`
// the process is also made non-dumpable (Linux), so that no handler gets its memory at all;
// that also closes ptrace and most of /proc/PID to the user's other processes. Does nothing
// where there are no such limits (Windows). False when the system refused any of it.
bool DisableCoreDumps(bool nonDumpable);

}  // namespace osmerin
