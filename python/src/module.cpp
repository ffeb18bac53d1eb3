// orbclone._core: the library's stages for Python, the values as numpy longdouble
// (the 80-bit Real, copied byte for byte, never through a double).
//
// The work is the library's: the read-invert-factor sequence and its words
// (run/prepared_solution.h), the run's stages and their words, the import, the
// clone-file reader (output/clone_file_reader.h, read on every core by
// run/clone_file_load.h), the table of the parameters. Here the arguments are
// checked and converted, every failure becomes a Python exception (ValueError
// for what the program would refuse, OSError for the system, MemoryError from
// allocation), and the GIL is released while the library works; nothing prints
// and nothing exits.
//
// File names come as bytes (the package passes os.fsencode of every path), so
// that any name the file system holds can be opened. Messages show a name with
// its control bytes as '?' (Printable) and its bytes that are not UTF-8 as \xNN.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/elements.h"
#include "core/out_of_memory.h"
#include "core/printable.h"
#include "core/real.h"
#include "core/real_slot.h"
#include "core/stop_check.h"
#include "import/answer_import.h"
#include "import/sbdb_answer.h"
#include "import/sbdb_import.h"
#include "input/covariance_symmetry.h"
#include "input/input_file.h"
#include "input/number_parse.h"
#include "output/clone_file.h"
#include "output/clone_file_reader.h"
#include "output/export_text.h"
#include "output/picture_format.h"
#include "output/plain_number.h"
#include "orbit/conic.h"
#include "orbit/conic_columns.h"
#include "orbit/orbit_constants.h"
#include "orbit/state_jacobian.h"
#include "platform/readable_file.h"
#include "platform/scratch_folder.h"
#include "platform/system_clock.h"
#include "platform/whole_file.h"
#include "run/batch_run.h"
#include "run/clone_check.h"
#include "run/clone_file_load.h"
#include "run/clone_pipeline.h"
#include "run/output_name.h"
#include "run/prepared_solution.h"
#include "run/run_end_text.h"
#include "run/run_stages.h"
#include "stats/collapse.h"
#include "run/state_conversion.h"
#include "run/thread_count.h"
#include "run/run_options.h"
#include "run/value_rules.h"
#include "run/written_report.h"
#include "stats/clone_sums.h"
#include "stats/deviate_source.h"
#include "stats/line_of_variations.h"
#include "stats/scheme_deviates.h"
#include "stats/seed_readings.h"
#include "stats/sigma_points.h"
#include "stats/uniform.h"

namespace py = pybind11;

namespace {

// --- messages ----------------------------------------------------------------------

// A message as a Python str: its bytes that are not UTF-8 (a file name's, a
// saved answer's) as \xNN, so that no message comes out empty or fails.
py::str MessageText(const std::string& text) {
  PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "backslashreplace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// Raises ValueError with `message` (what the program would refuse).
[[noreturn]] void Refuse(const std::string& message) {
  const py::str text = MessageText(message);
  PyErr_SetObject(PyExc_ValueError, text.ptr());
  throw py::error_already_set();
}

// A name from outside as a message shows it: each control byte as '?'.
std::string Shown(const std::string& name) { return Printable(name); }

// Raises the Python exception a signal handler left (KeyboardInterrupt), or
// KeyboardInterrupt when none is set.
[[noreturn]] void RaiseInterrupt() {
  if (PyErr_Occurred() == nullptr) PyErr_SetNone(PyExc_KeyboardInterrupt);
  throw py::error_already_set();
}

// The stop check of library work run with the GIL released: runs Python's signal
// handlers, the GIL taken back for a moment; once one has raised (Ctrl+C:
// KeyboardInterrupt) it says stop, and says so from then on, the handler's
// exception left set. Asked on the calling thread only.
class PythonSignals {
 public:
  bool operator()() {
    if (!raised_) {
      py::gil_scoped_acquire acquire;
      raised_ = PyErr_CheckSignals() != 0;
    }
    return raised_;
  }
  bool raised() const { return raised_; }

 private:
  bool raised_ = false;
};

// Runs work(stop) with the GIL released, `stop` Python's signal handlers
// (PythonSignals), and returns what work returns; when a handler raised, its
// exception instead. The one way the binding runs long library work.
template <typename Work>
auto Released(Work work) {
  PythonSignals signals;
  const StopCheck stop = [&signals] { return signals(); };
  using Result = decltype(work(stop));
  if constexpr (std::is_void_v<Result>) {
    {
      py::gil_scoped_release release;
      work(stop);
    }
    if (signals.raised()) RaiseInterrupt();
  } else {
    Result result = [&] {
      py::gil_scoped_release release;
      return work(stop);
    }();
    if (signals.raised()) RaiseInterrupt();
    return result;
  }
}

// --- values: the library's rules, the one message each --------------------------

// A Python value as messages show it: its repr.
std::string Repr(py::handle value) { return py::repr(value).cast<std::string>(); }

// Raises ValueError with the refusal, if there is one.
void RefuseIf(const Refusal& refusal) {
  if (refusal) Refuse(*refusal);
}

// A whole number of Python's (an int, or what operator.index takes; never a bool)
// as a long long, or nothing (also for one beyond the range of a long long).
std::optional<long long> WholeNumberOf(py::handle value) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) return std::nullopt;
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long whole = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0) return std::nullopt;
  if (whole == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  return whole;
}

// The count of a run of `method` (the count rule), named `name` in a refusal.
std::int64_t CountOf(py::handle value, SamplingMethod method, const char* name = "count") {
  const std::optional<long long> count = WholeNumberOf(value);
  RefuseIf(count ? CheckCount(*count, method, name, Repr(value))
                 : RefusalText(name, CountRule(method), Repr(value)));
  return *count;
}

// A thread count asked for (the thread rule); None: 0, not asked.
int ThreadsOf(py::handle value) {
  if (value.is_none()) return 0;
  const std::optional<long long> threads = WholeNumberOf(value);
  RefuseIf(threads ? CheckThreadCount(*threads, "threads", Repr(value))
                   : RefusalText("threads", ThreadCountRule(), Repr(value)));
  return static_cast<int>(*threads);
}

// A word of a rule (ParseMethod, ParseLovSpacing, ...), named `name`; anything
// but a str is refused by the rule as no word of it.
template <typename T, typename Parse>
T WordOf(py::handle value, const char* name, Parse parse) {
  T out{};
  // Not a str: a text no rule has a word for, so that the rule refuses it.
  const std::string word = py::isinstance<py::str>(value) ? value.cast<std::string>() : std::string("\n");
  RefuseIf(parse(word, name, Repr(value), out));
  return out;
}

// A number as numpy.longdouble(value) makes it (a longdouble kept whole, a str
// read at longdouble precision), or nothing for what it makes none of, or a bool.
std::optional<Real> NumberOf(py::handle value) {
  if (PyBool_Check(value.ptr())) return std::nullopt;
  try {
    const py::object number = py::module_::import("numpy").attr("longdouble")(value);
    const auto array = py::array_t<long double, py::array::forcecast>::ensure(number);
    if (!array || array.size() != 1) return std::nullopt;
    return LoadReal(reinterpret_cast<const char*>(array.data()));
  } catch (const py::error_already_set&) {
    return std::nullopt;
  }
}

// A word of the rule Python names (check_word: "method", "spacing", "scaling",
// "frame"), as given, or the rule's refusal.
std::string CheckedWord(const std::string& rule, py::handle value, const std::string& name) {
  const char* shown = name.c_str();
  if (rule == "method") {
    WordOf<SamplingMethod>(value, shown, ParseMethod);
  } else if (rule == "spacing") {
    WordOf<LovSpacing>(value, shown, ParseLovSpacing);
  } else if (rule == "scaling") {
    WordOf<LovScaling>(value, shown, ParseLovScaling);
  } else if (rule == "frame") {
    WordOf<ReferenceFrame>(value, shown, ParseFrame);
  } else {
    Refuse("no rule of words '" + rule + "'");
  }
  return value.cast<std::string>();
}

// Reals as numpy longdouble, each in its 16-byte slot (core/real_slot.h).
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

Real OneReal(const RealArg& value, const char* what);

// The number _longdouble made of a Python value (None: it made none of it), by the
// number rule (finite), named `name` and showing `value` by its repr; the number.
py::object CheckedNumber(const py::object& number, const py::object& value, const std::string& name) {
  const Real x = number.is_none() ? std::numeric_limits<Real>::quiet_NaN()
                                  : OneReal(number.cast<RealArg>(), name.c_str());
  RefuseIf(CheckNumber(x, false, name, Repr(value)));
  return number;
}

TimeOfDay ClockFromText(const std::string& text) {
  TimeOfDay reading;
  if (text.find('\0') != std::string::npos || !ParseClockReading(text.c_str(), reading)) {
    Refuse("bad clock reading '" + text + "': expected HH:MM:SS.mmm");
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
  if (name.find('\0') != std::string::npos) {
    Refuse("the input file name '" + Shown(name) + "' holds a NUL byte");
  }
  std::string reason;
  if (!CheckReadable(name, reason)) Refuse(UnreadableInputText(Shown(name), reason));
}

// The category of the warning for a covariance that is not symmetric beyond its
// digits (orbclone.CovarianceWarning), made at import.
PyObject* covariance_warning = nullptr;

// Warns, as the batch run does, when the covariance is not symmetric beyond its
// digits; at stack level 2, the caller of the package's function (or `level`).
void WarnOfAsymmetry(const std::string& shown_name, int n, const CovarianceAsymmetry& asymmetry, int level = 2) {
  if (!asymmetry.found) return;
  const py::str text = MessageText(shown_name + ": " + CovarianceAsymmetryText(n, asymmetry));
  if (PyErr_WarnEx(covariance_warning, PyUnicode_AsUTF8(text.ptr()), level) != 0) throw py::error_already_set();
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

// The kind of an option's value, as Python's table names it.
const char* KindName(OptionKind kind) {
  switch (kind) {
    case OptionKind::kFlag: return "flag";
    case OptionKind::kText: return "text";
    case OptionKind::kName: return "name";
    case OptionKind::kCount: return "count";
    case OptionKind::kClock: return "clock";
    case OptionKind::kThreads: return "threads";
    case OptionKind::kMethod: return "method";
    case OptionKind::kNumber: return "number";
    case OptionKind::kPositiveNumber: return "positive number";
    case OptionKind::kSpacing: return "spacing";
    case OptionKind::kScaling: return "scaling";
    case OptionKind::kFormat: return "format";
    case OptionKind::kFrame: return "frame";
    case OptionKind::kGm: return "gm";
  }
  return "text";
}

// The option table of a run for the package's run() (run/run_options.h): one dict
// per row: name, keyword, letter (None for none), kind, scheme (None: every run's),
// default (None for none) and help.
py::tuple OptionTable() {
  py::list rows;
  for (const OptionRow& row : kRunOptions) {
    py::dict entry;
    entry["name"] = row.name;
    entry["keyword"] = OptionKeyword(row);
    entry["letter"] = row.letter != 0 ? py::object(py::str(std::string(1, row.letter))) : py::object(py::none());
    entry["kind"] = KindName(row.kind);
    entry["scheme"] = row.scheme ? py::object(py::str(MethodName(*row.scheme))) : py::object(py::none());
    entry["default"] = row.default_text != nullptr ? py::object(py::str(row.default_text)) : py::object(py::none());
    entry["help"] = row.help;
    rows.append(entry);
  }
  return py::tuple(rows);
}

// The sampling schemes for the package's run() (run/schemes.h): one dict per
// scheme, in the order of its words: name, reads_clock, needs_count.
py::tuple MethodTable() {
  py::list rows;
  for (const SamplingMethod method : kSamplingMethods) {
    py::dict entry;
    entry["name"] = MethodName(method);
    entry["reads_clock"] = ReadsClock(method);
    entry["needs_count"] = NeedsCount(method);
    rows.append(entry);
  }
  return py::tuple(rows);
}

// The batch run's hint for a covariance that failed, as " (hint: ...)", or "".
std::string HintText(const InputObservations* seen) {
  const char* hint = seen != nullptr ? HintFor(*seen) : nullptr;
  return hint != nullptr ? std::string(" (hint: ") + hint + ")" : std::string();
}

// The values of a prepared solution, for the package's Solution.
py::dict SolutionValues(const PreparedSolution& solution) {
  const InputData& data = solution.data;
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
  out["varied"] = VariedNames(data.parameter_count);
  out["covariance"] = RealMatrix(data.covariance, data.parameter_count);
  return out;
}

// The input stage on `input` in a private scratch folder, then the inversion and
// the factorisation; Ctrl+C stops the reading. `shown` names the solution in the
// messages and the warning (at stack `level`).
py::dict PreparedValues(const std::string& input, const std::string& shown, int level = 2) {
  PreparedSolution solution;
  RunEnd end;
  {
    ScratchFolder folder;
    if (const int error = folder.Create()) {
      errno = error;
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, folder.pattern().c_str());
      throw py::error_already_set();
    }
    SilentConsole console;
    // A FIFO may keep the reader waiting.
    end = Released([&](const StopCheck& stop) {
      return PrepareSolution(input, folder.File(kScratchFileName), console, solution, stop);
    });
  }
  if (end == RunEnd::kInputFailed) Refuse(UnreadableInputText(shown, solution.error));
  WarnOfAsymmetry(shown, solution.data.parameter_count, solution.asymmetry, level);
  if (end != RunEnd::kReady) Refuse(CovarianceFailureText(end, shown) + HintText(&solution.data.seen));
  return SolutionValues(solution);
}

py::dict ReadInput(const py::bytes& path_bytes, int level) {
  const std::string path = path_bytes;
  RefuseUnreadable(path);
  return PreparedValues(path, Shown(path), level);
}

// Writes `text` into the new file `name`; false, with errno set, when that fails.
bool WriteNewFile(const std::string& name, const std::string& text) {
  std::FILE* file = std::fopen(name.c_str(), "wbx");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_error = errno;
  if (std::fclose(file) != 0) return false;
  if (!written) errno = write_error;
  return written;
}

// The import of a saved answer (the file `answer` when is_path, else its text
// itself; `object` as --object), then its input file read as read_input reads
// one, both files in a private scratch folder. Returns (the values, the import's
// notes).
py::tuple ReadAnswer(const py::bytes& answer_bytes, bool is_path, const std::optional<std::string>& object) {
  const std::string answer = answer_bytes;
  std::string json;
  const std::string shown = is_path ? Shown(answer) : std::string("the answer");
  if (is_path) {
    if (answer.find('\0') != std::string::npos) Refuse("the answer file name '" + shown + "' holds a NUL byte");
    WholeFile file;
    std::string error;
    // A FIFO may keep the reading waiting: Ctrl+C stops it.
    const bool read = Released(
        [&](const StopCheck& stop) { return ReadWholeFile(answer, file, error, kMaxAnswerBytes, stop); });
    if (!read) Refuse("cannot read " + shown + ": " + error);
    if (file.too_large) {
      Refuse(shown + ": " + TooLargeText(file.size >= 0 ? std::to_string(file.size)
                                                        : "more than " + std::to_string(kMaxAnswerBytes)));
    }
    json = std::move(file.bytes);
  } else {
    json = answer;
  }
  ImportResult result;
  {
    py::gil_scoped_release release;
    result = ImportAnswer(json, object);
  }
  if (!result.ok) Refuse(is_path ? shown + ": " + result.error : result.error);
  py::list notes;
  for (const std::string& note : result.notes) notes.append(MessageText(note));

  ScratchFolder folder;
  if (const int error = folder.Create()) {
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, folder.pattern().c_str());
    throw py::error_already_set();
  }
  const std::string input = folder.File("answer.txt");
  if (!WriteNewFile(input, result.file_text)) {
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, input.c_str());
    throw py::error_already_set();
  }
  return py::make_tuple(PreparedValues(input, shown), py::tuple(notes));
}

// --- draw ------------------------------------------------------------------------

// The byte offset of a field of a structured array, checked for its kind and size.
std::size_t FieldOffset(const py::array& records, const char* name, char kind, std::size_t size) {
  const py::object fields = records.dtype().attr("fields");
  if (fields.is_none() || !fields.contains(name)) {
    Refuse(std::string("the records have no field '") + name + "'");
  }
  const py::tuple field = fields[name];
  const py::dtype type = field[0].cast<py::dtype>();
  if (type.kind() != kind || static_cast<std::size_t>(type.itemsize()) != size) {
    Refuse(std::string("the records' field '") + name + "' has the wrong type");
  }
  return field[1].cast<std::size_t>();
}

// A structured array written from C++: C-contiguous, writable, `count` records.
char* RecordBuffer(py::array& records, std::int64_t count) {
  if (records.ndim() != 1 || records.shape(0) != count || !(records.flags() & py::array::c_style) ||
      !records.writeable()) {
    Refuse("the records must be a writable, contiguous array of the right length");
  }
  return static_cast<char*>(records.mutable_data());
}

// The records' value fields: the names of the entries of kParameters a clone
// record carries, in the covariance's order.
constexpr std::array<const char*, kCloneValues> CloneFieldNames() {
  std::array<const char*, kCloneValues> names{};
  for (int k = 0; k < kCloneValues; ++k) names[static_cast<std::size_t>(k)] = kParameters[k].name;
  return names;
}
constexpr std::array<const char*, kCloneValues> kValueFields = CloneFieldNames();

// The thread count of a run: the one asked for, or (0) ORBCLONE_THREADS or the
// CPUs the process may use up to kMostDefaultCloneThreads, as for the program;
// for a draw, the readers and the sums (`every_cpu`), which write no file, up to
// every CPU.
int ThreadsFor(int asked, bool every_cpu = false) {
  if (asked != 0) RefuseIf(CheckThreadCount(asked, "threads", std::to_string(asked)));
  int threads = 1;
  std::string reason;
  if (!ResolveThreads(asked, every_cpu ? kMaxCloneThreads : kMostDefaultCloneThreads, threads, reason)) {
    Refuse(reason);
  }
  return threads;
}

// Draws records 0 .. count of `source` into the records `out` lays out, through the
// clone pipeline (the records of the clone file's run): the workers write each
// record straight into the structured array, while the calling thread looks at
// Python's signals between blocks. A signal handler that raised stops it with
// its exception (KeyboardInterrupt); a pipeline that stalled raises RuntimeError.
void DrawRecords(const PreparedSolution& solution, DeviateSource& source, std::int64_t count, int threads,
                 const CloneValueLayout& out) {
  const int n = solution.data.parameter_count;
  const PipelineEnd end = Released([&](const StopCheck& stop) {
    StopProgress progress(stop);
    return DrawCloneValues(n, solution.cholesky_factor, solution.data.inverse_covariance, solution.data.nominal,
                           source, count, threads, out, &progress);
  });
  if (end != PipelineEnd::kDone) {
    PyErr_SetString(PyExc_RuntimeError, "internal error: the clone pipeline stalled");
    throw py::error_already_set();
  }
}

// The layout of a clone_dtype() array of `records` records, every byte written.
CloneValueLayout CloneLayout(py::array& records, std::int64_t count) {
  CloneValueLayout out;
  out.records = RecordBuffer(records, count);
  out.stride = static_cast<std::size_t>(records.itemsize());
  out.code = static_cast<std::ptrdiff_t>(FieldOffset(records, "code", 'i', 4));
  out.squared_distance = static_cast<std::ptrdiff_t>(FieldOffset(records, "dist2", 'f', sizeof(long double)));
  for (int j = 0; j < kCloneValues; ++j) {
    out.values[j] = static_cast<std::ptrdiff_t>(FieldOffset(records, kValueFields[static_cast<std::size_t>(j)], 'f',
                                                            sizeof(long double)));
  }
  out.zero_other_bytes = true;  // the arrays are made with np.empty
  return out;
}

// A value as a message shows one that is not finite: "inf", "-inf", "nan".
std::string NonFiniteWord(Real x) { return std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf"); }

// Values made by hand may hold what no input file gives (the input stage reads
// every number finite): an infinity or a NaN would be drawn into every record
// (e = inf, code 990000). Refuses them, naming the value.
void RefuseNotFinite(const std::vector<Real>& nominal, const std::vector<Real>& covariance, int n,
                     const std::string& source) {
  for (int k = 0; k < kCloneValues; ++k) {
    const Real x = nominal[static_cast<std::size_t>(k)];
    if (!std::isfinite(x)) {
      Refuse(std::string("the element ") + kValueFields[static_cast<std::size_t>(k)] + " of " + source + " is " +
             NonFiniteWord(x) + ": the values drawn from must be finite");
    }
  }
  const std::vector<std::string> names = VariedNames(n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const Real x = covariance[static_cast<std::size_t>(r) * n + c];
      if (!std::isfinite(x)) {
        Refuse("the covariance matrix of " + source + " holds " + NonFiniteWord(x) + " in row " +
               names[static_cast<std::size_t>(r)] + ", column " + names[static_cast<std::size_t>(c)] +
               ": its values must be finite");
      }
    }
  }
}

// A solution given as values (the nominal values of the clone fields and an n x n
// covariance), read, inverted and factorised, as draw, sigma_points and lov take
// it: ValueError for a wrong shape, a value that is not finite, or a covariance
// that is singular or not positive definite, naming `source`.
PreparedSolution SolutionFromValues(const RealArg& nominal_values, const RealArg& covariance,
                                    const std::string& source) {
  if (nominal_values.ndim() != 1 || nominal_values.shape(0) != kCloneValues) {
    Refuse("the nominal values must be the " + std::to_string(kCloneValues) +
           " values of the clone fields");
  }
  if (covariance.ndim() != 2 || covariance.shape(0) != covariance.shape(1) ||
      covariance.shape(0) < kOrbitalParameters || covariance.shape(0) > kMaxVariedParameters) {
    Refuse("the covariance must be an n x n matrix with n from " + std::to_string(kOrbitalParameters) +
           " to " + std::to_string(kMaxVariedParameters));
  }
  const int n = static_cast<int>(covariance.shape(0));
  const std::vector<Real> nominal = RealsOf(nominal_values);
  const std::vector<Real> c = RealsOf(covariance);
  RefuseNotFinite(nominal, c, n, source);
  Matrix matrix(n);
  for (int r = 1; r <= n; ++r) {
    for (int k = 1; k <= n; ++k) matrix(r, k) = c[static_cast<std::size_t>(r - 1) * n + (k - 1)];
  }
  NominalElements elements;
  for (int k = 0; k < kCloneValues; ++k) elements.*kParameters[k].value = nominal[static_cast<std::size_t>(k)];
  PreparedSolution solution;
  const RunEnd prepared = PrepareSolution(elements, matrix, solution);
  if (prepared != RunEnd::kReady) Refuse(CovarianceFailureText(prepared, source));
  return solution;
}

// A covariance given as values (a solution made or changed by hand) judged by the
// batch run's test, with no written digits to allow for (a unit of 0 for every
// entry: a pair counts when it differs by more than 2^-50 of the larger magnitude),
// and warned of in the batch run's words at stack `level`. A matrix of the wrong
// shape, or one that holds a value that is not finite, is left to the refusal that
// follows.
void WarnIfAsymmetric(const RealArg& covariance, const std::string& source, int level) {
  if (covariance.ndim() != 2 || covariance.shape(0) != covariance.shape(1) ||
      covariance.shape(0) < kOrbitalParameters || covariance.shape(0) > kMaxVariedParameters) {
    return;
  }
  const int n = static_cast<int>(covariance.shape(0));
  const std::vector<Real> c = RealsOf(covariance);
  Matrix matrix(n);
  for (int r = 1; r <= n; ++r) {
    for (int k = 1; k <= n; ++k) {
      const Real x = c[static_cast<std::size_t>(r - 1) * n + (k - 1)];
      if (!std::isfinite(x)) return;
      matrix(r, k) = x;
    }
  }
  WarnOfAsymmetry(source, n, FindCovarianceAsymmetry(n, matrix, Matrix(n)), level);
}

std::string Draw(const RealArg& nominal_values, const RealArg& covariance, std::int64_t count,
                 const std::string& clock_text, py::array records, const std::string& source, int threads) {
  RefuseIf(CheckCount(count, SamplingMethod::kRandom, "count", std::to_string(count)));
  const TimeOfDay reading = ClockFromText(clock_text);
  const int thread_count = ThreadsFor(threads, true);  // no file: the writer sets no pace
  const PreparedSolution solution = SolutionFromValues(nominal_values, covariance, source);
  const CloneValueLayout out = CloneLayout(records, count + 1);
  FixedClock clock(reading);
  UniformGenerator uniform(clock);
  RandomDeviates deviates(uniform, solution.data.parameter_count);
  DrawRecords(solution, deviates, count, thread_count, out);
  return ClockText(reading);
}

// --- the deterministic schemes ---------------------------------------------------

// The sigma points into `records` (2n + 1 of them); returns their mean and
// covariance weights.
// alpha, beta, kappa: longdouble arrays of one element (a long double argument
// would come through a double: 1e400 as inf, 0.1L rounded).
py::tuple SigmaPointsOf(const RealArg& nominal_values, const RealArg& covariance, const RealArg& alpha_value,
                        const RealArg& beta_value, const RealArg& kappa_value, py::array records,
                        const std::string& source, int threads) {
  const Real alpha = OneReal(alpha_value, "alpha"), beta = OneReal(beta_value, "beta");
  const Real kappa = OneReal(kappa_value, "kappa");
  const int thread_count = ThreadsFor(threads, true);
  const PreparedSolution solution = SolutionFromValues(nominal_values, covariance, source);
  const int n = solution.data.parameter_count;
  SigmaPoints points;
  std::int32_t status = -1;
  std::string reason;
  MakeSigmaPoints(n, alpha, beta, kappa, points, status, reason);
  if (status != 0) Refuse(reason + " (n = " + std::to_string(n) + ")");
  const CloneValueLayout out = CloneLayout(records, points.records() + 1);
  SigmaPointSource deviates(points);
  DrawRecords(solution, deviates, points.records(), thread_count, out);
  std::vector<Real> means, covs;
  for (std::int64_t k = 0; k <= points.records(); ++k) {
    Real mean = 0, cov = 0;
    SigmaPointWeights(points, k, mean, cov, status);
    means.push_back(mean);
    covs.push_back(cov);
  }
  return py::make_tuple(RealArray(means), RealArray(covs));
}

// The line of variations into `records` (count + 1 of them); returns each record's
// sigma (0 for record 0).
py::array_t<long double> LovOf(const RealArg& nominal_values, const RealArg& covariance, std::int64_t count,
                               const RealArg& sigma_value, const py::object& spacing, const py::object& scaling,
                               py::array records, const std::string& source, int threads) {
  const Real sigma = OneReal(sigma_value, "sigma");  // as SigmaPointsOf's alpha
  RefuseIf(CheckCount(count, SamplingMethod::kLov, "count", std::to_string(count)));
  const int thread_count = ThreadsFor(threads, true);
  const LovSpacing grid_spacing = WordOf<LovSpacing>(spacing, "spacing", ParseLovSpacing);
  const LovScaling grid_scaling = WordOf<LovScaling>(scaling, "scaling", ParseLovScaling);
  const PreparedSolution solution = SolutionFromValues(nominal_values, covariance, source);
  const int n = solution.data.parameter_count;
  LineOfVariations lov;
  std::int32_t status = -1;
  std::string reason;
  MakeLineOfVariations(n, solution.data.covariance, solution.cholesky_factor, grid_scaling, grid_spacing, count,
                       sigma, lov, status, reason);
  if (status != 0) Refuse(reason);
  const CloneValueLayout out = CloneLayout(records, count + 1);
  LovSource deviates(lov);
  DrawRecords(solution, deviates, count, thread_count, out);
  std::vector<Real> sigmas(static_cast<std::size_t>(count + 1));
  for (std::int64_t k = 0; k <= count; ++k) LovSigma(lov.grid, k, sigmas[static_cast<std::size_t>(k)], status);
  return RealArray(sigmas);
}

// Collapse of an (N, k) array of values with N mean and N covariance weights.
py::tuple CollapseOf(const RealArg& values, const RealArg& mean_weights, const RealArg& cov_weights) {
  if (values.ndim() != 2 || values.shape(0) < 1 || values.shape(1) < 1) {
    Refuse("the values must be an (N, k) array with N and k at least 1");
  }
  const std::int64_t count = values.shape(0);
  const int k = static_cast<int>(values.shape(1));
  if (mean_weights.ndim() != 1 || mean_weights.shape(0) != count || cov_weights.ndim() != 1 ||
      cov_weights.shape(0) != count) {
    Refuse("the weights must be " + std::to_string(count) + " mean and " + std::to_string(count) +
           " covariance weights, one of each per point");
  }
  // Read in place (a longdouble is a Real in its 16-byte slot): a copy of 10^7
  // points would keep Ctrl+C waiting for a second.
  Vector mean;
  Matrix cov;
  std::int32_t status = -1;
  Released([&](const StopCheck& stop) {
    Collapse(count, k, values.data(), mean_weights.data(), cov_weights.data(), mean, cov, status, stop);
  });
  if (status != 0) Refuse("nothing to collapse");
  std::vector<Real> m(static_cast<std::size_t>(k));
  for (int j = 1; j <= k; ++j) m[static_cast<std::size_t>(j - 1)] = mean(j);
  return py::make_tuple(RealArray(m), RealMatrix(cov, k));
}

// The batch run of every scheme, in the working directory, without the echo: the
// same JPLDAT.TMP, NAME.KRT (and NAME.WTS) as the command. count < 0: none given
// (the sigma points need none); clock: the reading of a scheme that reads the
// clock. `options`: the scheme's options by Python's keyword (run/run_options.h),
// their raw values; the others take the table's defaults. Returns the clock
// reading used, or None for a scheme that reads none. A run without weights that
// took away an older NAME.WTS (or left an entry there that holds none) warns
// (UserWarning, at the caller of run()) in the words of the command's note.
py::object Run(const py::bytes& input_bytes, const py::bytes& output_bytes, std::int64_t count,
               const std::string& clock_text, int threads, const py::object& method_word, const py::dict& options) {
  const std::string input = input_bytes;
  const std::string output = output_bytes;
  SchemeOptions scheme;
  scheme.method = WordOf<SamplingMethod>(method_word, "method", ParseMethod);
  for (const auto& [key, value] : options) {
    const std::string keyword = py::str(key);
    const OptionRow* row = FindRunOption(keyword);
    if (row == nullptr || !row->scheme || keyword != OptionKeyword(*row)) Refuse("run() has no option " + Repr(key));
    if (row->kind == OptionKind::kNumber || row->kind == OptionKind::kPositiveNumber) {
      // A longdouble (as the package passes every number) is shown by its digits.
      const std::optional<Real> number = NumberOf(value);
      const bool longdouble = number && py::isinstance(value, py::module_::import("numpy").attr("longdouble"));
      RefuseIf(SetSchemeNumber(*row, number.value_or(std::numeric_limits<Real>::quiet_NaN()), keyword,
                               longdouble ? ExactNumberText(*number) : Repr(value), scheme));
    } else {
      const std::string word = py::isinstance<py::str>(value) ? value.cast<std::string>() : std::string("\n");
      RefuseIf(SetSchemeOption(*row, word, keyword, Repr(value), scheme));
    }
  }
  if (count >= 0) RefuseIf(CheckCount(count, scheme.method, "count", std::to_string(count)));
  std::optional<TimeOfDay> reading;
  if (ReadsClock(scheme.method)) reading = ClockFromText(clock_text);
  if (const std::optional<std::string> problem = OutputNameProblem(output)) {
    Refuse(InvalidOutputNameText(output, *problem));
  }
  const int thread_count = ThreadsFor(threads);
  RefuseUnreadable(input);
  SilentConsole console;
  FixedClock clock(reading.value_or(TimeOfDay{}));
  const RunOutcome outcome = Released([&](const StopCheck& stop) {
    StopProgress progress(stop);
    return RunStages(console, clock, input, output, scheme, count < 0 ? 0 : count, count >= 0, &progress,
                     thread_count, stop);
  });
  WarnOfAsymmetry(Shown(input), outcome.parameter_count, outcome.asymmetry);
  if (outcome.end == RunEnd::kWritten) {
    // What became of an older weights file, as the command's note says it.
    const std::string note = OlderWeightsText(WeightsFileName(output), CloneFileName(output), outcome.older_weights);
    if (!note.empty() && PyErr_WarnEx(PyExc_UserWarning, PyUnicode_AsUTF8(MessageText(note).ptr()), 2) != 0) {
      throw py::error_already_set();
    }
    return reading ? py::object(py::str(ClockText(*reading))) : py::none();
  }
  // kStopped: only a Python signal handler asks to stop, and it has raised above.
  const std::string hint = EndedAtTheCovariance(outcome.end) ? HintText(&outcome.seen) : std::string();
  Refuse(RunEndText(outcome, Shown(input), Shown(output)) + hint);
}

// --- read_krt --------------------------------------------------------------------

// Reads a clone file with `threads` threads (run/clone_file_load.h): the first
// pass, then make_records(count, name_width) for the array, then the second pass
// straight into it. The GIL is released while the library reads; Python's signal
// handlers run every few milliseconds on this thread (a KeyboardInterrupt stops
// the reading: the workers end after their present chunk).
py::tuple ReadKrt(const py::bytes& path_bytes, const py::function& make_records, int threads) {
  const std::string path = path_bytes;
  const int thread_count = ThreadsFor(threads, true);
  CloneFileLoad load(ParseNumber);
  std::string error;
  // Memory that cannot be had on any thread of the reading comes back here
  // (run/parallel_blocks.h) and leaves as MemoryError in these words.
  const auto reading = [&](auto work) {
    try {
      return Released(work);
    } catch (const std::bad_alloc&) {
      throw OutOfMemory("out of memory: could not allocate the memory to read '" + Shown(path) + "'" +
                        (thread_count > 1 ? " on " + std::to_string(thread_count) +
                                                " threads (fewer threads, threads=N, need less)"
                                          : std::string()));
    }
  };
  // A FIFO may keep the reading waiting.
  CloneLoadEnd end =
      reading([&](const StopCheck& stop) { return load.Survey(path, thread_count, stop, error); });
  if (end != CloneLoadEnd::kDone) Refuse(error);
  const CloneFileShape& shape = load.shape();

  py::array records = make_records(shape.records, shape.name_width);
  CloneRecordLayout layout;
  layout.stride = static_cast<std::size_t>(records.itemsize());
  layout.name = FieldOffset(records, "name", 'U', 4 * shape.name_width);
  layout.name_width = shape.name_width;
  layout.code = FieldOffset(records, "code", 'i', 4);
  for (int j = 0; j < kCloneValues; ++j) {
    layout.value[j] = FieldOffset(records, kValueFields[static_cast<std::size_t>(j)], 'f', sizeof(long double));
  }
  char* buffer = RecordBuffer(records, shape.records);
  end = reading([&](const StopCheck& stop) { return load.Parse(layout, buffer, thread_count, stop, error); });
  if (end != CloneLoadEnd::kDone) Refuse(error);
  py::dict header;
  header["epoch"] = RealArray({shape.epoch});
  header["size_flag"] = RealArray({shape.size_flag});
  header["scaled_diameter"] = RealArray({shape.scaled_diameter});
  header["diameter"] = RealArray({shape.scaled_diameter * 2000000});
  header["magnitude"] = RealArray({shape.absolute_magnitude});
  return py::make_tuple(records, header);
}

// --- check -----------------------------------------------------------------------

// One column of values or codes: a 1-D array of `count` + 1 entries (record 0
// first) of the kind and size given, at any stride.
const char* Column(const py::array& column, std::int64_t count, char kind, std::size_t size, const char* what,
                   std::ptrdiff_t& stride) {
  if (column.ndim() != 1 || column.shape(0) != count + 1 || column.dtype().kind() != kind ||
      static_cast<std::size_t>(column.itemsize()) != size) {
    Refuse(std::string("the ") + what + " must be 1-D arrays of the records' length");
  }
  stride = column.strides(0);
  return static_cast<const char*>(column.data());
}

// The check's sums over records 1 .. count (stats/clone_sums.h) on `threads`
// threads: `values` the nine value columns (longdouble, record 0 first, any
// stride: the records' fields themselves), `codes` (int32 or int64), `varied` the
// fields of the k varied parameters, `scale` their units (None: no offsets),
// `factor` the k x k Cholesky factor of the correlation (None: no distances).
py::dict CheckSums(const std::vector<py::array>& values, const py::array& codes, const std::vector<int>& varied,
                   const py::object& scale, const py::object& factor, int threads, bool keep_offsets) {
  if (values.size() != static_cast<std::size_t>(kCloneValues)) Refuse("nine value columns are needed");
  if (varied.size() > static_cast<std::size_t>(kCloneValues)) Refuse("at most nine varied fields");
  const std::int64_t count = static_cast<std::int64_t>(codes.ndim() == 1 ? codes.shape(0) : 0) - 1;
  if (count < 0) Refuse("there are no records");
  CloneColumns columns;
  for (int f = 0; f < kCloneValues; ++f) {
    const char* base = Column(values[static_cast<std::size_t>(f)], count, 'f', sizeof(long double), "value columns",
                              columns.stride[f]);
    columns.nominal[f] = LoadReal(base);
    columns.values[f] = base + columns.stride[f];  // clone 0 is record 1
  }
  const bool wide = codes.itemsize() == 8;
  const char* code_base = Column(codes, count, 'i', wide ? 8 : 4, "codes", columns.code_stride);
  columns.codes = code_base + columns.code_stride;
  columns.code_bytes = wide ? 8 : 4;

  ClonePlan plan;
  plan.k = static_cast<int>(varied.size());
  for (int j = 0; j < plan.k; ++j) {
    const int f = varied[static_cast<std::size_t>(j)];
    if (f < 0 || f >= kCloneValues) Refuse("a varied field out of range");
    plan.field[j] = f;
  }
  const py::ssize_t k = plan.k;
  py::array_t<double> offsets, dist2;
  std::vector<double> factor_values;
  if (!scale.is_none()) {
    const RealArg units = scale.cast<RealArg>();
    if (units.ndim() != 1 || units.shape(0) != k) Refuse("one scale for each varied field");
    const std::vector<Real> s = RealsOf(units);
    for (int j = 0; j < plan.k; ++j) plan.scale[j] = s[static_cast<std::size_t>(j)];
    plan.scaled = true;
    if (keep_offsets) {
      offsets = py::array_t<double>({static_cast<py::ssize_t>(count), k});
      plan.offsets = offsets.mutable_data();
    }
    if (!factor.is_none()) {
      const auto f = factor.cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
      if (f.ndim() != 2 || f.shape(0) != k || f.shape(1) != k) Refuse("the factor must be k x k");
      factor_values.assign(f.data(), f.data() + k * k);
      plan.factor = factor_values.data();
      dist2 = py::array_t<double>(static_cast<py::ssize_t>(count));
      plan.dist2 = dist2.mutable_data();
    }
  }
  CloneSums sums;
  const int thread_count = ThreadsFor(threads, true);
  Released([&](const StopCheck& stop) { SumClones(plan, columns, count, thread_count, stop, sums); });
  py::dict out;
  py::list differs, bands;
  for (int f = 0; f < kCloneValues; ++f) differs.append(sums.differs[f]);
  for (const std::int64_t band : sums.bands) bands.append(band);
  out["differs"] = differs;
  out["bands"] = bands;
  out["outside"] = sums.outside;
  out["disagreeing"] = sums.disagreeing;
  out["raw2"] = RealArray(std::vector<Real>(sums.raw2, sums.raw2 + plan.k));
  out["u"] = RealArray(std::vector<Real>(sums.u, sums.u + plan.k));
  std::vector<Real> products;
  for (int i = 0; i < plan.k; ++i) {
    for (int j = 0; j < plan.k; ++j) products.push_back(i <= j ? sums.uu[i][j] : sums.uu[j][i]);
  }
  py::array_t<long double> uu_out = RealArray(products);
  out["uu"] = uu_out.reshape({k, k});
  out["offsets"] = plan.offsets != nullptr ? py::object(offsets) : py::object(py::none());
  out["dist2"] = plan.factor != nullptr ? py::object(dist2) : py::object(py::none());
  return out;
}

// The picture's 2-D histograms of N x k offsets (run/clone_check.h): an int64
// array of PairCount(k) x bins x bins, the pairs (1, 0), (2, 0), (2, 1), ...
py::array_t<std::int64_t> PairCounts(const py::array_t<double, py::array::c_style | py::array::forcecast>& offsets,
                                     double limit, int bins, int threads) {
  if (offsets.ndim() != 2 || offsets.shape(1) < 1 || offsets.shape(1) > kCloneValues) {
    Refuse("the offsets must be N x k with k from 1 to 9");
  }
  if (bins < 1 || bins > 4096 || !(limit > 0)) Refuse("bad bins or limit");
  const int k = static_cast<int>(offsets.shape(1));
  std::vector<std::int64_t> counts;
  const int thread_count = ThreadsFor(threads, true);
  Released([&](const StopCheck& stop) {
    CountPairs(offsets.data(), k, offsets.shape(0), limit, bins, thread_count, stop, counts);
  });
  py::array_t<std::int64_t> out({static_cast<py::ssize_t>(PairCount(k)), static_cast<py::ssize_t>(bins),
                                 static_cast<py::ssize_t>(bins)});
  std::copy(counts.begin(), counts.end(), out.mutable_data());
  return out;
}

// The Kolmogorov-Smirnov distance of squared distances from chi-square(n)
// (run/clone_check.h), on `threads` threads.
double KsDistance(const py::array_t<double, py::array::c_style | py::array::forcecast>& dist2, int n, int threads) {
  if (dist2.ndim() != 1 || n < 1 || n > kCloneValues) Refuse("1-D distances and n from 1 to 9");
  double distance = 0;
  const int thread_count = ThreadsFor(threads, true);
  Released([&](const StopCheck& stop) {
    KolmogorovDistance(dist2.data(), dist2.shape(0), n, thread_count, stop, distance);
  });
  return distance;
}

// np.quantile(np.abs(column), q) of each column of N x k offsets
// (run/clone_check.h).
std::vector<double> AbsQuantileColumns(const py::array_t<double, py::array::c_style | py::array::forcecast>& offsets,
                                       double q, int threads) {
  if (offsets.ndim() != 2 || offsets.shape(1) < 1 || offsets.shape(1) > kCloneValues || !(q >= 0 && q <= 1)) {
    Refuse("the offsets must be N x k with k from 1 to 9, and q from 0 to 1");
  }
  std::vector<double> quantiles;
  const int thread_count = ThreadsFor(threads, true);
  Released([&](const StopCheck& stop) {
    AbsQuantiles(offsets.data(), static_cast<int>(offsets.shape(1)), offsets.shape(0), q, thread_count, stop,
                 quantiles);
  });
  return quantiles;
}

// --- import, texts ---------------------------------------------------------------

py::tuple ImportAnswerText(const py::bytes& answer, const std::optional<std::string>& object) {
  const std::string json = answer;
  ImportResult result;
  {
    py::gil_scoped_release release;
    result = ImportAnswer(json, object);
  }
  if (!result.ok) Refuse(result.error);
  const py::object text = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(result.file_text.data(), static_cast<py::ssize_t>(result.file_text.size()),
                           "surrogateescape"));
  if (!text) throw py::error_already_set();
  py::list notes;
  for (const std::string& note : result.notes) notes.append(MessageText(note));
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

// The readings of `count` distinct seeds from `start` on (stats/seed_readings.h), as
// HH:MM:SS.mmm in an array of 12-byte strings; the walk with the GIL released.
py::array DistinctClocks(const std::string& start_text, std::int64_t count) {
  const TimeOfDay start = ClockFromText(start_text);
  if (start.seconds > 59) {
    Refuse("the start '" + start_text + "' is a leap second's reading, which no walk through the "
           "day's readings holds: start from one of second 00 to 59");
  }
  if (count < 0 || count > kDistinctSeedsPerDay) {
    Refuse("count must be a whole number from 0 to " + std::to_string(kDistinctSeedsPerDay) +
           " (the distinct seeds of a day), not " + std::to_string(count));
  }
  std::vector<std::int32_t> readings(static_cast<std::size_t>(count));
  {
    py::gil_scoped_release release;
    DistinctSeedReadings(MillisecondOfReading(start), static_cast<std::int32_t>(count), readings.data());
  }
  py::array out(py::dtype("S12"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
  char* p = static_cast<char*>(out.mutable_data());
  for (std::size_t k = 0; k < readings.size(); ++k) {
    char text[13];
    FormatClockReading(ReadingOfMillisecond(readings[k]), text);
    std::memcpy(p + 12 * k, text, 12);
  }
  return out;
}

py::str ShownName(const py::bytes& name) { return MessageText(Shown(name)); }

// --- states, elements_from_states ------------------------------------------------

// The one value of a longdouble array of one element (the epoch, GM: never through
// a double).
Real OneReal(const RealArg& value, const char* what) {
  if (value.size() != 1) Refuse(std::string(what) + " must be one number");
  return RealsOf(value)[0];
}

// The column of a longdouble field of a one-dimensional structured array, at any
// stride (a view such as records[::2] too).
template <typename Byte>
RealColumnOf<Byte> FieldColumn(const py::array& records, const char* name, Byte* data) {
  const std::size_t offset = FieldOffset(records, name, 'f', sizeof(long double));
  return {data + offset, static_cast<std::ptrdiff_t>(records.strides(0))};
}

const std::byte* ReadableRecords(const py::array& records) {
  if (records.ndim() != 1) Refuse("the records must be a one-dimensional structured array");
  return static_cast<const std::byte*>(records.data());
}

std::byte* WritableRecords(py::array& out, py::ssize_t count) {
  return reinterpret_cast<std::byte*>(RecordBuffer(out, static_cast<std::int64_t>(count)));
}

// Runs a conversion with the GIL released, looking at Python's signals between
// chunks; None when every record converted, else (index, why) of the first record
// refused. A signal handler that raised (KeyboardInterrupt) comes out as its error.
template <typename Convert, typename Fault>
py::object Converted(int threads, Convert convert, Fault fault) {
  const int thread_count = ThreadsFor(threads, true);
  const ConversionOutcome outcome = Released([&](const StopCheck& stop) { return convert(thread_count, stop); });
  if (outcome.end == ConversionEnd::kDone) return py::none();
  return py::make_tuple(outcome.failed_record, fault(outcome.failed_record));
}

void CheckGm(Real gm) {
  if (!std::isfinite(gm) || !(gm > 0)) Refuse("gm must be a finite number above 0 (au^3/d^2)");
}

void CheckEpoch(Real epoch) {
  if (!std::isfinite(epoch)) Refuse("the epoch must be a finite Julian date");
}

// What both conversions take besides the records, checked.
struct ConversionSettings {
  Real epoch = 0;
  Real gm = 0;
  ReferenceFrame frame = ReferenceFrame::kEcliptic;
};

ConversionSettings CheckedSettings(const RealArg& epoch_value, const RealArg& gm_value, const py::object& frame_name) {
  ConversionSettings s;
  s.epoch = OneReal(epoch_value, "the epoch");
  s.gm = OneReal(gm_value, "gm");
  CheckEpoch(s.epoch);
  CheckGm(s.gm);
  s.frame = WordOf<ReferenceFrame>(frame_name, "frame", ParseFrame);
  return s;
}

template <typename Byte>
ElementColumnsOf<Byte> ElementFields(const py::array& records, Byte* data) {
  return {FieldColumn(records, "e", data),    FieldColumn(records, "q", data), FieldColumn(records, "tp", data),
          FieldColumn(records, "node", data), FieldColumn(records, "w", data), FieldColumn(records, "i", data)};
}

template <typename Byte>
StateColumnsOf<Byte> StateFields(const py::array& records, Byte* data) {
  return {FieldColumn(records, "x", data),  FieldColumn(records, "y", data),  FieldColumn(records, "z", data),
          FieldColumn(records, "vx", data), FieldColumn(records, "vy", data), FieldColumn(records, "vz", data)};
}

py::object States(const py::array& records, const RealArg& epoch_value, const RealArg& gm_value,
                  const py::object& frame_name, py::array out, int threads) {
  const ConversionSettings s = CheckedSettings(epoch_value, gm_value, frame_name);
  const ElementColumns elements = ElementFields(records, ReadableRecords(records));
  const py::ssize_t count = records.shape(0);
  const MutableStateColumns states = StateFields(out, WritableRecords(out, count));
  return Converted(
      threads,
      [&](int thread_count, const StopCheck& stop) {
        return ConvertToStates(static_cast<std::size_t>(count), elements, s.epoch, s.gm, s.frame, states,
                               thread_count, stop);
      },
      [&](std::size_t k) { return ElementsFaultText(ElementsAt(elements, k)); });
}

py::object ElementsFromStatesOf(const py::array& records, const RealArg& epoch_value, const RealArg& gm_value,
                                const py::object& frame_name, py::array out, int threads) {
  const ConversionSettings s = CheckedSettings(epoch_value, gm_value, frame_name);
  const StateColumns states = StateFields(records, ReadableRecords(records));
  const py::ssize_t count = records.shape(0);
  const MutableElementColumns elements = ElementFields(out, WritableRecords(out, count));
  return Converted(
      threads,
      [&](int thread_count, const StopCheck& stop) {
        return ConvertToElements(static_cast<std::size_t>(count), states, s.epoch, s.gm, s.frame, elements,
                                 thread_count, stop);
      },
      [&](std::size_t k) { return StateFaultText(StateAt(states, k)); });
}

// The nominal state of a solution given as values (the clone fields' nominal
// values and the n x n covariance, refused as draw refuses them) at `epoch`, and
// the state's covariance J C J^T: (the six state values, the n x n matrix).
py::tuple StateCovarianceOf(const RealArg& nominal_values, const RealArg& covariance, const RealArg& epoch_value,
                            const RealArg& gm_value, const py::object& frame_name, const std::string& source) {
  const ConversionSettings s = CheckedSettings(epoch_value, gm_value, frame_name);
  const PreparedSolution solution = SolutionFromValues(nominal_values, covariance, source);
  const NominalElements& v = solution.data.nominal;
  const ConicElements elements{v.e, v.q, v.tp, v.node, v.w, v.i};
  CartesianState state;
  Matrix out;
  std::int32_t status = -1;
  StateAndCovariance(elements, s.epoch, s.gm, s.frame, solution.data.covariance, state, out, status);
  if (status != 0) {
    Refuse("the nominal orbit of " + source + " has no state with its covariance: " + ElementsFaultText(elements));
  }
  return py::make_tuple(RealArray({state.x, state.y, state.z, state.vx, state.vy, state.vz}),
                        RealMatrix(out, solution.data.parameter_count));
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of orbclone: use the functions of the package orbclone instead.";
  m.attr("MOST_CLONES") = kMostClones;
  m.attr("MOST_THREADS") = kMostThreadsAsked;
  m.attr("PARAMETERS") = ParameterTable();
  m.attr("OPTIONS") = OptionTable();
  m.attr("METHODS") = MethodTable();
  m.attr("__version__") = ORBCLONE_VERSION;
  covariance_warning = PyErr_NewExceptionWithDoc(
      "orbclone.CovarianceWarning",
      "The covariance of an input file is not symmetric beyond its digits: the clones are drawn from its "
      "upper triangle and graded with the whole matrix, as the program does.",
      PyExc_UserWarning, nullptr);
  if (covariance_warning == nullptr) throw py::error_already_set();
  m.attr("CovarianceWarning") = py::handle(covariance_warning);
  m.def("read_input", &ReadInput, py::arg("path"), py::arg("level") = 2,
        "The input stage on a file (its name as bytes), its scratch file in a private folder: a dict of "
        "longdouble arrays; the covariance's warning at stack `level`. Ctrl+C stops it.");
  m.def("read_answer", &ReadAnswer, py::arg("answer"), py::arg("is_path"), py::arg("object") = py::none(),
        "The import of a saved answer (a file's name when is_path, else the JSON text), then the input stage "
        "on the file made, both in a private folder: (the values as read_input gives them, the notes).");
  m.def("draw", &Draw, py::arg("nominal"), py::arg("covariance"), py::arg("count"), py::arg("clock"),
        py::arg("records"), py::arg("source"), py::arg("threads"),
        "Fills records 0..count of a structured array with `threads` threads (0: ORBCLONE_THREADS or every CPU); "
        "returns the clock reading used.");
  m.def("run", &Run, py::arg("input"), py::arg("output"), py::arg("count"), py::arg("clock"), py::arg("threads"),
        py::arg("method"), py::arg("options"),
        "The batch run of every scheme (names as bytes) in the working directory with `threads` threads (0: "
        "ORBCLONE_THREADS or the CPUs up to 8); count < 0: none given; options: the scheme's options by keyword "
        "(OPTIONS). Returns the clock reading used, or None for a scheme that reads none.");
  m.def(
      "check_count", [](const py::object& count, const py::object& method) {
        return CountOf(count, WordOf<SamplingMethod>(method, "method", ParseMethod));
      },
      py::arg("count"), py::arg("method"), "The count of a run of `method`, or ValueError with the count rule.");
  m.def("check_threads", [](const py::object& threads) { return ThreadsOf(threads); }, py::arg("threads"),
        "A thread count asked for (None: 0), or ValueError with the thread rule.");
  m.def("check_number", &CheckedNumber, py::arg("number"), py::arg("value"), py::arg("name"),
        "The number made of `value` (None: none was) if it is finite, or ValueError with the number rule.");
  m.def("check_word", &CheckedWord, py::arg("rule"), py::arg("value"), py::arg("name"),
        "The word of a rule (method, spacing, scaling, frame) as given, or ValueError naming the value `name`.");
  m.def("sigma_points", &SigmaPointsOf, py::arg("nominal"), py::arg("covariance"), py::arg("alpha"),
        py::arg("beta"), py::arg("kappa"), py::arg("records"), py::arg("source"), py::arg("threads"),
        "Fills the 2n + 1 sigma points into a structured array; returns (mean weights, covariance weights).");
  m.def("lov", &LovOf, py::arg("nominal"), py::arg("covariance"), py::arg("count"), py::arg("sigma"),
        py::arg("spacing"), py::arg("scaling"), py::arg("records"), py::arg("source"), py::arg("threads"),
        "Fills records 0..count of the line of variations into a structured array; returns each record's sigma.");
  m.def("warn_if_asymmetric", &WarnIfAsymmetric, py::arg("covariance"), py::arg("source"), py::arg("level"),
        "Warns (CovarianceWarning, at stack level `level`) when a covariance given as values is not symmetric "
        "by the batch run's test with no digits to allow for.");
  m.def("collapse", &CollapseOf, py::arg("values"), py::arg("mean_weights"), py::arg("cov_weights"),
        "The weighted mean and covariance of an (N, k) array: (mean, covariance).");
  m.def("read_krt", &ReadKrt, py::arg("path"), py::arg("make_records"), py::arg("threads") = 0,
        "Parses a clone file (its name as bytes) into make_records(count, name_width) with `threads` threads (0: ORBCLONE_THREADS "
        "or every CPU); returns (records, header).");
  m.def("check_sums", &CheckSums, py::arg("values"), py::arg("codes"), py::arg("varied"), py::arg("scale"),
        py::arg("factor"), py::arg("threads") = 0, py::arg("keep_offsets") = true,
        "The sums of the clone-file check over records 1..N in one pass on `threads` threads: a dict of differs, "
        "bands, outside, disagreeing, raw2, u, uu, offsets (N x k, or None; None also when not keep_offsets) and "
        "dist2 (N, or None).");
  m.def("pair_counts", &PairCounts, py::arg("offsets"), py::arg("limit"), py::arg("bins"), py::arg("threads") = 0,
        "The 2-D histograms of N x k offsets for the pairs (1, 0), (2, 0), (2, 1), ...: bins x bins each over "
        "[-limit, limit), on `threads` threads.");
  m.def("ks_distance", &KsDistance, py::arg("dist2"), py::arg("n"), py::arg("threads") = 0,
        "The Kolmogorov-Smirnov distance of squared distances from chi-square(n), on `threads` threads.");
  m.def("abs_quantiles", &AbsQuantileColumns, py::arg("offsets"), py::arg("q"), py::arg("threads") = 0,
        "np.quantile(np.abs(column), q) of each column of N x k offsets, on up to four threads.");
  m.def("import_answer", &ImportAnswerText, py::arg("answer"), py::arg("object") = py::none(),
        "The import of a saved answer (the database's, an OrbFit file, an mpc_orb.json): (input text, notes).");
  m.def("clone_mask_texts", &CloneMaskTexts, py::arg("values"),
        "Each value in the clone file's masked form (25 characters with the blank).");
  m.def("plain_texts", &PlainTexts, py::arg("values"), "Each value in the plain form (with its blank).");
  m.def("parse_numbers", &ParseNumbers, py::arg("texts"), "ParseNumber of each text, as longdouble.");
  m.def("clock_now", &ClockNow, "The local time of day as HH:MM:SS.mmm.");
  // numpy longdouble scalars, the Reals' own bits.
  m.attr("GM_SUN") = RealArray({kGmSun}).attr("__getitem__")(0);
  m.attr("GAUSS_K") = RealArray({kGaussK}).attr("__getitem__")(0);
  m.attr("OBLIQUITY_J2000_ARCSEC") = RealArray({kObliquityJ2000Arcseconds}).attr("__getitem__")(0);
  m.def("states", &States, py::arg("records"), py::arg("epoch"), py::arg("gm"), py::arg("frame"), py::arg("out"),
        py::arg("threads"),
        "Heliocentric states of the records' elements (longdouble fields e q tp node w i) into out (fields x y z "
        "vx vy vz); None, or (index, why) of the first record refused.");
  m.def("elements_from_states", &ElementsFromStatesOf, py::arg("states"), py::arg("epoch"), py::arg("gm"),
        py::arg("frame"), py::arg("out"), py::arg("threads"),
        "Elements of the states (longdouble fields x y z vx vy vz) into out (fields e q tp node w i); None, or "
        "(index, why) of the first state refused.");
  m.def("state_covariance", &StateCovarianceOf, py::arg("nominal"), py::arg("covariance"), py::arg("epoch"),
        py::arg("gm"), py::arg("frame"), py::arg("source"),
        "The nominal state of a solution given as values at `epoch` and its covariance J C J^T: (6 values, n x n).");
  m.def("seed_word", &SeedWord, py::arg("clock"),
        "The generator's seed word for a clock reading (readings with the same word give the same clones).");
  m.attr("DISTINCT_SEEDS_PER_DAY") = kDistinctSeedsPerDay;
  m.def("distinct_clocks", &DistinctClocks, py::arg("start"), py::arg("count"),
        "count readings (bytes HH:MM:SS.mmm) of distinct seeds from start on, the day walked round.");
  m.def("shown_name", &ShownName, py::arg("name"),
        "A name (bytes) as messages show it: control bytes as '?', bytes that are not UTF-8 as \\xNN.");
}
