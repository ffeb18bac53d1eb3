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
#include "run/clone_pipeline.h"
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

// The elements Mercury6 is given must be a conic: finite, q above 0, e not below 0
// (ElementsFaultText says which fails); the non-gravitational values finite.
bool MercuryFault(const CloneRecords& records, std::size_t k, std::string& why) {
  const ConicElements el = ElementsOf(records, k);
  bool bad = !(el.q > 0) || !(el.e >= 0);
  for (const Real v : {el.e, el.q, el.tp, el.node, el.w, el.i}) bad = bad || !std::isfinite(v);
  if (bad) {
    why = ElementsFaultText(el);
    return true;
  }
  for (int j = 0; j < 3; ++j) {
    const Real a = records.Value(k, kA1 + j);
    if (!std::isfinite(a)) {
      why = std::string(kParameters[kA1 + j].name) + (std::isnan(a) ? " is not a number" : " is " + ExactNumberText(a));
      return true;
    }
  }
  return false;
}

const char* FrameWords(ReferenceFrame frame) {
  return frame == ReferenceFrame::kEquatorial ? "ICRF axes" : "ecliptic J2000";
}

}  // namespace

bool ParseExportFormat(std::string_view text, ExportFormat& format) {
  if (text == "states") format = ExportFormat::kStates;
  else if (text == "elements") format = ExportFormat::kElements;
  else if (text == "mercury") format = ExportFormat::kMercury;
  else return false;
  return true;
}

bool ParseReferenceFrame(std::string_view text, ReferenceFrame& frame) {
  if (text == "ecliptic") frame = ReferenceFrame::kEcliptic;
  else if (text == "equatorial") frame = ReferenceFrame::kEquatorial;
  else return false;
  return true;
}

bool ParseGm(std::string_view text, Real& gm) {
  Real value = 0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  if (!std::isfinite(value) || !(value > 0)) return false;
  gm = value;
  return true;
}

const char* ExportHelpText() {
  return
      "Usage: orbclone export FILE.KRT --format FORMAT [--output FILE] [--frame FRAME]\n"
      "                       [--gm GM] [--threads N]\n"
      "\n"
      "Writes the records of a clone file for an integrator, at the clone file's\n"
      "epoch (its header).\n"
      "\n"
      "  -f, --format FORMAT  states: CSV name,code,x,y,z,vx,vy,vz,a1,a2,a3, the\n"
      "                         heliocentric position (au) and velocity (au/d)\n"
      "                       elements: CSV name,code,e,q,tp,node,w,i,a1,a2,a3, the\n"
      "                         clone file's values as read\n"
      "                       mercury: a Mercury6 small.in, cometary style: per body\n"
      "                         its name (C0000000, C0000001, ...) and ep=, a1= a2= a3=\n"
      "                         when the file has non-gravitational values, then\n"
      "                         q e I g n T (I inclination, g argument of perihelion,\n"
      "                         n longitude of the node, T time of perihelion) 0 0 0\n"
      "  -o, --output FILE    write to FILE (default: standard output); a failed\n"
      "                       export leaves no file and an older one untouched;\n"
      "                       /dev/stdout, /dev/stderr, /dev/fd/N are written through\n"
      "                       the descriptor, as '-' is (>> appends)\n"
      "      --frame FRAME    states only: ecliptic (the J2000 ecliptic and equinox,\n"
      "                       the default) or equatorial (the ICRF axes: turned about\n"
      "                       x by the J2000 obliquity, 84381.448 arcseconds)\n"
      "      --gm GM          states only: GM in au^3/d^2 (default 2.9591220828411951e-4,\n"
      "                       the Sun alone; the Gaussian k^2 is 2.959122082855911025e-4)\n"
      "  -t, --threads N      convert on N threads (default: $ORBCLONE_THREADS, else\n"
      "                       every CPU); the output is the same for every N\n"
      "  -h, --help           show this text\n"
      "\n"
      "The clone file's elements are heliocentric osculating elements in the ecliptic\n"
      "and equinox of J2000 (angles in degrees, tp and the epoch Julian dates in TDB,\n"
      "A1..A3 in au/d^2). Every number of the CSV files has 21 significant digits,\n"
      "so each 80-bit value reads back exactly; Mercury's have 17, each the nearest\n"
      "double. Lines end with LF. The states are heliocentric: a barycentric state\n"
      "needs the Sun's state from an ephemeris (see doc/states.md).\n"
      "Mercury6 as distributed reads at most 2000 bodies.\n"
      "Exit status: 0 written, 1 failed (no file), 2 usage error.\n";
}

int ExportCommand(const ExportOptions& options, std::FILE* out, std::FILE* err) {
  int threads = options.threads;
  std::string error;
  // The reading and the conversion write no file as they go: every CPU pays.
  if (threads <= 0 && !ThreadCountFromEnvironment(threads, error, kMaxCloneThreads)) {
    std::fprintf(err, "orbclone: %s\n", error.c_str());
    return kExitUsage;
  }
  CloneRecords records;
  if (!ReadCloneRecords(options.clone_file, records, error, threads)) {
    std::fprintf(err, "orbclone: %s\n", error.c_str());
    return kExitFailed;
  }
  const std::size_t count = records.size();
  const Real epoch = records.epoch();
  if (options.format != ExportFormat::kElements && !std::isfinite(epoch) && count > 0) {
    std::fprintf(err, "orbclone: '%s': line 1: the epoch is %s, not a Julian date\n",
                 Printable(options.clone_file).c_str(), std::isnan(epoch) ? "nan" : ExactNumberText(epoch).c_str());
    return kExitFailed;
  }

  // Everything is converted and checked before a byte is written.
  std::vector<CartesianState> states;
  bool with_forces = false;
  if (options.format == ExportFormat::kStates) {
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
  } else if (options.format == ExportFormat::kMercury) {
    if (count > static_cast<std::size_t>(kMercuryMostBodies)) {
      std::fprintf(err, "orbclone: '%s' has %zu records: Mercury names (C0000000 ...) tell at most %lld apart\n",
                   Printable(options.clone_file).c_str(), count, static_cast<long long>(kMercuryMostBodies));
      return kExitFailed;
    }
    for (std::size_t k = 0; k < count; ++k) {
      std::string why;
      if (MercuryFault(records, k, why)) {
        std::fprintf(err, "orbclone: %s: %s\n", RecordText(options.clone_file, records, k).c_str(), why.c_str());
        return kExitFailed;
      }
      for (int j = 0; j < 3; ++j) with_forces = with_forces || records.Value(k, kA1 + j) != 0;
    }
  }

  ExportSink sink(options.output_path, out);
  if (!sink.Open(error)) {
    std::fprintf(err, "orbclone: cannot write %s: %s\n", sink.shown().c_str(), error.c_str());
    return kExitFailed;
  }
  std::string& text = sink.buffer();
  bool ok = true;
  switch (options.format) {
    case ExportFormat::kStates:
      text.append(kStatesCsvHeader);
      for (std::size_t k = 0; k < count && ok; ++k) {
        const CartesianState& s = states[k];
        const Real values[] = {s.x,  s.y,  s.z,  s.vx, s.vy, s.vz, records.Value(k, kA1), records.Value(k, kA1 + 1),
                               records.Value(k, kA1 + 2)};
        AppendCsvRow(text, records.Name(k), records.Code(k), values, 9);
        ok = sink.MaybeFlush(error);
      }
      break;
    case ExportFormat::kElements:
      text.append(kElementsCsvHeader);
      for (std::size_t k = 0; k < count && ok; ++k) {
        Real values[kCloneValues];
        for (int j = 0; j < kCloneValues; ++j) values[j] = records.Value(k, j);
        AppendCsvRow(text, records.Name(k), records.Code(k), values, kCloneValues);
        ok = sink.MaybeFlush(error);
      }
      break;
    case ExportFormat::kMercury:
      text.append(MercuryHeaderText(options.clone_file));
      for (std::size_t k = 0; k < count && ok; ++k) {
        MercuryBody body;
        const ConicElements el = ElementsOf(records, k);
        body.q = el.q;
        body.e = el.e;
        body.i = el.i;
        body.w = el.w;
        body.node = el.node;
        body.tp = el.tp;
        body.a1 = records.Value(k, kA1);
        body.a2 = records.Value(k, kA1 + 1);
        body.a3 = records.Value(k, kA1 + 2);
        AppendMercuryBody(text, static_cast<std::int64_t>(k), epoch, body, with_forces);
        ok = sink.MaybeFlush(error);
      }
      break;
  }
  if (!ok || !sink.Finish(error)) {
    sink.Abandon();
    std::fprintf(err, "orbclone: cannot write %s: %s\n", sink.shown().c_str(), error.c_str());
    return kExitFailed;
  }

  const std::string where = sink.shown();
  const std::string at = "epoch JD " + ExactNumberText(epoch);
  switch (options.format) {
    case ExportFormat::kStates:
      std::fprintf(err, "orbclone: wrote %s: %zu heliocentric states (%s, GM %s au^3/d^2), %s\n", where.c_str(),
                   count, FrameWords(options.frame), ExactNumberText(options.gm).c_str(), at.c_str());
      break;
    case ExportFormat::kElements:
      std::fprintf(err, "orbclone: wrote %s: %zu records of elements (ecliptic J2000), %s\n", where.c_str(), count,
                   at.c_str());
      break;
    case ExportFormat::kMercury:
      if (count > static_cast<std::size_t>(kMercuryDistributedBodies)) {
        std::fprintf(err,
                     "orbclone: note: Mercury6 as distributed reads at most %lld bodies; this file has %zu (raise "
                     "its limit and rebuild it, or split the file)\n",
                     static_cast<long long>(kMercuryDistributedBodies), count);
      } else {
        std::fprintf(err, "orbclone: note: Mercury6 as distributed reads at most %lld bodies\n",
                     static_cast<long long>(kMercuryDistributedBodies));
      }
      std::fprintf(err, "orbclone: wrote %s: %zu bodies in Mercury6's cometary style (ecliptic J2000), %s\n",
                   where.c_str(), count, at.c_str());
      break;
  }
  return kExitWritten;
}
