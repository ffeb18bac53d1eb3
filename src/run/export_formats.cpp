#include "run/export_formats.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/console.h"
#include "core/printable.h"
#include "input/covariance_symmetry.h"
#include "input/input_file.h"
#include "orbit/orbit_constants.h"
#include "orbit/state_jacobian.h"
#include "orbit/state_units.h"
#include "platform/output_file.h"
#include "platform/readable_file.h"
#include "platform/scratch_folder.h"
#include "run/export_command.h"
#include "run/prepared_solution.h"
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

constexpr unsigned Takes(ExportOption option) { return 1u << option; }

// --- the states' switches: the Sun's state, km, the time column ------------------

// The state as the options want it: plus the Sun's state (barycentric), in km and
// km/s.
CartesianState StateAsAsked(const CartesianState& heliocentric, const ExportOptions& options) {
  CartesianState s = heliocentric;
  if (options.sun_state) s = ShiftedState(s, *options.sun_state);
  if (options.units == StateUnits::kKm) s = KilometreState(s);
  return s;
}

std::string SunStateText(const CartesianState& sun) {
  std::string text;
  for (const Real v : {sun.x, sun.y, sun.z, sun.vx, sun.vy, sun.vz}) {
    if (!text.empty()) text += ',';
    text += ExactNumberText(v);
  }
  return text;
}

// "heliocentric state" or "barycentric state" (the heliocentric one plus the Sun's).
const char* Centre(const ExportOptions& options) { return options.sun_state ? "barycentric" : "heliocentric"; }

// The two note lines of a states CSV whose columns alone do not say what they hold
// (barycentric states, km): what the states are, and their units. `what` names
// them ("states", "state of the nominal orbit of 'x.txt'"), `epoch` is theirs.
void AppendStateNotes(std::string& out, const ExportContext& context, const std::string& what, Real epoch) {
  const ExportOptions& options = *context.options;
  std::string first = "orbclone export of " + context.source + ": " + Centre(options) + " " + what;
  if (options.sun_state) {
    first += " (heliocentric plus the Sun's state " + SunStateText(*options.sun_state) + ", au and au/d)";
  }
  first += "; " + std::string(FrameWords(context.frame)) + ", GM " + ExactNumberText(context.gm) + " au^3/d^2, " +
           "epoch JD " + ExactNumberText(epoch) + " (TDB)";
  AppendCsvNote(out, first);
  AppendCsvNote(out, options.units == StateUnits::kKm
                         ? "units: x y z km, vx vy vz km/s (1 au = 149597870.7 km, 1 d = 86400 s); a1 a2 a3 au/d^2"
                         : "units: x y z au, vx vy vz au/d; a1 a2 a3 au/d^2");
}

bool HasNotes(const ExportOptions& options) { return options.sun_state || options.units == StateUnits::kKm; }

const char* TimeColumnName(TimeColumn time) {
  switch (time) {
    case TimeColumn::kNone: return "";
    case TimeColumn::kJd: return "jdtdb";
    case TimeColumn::kMjd: return "mjdtdb";
  }
  return "";
}

// The units and centre words of a summary: "", or ", km and km/s", and so on.
std::string UnitsWords(const ExportOptions& options) {
  return options.units == StateUnits::kKm ? ", km and km/s" : "";
}

// --- states: CSV of the heliocentric states ------------------------------------

void StatesHeader(std::string& out, const ExportContext& context) {
  const ExportOptions& options = *context.options;
  if (HasNotes(options)) AppendStateNotes(out, context, "states", context.epoch);
  out.append(StatesCsvHeader(TimeColumnName(options.time)));
}

void StatesRecord(std::string& out, const ExportRecord& r, const ExportContext& context) {
  const ExportOptions& options = *context.options;
  const CartesianState s = StateAsAsked(*r.state, options);
  Real values[10];
  std::size_t count = 0;
  // The modified Julian date: JD - 2400000.5, exact for epochs from JD 1.2e6 to 4.8e6.
  if (options.time != TimeColumn::kNone) {
    values[count++] = options.time == TimeColumn::kMjd ? context.epoch - 2400000.5L : context.epoch;
  }
  for (const Real v : {s.x, s.y, s.z, s.vx, s.vy, s.vz, r.values[kA1], r.values[kA1 + 1], r.values[kA1 + 2]}) {
    values[count++] = v;
  }
  AppendCsvRow(out, r.name, r.code, values, count);
}

std::vector<std::string> StatesSummary(const ExportContext& context, const std::string& where) {
  const ExportOptions& options = *context.options;
  std::string what = options.sun_state ? " barycentric states (the heliocentric ones plus the Sun's state given, "
                                       : " heliocentric states (";
  return {"wrote " + where + ": " + std::to_string(context.count) + what + FrameWords(context.frame) + ", GM " +
          ExactNumberText(context.gm) + " au^3/d^2" + UnitsWords(options) + "), " + EpochWords(context)};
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

// --- mercury: Mercury6's small.in, Cartesian or cometary style, and its run -------

// The central mass that makes Mercury's GM, K2 times it, the states' GM: for
// kGmSun the nearest Real of the exact ratio of the two decimals.
Real CentralMass(Real gm) { return gm == kGmSun ? kCentralMassForGmSun : gm / kMercuryK2; }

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

// The non-gravitational values finite.
bool ForcesFinite(const ExportRecord& record, std::string& why) {
  for (int j = 0; j < 3; ++j) {
    const Real a = record.values[kA1 + j];
    if (!std::isfinite(a)) {
      why = NotFiniteText(kParameters[kA1 + j].name, a);
      return false;
    }
  }
  return true;
}

// Why a value Mercury6 is given, written as the nearest double
// (MercuryNumberText), would not be itself: beyond a double's range it is written
// "inf"; a value that must be above 0 (q) below the least double, "0". "" when the
// double is fine. The one range check of both styles (MercuryDoublesFault).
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

// The first of `count` values written for Mercury6 whose double is not itself
// (MercuryDoubleFault; `positive`: the index of the one that must stay above 0,
// or -1). False with `why` its reason.
bool MercuryDoublesFit(const char* const* names, const Real* values, int count, int positive, std::string& why) {
  for (int j = 0; j < count; ++j) {
    why = MercuryDoubleFault(names[j], values[j], j == positive);
    if (!why.empty()) return false;
  }
  return true;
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
  if (!ForcesFinite(record, why)) return false;
  const char* names[kCloneValues];
  for (int j = 0; j < kCloneValues; ++j) names[j] = kParameters[j].name;
  return MercuryDoublesFit(names, record.values, kCloneValues, static_cast<int>(VariedParameter::kQ), why);
}

constexpr const char* kCartesianWayOut = ": the Cartesian style (the default) writes its state instead";

// The cometary style as that integrator reads it puts three kinds of body
// elsewhere than its elements do, by metres to light-days; each is refused with
// its reason (the groundwork's reader, python/tests/_mercury.py, shows each):
//   - e = 1 exactly: a = q / (1 - e) is infinite and the mean motion 0, so the
//     body starts at perihelion;
//   - a hyperbola with |M| = n |epoch - T| of 2 pi or more (n = sqrt(GM / |a|^3),
//     a = q / (e - 1), GM the states' own, K2 times the central mass): M is taken
//     modulo 2 pi, as for an ellipse;
//   - an ellipse with 1 - e below 1e-4: the small mean anomaly before perihelion,
//     taken into [0, 2 pi), loses the last place of 2 pi (4e-16 rad): metres to
//     kilometres.
bool MercuryCometaryCheck(const ExportRecord& record, const ExportContext& context, std::string& why) {
  if (!MercuryRecordCheck(record, why)) return false;
  const ConicElements el = ElementsOf(record);
  if (el.e == 1) {
    why = std::string("e is 1 exactly: Mercury6's cometary style divides q by 1 - e = 0 and starts the body at "
                      "its perihelion") + kCartesianWayOut;
    return false;
  }
  if (el.e > 1) {
    const Real a = el.q / (el.e - 1);
    const Real m = std::sqrt(context.gm / (a * a * a)) * std::fabs(context.epoch - el.tp);
    if (!(m < kTwoPi)) {
      why = "e is " + ExactNumberText(el.e) + " and the mean anomaly n |epoch - T| is " + ExactNumberText(m) +
            " rad, 2 pi or more: Mercury6's cometary style takes it modulo 2 pi and starts the body elsewhere" +
            kCartesianWayOut;
      return false;
    }
  }
  if (el.e < 1 && 1 - el.e < 1e-4L) {
    why = "1 - e is " + ExactNumberText(1 - el.e) +
          ", below 1e-4: Mercury6's cometary style loses the small mean anomaly's last digits (metres to "
          "kilometres)" + kCartesianWayOut;
    return false;
  }
  return true;
}

// The state is the conversion's (a record without one is refused there); its
// coordinates and the non-gravitational values, finite, must be their doubles too
// (MercuryDoubleFault: the cometary style's check), and the position not all 0
// as doubles (a body that far below the least double from the centre would be
// written at it, as the cometary style's q would be 0).
bool MercuryCartesianCheck(const ExportRecord& record, const ExportContext&, std::string& why) {
  if (!ForcesFinite(record, why)) return false;
  const CartesianState& s = *record.state;
  const char* const names[] = {"x", "y", "z", "vx", "vy", "vz", kParameters[kA1].name, kParameters[kA1 + 1].name,
                               kParameters[kA1 + 2].name};
  const Real values[] = {s.x, s.y, s.z, s.vx, s.vy, s.vz, record.values[kA1], record.values[kA1 + 1],
                         record.values[kA1 + 2]};
  if (!MercuryDoublesFit(names, values, 9, -1, why)) return false;
  if (static_cast<double>(s.x) == 0 && static_cast<double>(s.y) == 0 && static_cast<double>(s.z) == 0) {
    why = "the position is " + ExactNumberText(std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z)) +
          " au from the centre, below the least double above 0 (Mercury6 reads doubles: it would be written as 0 0 0)";
    return false;
  }
  return true;
}

std::string MassText(const ExportContext& context) { return MercuryCentralMassText(CentralMass(context.gm)); }

void MercuryCartesianHeader(std::string& out, const ExportContext& context) {
  out.append(MercuryHeaderText(context.source, MercuryStyle::kCartesian, MassText(context), context.gm));
}

void MercuryCometaryHeader(std::string& out, const ExportContext& context) {
  out.append(MercuryHeaderText(context.source, MercuryStyle::kCometary, MassText(context), context.gm));
}

void MercuryCartesianRecord(std::string& out, const ExportRecord& r, const ExportContext& context) {
  const CartesianState& s = *r.state;
  const MercuryBody body{{s.x, s.y, s.z, s.vx, s.vy, s.vz}, r.values[kA1], r.values[kA1 + 1], r.values[kA1 + 2]};
  AppendMercuryBody(out, r.index, r.name, context.epoch, body, context.forces, MercuryStyle::kCartesian);
}

void MercuryCometaryRecord(std::string& out, const ExportRecord& r, const ExportContext& context) {
  const ConicElements el = ElementsOf(r);
  const MercuryBody body{{el.q, el.e, el.i, el.w, el.node, el.tp},  // q e I g n T
                         r.values[kA1], r.values[kA1 + 1], r.values[kA1 + 2]};
  AppendMercuryBody(out, r.index, r.name, context.epoch, body, context.forces, MercuryStyle::kCometary);
}

// The body limit is said only when it is near: fewer than this many big bodies (the
// eight planets and Pluto) would fit beside the file's bodies, or none.
constexpr std::size_t kRoomForPlanets = 9;

std::vector<std::string> MercurySummary(const ExportContext& context, const std::string& where) {
  const ExportOptions& options = *context.options;
  const std::size_t most = static_cast<std::size_t>(kMercuryDistributedBodies);
  const std::string limit = "note: Mercury6 as distributed takes at most " + std::to_string(most) +
                            " bodies besides the central one, big and small together (its NMAX = " +
                            std::to_string(most + 1) + " counts the central body)";
  std::vector<std::string> lines;
  if (context.count > most) {
    lines.push_back(limit + "; this file has " + std::to_string(context.count) +
                    ": raise NMAX and rebuild it, or split the file");
  } else if (context.count + kRoomForPlanets > most) {
    lines.push_back(limit + ": beside these " + std::to_string(context.count) + ", at most " +
                    std::to_string(most - context.count) + " big bodies");
  }
  const bool cartesian = options.mercury_style == MercuryStyle::kCartesian;
  std::string wrote = "wrote " + where;
  if (options.output_dir) wrote += ", big.in (no big bodies), param.in and files.in beside it";
  wrote += ": " + std::to_string(context.count) + " bodies in Mercury6's " + (cartesian ? "Cartesian" : "cometary") +
           " style (ecliptic J2000" + (cartesian ? ", au and au/d" : "") + "), " + EpochWords(context) +
           "; central mass (solar) " + MassText(context) + (options.output_dir ? " in param.in" : " for param.in");
  lines.push_back(wrote);
  return lines;
}

std::vector<ExportCompanion> MercuryCompanions(const ExportContext& context) {
  return {{"big.in", MercuryBigInText(context.epoch)},
          {"param.in", MercuryParamInText(context.epoch, MassText(context))},
          {"files.in", std::string(kMercuryFilesIn)}};
}

// --- state-covariance: the nominal state of --input and its covariance ------------

std::string NominalWords(const ExportSolution& solution) {
  return "the nominal orbit of '" + Printable(solution.source) + "'";
}

// Within the clone file's digits of each other: the clone file writes 18 or 15
// significant digits, a different solution differs by far more.
bool Agree(Real a, Real b) { return std::fabs(a - b) <= 1e-12L * std::fmax(std::fabs(a), std::fabs(b)); }

const char* kGiveTheRightInput = ": give --input the input file the clone file was made from";

std::string StateCovarianceFileCheck(const ExportContext& context) {
  const ExportSolution& solution = *context.solution;
  if (Agree(context.epoch, solution.nominal.epoch)) return std::string();
  return "has the epoch JD " + ExactNumberText(context.epoch) + ", not the epoch JD " +
         ExactNumberText(solution.nominal.epoch) + " of " + NominalWords(solution) + kGiveTheRightInput;
}

// Record 0 of a clone file is the nominal orbit it was drawn from: it must be the
// solution's, or the covariance is another orbit's.
bool StateCovarianceRecordCheck(const ExportRecord& record, const ExportContext& context, std::string& why) {
  if (record.index != 0) return true;
  const ExportSolution& solution = *context.solution;
  for (int j = 0; j < kCloneValues; ++j) {
    const Real wanted = solution.nominal.*kParameters[j].value;
    if (!Agree(record.values[j], wanted)) {
      why = "is not " + NominalWords(solution) + " (its " + kParameters[j].name + " is " +
            ExactNumberText(record.values[j]) + ", the solution's " + ExactNumberText(wanted) + ")" +
            kGiveTheRightInput;
      return false;
    }
  }
  return true;
}

void StateCovarianceHeader(std::string& out, const ExportContext& context) {
  const ExportOptions& options = *context.options;
  const ExportSolution& solution = *context.solution;
  const int n = solution.n;
  AppendStateNotes(out, context, "state of " + NominalWords(solution), solution.nominal.epoch);
  AppendCsvNote(out, "its covariance J C J^T: J the exact Jacobian of the state with respect to e q tp node w i "
                     "(A1..A3 carried through), C the solution's; each entry in its row's unit times its column's");
  out += StateCovarianceCsvHeader(n);
  const CartesianState s = StateAsAsked(solution.state, options);
  Real values[kMaxVariedParameters] = {s.x, s.y, s.z, s.vx, s.vy, s.vz};
  for (int r = kOrbitalParameters + 1; r <= n; ++r) {
    values[r - 1] = solution.nominal.*kParameters[ParameterNamed(StateCovarianceRowName(r, n))].value;
  }
  AppendCsvLabelledRow(out, "state", values, static_cast<std::size_t>(n));
  Matrix covariance = solution.covariance;  // the Sun's state is taken as exact: it moves no entry
  if (options.units == StateUnits::kKm) KilometreCovariance(covariance);
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= n; ++c) values[c - 1] = covariance(r, c);
    AppendCsvLabelledRow(out, StateCovarianceRowName(r, n), values, static_cast<std::size_t>(n));
  }
}

void StateCovarianceRecord(std::string&, const ExportRecord&, const ExportContext&) {}  // the header is all

std::vector<std::string> StateCovarianceSummary(const ExportContext& context, const std::string& where) {
  const ExportOptions& options = *context.options;
  const ExportSolution& solution = *context.solution;
  std::vector<std::string> lines;
  if (!solution.warning.empty()) lines.push_back("warning: " + Printable(solution.source) + ": " + solution.warning);
  const std::string n = std::to_string(solution.n);
  lines.push_back("wrote " + where + ": the " + Centre(options) + " state of " + NominalWords(solution) +
                  " and its " + n + " x " + n + " covariance (" + FrameWords(context.frame) + ", GM " +
                  ExactNumberText(context.gm) + " au^3/d^2" + UnitsWords(options) + "), " + EpochWords(context));
  return lines;
}

constexpr unsigned kStateOptions =
    Takes(kExportFrame) | Takes(kExportGm) | Takes(kExportSunState) | Takes(kExportUnits);
constexpr unsigned kMercuryOptions = Takes(kExportGm) | Takes(kExportMercuryStyle) | Takes(kExportOutputDir);

constexpr ExportFormat kFormats[] = {
    {"states",
     "states: CSV name,code,x,y,z,vx,vy,vz,a1,a2,a3, the\n"
     "heliocentric position (au) and velocity (au/d)",
     true, true, false, kStateOptions | Takes(kExportTime), nullptr, nullptr, nullptr, StatesHeader, StatesRecord,
     StatesSummary, nullptr},
    {"elements",
     "elements: CSV name,code,e,q,tp,node,w,i,a1,a2,a3, the\n"
     "clone file's values as read",
     false, false, false, 0, nullptr, nullptr, nullptr, ElementsHeader, ElementsRecord, ElementsSummary, nullptr},
    {"mercury",
     "mercury: a Mercury6 small.in: per body a comment\n"
     "line with its record's name, its name (C0000000,\n"
     "C0000001, ...) with ep= and, when the file has\n"
     "non-gravitational values, a1= a2= a3=; then in the\n"
     "Cartesian style (the default) x y z, vx vy vz, 0 0 0\n"
     "(ecliptic J2000, au, au/d), for the central mass\n"
     "(solar) GM/K2 of param.in, 0.999999999995026937 for\n"
     "the default GM",
     true, true, false, kMercuryOptions, "small.in", MercuryFileCheck, MercuryCartesianCheck, MercuryCartesianHeader,
     MercuryCartesianRecord, MercurySummary, MercuryCompanions},
    {"state-covariance",
     "state-covariance: CSV of the nominal state of the\n"
     "solution's input file (--input FILE: a clone file holds\n"
     "no covariance) and its covariance J C J^T, one row each\n"
     "of x y z vx vy vz and the A1..A3 it varies; record 0 of\n"
     "the clone file must be that solution's nominal orbit",
     false, true, true, kStateOptions | Takes(kExportInput), nullptr, StateCovarianceFileCheck,
     StateCovarianceRecordCheck, StateCovarianceHeader, StateCovarianceRecord, StateCovarianceSummary, nullptr},
};

// Mercury's cometary style: the word, options and files of "mercury", the
// elements as read (no states).
constexpr ExportFormat kMercuryCometary = {
    "mercury", kFormats[2].help, false, true, false, kMercuryOptions, "small.in", MercuryFileCheck,
    MercuryCometaryCheck, MercuryCometaryHeader, MercuryCometaryRecord, MercurySummary, MercuryCompanions};

// The export's options; those of kFormatOptions apply to some formats alone.
constexpr OptionRow kOptions[] = {
    {kExportFormat, "format", 'f', OptionKind::kFormat, "FORMAT", nullptr},  // its words: the formats'
    {kExportOutput, "output", 'o', OptionKind::kText, "FILE",
     "write to FILE (default: standard output); a failed\n"
     "export leaves no file and an older one untouched;\n"
     "/dev/stdout, /dev/stderr, /dev/fd/N are written through\n"
     "the descriptor, as '-' is (>> appends)"},
    {kExportOutputDir, "output-dir", 0, OptionKind::kText, "DIR",
     "mercury only: write small.in into the folder DIR (made\n"
     "when missing) with big.in (no planets, the epoch line),\n"
     "param.in (the central mass, the start time the epoch,\n"
     "the distributed file's other values) and files.in: all\n"
     "four in place, or on a failure none of them new"},
    {kExportFrame, "frame", 0, OptionKind::kFrame, "FRAME",
     "states, state-covariance: ecliptic (the J2000\n"
     "ecliptic and equinox, the default) or equatorial (the\n"
     "ICRF axes: turned about x by the J2000 obliquity,\n"
     "84381.448 arcseconds)"},
    {kExportGm, "gm", 0, OptionKind::kGm, "GM",
     "GM in au^3/d^2 (default 2.9591220828411951e-4,\n"
     "the Sun alone; the Gaussian k^2 is\n"
     "2.959122082855911025e-4); for mercury, the central mass\n"
     "is GM / K2"},
    {kExportSunState, "sun-state", 0, OptionKind::kText, "X,Y,Z,VX,VY,VZ",
     "states, state-covariance: the Sun's barycentric state\n"
     "at the epoch (au, au/d, in the frame of --frame), added\n"
     "to each state: barycentric states, said in the file's\n"
     "note lines"},
    {kExportUnits, "units", 0, OptionKind::kText, "UNITS",
     "states, state-covariance: au (au and au/d, the\n"
     "default) or km (km and km/s, 1 au = 149597870.7 km),\n"
     "said in the note lines"},
    {kExportTime, "time", 0, OptionKind::kText, "TIME",
     "states CSV: a time column after code, jd (jdtdb, the\n"
     "epoch) or mjd (mjdtdb, JD - 2400000.5)"},
    {kExportMercuryStyle, "mercury-style", 0, OptionKind::kText, "STYLE",
     "mercury: cartesian (the default) or cometary (q e I g\n"
     "n T, Mercury converting them; bodies it would misplace\n"
     "are refused: e = 1, hyperbolas past 2 pi of mean\n"
     "anomaly, 1 - e below 1e-4)"},
    {kExportInput, "input", 'i', OptionKind::kText, "FILE",
     "state-covariance: the solution's input file, the\n"
     "covariance's source"},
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

std::string ExportFormatWords(bool bar, int option) {
  std::vector<const char*> words;
  for (const ExportFormat& f : kExportFormats) {
    if (option < 0 || (f.options & (1u << option)) != 0) words.push_back(f.word);
  }
  std::string text;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) text += bar ? "|" : k + 1 == words.size() ? " or " : ", ";
    text += words[k];
  }
  return text;
}

const ExportFormat* MercuryFormatInStyle(const ExportFormat* format, MercuryStyle style) {
  if (format != &kFormats[2] && format != &kMercuryCometary) return format;
  return style == MercuryStyle::kCometary ? &kMercuryCometary : &kFormats[2];
}

Refusal ParseStateUnits(std::string_view word, std::string_view name, std::string_view shown, StateUnits& units) {
  static constexpr const char* kWords[] = {"au", "km"};
  static constexpr StateUnits kValues[] = {StateUnits::kAu, StateUnits::kKm};
  return ParseWord(kWords, kValues, std::size(kWords), word, name, shown, units);
}

Refusal ParseTimeColumn(std::string_view word, std::string_view name, std::string_view shown, TimeColumn& time) {
  static constexpr const char* kWords[] = {"jd", "mjd"};
  static constexpr TimeColumn kValues[] = {TimeColumn::kJd, TimeColumn::kMjd};
  return ParseWord(kWords, kValues, std::size(kWords), word, name, shown, time);
}

Refusal ParseMercuryStyle(std::string_view word, std::string_view name, std::string_view shown,
                          MercuryStyle& style) {
  static constexpr const char* kWords[] = {"cartesian", "cometary"};
  static constexpr MercuryStyle kValues[] = {MercuryStyle::kCartesian, MercuryStyle::kCometary};
  return ParseWord(kWords, kValues, std::size(kWords), word, name, shown, style);
}

bool ParseSunState(std::string_view text, CartesianState& sun) {
  Real values[6];
  for (int k = 0; k < 6; ++k) {
    const std::size_t comma = text.find(',');
    if ((comma == std::string_view::npos) != (k == 5)) return false;
    if (!ParseOptionNumber(text.substr(0, comma), values[k])) return false;
    text.remove_prefix(k == 5 ? text.size() : comma + 1);
  }
  sun = {values[0], values[1], values[2], values[3], values[4], values[5]};
  return true;
}

bool ReadExportSolution(const std::string& input, Real gm, ReferenceFrame frame, ExportSolution& solution,
                        std::string& error) {
  std::string reason;
  if (!CheckReadable(input, reason)) {
    error = UnreadableInputText(input, reason);
    return false;
  }
  PreparedSolution prepared;
  RunEnd end;
  {
    ScratchFolder folder;
    if (const int failure = folder.Create()) {
      error = "cannot make a scratch folder (" + folder.pattern() + "): " + std::strerror(failure);
      return false;
    }
    SilentConsole console;
    end = PrepareSolution(input, folder.File(kScratchFileName), console, prepared);
  }
  if (end == RunEnd::kInputFailed) {
    error = UnreadableInputText(input, prepared.error);
    return false;
  }
  if (end != RunEnd::kReady) {
    error = CovarianceFailureText(end, input);
    if (const char* hint = HintFor(prepared.data.seen)) error += std::string(" (hint: ") + hint + ")";
    return false;
  }
  ExportSolution s;
  s.source = input;
  s.nominal = prepared.data.nominal;
  s.n = prepared.data.parameter_count;
  if (prepared.asymmetry.found) s.warning = CovarianceAsymmetryText(s.n, prepared.asymmetry);
  const NominalElements& v = s.nominal;
  const ConicElements elements{v.e, v.q, v.tp, v.node, v.w, v.i};
  std::int32_t status = -1;
  StateAndCovariance(elements, v.epoch, gm, frame, prepared.data.covariance, s.state, s.covariance, status);
  if (status != 0) {
    error = "the nominal orbit of '" + Printable(input) + "' has no state with its covariance: " +
            ElementsFaultText(elements);
    return false;
  }
  solution = std::move(s);
  return true;
}

OutputFolder::~OutputFolder() {
  if (!made_.empty()) ::rmdir(made_.c_str());  // fails, and keeps it, unless it is empty
}

bool OutputFolder::Make(const std::string& path, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = std::strerror(ENOTDIR);
    return false;
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    error = std::strerror(errno);
    return false;
  }
  made_ = path;
  return true;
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
  return "Usage: orbclone export FILE.KRT --format FORMAT\n"
         "                       [--output FILE | --output-dir DIR]\n"
         "                       [--frame FRAME] [--gm GM] [--sun-state X,Y,Z,VX,VY,VZ]\n"
         "                       [--units au|km] [--time jd|mjd]\n"
         "                       [--mercury-style cartesian|cometary] [--input FILE]\n"
         "                       [--threads N]\n"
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
         "double. Lines end with LF. The states are heliocentric; with --sun-state (from\n"
         "an ephemeris: see doc/states.md) barycentric. A CSV whose columns alone do not\n"
         "say what they hold (barycentric, km; state-covariance always) starts with note\n"
         "lines, '#' first.\n"
         "Mercury6 as distributed takes at most 1999 bodies besides the central one.\n"
         "Exit status: 0 written, 1 failed (no file), 2 usage error.\n";
}
