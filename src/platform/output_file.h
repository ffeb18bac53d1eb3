// OutputFile: writing a whole file so that it is never seen half-written.
//
// A regular file (or a name that does not exist yet) is written to a temporary
// file in its folder and put in place only at Commit; Abandon, a failed run, or
// a signal that ends the process leaves an existing file untouched and no
// temporary. The temporary has no name while it is written (O_TMPFILE): a
// process that dies, even by SIGKILL, leaves nothing behind, as the kernel
// frees a file that no name and no descriptor hold. At Commit it is linked
// (through /proc/self/fd/N) to a temporary name beside the target and renamed
// over it, so a name other than the target's exists only for that moment, and a
// signal then removes it (the signal cleanups). Where the file system (or a
// missing /proc) gives no unnamed file, the temporary is a named one,
// ".NAME.XXXXXX", from the start, removed by Abandon and the signal cleanups as
// before. A name that is a device, FIFO or socket is written directly: there is
// nothing to replace atomically, and a rename never lands on anything but a
// regular file.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

enum class LinkPolicy {
  // A symbolic link under the name is itself replaced, never written through
  // (the scratch file: its fixed name may have been planted).
  kReplaceLink,
  // A symbolic link is followed: a link to a regular file gets its target
  // replaced atomically and stays a link; a link to a device, FIFO, pipe or
  // socket is written directly, through the link (the clone file and the
  // import's output: the user chose the name). A name that leads to one of the
  // process's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
  // /proc/self/fd/N) is written through that descriptor, at its offset and in its
  // mode (a shell's `>> notes.txt` appends), never truncated or replaced; one
  // open only for reading fails with "Bad file descriptor". As the kernel's
  // fs.protected_symlinks rule has it, a link in a sticky world-writable folder
  // (/tmp) that belongs neither to the folder's owner nor to the user running
  // the program is not followed: Open fails, and the link and its target stay.
  kFollowLink,
};

// What stood under the name of a pair's first file when the pair was committed
// without it (OutputFile::CommitWithout), or what stands there now
// (OutputFile::MayRemoveOlder).
struct OlderFile {
  enum class Found {
    kNothing,  // no entry under the name
    kRemoved,  // a regular file: removed (MayRemoveOlder: it may be)
    kLeft,     // an entry that holds no file's bytes: left as it is
  };
  Found found = Found::kNothing;
  // kLeft: what it is, "a directory", "a FIFO", "a socket", "a character device",
  // "a block device", "a symbolic link to nothing", "a symbolic link to a directory", ...
  std::string what;
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Abandon(); }

  // Prepares the file for writing. On failure returns false with a reason
  // ("Permission denied", "No such file or directory", "Is a directory", ...).
  bool Open(const std::string& path, LinkPolicy policy, std::string& error);
  // Writes all bytes; false with a reason on failure (e.g. "No space left on device").
  bool Write(const char* data, std::size_t size, std::string& error);
  // Closes the file and puts it in place. False with a reason on failure, and
  // then nothing is left behind but an untouched older file.
  bool Commit(std::string& error);
  // Puts the file in place as Commit does, but keeps its descriptor open for
  // reading back what was written, positioned at the start; the caller then owns
  // it and closes it. So the bytes read back are the ones written, whatever is
  // put under the name afterwards. Only for a file written through a temporary
  // (as every file is under kReplaceLink). Returns -1 with a reason on failure,
  // and then nothing is left behind but an untouched older file.
  int CommitForReading(std::string& error);
  // Closes and removes the temporary; an older file stays as it was. Idempotent.
  void Abandon() noexcept;
  // Puts two files in place as one, `first` and then `last` (each open and
  // complete): both are in place when it returns true; on any failure neither is,
  // the older files under both names are as they were, and no temporary is left.
  // Both are closed before anything is renamed (a late write error shows there).
  // Commits of the same pair, from other processes or threads, take turns: a lock
  // file beside `last` (".NAME.lock", removed when done) is held from before the
  // older files are kept to after the last rename, so two commits' renames never
  // interleave. The older file under first's name is kept under a hidden name
  // beside it (a hard link, or a rename where the file system has no links) until
  // `last` is in place, and put back if `last` cannot be; an unnamed temporary is
  // given its name only just before its own rename, so a process killed by SIGKILL
  // meanwhile leaves no copy of a new file behind; the ending signals are held
  // back once the lock is held, so that none ends the program between the two
  // renames. On failure `failed` is 1 or 2, the file whose step failed, and
  // `error` the reason (a file written directly, a device or FIFO, cannot be taken
  // back). Whoever reads the pair should look at `last` (the one that appears last).
  static bool CommitPair(OutputFile& first, OutputFile& last, std::string& error, int& failed);
  // CommitPair for any number of files (a run's files beside the one that vouches
  // for them): files[0] first ... the last one last, each open and complete; all
  // in place when it returns true, and on any failure none of them, the older
  // files under every name as they were (each one's kept under a hidden name until
  // the last is in place), no temporary left. The same lock (beside the last
  // written through a temporary), signals held and closing first; `failed` is the
  // 1-based index of the file whose step failed. CommitPair is its two-file case.
  static bool CommitSet(std::span<OutputFile* const> files, std::string& error, int& failed);
  // Puts `last` in place as the last file of a pair that has no first file this
  // time (a clone file without weights): the older file under `first_name`, which
  // would not belong to the new `last`, goes in the same commit. It takes
  // CommitPair's lock (beside `last`), looks at what stands under first_name
  // (MayRemoveOlder), moves a regular file to a hidden name beside it, puts `last`
  // in place, and then removes the hidden file; when `last` cannot be put in place
  // the older file goes back under its name. So a reader who looks at `last` never
  // finds it beside an older first file, and a commit of the pair by CommitPair at
  // the same time comes wholly before or wholly after. True with `older` saying
  // what was found (and done); on failure false, `failed` 1 (the older file may not
  // be removed, or its move failed: `last` is not put in place) or 2 (`last`'s step:
  // the older file is back), `error` the reason, nothing changed and no temporary
  // left. A `last` written directly (a device, FIFO) forms no pair: it is committed
  // alone and first_name is not looked at (kNothing).
  static bool CommitWithout(const std::string& first_name, OutputFile& last, std::string& error, int& failed,
                            OlderFile& older);
  // True when the file is written straight to its name (a device, FIFO, a process's
  // own descriptor), with no temporary and nothing to put in place.
  bool direct() const { return direct_; }
  // What CommitWithout would do with the entry under `path`, for a check before
  // the work (the commit looks again): true with `older` kNothing, kRemoved for a
  // regular file that the user may write (where Open would replace it, a write-
  // protected one is kept: "Permission denied"; a hard link's other names keep
  // its bytes), or kLeft for a folder, FIFO, socket or device, and a symbolic link
  // to one of them or to nothing (no bytes that could be taken for the older
  // file's: nothing is lost by leaving it). False with a reason for an entry that
  // is kept although it holds the bytes of a file: a write-protected regular file,
  // a symbolic link to a regular file ("a symbolic link to a file (only a file
  // itself is removed)": the link is the user's, its target may be anywhere), or a
  // link whose target cannot be looked at.
  static bool MayRemoveOlder(const std::string& path, OlderFile& older, std::string& error);
  // The open descriptor (for reading back what was written), or -1.
  int fd() const { return fd_; }

 private:
  // Gives the unnamed temporary the name temp_path_ beside final_path_ (known to
  // the signal cleanups from before it exists). False with a reason.
  bool NameTheTemporary(std::string& error);
  // Renames temp_path_ over final_path_; on failure removes it. False with a reason.
  bool RenameIntoPlace(std::string& error);
  // CommitPair's step for one file written through a temporary, its written
  // descriptor closed: names an unnamed temporary (through fd_, which keeps it)
  // and renames it into place. False with a reason.
  bool PutInPlace(std::string& error);
  // The pair commits' first step for one file: closes its written descriptor, so
  // that a late write error shows here; an unnamed temporary is first opened again
  // for reading, and that descriptor keeps it. False with a reason.
  bool CloseWritten(std::string& error);

  int fd_ = -1;
  bool direct_ = false;     // writing the named file itself (device, FIFO)
  bool unnamed_ = false;    // the temporary has no name yet (O_TMPFILE)
  std::string temp_path_;   // the temporary's name, while it has one
  std::string final_path_;  // where Commit renames it to
  int slot_ = -1;           // the signal-cleanup slot that knows temp_path_
};

// For tests: false makes every OutputFile use a named temporary from the start,
// as on a file system without unnamed files (true: the default).
void SetUnnamedTemporariesForTesting(bool allowed);

// For tests: `step` is called inside CommitPair (and CommitSet) once every file
// but the last is in place, before the last is named (nullptr: nothing, the
// default).
void SetBetweenPairRenamesForTesting(void (*step)());

// Buffered writing to an OutputFile: text is collected in one large buffer and
// sent with few write() calls. The first error sticks; later writes do nothing.
class BufferedWriter {
 public:
  static constexpr std::size_t kFlushAt = 1 << 20;

  explicit BufferedWriter(OutputFile& file) : file_(file) { buffer_.reserve(kFlushAt + 4096); }
  // The buffer to append to directly; call MaybeFlush after each piece of text.
  std::string& buffer() { return buffer_; }
  void Append(std::string_view text) {
    buffer_.append(text);
    MaybeFlush();
  }
  void MaybeFlush() {
    if (buffer_.size() >= kFlushAt) Flush();
  }
  bool Flush();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  OutputFile& file_;
  std::string buffer_;
  std::string error_;
};

// The dialogue's name rule: a name holding a wildcard character ('*' or '?')
// names no input file, even when an entry of that very name exists, as the
// attribute query of the system's platform refuses such names.
inline bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// True when the name's attributes can be queried (the entry exists; a directory
// passes). Refused like the system's attribute query: an empty name, a name that
// HasWildcard, and one holding a NUL byte (which no file name holds).
bool FileExists(const std::string& path);
