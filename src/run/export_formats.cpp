#include "run/export_formats.h"

#include <cmath>

#include "output/export_text.h"
#include "run/state_conversion.h"

namespace {

constexpr int kA1 = static_cast<int>(VariedParameter::kA1);

ConicElements ElementsOf(const ExportRecord& record) {
  ConicElements el;
  el.e = record.values[static_cast<int>(VariedParameter::kE)];
  el.q = record.values[static_cast<int>(VariedParameter::kQ)];
  el.tp = record.values[static_cast<int>(VariedParameter::kTp)];
  el.node = record.values[static_cast<int>(VariedParameter::kNode)];
  el.w = record.values[static_cast<int>(VariedParameter::kW)];
  el.i = record.values[static_cast<int>(VariedParameter::kI)];
  return el;
}

std::string EpochWords(const ExportContext& context) { return "epoch JD " + ExactNumberText(context.epoch); }

const char* FrameWords(ReferenceFrame frame) {
  return frame == ReferenceFrame::kEquatorial ? "ICRF axes" : "ecliptic J2000";
}

// --- states: CSV of the heliocentric states ------------------------------------

void StatesHeader(std::string& out, const ExportContext&) { out.append(kStatesCsvHeader); }

void StatesRecord(std::string& out, const ExportRecord& r, const ExportContext&) {
  const CartesianState& s = *r.state;
  const Real values[] = {s.x, s.y, s.z, s.vx, s.vy, s.vz, r.values[kA1], r.values[kA1 + 1], r.values[kA1 + 2]};
  AppendCsvRow(out, r.name, r.code, values, 9);
}

std::vector<std::string> StatesSummary(const ExportContext& context, const std::string& where) {
  return {"wrote " + where + ": " + std::to_string(context.count) + " heliocentric states (" +
          FrameWords(context.frame) + ", GM " + ExactNumberText(context.gm) + " au^3/d^2), " + EpochWords(context)};
}

// --- elements: CSV of the values as read ----------------------------------------

void ElementsHeader(std::string& out, const ExportContext&) { out.append(kElementsCsvHeader); }

void ElementsRecord(std::string& out, const ExportRecord& r, const ExportContext&) {
  AppendCsvRow(out, r.name, r.code, r.values, kCloneValues);
}

std::vector<std::string> ElementsSummary(const ExportContext& context, const std::string& where) {
  return {"wrote " + where + ": " + std::to_string(context.count) + " records of elements (ecliptic J2000), " +
          EpochWords(context)};
}

// --- mercury: Mercury6's small.in, cometary style --------------------------------

std::string MercuryFileCheck(const ExportContext& context) {
  if (context.count > 0 && !std::isfinite(static_cast<double>(context.epoch))) {
    return "has the epoch JD " + ExactNumberText(context.epoch) +
           ", beyond the range of a double (Mercury6 reads doubles: ep= would be " + MercuryNumberText(context.epoch) +
           ")";
  }
  if (context.count <= static_cast<std::size_t>(kMercuryMostBodies)) return std::string();
  return "has " + std::to_string(context.count) + " records: Mercury names (C0000000 ...) tell at most " +
         std::to_string(kMercuryMostBodies) + " apart";
}

// Why a value of the file, written as the nearest double (MercuryNumberText),
// would not be itself: beyond a double's range it is written "inf"; a q below
// the least double, "0". "" when the double is fine.
std::string MercuryDoubleFault(const char* name, Real value, bool above_zero) {
  const double written = static_cast<double>(value);
  if (!std::isfinite(written)) {
    return std::string(name) + " is " + ExactNumberText(value) +
           ", beyond the range of a double (Mercury6 reads doubles: it would be written as " +
           MercuryNumberText(value) + ")";
  }
  if (above_zero && !(written > 0)) {
    return std::string(name) + " is " + ExactNumberText(value) +
           ", below the least double above 0 (Mercury6 reads doubles: it would be written as " +
           MercuryNumberText(value) + ")";
  }
  return std::string();
}

// The elements Mercury6 is given must be a conic: finite, q above 0, e not below 0
// (ElementsFaultText says which fails); the non-gravitational values finite; and
// every value as the double written (MercuryDoubleFault).
bool MercuryRecordCheck(const ExportRecord& record, std::string& why) {
  const ConicElements el = ElementsOf(record);
  bool bad = !(el.q > 0) || !(el.e >= 0);
  for (const Real v : {el.e, el.q, el.tp, el.node, el.w, el.i}) bad = bad || !std::isfinite(v);
  if (bad) {
    why = ElementsFaultText(el);
    return false;
  }
  for (int j = 0; j < 3; ++j) {
    const Real a = record.values[kA1 + j];
    if (!std::isfinite(a)) {
      why = std::string(kParameters[kA1 + j].name) + (std::isnan(a) ? " is not a number" : " is " + ExactNumberText(a));
      return false;
    }
  }
  constexpr int kQ = static_cast<int>(VariedParameter::kQ);
  for (int j = 0; j < kCloneValues; ++j) {
    why = MercuryDoubleFault(kParameters[j].name, record.values[j], j == kQ);
    if (!why.empty()) return false;
  }
  return true;
}

void MercuryHeader(std::string& out, const ExportContext& context) { out.append(MercuryHeaderText(context.source)); }

void MercuryRecord(std::string& out, const ExportRecord& r, const ExportContext& context) {
  const ConicElements el = ElementsOf(r);
  MercuryBody body;
  body.q = el.q;
  body.e = el.e;
  body.i = el.i;
  body.w = el.w;
  body.node = el.node;
  body.tp = el.tp;
  body.a1 = r.values[kA1];
  body.a2 = r.values[kA1 + 1];
  body.a3 = r.values[kA1 + 2];
  AppendMercuryBody(out, r.index, context.epoch, body, context.forces);
}

std::vector<std::string> MercurySummary(const ExportContext& context, const std::string& where) {
  const std::string most = std::to_string(kMercuryDistributedBodies);
  std::string note = "note: Mercury6 as distributed reads at most " + most + " bodies";
  if (context.count > static_cast<std::size_t>(kMercuryDistributedBodies)) {
    note += "; this file has " + std::to_string(context.count) + " (raise its limit and rebuild it, or split the file)";
  }
  return {note, "wrote " + where + ": " + std::to_string(context.count) +
                    " bodies in Mercury6's cometary style (ecliptic J2000), " + EpochWords(context)};
}

constexpr ExportFormat kFormats[] = {
    {"states",
     "states: CSV name,code,x,y,z,vx,vy,vz,a1,a2,a3, the\n"
     "heliocentric position (au) and velocity (au/d)",
     true, true, nullptr, nullptr, StatesHeader, StatesRecord, StatesSummary},
    {"elements",
     "elements: CSV name,code,e,q,tp,node,w,i,a1,a2,a3, the\n"
     "clone file's values as read",
     false, false, nullptr, nullptr, ElementsHeader, ElementsRecord, ElementsSummary},
    {"mercury",
     "mercury: a Mercury6 small.in, cometary style: per body\n"
     "its name (C0000000, C0000001, ...) and ep=, a1= a2= a3=\n"
     "when the file has non-gravitational values, then\n"
     "q e I g n T (I inclination, g argument of perihelion,\n"
     "n longitude of the node, T time of perihelion) 0 0 0",
     false, true, MercuryFileCheck, MercuryRecordCheck, MercuryHeader, MercuryRecord, MercurySummary},
};

// The export's options; --frame and --gm have no letter, and apply only to the
// formats that need states.
constexpr OptionRow kOptions[] = {
    {kExportFormat, "format", 'f', OptionKind::kFormat, "FORMAT", nullptr},  // its words: the formats'
    {kExportOutput, "output", 'o', OptionKind::kText, "FILE",
     "write to FILE (default: standard output); a failed\n"
     "export leaves no file and an older one untouched;\n"
     "/dev/stdout, /dev/stderr, /dev/fd/N are written through\n"
     "the descriptor, as '-' is (>> appends)"},
    {kExportFrame, "frame", 0, OptionKind::kFrame, "FRAME",
     "states only: ecliptic (the J2000 ecliptic and equinox,\n"
     "the default) or equatorial (the ICRF axes: turned about\n"
     "x by the J2000 obliquity, 84381.448 arcseconds)",
     std::nullopt, nullptr, nullptr, true},
    {kExportGm, "gm", 0, OptionKind::kGm, "GM",
     "states only: GM in au^3/d^2 (default 2.9591220828411951e-4,\n"
     "the Sun alone; the Gaussian k^2 is 2.959122082855911025e-4)",
     std::nullopt, nullptr, nullptr, true},
    {kExportThreads, "threads", 't', OptionKind::kThreads, "N",
     "read, convert and write on N threads (default:\n"
     "$ORBCLONE_THREADS, else every CPU); the output is the\n"
     "same for every N"},
    {kExportHelp, "help", 'h', OptionKind::kFlag, nullptr, "show this text"},
};

}  // namespace

const std::span<const ExportFormat> kExportFormats(kFormats);
const std::span<const OptionRow> kExportOptions(kOptions);

Refusal ParseExportFormat(std::string_view word, std::string_view name, std::string_view shown,
                          const ExportFormat*& format) {
  std::vector<const char*> words;
  for (const ExportFormat& f : kExportFormats) {
    if (word == f.word) {
      format = &f;
      return std::nullopt;
    }
    words.push_back(f.word);
  }
  return RefusalText(name, WordsRule(words.data(), words.size()), shown);
}

std::string ExportFormatWords(bool bar, bool states_only) {
  std::vector<const char*> words;
  for (const ExportFormat& f : kExportFormats) {
    if (!states_only || f.needs_states) words.push_back(f.word);
  }
  std::string text;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) text += bar ? "|" : k + 1 == words.size() ? " or " : ", ";
    text += words[k];
  }
  return text;
}

std::string ExportHelpText() {
  // --format's words: each format's, the lines after its first two blanks further in.
  std::string formats;
  for (const ExportFormat& f : kExportFormats) {
    if (!formats.empty()) formats += '\n';
    for (const char* c = f.help; *c != '\0'; ++c) {
      formats += *c;
      if (*c == '\n') formats += "  ";
    }
  }
  std::vector<OptionRow> rows(kExportOptions.begin(), kExportOptions.end());
  rows[kExportFormat].help = formats.c_str();
  return "Usage: orbclone export FILE.KRT --format FORMAT [--output FILE] [--frame FRAME]\n"
         "                       [--gm GM] [--threads N]\n"
         "\n"
         "Writes the records of a clone file for an integrator, at the clone file's\n"
         "epoch (its header). FILE.KRT - is standard input.\n"
         "\n" +
         OptionHelpBlock(rows) +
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
