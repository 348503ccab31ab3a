// What the program asks of the operating system beyond the C++ library, in one place: a POSIX
// side (platform_posix.cpp) and a Windows side (platform_windows.cpp), one of them chosen when
// the program is built. Files are plain C run-time descriptors on both. Paths are UTF-8 on
// both (on Windows, names outside the ANSI code page included). Errors are errno values.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace osmerin::platform {

// --- Memory ------------------------------------------------------------------------------------

// Zeroed pages of at least `bytes` (rounded up to whole pages), in huge pages where the system
// gives them and `hugePages` asks; throws std::bad_alloc when there is no room.
struct Pages {
  char* data = nullptr;
  std::size_t size = 0;
};
Pages MapPages(std::size_t bytes, bool hugePages);
void UnmapPages(const Pages& pages);

// --- Files -------------------------------------------------------------------------------------

// Opens `path` for reading, not inherited by child processes; -1 with errno set when it cannot.
// A folder opens on POSIX (DescribeFile then says Folder) and fails with EISDIR on Windows. A
// FIFO opens at once, without waiting for its writer.
int OpenForReading(const std::string& path);
// A descriptor of its own for standard input, not inherited; -1 with errno set.
int DuplicateStandardInput();
void CloseFile(int fd);

// What an open descriptor reads from.
enum class FileKind { Regular, Folder, Stream, Other };
struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;  // for a regular file
};
FileInfo DescribeFile(int fd);
// The size of `path` when it is a regular file.
std::optional<std::uint64_t> RegularFileSize(const std::string& path);

// Whether nothing is at `path` (stat's ENOENT: neither the file nor, maybe, its folder).
bool IsAbsent(const std::string& path);
// Removes the file `path`; false with errno set when it cannot (on Windows also while another
// program holds it open).
bool RemoveFile(const std::string& path);

// Waits up to `timeoutMs` for a stream to have input (or its end): 1 when a read would not
// wait, 0 when the time ran out, -1 (errno set) on failure.
int WaitForInput(int fd, int timeoutMs);
// Up to `len` bytes from the descriptor's position: 0 at its end, -1 (errno set) on failure.
long ReadSome(int fd, char* out, std::size_t len);

// Reads and writes at an offset, leaving the descriptor's position alone; as pread/pwrite.
long ReadAt(int fd, char* out, std::size_t len, std::uint64_t offset);
long WriteAt(int fd, const char* bytes, std::size_t len, std::uint64_t offset);
// Puts what was written to the file on the disk (its data; the names need not follow).
void SyncData(int fd);
// Opens a file that others write, for SyncData only; -1 with errno set.
int OpenForSyncing(const std::string& path);

// The folder for temporary files: $TMPDIR or /tmp; on Windows the user's temporary folder.
std::string TemporaryFolder();
// A new file in `folder` for reading and writing, that no other user may read and that goes
// with the process however it ends (it has no name, or is removed on close); -1 with errno.
int OpenTemporaryFile(const std::string& folder);

// Makes `path` (created when missing) readable and writable by its owner only; false with
// errno set when it cannot.
bool RestrictToOwner(const std::string& path);
// Whether anyone but the file's owner (and the system) may read or change it.
bool OpenToOthers(const std::string& path);

// --- Processes ---------------------------------------------------------------------------------

// While one lives, Ctrl-C, SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break and the closing
// of the console, a log-off or a shut-down) set `cancel`, so that the work under way stops
// after its current step; a second one ends the program at once.
class StopRequests {
 public:
  explicit StopRequests(std::atomic<bool>& cancel);
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;
  // The exit code that tells what stopped the program: 128 + the signal's number (130 for
  // Ctrl-C, 143 for SIGTERM or the console's closing).
  static int ExitCode();
};

// The program's arguments after the program's name, in UTF-8 (on Windows from the wide command
// line, so that names outside the ANSI code page arrive whole; `argv` as a library such as Qt
// left it says which of them are there).
std::vector<std::string> Arguments(int argc, char** argv);
// A path for std::filesystem from a UTF-8 name.
std::filesystem::path FilePath(const std::string& utf8);

// Whether the system always has a desktop to show windows on (Windows), rather than a display
// named by the environment (X11, Wayland).
#ifdef _WIN32
inline constexpr bool kOwnDesktop = true;
#else
inline constexpr bool kOwnDesktop = false;
#endif

// Makes standard output and error carry the program's bytes as they are: on Windows not
// text mode (which would put a CR before every LF, the CR LF of SQL statements included), and
// a console that shows UTF-8. Nothing to do on POSIX.
void UseStandardStreamsAsIs();

// Whether the descriptor is a terminal (a console on Windows).
bool IsTerminal(int fd);
// Ends the process at once with `code`, running no exit handlers.
[[noreturn]] void ExitNow(int code);

// The cores the process may run on (its affinity, where the system has one); at least 1.
unsigned UsableCores();

// The machine's physical memory in bytes; 0 when it cannot be known.
std::uint64_t PhysicalMemoryBytes();
// The bytes free for this user in the file system of `folder`.
std::optional<std::uint64_t> FreeSpaceBytes(const std::string& folder);

// The most memory the process has held at once, in KiB (resident set, working set on
// Windows).
long PeakMemoryKb();

// Whether the system keeps passwords in a store of its own that is always there (Windows'
// credential store), rather than in a Secret Service reached over D-Bus.
#ifdef _WIN32
inline constexpr bool kOwnKeyring = true;
#else
inline constexpr bool kOwnKeyring = false;
#endif

// The first of Microsoft's ODBC drivers for SQL Server that the system's driver manager has
// installed ("ODBC Driver 18 for SQL Server", then 17, then "SQL Server"); empty where there
// is none (always on POSIX, where the FreeTDS driver is used).
std::string MicrosoftSqlServerDriver();

// --- Libraries and sockets ---------------------------------------------------------------------

// A reference to the already loaded library whose file name is `name` (no folder), or null;
// given back with ReleaseLibrary.
void* LoadedLibrary(const std::string& name);
void* LibrarySymbol(void* library, const char* symbol);
void ReleaseLibrary(void* library);

// Whether ConnectedTcpSockets can list them.
#ifdef _WIN32
inline constexpr bool kListsSockets = false;
#else
inline constexpr bool kListsSockets = true;
#endif
// A socket as the system numbers it (a descriptor, or a Windows SOCKET).
using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;
// The connected TCP sockets this process holds, in order; empty where the system does not
// list them (Windows), which leaves a driver's own time-out alone in charge.
std::vector<Socket> ConnectedTcpSockets();
// Shuts the socket down both ways, so that a call waiting on it returns at once.
void ShutDownSocket(Socket socket);

}  // namespace osmerin::platform
