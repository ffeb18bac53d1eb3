// orbclone._core: the library's stages for Python, the values as numpy longdouble
// (the 80-bit Real, copied byte for byte, never through a double).
//
// Every function here checks its arguments and turns every failure into a Python
// exception (ValueError for what the program would refuse, OSError for the
// system, MemoryError from allocation); nothing prints and nothing exits. The GIL
// is released while clones are drawn and while a run writes its files.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <emmintrin.h>
#include <fcntl.h>
#include <limits>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/elements.h"
#include "core/real.h"
#include "import/sbdb_import.h"
#include "input/covariance_symmetry.h"
#include "input/input_file.h"
#include "input/number_parse.h"
#include "output/picture_format.h"
#include "output/plain_number.h"
#include "platform/readable_file.h"
#include "platform/scratch_folder.h"
#include "platform/system_clock.h"
#include "run/batch_run.h"
#include "run/clone_pipeline.h"
#include "run/clone_run.h"
#include "run/prepared_solution.h"
#include "run/run_end_text.h"
#include "stats/normal.h"
#include "stats/record_step.h"
#include "stats/uniform.h"

namespace py = pybind11;

namespace {

// Real is stored in numpy's longdouble: the same 80-bit type in 16 bytes.
static_assert(sizeof(long double) == 16, "numpy's longdouble must be the 80-bit type in 16 bytes");
constexpr std::size_t kRealBytes = 10;

// The console of the stages run from Python: nothing is shown and no key awaited.
class SilentConsole : public Console {
 public:
  void ConsoleSetup() override {}
  void ConsoleClear() override {}
  void ConsoleWrite(std::string_view) override {}
  void ConsoleNewLine() override {}
  std::string ConsoleReadLine() override { return std::string(); }
  std::string ConsoleWaitKey() override { return std::string(); }
};

// A Real into a longdouble slot: its 10 bytes, the 6 bytes of padding zero.
inline void StoreReal(char* slot, const Real& x) {
  std::memcpy(slot, &x, kRealBytes);
  std::memset(slot + kRealBytes, 0, sizeof(long double) - kRealBytes);
}

// A Real's 10 bytes in a 16-byte lane, the 6 bytes of padding cleared.
inline __m128i RealLane(const Real* x) {
  const __m128i ten_bytes = _mm_set_epi64x(0xFFFF, -1);
  return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), ten_bytes);
}

inline Real LoadReal(const char* slot) {
  Real x = 0;
  std::memcpy(&x, slot, kRealBytes);
  return x;
}

py::array_t<long double> RealArray(const std::vector<Real>& values) {
  py::array_t<long double> out(static_cast<py::ssize_t>(values.size()));
  char* p = reinterpret_cast<char*>(out.mutable_data());
  for (std::size_t k = 0; k < values.size(); ++k) StoreReal(p + k * sizeof(long double), values[k]);
  return out;
}

py::array_t<long double> RealMatrix(const Matrix& m, int n) {
  py::array_t<long double> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
  char* p = reinterpret_cast<char*>(out.mutable_data());
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= n; ++c) {
      StoreReal(p + (static_cast<std::size_t>(r - 1) * n + static_cast<std::size_t>(c - 1)) * sizeof(long double),
                m(r, c));
    }
  }
  return out;
}

using RealArg = py::array_t<long double, py::array::c_style | py::array::forcecast>;

std::vector<Real> RealsOf(const RealArg& values) {
  std::vector<Real> out(static_cast<std::size_t>(values.size()));
  const char* p = reinterpret_cast<const char*>(values.data());
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = LoadReal(p + k * sizeof(long double));
  return out;
}

TimeOfDay ClockFromText(const std::string& text) {
  TimeOfDay reading;
  if (text.find('\0') != std::string::npos || !ParseClockReading(text.c_str(), reading)) {
    throw py::value_error("bad clock reading '" + text + "': expected HH:MM:SS.mmm");
  }
  return reading;
}

std::string ClockText(const TimeOfDay& reading) {
  char text[13];
  FormatClockReading(reading, text);
  return text;
}

// The input must be a file that can be read, as in a batch run: a missing file or
// a directory is refused at once; a FIFO is left to the input stage.
void RefuseUnreadable(const std::string& name) {
  std::string reason;
  if (!CheckReadable(name, reason)) throw py::value_error(UnreadableInputText(name, reason));
}

// The category of the warning for a covariance that is not symmetric beyond its
// digits (orbclone.CovarianceWarning), made at import.
PyObject* covariance_warning = nullptr;

// Warns, as the batch run does, when the covariance is not symmetric beyond its
// digits; at stack level 2, the caller of the package's function.
void WarnOfAsymmetry(const std::string& input_name, int n, const CovarianceAsymmetry& asymmetry) {
  if (!asymmetry.found) return;
  const std::string text = input_name + ": " + CovarianceAsymmetryText(n, asymmetry);
  if (PyErr_WarnEx(covariance_warning, text.c_str(), 2) != 0) throw py::error_already_set();
}

// The varied parameters' names in covariance order, for n = 6 to 9.
std::vector<std::string> VariedNames(int n) {
  std::vector<std::string> names(static_cast<std::size_t>(n));
  for (const Parameter& p : kParameters) {
    const int row = VariedRowOf(p, n);
    if (row >= 0 && row < n) names[static_cast<std::size_t>(row)] = p.name;
  }
  return names;
}

// The table of the parameters for the package (orbclone._parameters): one dict
// per entry of kParameters, None where the table has -1 or 0 (no row, no line).
py::tuple ParameterTable() {
  py::list entries;
  for (const Parameter& p : kParameters) {
    py::dict entry;
    entry["name"] = p.name;
    entry["label"] = p.label;
    entry["input_line"] = p.input_line;
    entry["clone_line"] = p.clone_line != 0 ? py::object(py::int_(p.clone_line)) : py::object(py::none());
    entry["clone_word"] = p.clone_line != 0 ? py::object(py::int_(p.clone_word)) : py::object(py::none());
    py::list rows;
    for (const int row : p.row) rows.append(row >= 0 ? py::object(py::int_(row)) : py::object(py::none()));
    entry["rows"] = py::tuple(rows);
    entries.append(entry);
  }
  return py::tuple(entries);
}

// The batch run's hint for a covariance that failed, as " (hint: ...)", or "".
std::string HintText(const InputObservations* seen) {
  const char* hint = seen != nullptr ? HintFor(*seen) : nullptr;
  return hint != nullptr ? std::string(" (hint: ") + hint + ")" : std::string();
}

py::dict ReadInput(const std::string& path) {
  RefuseUnreadable(path);
  PreparedSolution solution;
  PreparedEnd end;
  {
    ScratchFolder folder;
    if (const int error = folder.Create()) {
      errno = error;
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, folder.pattern().c_str());
      throw py::error_already_set();
    }
    SilentConsole console;
    py::gil_scoped_release release;  // a FIFO may keep the reader waiting
    end = PrepareSolution(path, folder.File(kScratchFileName), console, solution);
  }
  if (end == PreparedEnd::kInputFailed) throw py::value_error(UnreadableInputText(path, solution.error));
  const InputData& data = solution.data;
  const int n = data.parameter_count;
  WarnOfAsymmetry(path, n, solution.asymmetry);
  if (end != PreparedEnd::kReady) throw py::value_error(CovarianceFailureText(end, path) + HintText(&data.seen));

  const NominalElements& v = data.nominal;
  py::dict out;
  out["epoch"] = RealArray({v.epoch});
  out["scaled_diameter"] = RealArray({v.scaled_diameter});
  out["diameter"] = RealArray({v.scaled_diameter * 2000000});  // as the echo shows it
  out["magnitude"] = RealArray({v.absolute_magnitude});
  out["size_flag"] = RealArray({v.size_flag});
  std::vector<Real> elements;  // in the order of the input file's lines
  for (int line = kFirstElementLine; line <= kLastElementLine; ++line) {
    elements.push_back(v.*kParameters[ParameterOnInputLine(line)].value);
  }
  out["elements"] = RealArray(elements);
  out["varied"] = VariedNames(n);
  out["covariance"] = RealMatrix(data.covariance, n);
  return out;
}

// --- draw ------------------------------------------------------------------------

// The byte offset of a field of a structured array, checked for its kind and size.
std::size_t FieldOffset(const py::array& records, const char* name, char kind, std::size_t size) {
  const py::object fields = records.dtype().attr("fields");
  if (fields.is_none() || !fields.contains(name)) {
    throw py::value_error(std::string("the records have no field '") + name + "'");
  }
  const py::tuple field = fields[name];
  const py::dtype type = field[0].cast<py::dtype>();
  if (type.kind() != kind || static_cast<std::size_t>(type.itemsize()) != size) {
    throw py::value_error(std::string("the records' field '") + name + "' has the wrong type");
  }
  return field[1].cast<std::size_t>();
}

// A structured array written from C++: C-contiguous, writable, `count` records.
char* RecordBuffer(py::array& records, std::int64_t count) {
  if (records.ndim() != 1 || records.shape(0) != count || !(records.flags() & py::array::c_style) ||
      !records.writeable()) {
    throw py::value_error("the records must be a writable, contiguous array of the right length");
  }
  return static_cast<char*>(records.mutable_data());
}

// Where each value of a clone record goes.
struct CloneLayout {
  std::size_t itemsize = 0;
  std::size_t code = 0;
  std::size_t dist2 = 0;
  std::size_t value[kCloneValues] = {};  // e q tp node w i a1 a2 a3 (kParameters' first entries)
};

// The records' value fields: the names of the entries of kParameters a clone
// record carries, in the covariance's order.
constexpr std::array<const char*, kCloneValues> CloneFieldNames() {
  std::array<const char*, kCloneValues> names{};
  for (int k = 0; k < kCloneValues; ++k) names[static_cast<std::size_t>(k)] = kParameters[k].name;
  return names;
}
constexpr std::array<const char*, kCloneValues> kValueFields = CloneFieldNames();

// Anonymous memory for the pipeline's arrays: zero pages that cost nothing until
// written, handed back to the system as soon as their records have been copied.
class ScratchArray {
 public:
  explicit ScratchArray(std::size_t bytes) : bytes_(bytes) {
    if (bytes_ == 0) return;
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    ::madvise(data_, bytes_, MADV_HUGEPAGE);  // fewer page faults; a hint only
  }
  ~ScratchArray() {
    if (data_ != nullptr) ::munmap(data_, bytes_);
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;
  template <typename T>
  T* as() const {
    return reinterpret_cast<T*>(data_);
  }
  // Gives back every whole 2 MB stretch (a huge page) below byte `end` not given
  // back yet: the pipeline writes nothing there any more.
  void ReleaseBelow(std::size_t end) {
    constexpr std::size_t kStretch = std::size_t{1} << 21;
    const std::size_t to = end / kStretch * kStretch;
    if (data_ != nullptr && to > released_) {
      ::madvise(data_ + released_, to - released_, MADV_DONTNEED);
      released_ = to;
    }
  }

 private:
  char* data_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t released_ = 0;
};

// The thread count of a draw: the one asked for, or (0) ORBCLONE_THREADS or every
// CPU the process may use, as for the program.
int ThreadsFor(int asked) {
  if (asked >= 1) return std::min(asked, kMaxCloneThreads);
  int threads = 1;
  std::string reason;
  if (!ThreadCountFromEnvironment(threads, reason)) throw py::value_error(reason);
  return threads;
}

// Draws records 0 .. count into `records` through the clone pipeline, the records
// of the clone file's run. The pipeline fills its own arrays; the calling thread
// copies each stretch of finished records into the structured array while the
// workers go on, and looks at Python's signals. Returns false when a signal
// handler raised (KeyboardInterrupt): the Python error is set.
bool DrawInto(int n, const std::vector<Real>& nominal, const Matrix& factor, const Matrix& inverse,
              const TimeOfDay& reading, std::int64_t count, int threads, char* records,
              const CloneLayout& layout) {
  const std::size_t total = static_cast<std::size_t>(count) + 1;
  const std::size_t width = static_cast<std::size_t>(n);
  ScratchArray codes(total * sizeof(std::int32_t));
  ScratchArray distances(total * sizeof(Real));
  ScratchArray values(total * width * sizeof(Real));
  CloneValueArrays out;
  out.codes = codes.as<std::int32_t>();
  out.squared_distances = distances.as<Real>();
  out.values = values.as<Real>();

  NominalElements elements;
  elements.e = nominal[0];
  elements.q = nominal[1];
  elements.tp = nominal[2];
  elements.node = nominal[3];
  elements.w = nominal[4];
  elements.i = nominal[5];
  elements.a1 = nominal[6];
  elements.a2 = nominal[7];
  elements.a3 = nominal[8];
  // Where each output value stands among a record's n values (the covariance's
  // order: e, q, Tp, node, w, i, then A2, A1 A2 or A1 A2 A3), or -1: the nominal value.
  const int a1_at = n >= 8 ? 6 : -1;
  const int a2_at = n == 7 ? 6 : n >= 8 ? 7 : -1;
  const int a3_at = n >= 9 ? 8 : -1;
  const int from[9] = {0, 1, 2, 3, 4, 5, a1_at, a2_at, a3_at};

  // The package's own layout (clone_dtype), 16-byte aligned: each record is eleven
  // 16-byte slots, written whole with stores that bypass the cache (the array is
  // far larger than it), padding included. Any other layout is zeroed and then
  // written field by field.
  const bool standard = layout.itemsize == 176 && layout.code == 0 && layout.dist2 == 16 &&
                        reinterpret_cast<std::uintptr_t>(records) % 16 == 0 && [&] {
                          for (int j = 0; j < 9; ++j) {
                            if (layout.value[j] != 32 + 16 * static_cast<std::size_t>(j)) return false;
                          }
                          return true;
                        }();
  __m128i nominal_lane[9];
  for (int j = 0; j < 9; ++j) nominal_lane[j] = RealLane(&nominal[static_cast<std::size_t>(j)]);

  std::size_t copied = 0;
  auto copy_up_to = [&](std::size_t done) {
    if (standard) {
      for (std::size_t k = copied; k < done; ++k) {
        __m128i* slot = reinterpret_cast<__m128i*>(records + k * 176);
        const Real* value = out.values + k * width;
        _mm_stream_si128(slot, _mm_cvtsi32_si128(out.codes[k]));
        _mm_stream_si128(slot + 1, RealLane(out.squared_distances + k));
        for (int j = 0; j < 9; ++j) {
          _mm_stream_si128(slot + 2 + j, from[j] >= 0 ? RealLane(value + from[j]) : nominal_lane[j]);
        }
      }
      _mm_sfence();
    } else {
      for (std::size_t k = copied; k < done; ++k) {
        char* record = records + k * layout.itemsize;
        const Real* value = out.values + k * width;
        std::memset(record, 0, layout.itemsize);
        std::memcpy(record + layout.code, out.codes + k, sizeof(std::int32_t));
        StoreReal(record + layout.dist2, out.squared_distances[k]);
        for (int j = 0; j < 9; ++j) {
          StoreReal(record + layout.value[j], from[j] >= 0 ? value[from[j]] : nominal[j]);
        }
      }
    }
    copied = std::max(copied, done);
    codes.ReleaseBelow(copied * sizeof(std::int32_t));
    distances.ReleaseBelow(copied * sizeof(Real));
    values.ReleaseBelow(copied * width * sizeof(Real));
  };

  FixedClock clock(reading);
  UniformGenerator uniform(clock);
  bool interrupted = false;
  PipelineEnd end;
  {
    py::gil_scoped_release release;
    end = DrawCloneValues(n, factor, inverse, elements, uniform, count, threads, out,
                          [&](std::int64_t done, std::int64_t) {
                            copy_up_to(static_cast<std::size_t>(done));
                            py::gil_scoped_acquire acquire;
                            interrupted = PyErr_CheckSignals() != 0;
                            return interrupted;
                          });
    if (end == PipelineEnd::kDone) copy_up_to(total);
  }
  return !(interrupted || end == PipelineEnd::kStopped);
}

std::string Draw(const RealArg& nominal_values, const RealArg& covariance, std::int64_t count,
                 const std::string& clock_text, py::array records, const std::string& source, int threads) {
  if (count < 0 || count > kMostClones) {
    throw py::value_error("count must be a whole number from 0 to 2147483646, not " + std::to_string(count));
  }
  const TimeOfDay reading = ClockFromText(clock_text);
  if (threads < 0) throw py::value_error("threads must be a whole number of at least 1");
  const int thread_count = ThreadsFor(threads);
  if (nominal_values.ndim() != 1 || nominal_values.shape(0) != 9) {
    throw py::value_error("the nominal values must be the 9 values e q tp node w i a1 a2 a3");
  }
  if (covariance.ndim() != 2 || covariance.shape(0) != covariance.shape(1) || covariance.shape(0) < 6 ||
      covariance.shape(0) > 9) {
    throw py::value_error("the covariance must be an n x n matrix with n from 6 to 9");
  }
  const int n = static_cast<int>(covariance.shape(0));
  const std::vector<Real> nominal = RealsOf(nominal_values);
  const std::vector<Real> c = RealsOf(covariance);
  Matrix matrix(n);
  for (int r = 1; r <= n; ++r) {
    for (int k = 1; k <= n; ++k) matrix(r, k) = c[static_cast<std::size_t>(r - 1) * n + (k - 1)];
  }
  NominalElements elements;
  for (int k = 0; k < kCloneValues; ++k) elements.*kParameters[k].value = nominal[static_cast<std::size_t>(k)];
  PreparedSolution solution;
  const PreparedEnd prepared = PrepareSolution(elements, matrix, solution);
  if (prepared != PreparedEnd::kReady) throw py::value_error(CovarianceFailureText(prepared, source));
  const Matrix& inverse = solution.data.inverse_covariance;
  const Matrix& factor = solution.cholesky_factor;

  CloneLayout layout;
  layout.itemsize = static_cast<std::size_t>(records.itemsize());
  layout.code = FieldOffset(records, "code", 'i', 4);
  layout.dist2 = FieldOffset(records, "dist2", 'f', sizeof(long double));
  for (int j = 0; j < 9; ++j) layout.value[j] = FieldOffset(records, kValueFields[j], 'f', sizeof(long double));
  char* buffer = RecordBuffer(records, count + 1);
  if (!DrawInto(n, nominal, factor, inverse, reading, count, thread_count, buffer, layout)) {
    throw py::error_already_set();
  }
  return ClockText(reading);
}

// --- run -------------------------------------------------------------------------

// The progress of a run from Python: nothing is shown; a Python signal handler
// that raises (Ctrl+C: KeyboardInterrupt), run with the GIL taken back for a
// moment between blocks of records, stops the run.
class InterruptibleProgress : public CloneProgress {
 public:
  void Records(std::int64_t, std::int64_t) override {}
  bool StopRequested() override {
    if (!interrupted_) {
      py::gil_scoped_acquire acquire;
      interrupted_ = PyErr_CheckSignals() != 0;
    }
    return interrupted_;
  }
  bool interrupted() const { return interrupted_; }

 private:
  bool interrupted_ = false;
};

// The batch run's stages, in the working directory, without the echo: the same
// JPLDAT.TMP and NAME.KRT as the command. Returns the clock reading used.
std::string Run(const std::string& input, const std::string& output, std::int64_t count,
                const std::string& clock_text, int threads) {
  if (count < 0 || count > kMostClones) {
    throw py::value_error("count must be a whole number from 0 to 2147483646, not " + std::to_string(count));
  }
  const TimeOfDay reading = ClockFromText(clock_text);
  if (output.find('\0') != std::string::npos) throw py::value_error("the output name holds a NUL byte");
  if (threads < 0) throw py::value_error("threads must be a whole number of at least 1");
  const int thread_count = ThreadsFor(threads);
  RefuseUnreadable(input);
  const std::string clone_file_name = output + ".KRT";
  StageOutcome outcome;
  InterruptibleProgress progress;
  {
    SilentConsole console;
    FixedClock clock(reading);
    py::gil_scoped_release release;
    outcome = RunCloneStages(console, clock, input, clone_file_name, static_cast<std::int32_t>(count), &progress,
                             thread_count);
  }
  if (progress.interrupted()) throw py::error_already_set();
  WarnOfAsymmetry(input, outcome.parameter_count, outcome.asymmetry);
  if (outcome.end == RunEnd::kWritten) return ClockText(reading);
  // kCancelled: only a Python signal handler asks to stop, and it has raised above.
  const std::string hint = EndedAtTheCovariance(outcome.end) ? HintText(&outcome.seen) : std::string();
  throw py::value_error(RunEndText(outcome, input, clone_file_name) + hint);
}

// --- read_krt --------------------------------------------------------------------

// The bytes of a whole file: mapped when it is a regular file, read otherwise.
class FileBytes {
 public:
  explicit FileBytes(const std::string& path) : path_(path) {
    auto fail = [&](int error) {
      throw py::value_error("cannot read clone file '" + path + "': " + std::strerror(error));
    };
    if (path.empty() || path.find('\0') != std::string::npos) fail(ENOENT);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      fail(error);
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      fail(EISDIR);
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
      void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        map_ = map;
        size_ = static_cast<std::size_t>(st.st_size);
        ::close(fd);
        return;
      }
    }
    char chunk[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        const int error = errno;
        ::close(fd);
        fail(error);
      }
      if (got == 0) break;
      text_.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
  }
  ~FileBytes() {
    if (map_ != nullptr) ::munmap(map_, size_);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  std::string_view view() const {
    return map_ != nullptr ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view(text_);
  }

 private:
  std::string path_;
  void* map_ = nullptr;
  std::size_t size_ = 0;
  std::string text_;
};

// The lines of a text, one after the other: ended by CR LF (as the program
// writes them) or LF; a last line without an end counts too.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::size_t stop = end;
    if (stop > pos_ && text_[stop - 1] == '\r') --stop;
    line = text_.substr(pos_, stop - pos_);
    pos_ = end + 1;
    ++number_;
    return true;
  }
  // The 1-based number of the line Next gave last.
  std::size_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

// A number of the clone file: ParseNumber, and the forms of infinities and NaNs.
Real NumberOfText(std::string_view token) {
  if (token == "INF") return std::numeric_limits<Real>::infinity();
  if (token == "-INF") return -std::numeric_limits<Real>::infinity();
  if (token == "NAN" || token == "-NAN") return std::numeric_limits<Real>::quiet_NaN();
  return ParseNumber(token);
}

// A word that is a number of a clone file: a plain or masked form (digits, a
// point, a sign, an exponent) or an infinity or NaN.
bool IsNumberWord(std::string_view word) {
  if (word == "INF" || word == "-INF" || word == "NAN" || word == "-NAN") return true;
  bool digit = false;
  for (const char c : word) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.' && c != '-' && c != '+' && c != 'E') {
      return false;
    }
  }
  return digit;
}

// Up to kMost blank-separated words of a line, with where each ends.
struct Words {
  static constexpr std::size_t kMost = 6;
  std::string_view text[kMost];
  std::size_t end[kMost] = {};
  std::size_t count = 0;
  bool more = false;  // a word beyond the ones asked for
  Words(std::string_view line, std::size_t most) {
    std::size_t k = 0;
    for (;;) {
      while (k < line.size() && line[k] == ' ') ++k;
      if (k == line.size()) break;
      if (count == most) {
        more = true;
        break;
      }
      const std::size_t start = k;
      while (k < line.size() && line[k] != ' ') ++k;
      text[count] = line.substr(start, k - start);
      end[count] = k;
      ++count;
    }
  }
  // Exactly `wanted` words, each a number.
  bool Numbers(std::size_t wanted) const {
    if (count != wanted || more) return false;
    for (std::size_t j = 0; j < count; ++j) {
      if (!IsNumberWord(text[j])) return false;
    }
    return true;
  }
};

struct KrtLayout {
  std::size_t itemsize = 0;
  std::size_t name = 0;
  std::size_t name_width = 0;  // characters (UCS-4)
  std::size_t code = 0;
  std::size_t value[kCloneValues] = {};
};

// Reads a clone file's text: the header line, then four lines per record.
class KrtReader {
 public:
  KrtReader(const std::string& path, std::string_view text) : path_(path), text_(text) {}

  [[noreturn]] void Fail(std::size_t line, const std::string& what) const {
    throw py::value_error("'" + path_ + "' is not a clone file: line " + std::to_string(line) + ": " + what);
  }
  [[noreturn]] void FailWhole(const std::string& what) const {
    throw py::value_error("'" + path_ + "' is not a clone file: " + what);
  }

  // First pass: the epoch, the number of records and the widest record name.
  void Survey(Real& epoch, std::int64_t& records, std::size_t& name_width) const {
    LineCursor lines(text_);
    std::string_view line;
    if (!lines.Next(line)) FailWhole("it is empty");
    const Words header(line, 1);
    if (!header.Numbers(1)) Fail(1, "the header is not one number");
    epoch = -NumberOfText(header.text[0]);
    std::size_t count = 0;
    name_width = 1;
    while (lines.Next(line)) {
      if (count % 4 == 0) name_width = std::max(name_width, RecordName(line, lines.number()).size());
      ++count;
    }
    if (count % 4 != 0) {
      FailWhole(std::to_string(count) + " lines after the header, not four for each record");
    }
    records = static_cast<std::int64_t>(count / 4);
  }

  // Second pass: every record into `buffer`; record 0's line-1 numbers into head.
  void Read(char* buffer, const KrtLayout& layout, Real head[4]) const {
    LineCursor lines(text_);
    std::string_view line;
    lines.Next(line);  // the header
    std::int64_t k = 0;
    while (lines.Next(line)) {
      char* record = buffer + static_cast<std::size_t>(k) * layout.itemsize;
      const std::string_view name = RecordName(line, lines.number());
      if (k == 0) {
        const Words numbers(line, 4);
        for (int j = 0; j < 4; ++j) head[j] = NumberOfText(numbers.text[j]);
      }
      std::uint32_t* chars = reinterpret_cast<std::uint32_t*>(record + layout.name);
      for (std::size_t j = 0; j < layout.name_width; ++j) {
        // Latin-1: each byte one character, so that every file name reads back.
        const std::uint32_t c = j < name.size() ? static_cast<unsigned char>(name[j]) : 0;
        std::memcpy(chars + j, &c, sizeof c);
      }
      const std::int32_t code = Code(name, lines.number());
      std::memcpy(record + layout.code, &code, sizeof code);

      std::string_view l2, l3, l4;
      lines.Next(l2);
      const Words w2(l2, 3);
      if (!w2.Numbers(3)) Fail(lines.number(), "not the three numbers e, i, w");
      lines.Next(l3);
      const Words w3(l3, 5);
      if (!w3.Numbers(5)) Fail(lines.number(), "not the five numbers node, 0, 0, q, Tp");
      lines.Next(l4);
      const Words w4(l4, 4);
      if (!w4.Numbers(4)) Fail(lines.number(), "not the four numbers A1, A2, A3, 0.111262");
      const std::string_view texts[9] = {w2.text[0], w3.text[3], w3.text[4], w3.text[0], w2.text[2],
                                         w2.text[1], w4.text[0], w4.text[1], w4.text[2]};  // e q tp node w i a1 a2 a3
      for (int j = 0; j < 9; ++j) StoreReal(record + layout.value[j], NumberOfText(texts[j]));
      ++k;
    }
  }

 private:
  // Line 1 of a record: four numbers, a blank, the record name (the rest).
  std::string_view RecordName(std::string_view line, std::size_t number) const {
    const Words words(line, 4);
    bool ok = words.count == 4 && words.end[3] + 2 < line.size() && line[words.end[3]] == ' ' &&
              line[words.end[3] + 1] == ' ';
    for (std::size_t j = 0; ok && j < 4; ++j) ok = IsNumberWord(words.text[j]);
    if (!ok) Fail(number, "not four numbers and a record name");
    return line.substr(words.end[3] + 2);
  }

  // The deviation code: the last word of the record name.
  std::int32_t Code(std::string_view name, std::size_t number) const {
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] == ' ') --end;
    std::size_t start = end;
    while (start > 0 && name[start - 1] != ' ') --start;
    const std::string_view digits = name.substr(start, end - start);
    const bool negative = !digits.empty() && digits[0] == '-';
    if (digits.size() == (negative ? 1u : 0u) || digits.size() > 11) Fail(number, "no deviation code");
    std::int64_t value = 0;
    for (std::size_t j = negative ? 1 : 0; j < digits.size(); ++j) {
      if (digits[j] < '0' || digits[j] > '9') Fail(number, "no deviation code");
      value = value * 10 + (digits[j] - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) Fail(number, "no deviation code");
    return static_cast<std::int32_t>(value);
  }

  std::string path_;
  std::string_view text_;
};

py::tuple ReadKrt(const std::string& path, const py::function& make_records) {
  FileBytes bytes(path);
  const KrtReader reader(path, bytes.view());
  Real epoch = 0;
  std::int64_t count = 0;
  std::size_t name_width = 1;
  {
    py::gil_scoped_release release;  // a failure is a C++ exception until the GIL is back
    reader.Survey(epoch, count, name_width);
  }

  py::array records = make_records(count, name_width);
  KrtLayout layout;
  layout.itemsize = static_cast<std::size_t>(records.itemsize());
  layout.name = FieldOffset(records, "name", 'U', 4 * name_width);
  layout.name_width = name_width;
  layout.code = FieldOffset(records, "code", 'i', 4);
  for (int j = 0; j < 9; ++j) layout.value[j] = FieldOffset(records, kValueFields[j], 'f', sizeof(long double));
  char* buffer = RecordBuffer(records, count);

  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  Real head[4] = {nan, nan, nan, nan};
  {
    py::gil_scoped_release release;
    reader.Read(buffer, layout, head);
  }
  py::dict header;
  header["epoch"] = RealArray({epoch});
  header["size_flag"] = RealArray({head[0]});
  header["scaled_diameter"] = RealArray({head[1]});
  header["diameter"] = RealArray({head[1] * 2000000});
  header["magnitude"] = RealArray({head[2]});
  return py::make_tuple(records, header);
}

// --- import, texts ---------------------------------------------------------------

py::tuple ImportAnswer(const py::bytes& answer) {
  const std::string json = answer;
  ImportResult result;
  {
    py::gil_scoped_release release;
    result = ImportSbdbAnswer(json);
  }
  if (!result.ok) throw py::value_error(result.error);
  const py::object text = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(result.file_text.data(), static_cast<py::ssize_t>(result.file_text.size()),
                           "surrogateescape"));
  if (!text) throw py::error_already_set();
  py::list notes;
  for (const std::string& note : result.notes) {
    notes.append(py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(note.data(), static_cast<py::ssize_t>(note.size()), "surrogateescape")));
  }
  return py::make_tuple(text, py::tuple(notes));
}

std::vector<std::string> CloneMaskTexts(const RealArg& values) {
  std::vector<std::string> out;
  for (const Real x : RealsOf(values)) {
    char buffer[kCloneMaskRoom];
    out.emplace_back(buffer, WriteCloneMaskValue(buffer, x));
  }
  return out;
}

std::vector<std::string> PlainTexts(const RealArg& values) {
  std::vector<std::string> out;
  for (const Real x : RealsOf(values)) out.push_back(PlainNumberText(x));
  return out;
}

py::array_t<long double> ParseNumbers(const std::vector<std::string>& texts) {
  std::vector<Real> values;
  for (const std::string& text : texts) values.push_back(ParseNumber(text));
  return RealArray(values);
}

std::string ClockNow() {
  SystemClock clock;
  return ClockText(clock.LocalTimeOfDay());
}

std::uint32_t SeedWord(const std::string& clock_text) {
  return UniformGenerator::ClockSeedWord(ClockFromText(clock_text));
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of orbclone: use the functions of the package orbclone instead.";
  m.attr("MOST_CLONES") = kMostClones;
  m.attr("PARAMETERS") = ParameterTable();
  m.attr("__version__") = ORBCLONE_VERSION;
  covariance_warning = PyErr_NewExceptionWithDoc(
      "orbclone.CovarianceWarning",
      "The covariance of an input file is not symmetric beyond its digits: the clones are drawn from its "
      "upper triangle and graded with the whole matrix, as the program does.",
      PyExc_UserWarning, nullptr);
  if (covariance_warning == nullptr) throw py::error_already_set();
  m.attr("CovarianceWarning") = py::handle(covariance_warning);
  m.def("read_input", &ReadInput, py::arg("path"),
        "The input stage on a file, its scratch file in a private folder: a dict of longdouble arrays.");
  m.def("draw", &Draw, py::arg("nominal"), py::arg("covariance"), py::arg("count"), py::arg("clock"),
        py::arg("records"), py::arg("source"), py::arg("threads"),
        "Fills records 0..count of a structured array with `threads` threads (0: ORBCLONE_THREADS or every CPU); "
        "returns the clock reading used.");
  m.def("run", &Run, py::arg("input"), py::arg("output"), py::arg("count"), py::arg("clock"), py::arg("threads"),
        "The batch run's stages in the working directory with `threads` threads (0: ORBCLONE_THREADS or every "
        "CPU); returns the clock reading used.");
  m.def("read_krt", &ReadKrt, py::arg("path"), py::arg("make_records"),
        "Parses a clone file into make_records(count, name_width); returns (records, header).");
  m.def("import_answer", &ImportAnswer, py::arg("answer"),
        "The import of a database answer: (input text, notes).");
  m.def("clone_mask_texts", &CloneMaskTexts, py::arg("values"),
        "Each value in the clone file's masked form (25 characters with the blank).");
  m.def("plain_texts", &PlainTexts, py::arg("values"), "Each value in the plain form (with its blank).");
  m.def("parse_numbers", &ParseNumbers, py::arg("texts"), "ParseNumber of each text, as longdouble.");
  m.def("clock_now", &ClockNow, "The local time of day as HH:MM:SS.mmm.");
  m.def("seed_word", &SeedWord, py::arg("clock"),
        "The generator's seed word for a clock reading (readings with the same word give the same clones).");
}
