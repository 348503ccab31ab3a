// The POSIX side of platform.h (Linux).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string_view>

#include "platform.h"

namespace osmerin::platform {

namespace {
// Carries out the platform calls through Linux system calls, on plain descriptors, and leaves
// errno as the failing call set it. Waits, reads and writes start over when a signal interrupts
// them, so a stop request reaches the program through the cancel flag and not as a failed read.
// StopRequests and its handler share a file-wide pointer to that flag and the number of the signal
// that came, which ExitCode reads later. Pages from MapPages go back through UnmapPages with the
// size they came with, and a library from LoadedLibrary goes back through ReleaseLibrary.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

Pages MapPages(std::size_t bytes, bool hugePages) {
  // Rounds up to a multiple of 4096: 5000 + 4095 = 9095, and clearing the low 12 bits gives 8192,
  // while 4096 stays 4096. A request for 0 bytes stays 0, which mmap refuses, so it ends in
  // bad_alloc.
  const std::size_t rounded = (bytes + 4095) & ~std::size_t{4095};
  if (!hugePages || rounded < kHugePage) {
    void* p = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return {static_cast<char*>(p), rounded};
  }
  // Map a huge page more than needed, then give back what lies before and after the aligned
  // part.
  const std::size_t mapped = rounded + kHugePage;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  char* base = static_cast<char*>(p);
  // The next 2 MiB boundary at or after base. For 4 MiB, 6 MiB are mapped; a base 1 MiB past a
  // boundary loses 1 MiB in front and 1 MiB behind. The shift is always less than one huge page,
  // so the block fits in the mapping.
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) &
                                          ~std::uintptr_t{kHugePage - 1});
  if (aligned > base) ::munmap(base, static_cast<std::size_t>(aligned - base));
  char* end = base + mapped;
  if (end > aligned + rounded)
    ::munmap(aligned + rounded, static_cast<std::size_t>(end - (aligned + rounded)));
#ifdef MADV_HUGEPAGE
  ::madvise(aligned, rounded, MADV_HUGEPAGE);
#endif
  // The advice is only a hint: if the kernel declines it, the pages still work at the ordinary
  // size. The size returned is what is left mapped, without the trimmed ends, as UnmapPages needs
  // it.
  return {aligned, rounded};
}

void UnmapPages(const Pages& pages) {
  if (pages.data) ::munmap(pages.data, pages.size);
}

int OpenForReading(const std::string& path) {
  // Without waiting: a FIFO's open would wait for a writer, out of reach of a cancel; its
  // reading waits instead (WaitForInput). The descriptor is blocking again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // close may overwrite errno, so the cause of the failure is kept across it.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// Takes the lowest free descriptor. It shares its position with descriptor 0, but closing it
// leaves standard input open.
int DuplicateStandardInput() { return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0); }

void CloseFile(int fd) { ::close(fd); }

FileInfo DescribeFile(int fd) {
  struct stat st {};
  // A descriptor that cannot be examined counts as Other, as block devices do below; terminals and
  // other character devices count as streams.
  if (::fstat(fd, &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return {FileKind::Folder, 0};
  if (S_ISREG(st.st_mode)) return {FileKind::Regular, static_cast<std::uint64_t>(st.st_size)};
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode))
    return {FileKind::Stream, 0};
  return {};
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file gives the size of its target.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool IsAbsent(const std::string& path) {
  struct stat st {};
  // Only ENOENT counts: a path that cannot be looked up for want of permission is not reported as
  // absent.
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

int WaitForInput(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  // poll also returns a positive count when the writer has hung up, so the end of a stream counts
  // as input.
  do ready = ::poll(&p, 1, timeoutMs);
  while (ready < 0 && errno == EINTR);
  return ready > 0 ? 1 : ready;
}

long ReadSome(int fd, char* out, std::size_t len) {
  ssize_t n;
  do n = ::read(fd, out, len);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long ReadAt(int fd, char* out, std::size_t len, std::uint64_t offset) {
  ssize_t n;
  // May return fewer bytes than asked for, so a caller that needs them all has to go on from the
  // new offset.
  do n = ::pread(fd, out, len, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long WriteAt(int fd, const char* bytes, std::size_t len, std::uint64_t offset) {
  ssize_t n;
  do n = ::pwrite(fd, bytes, len, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void SyncData(int fd) { ::fdatasync(fd); }

int OpenForSyncing(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

std::string TemporaryFolder() {
  const char* env = std::getenv("TMPDIR");
  return env && *env ? env : "/tmp";
}

int OpenTemporaryFile(const std::string& folder) {
  // O_EXCL together with O_TMPFILE keeps the file from being given a name later.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one (mode 0600), removed at once.
    std::string path = folder + "/osmerin-rows-XXXXXX";
    // mkostemp writes the chosen name over the X's in place, so path then holds the name to
    // unlink. The open descriptor keeps the file alive until it is closed.
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
  }
  return fd;
}

bool RestrictToOwner(const std::string& path) {
  // Without O_TRUNC an existing file keeps its contents. The mode given here applies only to a
  // newly created file, so fchmod narrows one that was already there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool narrowed = ::fchmod(fd, 0600) == 0;
  const int e = errno;
  ::close(fd);
  errno = e;
  return narrowed;
}

bool OpenToOthers(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // One group or other bit is enough: 0640 leaves 040 and gives true, 0600 leaves 0 and gives
  // false.
  return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

namespace {
std::atomic<bool>* gCancel = nullptr;
volatile std::sig_atomic_t gSignal = 0;
extern "C" void onStopSignal(int sig) {
  gSignal = sig;
  if (gCancel) gCancel->store(true);
}
constexpr int kSignals[2] = {SIGINT, SIGTERM};
struct sigaction gOld[2]{};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the flag");
}  // namespace

StopRequests::StopRequests(std::atomic<bool>& cancel) {
  // Set before the handlers are installed, so that the first signal already finds its flag. There
  // is one pointer for the whole process, and the flag must outlive the signals handled through
  // it.
  gCancel = &cancel;
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  // The handler resets itself: a second signal ends the program at once.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &sa, &gOld[i]);
}

StopRequests::~StopRequests() {
  // Puts back the actions saved by the constructor, also where SA_RESETHAND has already reset one
  // to the default.
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &gOld[i], nullptr);
}

int StopRequests::ExitCode() { return gSignal ? 128 + gSignal : 130; }

std::vector<std::string> Arguments(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and the result is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path FilePath(const std::string& utf8) { return utf8; }

void UseStandardStreamsAsIs() {}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

void ExitNow(int code) { ::_exit(code); }

unsigned UsableCores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the cores in the affinity mask, which may be fewer than the machine has; if the mask
  // cannot be had, the number of cores online is used.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

std::uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
}

std::optional<std::uint64_t> FreeSpaceBytes(const std::string& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
  // f_bavail leaves out the blocks reserved for the superuser, and it is counted in units of
  // f_frsize.
  return std::uint64_t(fs.f_bavail) * std::uint64_t(fs.f_frsize);
}

long PeakMemoryKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string MicrosoftSqlServerDriver() { return {}; }

void* LoadedLibrary(const std::string& name) {
  struct Search {
    const std::string& name;
    std::string path;
  } search{name, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        const std::size_t slash = path.rfind('/');
        // Compares only what follows the last slash: "/usr/lib/libx.so.1" matches "libx.so.1".
        // Returning 0 goes on to the next library, 1 ends the walk.
        if (path.substr(slash == path.npos ? 0 : slash + 1) != s->name) return 0;
        s->path = path;
        return 1;
      },
      &search);
  // RTLD_NOLOAD never loads anything: it only adds a reference to a library already in the
  // process, which ReleaseLibrary drops again.
  return search.path.empty() ? nullptr : dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
}

void* LibrarySymbol(void* library, const char* symbol) { return dlsym(library, symbol); }

void ReleaseLibrary(void* library) { dlclose(library); }

std::vector<Socket> ConnectedTcpSockets() {
  std::vector<Socket> out;
  std::error_code ec;
  // With the error code, a /proc that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const int fd = std::stoi(name);
    struct stat st {};
    int type = 0;
    socklen_t typeLength = sizeof type;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    // The checks narrow step by step: a socket, of stream type, with a peer, over IPv4 or IPv6.
    // getpeername fails for listening and unconnected sockets, and the family test drops
    // Unix-domain ones.
    if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
        (peer.ss_family == AF_INET || peer.ss_family == AF_INET6))
      out.push_back(fd);
  }
  // The folder lists its entries in no promised order, so the numbers are sorted here.
  std::sort(out.begin(), out.end());
  return out;
}

void ShutDownSocket(Socket socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace osmerin::platform
