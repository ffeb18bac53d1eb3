#include "platform/output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/signals.h"
#include "platform/standard_descriptors.h"

namespace {

// Temporaries that a signal must remove. Plain char arrays, so that the cleanup
// is async-signal-safe. A run holds at most three at once (scratch and clone file
// are never open together, the input file is never a temporary; the sigma points'
// weights file is open beside the clone file, while the scratch file is not, and
// their commit's lock file beside them); the slots are for several runs at once,
// each on a thread of its own (Python's threads, the GIL released).
//
// A slot is free, being filled (its path not yet whole, so a signal leaves it
// alone) or held. It is claimed by compare-and-swap, so no two threads ever fill
// one slot, and it is read in the handler only once held: lock-free atomics, safe
// in a signal handler.
constexpr int kSlots = 32;
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };
char g_pending[kSlots][PATH_MAX];
std::atomic<int> g_pending_state[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the slots' states are read in a signal handler");

void RemovePendingTemporaries() noexcept {
  for (int i = 0; i < kSlots; ++i) {
    int held = kHeld;
    if (g_pending_state[i].compare_exchange_strong(held, kFilling)) {
      ::unlink(g_pending[i]);
      g_pending_state[i].store(kFree);
    }
  }
}

int ClaimSlot(const std::string& path) {
  static const bool registered = (AddSignalCleanup(&RemovePendingTemporaries), true);
  (void)registered;
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int free = kFree;
    if (g_pending_state[i].compare_exchange_strong(free, kFilling)) {
      std::memcpy(g_pending[i], path.c_str(), path.size() + 1);
      g_pending_state[i].store(kHeld);
      return i;
    }
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot < 0) return;
  // A handler that is removing this slot's file has it as kFilling and frees it
  // itself; otherwise it is ours to free.
  int held = kHeld;
  g_pending_state[slot].compare_exchange_strong(held, kFree);
}

std::string Reason(int err) { return std::strerror(err); }

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rule the kernel applies to links in shared folders (fs.protected_symlinks),
// applied here because the link is resolved here and the kernel never sees it
// followed: in a sticky world-writable folder (such as /tmp) a link is followed
// only when it belongs to the folder's owner or to the user who runs the
// program. Otherwise anyone could plant NAME.KRT there, pointing at a file of
// the user's, and have it replaced.
bool MayFollow(const std::string& link, const struct stat& link_status) {
  struct stat folder;
  if (::stat(DirectoryOf(link).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link_status.st_uid == folder.st_uid || link_status.st_uid == ::geteuid();
}

// The descriptor N when `link` is one of this process's descriptor links,
// /proc/self/fd/N by whatever name (/dev/fd/N, /dev/stdout, /proc/PID/fd/N,
// /proc/thread-self/fd/N), else -1. Its folder is compared by what it resolves
// to, so "/dev/./fd/1" and "../../dev/fd/1" count too.
int DescriptorOfLink(const std::string& link) {
  const std::string base = BaseOf(link);
  if (base.empty() || base.size() > 9 || base.find_first_not_of("0123456789") != std::string::npos) return -1;
  char folder[PATH_MAX];
  if (::realpath(DirectoryOf(link).c_str(), folder) == nullptr) return -1;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    char resolved[PATH_MAX];
    if (::realpath(own, resolved) != nullptr && std::strcmp(folder, resolved) == 0) return std::stoi(base);
  }
  return -1;
}

// The target of a symbolic link, resolved against the link's folder; follows
// chains of links up to a small depth. Returns false with a reason when it cannot
// be read or may not be followed (MayFollow, for every link of the chain). A link
// to a name that does not exist yet resolves to that name: the new file is
// created there, through the link, and the link stays. A chain that reaches one
// of this process's descriptor links stops there with `descriptor` its number
// (else -1): what stands behind it is the open file itself, not a name.
bool ResolveLink(std::string path, std::string& target, int& descriptor, std::string& reason) {
  descriptor = -1;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = path;
      return true;
    }
    if ((descriptor = DescriptorOfLink(path)) >= 0) {
      target = path;
      return true;
    }
    if (!MayFollow(path, st)) {
      reason = Reason(EACCES) + ": a link in a shared sticky folder, owned by another user, is not followed";
      return false;
    }
    char buf[PATH_MAX];
    ssize_t len = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (len < 0) {
      reason = Reason(errno);
      return false;
    }
    buf[len] = '\0';
    std::string next(buf, static_cast<std::size_t>(len));
    if (next.empty()) {
      reason = Reason(ENOENT);
      return false;
    }
    if (next[0] != '/') next = DirectoryOf(path) + "/" + next;
    path = next;
  }
  reason = Reason(ELOOP);
  return false;
}

// The temporary's name beside `target`: "." + its name + ".XXXXXX". A name so
// long that the temporary's eight characters more would pass the folder's limit
// (255 bytes on most file systems) is cut for the temporary only, so that every
// name the file system takes can be written.
std::string TemporaryTemplate(const std::string& target) {
  const std::string folder = DirectoryOf(target);
  std::string base = BaseOf(target);
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  constexpr std::size_t kAdded = 8;  // "." and ".XXXXXX"
  if (name_max > static_cast<long>(kAdded) && base.size() + kAdded > static_cast<std::size_t>(name_max)) {
    base.resize(static_cast<std::size_t>(name_max) - kAdded);
  }
  return folder + "/." + base + ".XXXXXX";
}

bool g_unnamed_allowed = true;

// "/proc/self/fd/N": the name through which an unnamed file is linked.
std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in `folder`, open for reading and writing, or -1. Only one that
// can be given a name later counts: /proc must show it as the same file.
int OpenUnnamed(const std::string& folder, mode_t mode) {
  if (!g_unnamed_allowed) return -1;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd < 0) return -1;  // EOPNOTSUPP, EISDIR (an older kernel), ...: the named way
  struct stat own, through;
  if (::fstat(fd, &own) != 0 || ::stat(ProcPathOf(fd).c_str(), &through) != 0 || own.st_dev != through.st_dev ||
      own.st_ino != through.st_ino) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Six characters for a temporary's name, different at every call (also from
// threads at once: the Python package's runs).
std::string RandomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned long long> counter{0};
  unsigned long long bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    bits = static_cast<unsigned long long>(now.tv_nsec) * 6364136223846793005ULL +
           static_cast<unsigned long long>(::getpid());
  }
  bits ^= (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ULL;
  std::string suffix(6, 'A');
  for (char& c : suffix) {
    c = kLetters[bits % 62];
    bits /= 62;
  }
  return suffix;
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool OutputFile::Open(const std::string& path, LinkPolicy policy, std::string& error) {
  Abandon();
  if (path.empty()) {
    error = Reason(ENOENT);
    return false;
  }
  std::string target = path;
  struct stat st;
  bool exists = ::lstat(path.c_str(), &st) == 0;
  const auto open_direct = [this, &error](const std::string& name) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      error = Reason(errno);
      return false;
    }
    direct_ = true;
    return true;
  };
  if (exists && S_ISLNK(st.st_mode) && policy == LinkPolicy::kFollowLink) {
    int descriptor = -1;
    if (!ResolveLink(path, target, descriptor, error)) return false;
    if (descriptor >= 0) {
      // One of this process's open descriptors (/dev/stdout, /dev/fd/N): written
      // through it, at its offset and in its mode, as "-" is standard output. What
      // the shell opened (`>> notes.txt`, `{ ...; } > f`, `2>> run.log`) is
      // never truncated or replaced by a file that only has its name.
      // One that was closed when the program started holds /dev/null: writing
      // there would lose every byte and report success.
      const int flags = ::fcntl(descriptor, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || StandardDescriptorWasClosed(descriptor)) {
        error = Reason(EBADF);
        return false;
      }
      fd_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
      if (fd_ < 0) {
        error = Reason(errno);
        return false;
      }
      direct_ = true;
      return true;
    }
    // A device, FIFO, pipe or socket at the end of the link is written straight
    // through it, as the standard tools do.
    struct stat through;
    if (::stat(path.c_str(), &through) == 0 && !S_ISREG(through.st_mode) && !S_ISDIR(through.st_mode)) {
      return open_direct(path);
    }
    exists = ::lstat(target.c_str(), &st) == 0;
  }
  mode_t mode = NewFileMode();
  if (exists && !S_ISLNK(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      // A folder under the name (also a planted scratch name, or a link to a
      // folder) is never replaced: the write fails with "Is a directory".
      error = Reason(EISDIR);
      return false;
    }
    if (!S_ISREG(st.st_mode) && policy == LinkPolicy::kFollowLink) {
      // A device, FIFO or socket the user named: written directly, never renamed
      // over. (Under kReplaceLink whatever stands there is replaced, never opened.)
      return open_direct(target);
    }
    if (S_ISREG(st.st_mode) && ::access(target.c_str(), W_OK) != 0) {
      // Replacing a file we may not write would defeat its protection. One that
      // is gone meanwhile (another run's commit removed it) is a new file.
      if (errno != ENOENT) {
        error = Reason(errno);
        return false;
      }
    } else if (S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
    }
  }
  // A name beyond the folder's limit fails now, not after the whole file is
  // written (the temporary's name is cut to fit, the target's cannot be).
  const std::string folder = DirectoryOf(target);
  const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max > 0 && BaseOf(target).size() > static_cast<std::size_t>(name_max)) {
    error = Reason(ENAMETOOLONG);
    return false;
  }
  if (const int unnamed = OpenUnnamed(folder, mode); unnamed >= 0) {
    ::fchmod(unnamed, mode);
    fd_ = unnamed;
    final_path_ = target;
    direct_ = false;
    unnamed_ = true;
    return true;
  }
  std::string buf = TemporaryTemplate(target);
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  temp_path_ = buf;
  slot_ = ClaimSlot(temp_path_);
  ::fchmod(fd, mode);
  fd_ = fd;
  final_path_ = target;
  direct_ = false;
  return true;
}

bool OutputFile::Write(const char* data, std::size_t size, std::string& error) {
  if (fd_ < 0) {
    error = Reason(EBADF);
    return false;
  }
  while (size > 0) {
    ssize_t put = ::write(fd_, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      return false;
    }
    if (put == 0) {
      error = Reason(ENOSPC);
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool OutputFile::NameTheTemporary(std::string& error) {
  const std::string pattern = TemporaryTemplate(final_path_);  // ".../.NAME.XXXXXX"
  const std::string from = ProcPathOf(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = pattern.substr(0, pattern.size() - 6) + RandomSuffix();
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_path_ = name;
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) {
      error = Reason(errno);
      return false;
    }
  }
  error = Reason(EEXIST);
  return false;
}

bool OutputFile::RenameIntoPlace(std::string& error) {
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    error = Reason(errno);
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
    return false;
  }
  temp_path_.clear();
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (fd_ < 0) {
    error = Reason(EBADF);
    return false;
  }
  if (unnamed_) {
    // The ending signals wait while the temporary has a name: one that comes
    // meanwhile finds the file in place, never a name left beside it.
    SignalHold hold;
    if (!NameTheTemporary(error)) {
      Abandon();
      return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      error = Reason(errno);
      Abandon();
      return false;
    }
    return RenameIntoPlace(error);
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error = Reason(errno);
    if (!direct_) Abandon();
    return false;
  }
  if (direct_) return true;
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    error = Reason(errno);
    Abandon();
    return false;
  }
  ReleaseSlot(slot_);
  slot_ = -1;
  temp_path_.clear();
  return true;
}

int OutputFile::CommitForReading(std::string& error) {
  if (fd_ < 0 || direct_) {
    error = Reason(fd_ < 0 ? EBADF : EINVAL);
    Abandon();
    return -1;
  }
  if (unnamed_) {
    SignalHold hold;  // as in Commit
    if (!NameTheTemporary(error) || !RenameIntoPlace(error)) {
      Abandon();
      return -1;
    }
  } else if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    error = Reason(errno);
    Abandon();
    return -1;
  }
  ReleaseSlot(slot_);
  slot_ = -1;
  temp_path_.clear();
  const int fd = fd_;
  fd_ = -1;
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    error = Reason(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

void OutputFile::Abandon() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
  unnamed_ = false;  // an unnamed temporary went with its descriptor
  ReleaseSlot(slot_);
  slot_ = -1;
}

void SetUnnamedTemporariesForTesting(bool allowed) { g_unnamed_allowed = allowed; }

namespace {

// A hidden name beside `path` under which its file stays reachable (a hard link),
// or, where the file system has no hard links, to which it is moved; `moved` says
// which. A file that is no longer there leaves `kept` empty (true: nothing to
// keep). False with errno when neither works. A link that finds no file while a
// file stands under the name (another program renaming over it at that moment: the
// kernel resolves the name and links the inode in two steps) is tried again.
bool KeepOlder(const std::string& path, std::string& kept, bool& moved) {
  kept.clear();
  moved = false;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = TemporaryTemplate(path);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // a fresh name, given back at once
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(name.c_str());
    if (::link(path.c_str(), name.c_str()) == 0) {
      kept = name;
      return true;
    }
    if (errno == EEXIST) continue;  // taken in between: another name
    if (errno == ENOENT) {
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;  // gone: nothing to keep
      if (!S_ISREG(st.st_mode)) return true;                         // no file to keep now
      continue;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return false;
    if (::rename(path.c_str(), name.c_str()) != 0) return errno == ENOENT;
    kept = name;
    moved = true;
    return true;
  }
  errno = EEXIST;
  return false;
}

// The lock that serialises the commits of one pair between processes (and between
// the threads of one, as each takes its own open file): ".NAME.lock" beside the
// file named (the clone file), held by flock() from before the older files are
// kept to after the last rename. It is removed by its holder before it lets go, so
// a commit leaves no lock behind; a process that took the lock file before it was
// removed finds, once it holds it, another file (or none) under the name, and takes
// the one there now. A lock left by a process that was killed (SIGKILL) is empty and
// is taken and removed by the next commit; a file of that name that holds anything
// is no lock of ours: it serves as one, but is never removed.
class PairLock {
 public:
  PairLock() = default;
  PairLock(const PairLock&) = delete;
  PairLock& operator=(const PairLock&) = delete;
  ~PairLock() { Release(); }

  // Waits for the lock beside `beside`. False with a reason.
  bool Acquire(const std::string& beside, std::string& error) {
    std::string base = BaseOf(beside);
    const std::string folder = DirectoryOf(beside);
    long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    constexpr std::size_t kAdded = 6;  // "." and ".lock"
    if (name_max > static_cast<long>(kAdded) && base.size() + kAdded > static_cast<std::size_t>(name_max)) {
      base.resize(static_cast<std::size_t>(name_max) - kAdded);
    }
    path_ = folder + "/." + base + ".lock";
    for (int attempt = 0; attempt < 1000; ++attempt) {
      // Never through a link, never a FIFO's wait; read-only where another user's
      // lock may be read but not written (flock needs no more).
      constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
      int fd = ::open(path_.c_str(), O_RDWR | kFlags, NewFileMode());
      if (fd < 0 && errno == EACCES) fd = ::open(path_.c_str(), O_RDONLY | kFlags, NewFileMode());
      struct stat own;
      if (fd < 0 || ::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
        const int reason = fd < 0 ? errno : EEXIST;
        if (fd >= 0) ::close(fd);
        error = Reason(reason) + " (the lock " + path_ + ")";
        return false;
      }
      int locked;
      while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (locked != 0) {
        error = Reason(errno) + " (the lock " + path_ + ")";
        ::close(fd);
        return false;
      }
      struct stat now;
      if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino) {
        fd_ = fd;
        removable_ = now.st_size == 0;
        return true;
      }
      ::close(fd);  // removed by its holder meanwhile: the one under the name now
    }
    error = Reason(EAGAIN) + " (the lock " + path_ + ")";
    return false;
  }

  // Known to the signal cleanups while held (call with the signals held).
  void Guard() {
    if (fd_ >= 0 && removable_ && slot_ < 0) slot_ = ClaimSlot(path_);
  }

  // Removes the lock file and lets go. Idempotent.
  void Release() noexcept {
    if (fd_ < 0) return;
    if (removable_) ::unlink(path_.c_str());
    ReleaseSlot(slot_);
    slot_ = -1;
    ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
  bool removable_ = false;  // empty, as every lock of ours is
};

void (*g_between_pair_renames)() = nullptr;

}  // namespace

void SetBetweenPairRenamesForTesting(void (*step)()) { g_between_pair_renames = step; }

bool OutputFile::PutInPlace(std::string& error) {
  if (unnamed_) {
    if (!NameTheTemporary(error)) return false;
    ::close(fd_);  // the descriptor that kept it, opened for reading
    fd_ = -1;
  }
  if (!RenameIntoPlace(error)) return false;
  ReleaseSlot(slot_);
  slot_ = -1;
  return true;
}

bool OutputFile::CloseWritten(std::string& error) {
  int keep = -1;
  if (unnamed_ && (keep = ::open(ProcPathOf(fd_).c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    error = Reason(errno);
    return false;
  }
  const int fd = fd_;
  fd_ = keep;
  if (::close(fd) != 0) {
    error = Reason(errno);
    return false;
  }
  return true;
}

bool OutputFile::CommitPair(OutputFile& first, OutputFile& last, std::string& error, int& failed) {
  OutputFile* const files[] = {&first, &last};
  return CommitSet(files, error, failed);
}

bool OutputFile::CommitSet(std::span<OutputFile* const> files, std::string& error, int& failed) {
  failed = 0;
  const std::size_t count = files.size();
  const auto abandon = [&] {
    for (OutputFile* file : files) file->Abandon();
  };
  const auto fail = [&](std::size_t which, const std::string& reason) {
    error = reason;
    failed = static_cast<int>(which) + 1;
    abandon();
    return false;
  };
  for (std::size_t k = 0; k < count; ++k) {
    if (files[k]->fd_ < 0) return fail(k, Reason(EBADF));
  }
  // All are closed before anything is renamed, so that a late write error shows
  // here; an unnamed temporary is named through the descriptor that keeps it just
  // before its own rename.
  for (std::size_t k = 0; k < count; ++k) {
    std::string reason;
    if (!files[k]->CloseWritten(reason)) return fail(k, reason);
  }
  // One commit of this set at a time, from here to the last rename: two commits'
  // renames interleaved would leave one's first files beside the other's last.
  // The lock is beside the last file written through a temporary.
  PairLock lock;
  std::size_t owner = count;
  for (std::size_t k = count; k-- > 0;) {
    if (!files[k]->direct_) {
      owner = k;
      break;
    }
  }
  if (owner < count) {
    std::string reason;
    if (!lock.Acquire(files[owner]->final_path_, reason)) return fail(owner, reason);
  }
  // From here to the end the ending signals wait: no signal may end the program
  // with some files new and others old, or leave a named temporary behind.
  SignalHold hold;
  lock.Guard();
  // The older file under each name but the last, kept under a hidden name (a hard
  // link, or moved where the file system has no links) until the last is in place.
  std::vector<std::string> kept(count);
  std::vector<char> moved(count, 0);
  // The files before `upto` back as they were, the latest first: each older file
  // under its name again, or no file where there was none. What cannot be is
  // added to `error`.
  const auto restore = [&](std::size_t upto) {
    for (std::size_t j = upto; j-- > 0;) {
      if (files[j]->direct_) continue;
      const std::string& name = files[j]->final_path_;
      const bool restored =
          kept[j].empty() ? ::unlink(name.c_str()) == 0 : ::rename(kept[j].c_str(), name.c_str()) == 0;
      if (!restored) {
        error += kept[j].empty() ? "; and the new " + name + " could not be removed: " + Reason(errno)
                                 : "; and the older " + name + " could not be put back: it is kept as " + kept[j];
      }
    }
  };
  for (std::size_t k = 0; k < count; ++k) {
    OutputFile& file = *files[k];
    const bool last = k + 1 == count;
    if (last && count > 1 && g_between_pair_renames != nullptr) g_between_pair_renames();
    if (file.direct_) continue;
    if (!last) {
      struct stat st;
      bool keep_moved = false;
      if (::lstat(file.final_path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          !KeepOlder(file.final_path_, kept[k], keep_moved)) {
        error = Reason(errno);
        failed = static_cast<int>(k) + 1;
        restore(k);
        abandon();
        return false;
      }
      moved[k] = keep_moved;
    }
    std::string reason;
    if (!file.PutInPlace(reason)) {
      // Its own older file: still under its name (the rename did not happen), or
      // moved away, and then back.
      if (!kept[k].empty()) {
        if (moved[k]) {
          ::rename(kept[k].c_str(), file.final_path_.c_str());
        } else {
          ::unlink(kept[k].c_str());
        }
      }
      error = reason;
      failed = static_cast<int>(k) + 1;
      restore(k);
      abandon();
      return false;
    }
  }
  for (const std::string& name : kept) {
    if (!name.empty()) ::unlink(name.c_str());
  }
  return true;
}

namespace {

// What an entry that holds no file's bytes is, in a few words.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "a special file";
}

}  // namespace

bool OutputFile::MayRemoveOlder(const std::string& path, OlderFile& older, std::string& error) {
  older = OlderFile();
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;  // nothing there
    error = Reason(errno);
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    // As Open refuses to replace a file the user may not write: its protection says
    // it is to be kept.
    if (::access(path.c_str(), W_OK) != 0) {
      if (errno == ENOENT) return true;  // removed meanwhile (by another run's commit)
      error = Reason(errno);
      return false;
    }
    older.found = OlderFile::Found::kRemoved;
    return true;
  }
  older.found = OlderFile::Found::kLeft;
  if (!S_ISLNK(st.st_mode)) {
    older.what = KindOf(st.st_mode);
    return true;
  }
  // A link is the user's, never removed; its target is looked at only to know
  // whether it holds a file's bytes.
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
      older.what = "a symbolic link to nothing";
      return true;
    }
    error = "a symbolic link whose target cannot be looked at: " + Reason(errno);
    older = OlderFile();
    return false;
  }
  if (S_ISREG(target.st_mode)) {
    error = "a symbolic link to a file (only a file itself is removed)";
    older = OlderFile();
    return false;
  }
  older.what = std::string("a symbolic link to ") + KindOf(target.st_mode);
  return true;
}

bool OutputFile::CommitWithout(const std::string& first_name, OutputFile& last, std::string& error, int& failed,
                               OlderFile& older) {
  failed = 0;
  older = OlderFile();
  const auto fail = [&](int which, const std::string& reason) {
    error = reason;
    failed = which;
    last.Abandon();
    return false;
  };
  if (last.fd_ < 0) return fail(2, Reason(EBADF));
  if (last.direct_) {
    // A device or FIFO: no file stays under its name, so no pair.
    if (!last.Commit(error)) failed = 2;
    return failed == 0;
  }
  std::string reason;
  if (!last.CloseWritten(reason)) return fail(2, reason);
  // The lock of CommitPair for this pair: a commit of both files at the same time
  // comes wholly before or wholly after this one.
  PairLock lock;
  if (!lock.Acquire(last.final_path_, reason)) return fail(2, reason);
  SignalHold hold;  // as in CommitPair: no ending signal between the two steps
  lock.Guard();
  // What stands there now (the look before the work may be long out of date).
  OlderFile found;
  if (!MayRemoveOlder(first_name, found, reason)) return fail(1, reason);
  std::string kept;
  if (found.found == OlderFile::Found::kRemoved) {
    // The older file moves to a hidden name (a hard link, then the name removed;
    // or a rename where the file system has no links), from which it can come back.
    bool moved = false;
    if (!KeepOlder(first_name, kept, moved)) return fail(1, Reason(errno));
    if (kept.empty()) {
      found = OlderFile();  // gone meanwhile: nothing to remove
    } else if (!moved && ::unlink(first_name.c_str()) != 0) {
      const int err = errno;
      ::unlink(kept.c_str());
      return fail(1, Reason(err));
    }
  }
  if (g_between_pair_renames != nullptr) g_between_pair_renames();
  if (!last.PutInPlace(reason)) {
    last.Abandon();
    failed = 2;
    error = reason;
    if (!kept.empty() && ::rename(kept.c_str(), first_name.c_str()) != 0) {
      error += "; and the older " + first_name + " could not be put back: it is kept as " + kept;
    }
    return false;
  }
  if (!kept.empty()) ::unlink(kept.c_str());
  older = found;
  return true;
}

bool BufferedWriter::Flush() {
  if (!error_.empty()) {
    buffer_.clear();
    return false;
  }
  if (!buffer_.empty()) {
    std::string reason;
    if (!file_.Write(buffer_.data(), buffer_.size(), reason)) error_ = reason;
    buffer_.clear();
  }
  return error_.empty();
}

bool FileExists(const std::string& path) {
  if (path.empty() || HasWildcard(path)) return false;
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}
