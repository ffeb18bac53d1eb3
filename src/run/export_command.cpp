#include "run/export_command.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/elements.h"
#include "core/exit_status.h"
#include "core/printable.h"
#include "output/export_text.h"
#include "platform/output_file.h"
#include "run/thread_count.h"
#include "run/clone_records.h"
#include "run/state_conversion.h"

namespace {

constexpr int kE = static_cast<int>(VariedParameter::kE);
constexpr int kQ = static_cast<int>(VariedParameter::kQ);
constexpr int kTp = static_cast<int>(VariedParameter::kTp);
constexpr int kNode = static_cast<int>(VariedParameter::kNode);
constexpr int kW = static_cast<int>(VariedParameter::kW);
constexpr int kI = static_cast<int>(VariedParameter::kI);
constexpr int kA1 = static_cast<int>(VariedParameter::kA1);

ConicElements ElementsOf(const CloneRecords& records, std::size_t k) {
  ConicElements el;
  el.e = records.Value(k, kE);
  el.q = records.Value(k, kQ);
  el.tp = records.Value(k, kTp);
  el.node = records.Value(k, kNode);
  el.w = records.Value(k, kW);
  el.i = records.Value(k, kI);
  return el;
}

// Record k as the formats see it.
ExportRecord RecordOf(const CloneRecords& records, std::size_t k, const std::vector<CartesianState>& states) {
  ExportRecord record;
  record.index = static_cast<std::int64_t>(k);
  record.name = records.Name(k);
  record.code = records.Code(k);
  for (int j = 0; j < kCloneValues; ++j) record.values[j] = records.Value(k, j);
  record.state = states.empty() ? nullptr : &states[k];
  return record;
}

// "'X.KRT': record 12 (line 50, 'kle12      009900')".
std::string RecordText(const std::string& path, const CloneRecords& records, std::size_t k) {
  // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on a chain of + here.
  std::string text = "'";
  text += Printable(path);
  text += "': record ";
  text += std::to_string(k);
  text += " (line ";
  text += std::to_string(CloneRecords::FirstLine(k));
  text += ", '";
  text += Printable(records.Name(k));
  text += "')";
  return text;
}

// Where the text goes: standard output, or a file written through a temporary.
class ExportSink {
 public:
  ExportSink(const std::optional<std::string>& path, std::FILE* out) : out_(out) {
    if (path && *path != "-") path_ = *path;
  }
  bool to_file() const { return !path_.empty(); }
  std::string shown() const { return to_file() ? Printable(path_) : std::string("standard output"); }
  bool Open(std::string& error) { return !to_file() || file_.Open(path_, LinkPolicy::kFollowLink, error); }
  std::string& buffer() { return buffer_; }
  // Sends the buffer on once it is large; Finish sends the rest.
  bool MaybeFlush(std::string& error) { return buffer_.size() < (1u << 20) || Flush(error); }
  bool Finish(std::string& error) {
    if (!Flush(error)) return false;
    if (to_file()) return file_.Commit(error);
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
      error = std::strerror(errno != 0 ? errno : EIO);
      return false;
    }
    return true;
  }
  void Abandon() { file_.Abandon(); }

 private:
  bool Flush(std::string& error) {
    bool ok = true;
    if (to_file()) {
      ok = file_.Write(buffer_.data(), buffer_.size(), error);
      if (!ok && error.empty()) error = "write failed";
    } else {
      errno = 0;
      ok = std::fwrite(buffer_.data(), 1, buffer_.size(), out_) == buffer_.size();
      if (!ok) error = std::strerror(errno != 0 ? errno : EIO);
    }
    buffer_.clear();
    return ok;
  }

  std::FILE* out_;
  std::string path_;
  OutputFile file_;
  std::string buffer_;
};

}  // namespace

bool ParseGm(std::string_view text, Real& gm) {
  Real value = 0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  if (!std::isfinite(value) || !(value > 0)) return false;
  gm = value;
  return true;
}

int ExportCommand(const ExportOptions& options, std::FILE* out, std::FILE* err) {
  int threads = 0;
  std::string error;
  // The reading and the conversion write no file as they go: every CPU pays.
  if (!ResolveThreads(options.threads, kMaxCloneThreads, threads, error)) {
    std::fprintf(err, "orbclone: %s\n", error.c_str());
    return kExitUsage;
  }
  const ExportFormat& format = *options.format;
  ExportContext context;
  context.options = &options;
  ExportSolution solution;  // a row's solution (--input), read before the clone file
  if (format.needs_solution) {
    if (!ReadExportSolution(options.input_path.value_or(""), options.gm, options.frame, solution, error)) {
      std::fprintf(err, "orbclone: %s\n", error.c_str());
      return kExitFailed;
    }
    context.solution = &solution;
  }
  CloneRecords records;
  if (!ReadCloneRecords(options.clone_file, records, error, threads)) {
    std::fprintf(err, "orbclone: %s\n", error.c_str());
    return kExitFailed;
  }
  context.source = options.clone_file;
  context.count = records.size();
  context.epoch = records.epoch();
  context.gm = options.gm;
  context.frame = options.frame;
  const std::size_t count = context.count;
  const Real epoch = context.epoch;
  if (format.needs_epoch && !std::isfinite(epoch) && count > 0) {
    std::fprintf(err, "orbclone: '%s': line 1: the epoch is %s, not a Julian date\n",
                 Printable(options.clone_file).c_str(), std::isnan(epoch) ? "nan" : ExactNumberText(epoch).c_str());
    return kExitFailed;
  }
  if (format.file_check != nullptr) {
    const std::string why = format.file_check(context);
    if (!why.empty()) {
      std::fprintf(err, "orbclone: '%s' %s\n", Printable(options.clone_file).c_str(), why.c_str());
      return kExitFailed;
    }
  }

  // Everything is converted and checked before a byte is written.
  std::vector<CartesianState> states;
  if (format.needs_states) {
    states.resize(count);
    const ElementColumns in{records.Column(kE),    records.Column(kQ), records.Column(kTp),
                            records.Column(kNode), records.Column(kW), records.Column(kI)};
    CartesianState* s = states.data();
    const MutableStateColumns to{MutableColumnOf(s, &CartesianState::x),  MutableColumnOf(s, &CartesianState::y),
                                 MutableColumnOf(s, &CartesianState::z),  MutableColumnOf(s, &CartesianState::vx),
                                 MutableColumnOf(s, &CartesianState::vy), MutableColumnOf(s, &CartesianState::vz)};
    const ConversionOutcome outcome = ConvertToStates(count, in, epoch, options.gm, options.frame, to, threads);
    if (outcome.end != ConversionEnd::kDone) {
      const std::size_t k = outcome.failed_record;
      std::fprintf(err, "orbclone: %s: %s\n", RecordText(options.clone_file, records, k).c_str(),
                   ElementsFaultText(ElementsOf(records, k)).c_str());
      return kExitFailed;
    }
  }
  for (std::size_t k = 0; k < count && !context.forces; ++k) {
    for (int j = 0; j < 3; ++j) context.forces = context.forces || records.Value(k, kA1 + j) != 0;
  }
  if (format.record_check != nullptr) {
    for (std::size_t k = 0; k < count; ++k) {
      std::string why;
      if (!format.record_check(RecordOf(records, k, states), context, why)) {
        std::fprintf(err, "orbclone: %s: %s\n", RecordText(options.clone_file, records, k).c_str(), why.c_str());
        return kExitFailed;
      }
    }
  }

  OutputFolder folder;  // --output-dir: made when missing, removed again if nothing comes of it
  if (options.output_dir && !folder.Make(*options.output_dir, error)) {
    std::fprintf(err, "orbclone: cannot write %s: %s\n", Printable(*options.output_dir).c_str(), error.c_str());
    return kExitFailed;
  }
  ExportSink sink(options.output_path, out);
  if (!sink.Open(error)) {
    std::fprintf(err, "orbclone: cannot write %s: %s\n", sink.shown().c_str(), error.c_str());
    return kExitFailed;
  }
  std::string& text = sink.buffer();
  format.header(text, context);
  bool ok = true;
  for (std::size_t k = 0; k < count && ok; ++k) {
    format.record(text, RecordOf(records, k, states), context);
    ok = sink.MaybeFlush(error);
  }
  std::string where = sink.shown();
  // The files beside the row's own go in place first: its own, last, vouches for them.
  if (ok && options.output_dir) ok = WriteCompanionFiles(format, context, *options.output_dir, where, error);
  if (!ok || !sink.Finish(error)) {
    sink.Abandon();
    std::fprintf(err, "orbclone: cannot write %s: %s\n", where.c_str(), error.c_str());
    return kExitFailed;
  }
  folder.Keep();
  for (const std::string& line : format.summary(context, sink.shown())) {
    std::fprintf(err, "orbclone: %s\n", line.c_str());
  }
  return kExitWritten;
}
