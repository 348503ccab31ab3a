// The Windows side of platform.h. Descriptors are the C run-time's, over Windows handles;
// paths arrive as UTF-8 and go to the wide (UTF-16) calls, so that names outside the ANSI
// code page open too.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#include <psapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shellapi.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "platform.h"

namespace osmerin::platform {

namespace {

// Carries out the platform calls through the Win32 API while keeping POSIX manners towards the
// caller. Paths are widened from UTF-8 before each system call, handles are wrapped in C run-time
// descriptors that then own them, and Windows error codes are translated to errno values. The
// calls that take a descriptor get its handle back where the run-time has no fitting function. A
// console handler on a thread of its own shares the cancel pointer and the signal number with
// StopRequests and ExitCode. The two access-list functions both compare or grant by the SID of the
// current user.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  // The first call only measures, the second fills. The length is passed explicitly, so no
  // terminating null is counted and nulls inside the text survive.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// errno for the last Windows error.
int errnoOf(DWORD e) {
  // Several Windows codes fall together: a malformed name counts as a missing file, and a file
  // that another program holds counts as access denied. A code not listed becomes EIO, so a caller
  // that needs to tell a further case apart needs a new entry here.
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

// The handle still belongs to the descriptor and must not be closed on its own. For a bad
// descriptor this gives INVALID_HANDLE_VALUE.
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The SID of the user the process runs as, in `buffer`.
PSID currentUser(std::vector<unsigned char>& buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD length = 0;
  // Called without a buffer only to learn the length, since a SID varies in size.
  GetTokenInformation(token, TokenUser, nullptr, 0, &length);
  buffer.resize(length ? length : 1);
  const bool ok = GetTokenInformation(token, TokenUser, buffer.data(), length, &length);
  CloseHandle(token);
  // The SID lies inside `buffer`, so the caller must keep the buffer alive and unchanged for as
  // long as it uses the pointer.
  return ok ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid : nullptr;
}

}  // namespace

Pages MapPages(std::size_t bytes, bool /*hugePages: they need a privilege users lack*/) {
  // Rounds up to a multiple of 4096, so 1 byte becomes 4096 and 4097 become 8192. VirtualAlloc
  // hands out committed pages zeroed.
  const std::size_t rounded = (bytes + 4095) & ~std::size_t{4095};
  void* p = VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!p) throw std::bad_alloc();
  return {static_cast<char*>(p), rounded};
}

void UnmapPages(const Pages& pages) {
  // MEM_RELEASE wants a size of 0 and frees the whole reservation, so data must be the very
  // address that MapPages returned.
  if (pages.data) VirtualFree(pages.data, 0, MEM_RELEASE);
}

int OpenForReading(const std::string& path) {
  const std::wstring w = wide(path);
  // Folders are sorted out first because CreateFileW would refuse one with access denied, which
  // would reach the caller as EACCES instead of EISDIR.
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return -1;
  }
  // Others may go on writing or removing the file while it is read, as on POSIX.
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errnoOf(GetLastError());
    return -1;
  }
  // From here on the descriptor owns the handle, and closing it closes both. Only when no
  // descriptor can be made is the handle still ours to close.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

int DuplicateStandardInput() {
  const int fd = _dup(0);
  // In text mode the run-time would turn CR LF into LF and take a Ctrl-Z as the end of the input.
  if (fd >= 0) _setmode(fd, _O_BINARY);
  return fd;
}

void CloseFile(int fd) { _close(fd); }

FileInfo DescribeFile(int fd) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return {};
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info{};
      if (!GetFileInformationByHandle(h, &info)) return {};
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {FileKind::Folder, 0};
      // The size comes in two 32-bit halves: high 1 and low 5 make 4294967296 + 5 = 4294967301.
      return {FileKind::Regular,
              (std::uint64_t{info.nFileSizeHigh} << 32) | std::uint64_t{info.nFileSizeLow}};
    }
    case FILE_TYPE_PIPE:
    case FILE_TYPE_CHAR:
      return {FileKind::Stream, 0};
    default:
      return {};
  }
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return (std::uint64_t{data.nFileSizeHigh} << 32) | std::uint64_t{data.nFileSizeLow};
}

bool IsAbsent(const std::string& path) {
  if (GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD e = GetLastError();
  // Other errors, such as access denied, mean that something may well be there, so they do not
  // count as absent.
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

bool RemoveFile(const std::string& path) {
  if (DeleteFileW(wide(path).c_str())) return true;
  errno = errnoOf(GetLastError());
  return false;
}

int WaitForInput(int fd, int timeoutMs) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: {
      // A pipe cannot be waited on: it is looked at every few milliseconds. Its end (the
      // writer gone) counts as input, which the read then finds.
      const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMs, 0));
      // Looks at the pipe before the clock, so a time-out of 0 still looks once and answers at
      // once.
      for (;;) {
        DWORD available = 0;
        // A failed peek also returns 1: the read that follows then meets the end or the error
        // itself.
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || available > 0) return 1;
        if (GetTickCount64() >= until) return 0;
        Sleep(5);
      }
    }
    case FILE_TYPE_CHAR:
      // A console signals its input; a device that cannot be waited on (NUL) is read at once.
      return WaitForSingleObject(h, static_cast<DWORD>(std::max(timeoutMs, 0))) == WAIT_TIMEOUT
                 ? 0
                 : 1;
    default:
      // A file on disk never makes a reader wait.
      return 1;
  }
}

long ReadSome(int fd, char* out, std::size_t len) {
  // _read takes at most INT_MAX bytes at a time; a longer request is cut and comes back as a short
  // read.
  const int n = _read(fd, out, static_cast<unsigned>(std::min<std::size_t>(len, INT_MAX)));
  // A pipe whose writer has gone ends there.
  if (n < 0 && errno == EPIPE) return 0;
  return n;
}

long ReadAt(int fd, char* out, std::size_t len, std::uint64_t offset) {
  OVERLAPPED at{};
  // The offset is split into its 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  // At most 1 GiB goes in one call, which fits both the DWORD count and the 32-bit long returned.
  // A request for 3 GiB therefore comes back short, and the caller has to ask again for the rest.
  if (!ReadFile(handleOf(fd), out, static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30)), &done,
                &at)) {
    const DWORD e = GetLastError();
    // With an explicit offset, a read at or past the end fails with this code; it becomes 0, as
    // pread reports it.
    if (e == ERROR_HANDLE_EOF) return 0;
    errno = errnoOf(e);
    return -1;
  }
  return static_cast<long>(done);
}

long WriteAt(int fd, const char* bytes, std::size_t len, std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  // Capped at 1 GiB like ReadAt, so a larger block needs further calls, each from the offset
  // reached so far.
  if (!WriteFile(handleOf(fd), bytes, static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30)),
                 &done, &at)) {
    errno = errnoOf(GetLastError());
    return -1;
  }
  return static_cast<long>(done);
}

void SyncData(int fd) { FlushFileBuffers(handleOf(fd)); }

int OpenForSyncing(const std::string& path) {
  // Flushing takes a handle that may write; the file stays open to its other users.
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errnoOf(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

std::string TemporaryFolder() {
  if (const char* env = std::getenv("TMPDIR"); env && *env) return env;
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  std::wstring w(buffer, n);
  while (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
  return narrow(w);
}

int OpenTemporaryFile(const std::string& folder) {
  // No unnamed files on Windows: a named one that nobody else may open while it is open and
  // that the system removes when its last handle closes, also when the process is killed.
  // The user's temporary folder admits only its user.
  static std::atomic<unsigned> counter{0};
  // The process number keeps programs apart and the atomic counter keeps threads apart. Should a
  // name be taken all the same, the next round draws a new counter value; after 100 rounds the
  // call gives up with EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + "\\osmerin-rows-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(counter++) + "-" +
                             std::to_string(GetTickCount64() % 100000) + ".tmp";
    // CREATE_NEW fails on an existing file instead of opening it, so the file is always one made
    // here.
    HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = GetLastError();
      if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
      errno = errnoOf(e);
      return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      // Closing the last handle also removes the file, so nothing is left behind when no
      // descriptor can be had.
      CloseHandle(h);
      errno = EMFILE;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool RestrictToOwner(const std::string& path) {
  const std::wstring w = wide(path);
  // OPEN_ALWAYS creates a missing file and leaves the contents of an existing one alone. The
  // handle is needed only for that, since the access list is set by path below.
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errnoOf(GetLastError());
    return false;
  }
  CloseHandle(h);
  std::vector<unsigned char> buffer;
  PSID user = currentUser(buffer);
  if (!user) {
    errno = EACCES;
    return false;
  }
  // One entry, the user's, and none inherited from the folder.
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  // With TRUSTEE_IS_SID this field carries a pointer to the SID, not a string. It points into
  // `buffer`, which must live until the list has been built.
  access.Trustee.ptstrName = static_cast<LPWSTR>(user);
  PACL acl = nullptr;
  if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) {
    errno = EACCES;
    return false;
  }
  // The PROTECTED flag is what cuts off the folder's entries; without it they would be inherited
  // beside the new one. The call returns its error code directly, so rc goes to errnoOf and not
  // GetLastError.
  const DWORD rc = SetNamedSecurityInfoW(const_cast<LPWSTR>(w.c_str()), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION |
                                             PROTECTED_DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, acl, nullptr);
  // Freed before rc is looked at, so that success and failure both release the list.
  LocalFree(acl);
  if (rc != ERROR_SUCCESS) {
    errno = errnoOf(rc);
    return false;
  }
  return true;
}

bool OpenToOthers(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // dacl points into the descriptor sd, so sd may be freed only after the loop has finished with
  // the entries. A file whose list cannot be read is reported as not open.
  if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  std::vector<unsigned char> buffer;
  PSID user = currentUser(buffer);
  bool open = dacl == nullptr;  // no list at all lets everyone in
  // Stops at the first entry that admits somebody else. Deny entries are passed over, since they
  // grant nothing.
  for (DWORD i = 0; !open && dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // The SID is stored inside the entry itself, beginning at SidStart, so the address of that
    // field is the SID.
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    // The user, the system and the administrators may read any of the user's files.
    if ((user && EqualSid(sid, user)) || IsWellKnownSid(sid, WinLocalSystemSid) ||
        IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinCreatorOwnerSid))
      continue;
    open = true;
  }
  LocalFree(sd);
  return open;
}

namespace {
std::atomic<bool>* gCancel = nullptr;
// Windows runs the handler on a separate thread, so the number is an atomic that both threads may
// touch. 0 means that no event has come yet.
std::atomic<int> gSignal{0};

BOOL WINAPI onConsoleEvent(DWORD event) {
  // The numbers of the POSIX signals these stand for, for the exit code.
  const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2 : 15;
  int none = 0;
  // The exchange succeeds only while gSignal is 0. A first Ctrl-C stores 2 and goes on; a second
  // event finds the 2, stores nothing and is passed on.
  if (!gSignal.compare_exchange_strong(none, signal))
    return FALSE;  // the second one: the default handler ends the program
  if (gCancel) gCancel->store(true);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The process ends once this returns: the work gets the few seconds Windows allows to
    // stop, roll back and say so, and the program's own exit ends this thread with it.
    Sleep(4500);
  }
  return TRUE;
}
}  // namespace

StopRequests::StopRequests(std::atomic<bool>& cancel) {
  // The flag is in place before the handler is registered, so an event that comes at once finds
  // it.
  gCancel = &cancel;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopRequests::~StopRequests() { SetConsoleCtrlHandler(onConsoleEvent, FALSE); }

int StopRequests::ExitCode() {
  const int s = gSignal.load();
  // Ctrl-C or Ctrl-Break gives 128 + 2 = 130, the closing of the console 128 + 15 = 143. With no
  // event recorded the answer is 130.
  return s ? 128 + s : 130;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  // The first wide argument not yet matched. Moving it only forwards keeps the order and lets
  // equal arguments pair up one by one.
  int j = 1;
  for (int i = 1; i < argc; ++i) {
    // The wide argument whose ANSI form argv holds; argv's own when none is.
    std::string found = argv[i];
    // Wide arguments that a library has taken out of argv are skipped. With "prog -style x a.sql"
    // and only a.sql left in argv, k passes 1 and 2, matches at 3, and j becomes 4. When nothing
    // matches, j stays where it was for the next argument.
    for (int k = j; wideArgs && k < count; ++k) {
      // The length of -1 makes the count include the terminating null, so the string gets one
      // character less.
      const int n = WideCharToMultiByte(CP_ACP, 0, wideArgs[k], -1, nullptr, 0, nullptr, nullptr);
      std::string ansi(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
      if (n > 0) WideCharToMultiByte(CP_ACP, 0, wideArgs[k], -1, ansi.data(), n, nullptr, nullptr);
      if (ansi == argv[i]) {
        found = narrow(wideArgs[k]);
        j = k + 1;
        break;
      }
    }
    out.push_back(std::move(found));
  }
  if (wideArgs) LocalFree(wideArgs);
  return out;
}

std::filesystem::path FilePath(const std::string& utf8) { return std::filesystem::path(wide(utf8)); }

void UseStandardStreamsAsIs() {
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
}

bool IsTerminal(int fd) {
  DWORD mode = 0;
  // Only a console has a console mode. The call fails for files and pipes, and also for NUL,
  // although that is a character device.
  return GetConsoleMode(handleOf(fd), &mode) != 0;
}

void ExitNow(int code) { _exit(code); }

unsigned UsableCores() {
  DWORD_PTR process = 0, system = 0;
  // The mask is 0 when the process has threads in several processor groups; the system's processor
  // count is used then.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    // Each step clears the lowest set bit, so the loop runs once per core: 1011 becomes 1010,
    // 1000, then 0, and n is 3.
    for (; process; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

std::uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure states its own size first.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

std::optional<std::uint64_t> FreeSpaceBytes(const std::string& folder) {
  ULARGE_INTEGER available{};
  // The first result is what this user may still take, with any disk quota counted in, not the
  // free space of the whole volume.
  if (!GetDiskFreeSpaceExW(wide(folder).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

long PeakMemoryKb() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

std::string MicrosoftSqlServerDriver() {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return {};
  // The driver manager wants the ODBC version set before it does anything else with the
  // environment, the listing below included.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  std::vector<std::wstring> installed;
  SQLWCHAR name[256];
  SQLWCHAR attributes[1024];
  SQLSMALLINT nameLength = 0, attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  // Ends at SQL_NO_DATA or an error. Attributes too long for their buffer still count as success,
  // so such a driver does not cut the list short.
  while (SQL_SUCCEEDED(SQLDriversW(env, direction, name, 256, &nameLength, attributes, 1024,
                                   &attributesLength))) {
    installed.emplace_back(reinterpret_cast<wchar_t*>(name));
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  // The outer loop runs over the wanted names, so their order decides and not the order in which
  // the drivers are installed.
  for (const wchar_t* wanted :
       {L"ODBC Driver 18 for SQL Server", L"ODBC Driver 17 for SQL Server", L"SQL Server"})
    if (std::find(installed.begin(), installed.end(), wanted) != installed.end())
      return narrow(wanted);
  return {};
}

void* LoadedLibrary(const std::string& name) {
  HMODULE module = nullptr;
  // Flags of 0 raise the module's reference count, which ReleaseLibrary lowers again. A library
  // that is not loaded gives null and is not loaded for it.
  if (!GetModuleHandleExW(0, wide(name).c_str(), &module)) return nullptr;
  return module;
}

void* LibrarySymbol(void* library, const char* symbol) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

void ReleaseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::vector<Socket> ConnectedTcpSockets() { return {}; }

// The socket is only shut down, not closed: its number stays valid for the code that owns it,
// which still has to close it.
void ShutDownSocket(Socket socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace osmerin::platform
