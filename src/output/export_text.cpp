/*
 * Builds the text of CSV tables and of Mercury6 input files in memory. CSV values keep the full
 * Real and go through AppendExactNumber, while a Mercury body's values and the epochs are first
 * narrowed to double in AppendMercuryNumber. Both paths try integer arithmetic and fall back on
 * std::to_chars. The Append functions add to the caller's string and keep what it holds, so the
 * caller sets the file's order: header first, then rows or bodies. The central mass travels as
 * text, so small.in and param.in can carry identical digits.
 */
#include "output/export_text.h"

#include <algorithm>
#include <charconv>

#include "core/elements.h"
#include "core/printable.h"
#include "output/exact_digits.h"

namespace {

constexpr int kExactDigits = 21;    // every Real back exactly
constexpr int kMercuryDigits = 17;  // every double back exactly

bool NeedsQuotes(std::string_view name) { return name.find_first_of(",\"\r\n") != std::string_view::npos; }

// The name a"b,c becomes "a""b,c" with its outer quotes; an empty name gives an empty cell without
// quotes.
void AppendCsvName(std::string& out, std::string_view name) {
  if (!NeedsQuotes(name)) {
    out.append(name);
    return;
  }
  out.push_back('"');
  for (const char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The ')' in the first column makes the rule a comment line for the integrator, and it brings its
// own LF.
constexpr char kMercuryRule[] = ")---------------------------------------------------------------------\n";

// The plain form: std::to_chars of the double.
std::size_t WriteMercuryNumberByLibrary(char* text, double x) {
  // The longest result has 24 characters (sign, 17 digits, point, "e-308"), so the buffer cannot
  // run out. No terminating zero is written: the length is the only mark of the end.
  const std::to_chars_result r =
      std::to_chars(text, text + kExactNumberRoom, x, std::chars_format::general, kMercuryDigits);
  return static_cast<std::size_t>(r.ptr - text);
}

void AppendMercuryNumber(std::string& out, Real x) {
  char text[kExactNumberRoom];
  // Narrowing comes before formatting so that the 17 digits are those of the double itself. Digits
  // cut from a Real near the midpoint of two doubles could read back as the other one.
  const double d = static_cast<double>(x);
  // The same text by integer arithmetic where it can (output/exact_digits.h).
  std::size_t size = DoubleDigits17(text, d);
  // A size of 0 means that no text was made, which is unambiguous because a number takes at least
  // one character.
  if (size == 0) size = WriteMercuryNumberByLibrary(text, d);
  out.append(text, size);
}

}  // namespace

std::size_t WriteExactNumberByLibrary(char* out, Real x) {
  const std::to_chars_result r = std::to_chars(out, out + kExactNumberRoom, x, std::chars_format::general, kExactDigits);
  return static_cast<std::size_t>(r.ptr - out);
}

std::size_t WriteExactNumber(char* out, Real x) {
  // The same text by integer arithmetic for the values records hold (a fifth of
  // the library's time; output/exact_digits.h), the library's for the rest.
  const std::size_t size = ExactDigits21(out, x);
  // The library's text starts at out again, so the caller sees one complete number whichever path
  // made it.
  return size != 0 ? size : WriteExactNumberByLibrary(out, x);
}

std::string ExactNumberText(Real x) {
  char text[kExactNumberRoom];
  // The length is passed because text holds no terminating zero.
  return std::string(text, WriteExactNumber(text, x));
}

void AppendExactNumber(std::string& out, Real x) {
  char text[kExactNumberRoom];
  out.append(text, WriteExactNumber(text, x));
}

std::string MercuryNumberText(Real x) {
  std::string out;
  AppendMercuryNumber(out, x);
  return out;
}

// Each value brings the comma in front of it, so the first cell must already be in out: after
// "apo", the values 1 and 2.5 give "apo,1,2.5". With count 0 only the LF is added.
void AppendCsvValues(std::string& out, const Real* values, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) {
    out.push_back(',');
    AppendExactNumber(out, values[j]);
  }
  out.push_back('\n');
}

void AppendCsvRow(std::string& out, std::string_view name, std::int32_t code, const Real* values,
                  std::size_t count) {
  AppendCsvName(out, name);
  // The longest 32-bit code, "-2147483648", has 11 characters.
  char text[16];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, code);
  out.push_back(',');
  out.append(text, r.ptr);
  AppendCsvValues(out, values, count);
}

void AppendCsvLabelledRow(std::string& out, std::string_view label, const Real* values, std::size_t count) {
  AppendCsvName(out, label);
  AppendCsvValues(out, values, count);
}

std::string StatesCsvHeader(std::string_view time_column) {
  if (time_column.empty()) return std::string(kStatesCsvHeader);
  std::string header = "name,code,";
  header += time_column;
  // The cut leaves the comma after "code" in place, so the rest starts with ",x" and still ends in
  // its LF: "jdtdb" gives "name,code,jdtdb,x,y,z" and so on.
  header += kStatesCsvHeader.substr(std::string_view("name,code").size());
  return header;
}

void AppendCsvNote(std::string& out, std::string_view text) {
  out += "# ";
  // A line break left in the text would start a line without '#', which a reader would take for
  // data.
  out += Printable(text);
  out.push_back('\n');
}

const char* StateCovarianceRowName(int r, int n) {
  static constexpr const char* kStateNames[] = {"x", "y", "z", "vx", "vy", "vz"};
  if (r >= 1 && r <= 6) return kStateNames[r - 1];
  // The row of a force parameter depends on n, so it is searched for, not indexed: row 7 is a2
  // when n = 7 but a1 when n = 8. VariedRowOf counts rows from 0, hence r - 1. A row that no
  // parameter takes gets the empty name.
  for (int k = kOrbitalParameters; k < kMaxVariedParameters; ++k) {
    if (VariedRowOf(kParameters[k], n) == r - 1) return kParameters[k].name;
  }
  return "";
}

std::string StateCovarianceCsvHeader(int n) {
  std::string header = "row";
  for (int r = 1; r <= n; ++r) {
    header += ',';
    header += StateCovarianceRowName(r, n);
  }
  header += '\n';
  return header;
}

std::string MercuryCentralMassText(Real central_mass) {
  char text[kExactNumberRoom];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, central_mass, std::chars_format::general, 18);
  // 18 digits of a Real near a double's midpoint may read as the double beside it:
  // then the double's own 17.
  double back = 0;
  // The digits are read back as a double and compared with the direct narrowing. Just below 1,
  // doubles lie about 1.1e-16 apart and 18 digits step by 1e-18, so the two differ only for a
  // value within about half such a step of a midpoint.
  std::from_chars(text, r.ptr, back);
  if (back != static_cast<double>(central_mass)) return MercuryNumberText(central_mass);
  return std::string(text, r.ptr);
}

std::string MercuryHeaderText(std::string_view source, MercuryStyle style, std::string_view central_mass,
                              Real gm) {
  const bool cartesian = style == MercuryStyle::kCartesian;
  std::string out =
      ")O+_06 Small-body initial data  (WARNING: Do not delete this line!!)\n"
      ") Lines beginning with `)' are ignored.\n"
      ") orbclone export of ";
  // Printable keeps the source on this comment line; a line break in it would end the comment and
  // leave the remainder as input.
  out += Printable(source);
  out += cartesian ? ": heliocentric states at the epoch (au, au/d), ecliptic and equinox J2000\n"
                   : ": heliocentric elements, ecliptic and equinox J2000\n";
  out += ") central mass (solar) = ";
  out += central_mass;
  out += " in param.in: K2 times it is GM ";
  char text[kExactNumberRoom];
  out.append(text, std::to_chars(text, text + sizeof text, gm).ptr);  // the shortest that reads back as gm
  out += cartesian ? " au^3/d^2, the states' own\n" : " au^3/d^2, the elements' own\n";
  out += ") each body's comment line: its name = the clone file's record name and deviation code\n";
  out += kMercuryRule;
  out += cartesian ? " style (Cartesian, Asteroidal, Cometary) = Cartesian\n"
                   : " style (Cartesian, Asteroidal, Cometary) = Cometary\n";
  out += kMercuryRule;
  return out;
}

std::string MercuryName(std::int64_t k) {
  std::string name = "C0000000";
  // Digits are filled in from the right and stop before the 'C': k = 12 puts '2' at index 7 and
  // '1' at index 6, giving "C0000012". A k of 10000012 would lose its leading 1 and give the same
  // name, hence the limit on k.
  for (std::size_t at = name.size() - 1; k > 0 && at > 0; --at, k /= 10) name[at] = static_cast<char>('0' + k % 10);
  return name;
}

void AppendMercuryBody(std::string& out, std::int64_t k, std::string_view record_name, Real epoch,
                       const MercuryBody& body, bool with_forces, MercuryStyle style) {
  const std::string name = MercuryName(k);
  out += ") ";
  out += name;
  out += " =";
  const std::string shown = Printable(record_name);
  // "  apo12   009935 " comes out as " apo12 009935", the first blank parting it from the '='. A
  // name of blanks alone adds nothing.
  for (std::size_t at = 0; at < shown.size();) {  // each run of blanks as one, none at the ends
    const std::size_t word = shown.find_first_not_of(' ', at);
    if (word == std::string::npos) break;
    // The last word has no blank after it: find returns npos, and min turns that into the end of
    // the string.
    const std::size_t end = std::min(shown.find(' ', word), shown.size());
    out.push_back(' ');
    out.append(shown, word, end - word);
    at = end;
  }
  out += "\n ";
  out += name;
  out += " ep=";
  AppendMercuryNumber(out, epoch);
  // Without forces the three values are left out altogether, whatever body holds.
  if (with_forces) {
    out += " a1=";
    AppendMercuryNumber(out, body.a1);
    out += " a2=";
    AppendMercuryNumber(out, body.a2);
    out += " a3=";
    AppendMercuryNumber(out, body.a3);
  }
  out.push_back('\n');
  for (int j = 0; j < 6; ++j) {
    // Cartesian: x y z, then vx vy vz on a line of their own; cometary: one line.
    if (j == 3 && style == MercuryStyle::kCartesian) out.push_back('\n');
    out.push_back(' ');
    AppendMercuryNumber(out, body.values[j]);
  }
  // The spin starts a line of its own in the Cartesian style and continues the line of six values
  // in the cometary one.
  out += style == MercuryStyle::kCartesian ? "\n 0 0 0\n" : " 0 0 0\n";
}

std::string MercuryBigInText(Real epoch) {
  std::string out =
      ")O+_06 Big-body initial data  (WARNING: Do not delete this line!!)\n"
      ") Lines beginning with `)' are ignored.\n"
      ") orbclone export: no big bodies. Add the planets below, each as the manual has it\n"
      ") (its name with m= its GM / K2 in solar masses, then x y z, vx vy vz, 0 0 0):\n"
      ") heliocentric, at this epoch, ecliptic and equinox J2000, au and au/d, TDB.\n";
  out += kMercuryRule;
  out += " style (Cartesian, Asteroidal, Cometary) = Cartesian\n";
  out += " epoch (in days) = ";
  // The epoch takes the same path as ep= in AppendMercuryBody, so the same Real gives the same
  // digits in both files.
  AppendMercuryNumber(out, epoch);
  out.push_back('\n');
  out += kMercuryRule;
  return out;
}

std::string MercuryParamInText(Real epoch, std::string_view central_mass) {
  std::string out =
      ")O+_06 Integration parameters  (WARNING: Do not delete this line!!)\n"
      ") Lines beginning with `)' are ignored.\n"
      ") orbclone export: the start time is the clone file's epoch and the central mass the one\n"
      ") of small.in; the rest are the distributed file's values (stop time 20000 days on):\n"
      ") set them for the run.\n";
  out += kMercuryRule;
  out += ") Important integration parameters:\n";
  out += kMercuryRule;
  out += " algorithm (MVS, BS, BS2, RADAU, HYBRID etc) = hyb\n";
  out += " start time (days)= ";
  AppendMercuryNumber(out, epoch);
  out += "\n stop time (days) = ";
  // The sum is formed in Real and narrowed afterwards: an epoch of 2460000.5 gives 2480000.5.
  AppendMercuryNumber(out, epoch + 20000);
  out +=
      "\n output interval (days) = 365.25d0\n"
      " timestep (days) = 8\n"
      " accuracy parameter=1.d-12\n";
  out += kMercuryRule;
  out += ") Integration options:\n";
  out += kMercuryRule;
  out +=
      " stop integration after a close encounter = no\n"
      " allow collisions to occur = no\n"
      " include collisional fragmentation = no\n"
      " express time in days or years = years\n"
      " express time relative to integration start time = yes\n"
      " output precision = medium\n"
      " < not used at present >\n"
      " include relativity in integration= no\n"
      " include user-defined force = no\n";
  out += kMercuryRule;
  out += ") These parameters do not need to be adjusted often:\n";
  out += kMercuryRule;
  out +=
      " ejection distance (AU)= 100\n"
      " radius of central body (AU) = 0.005\n"
      " central mass (solar) = ";
  // Copied as given; the text handed to MercuryHeaderText must be the same one for the comment in
  // small.in to hold.
  out += central_mass;
  out +=
      "\n central J2 = 0\n"
      " central J4 = 0\n"
      " central J6 = 0\n"
      " < not used at present >\n"
      " < not used at present >\n"
      " Hybrid integrator changeover (Hill radii) = 3.\n"
      " number of timesteps between data dumps = 500\n"
      " number of timesteps between periodic effects = 100\n";
  return out;
}
