// The texts of `orbclone export`: a clone file's records as CSV (Cartesian states
// or the elements as read), a state and its covariance as CSV, and the files of a
// Mercury6 run (small.in in the Cartesian or the cometary style, big.in, param.in,
// files.in).
//
// Numbers are formatted by std::to_chars, which never follows the locale (printf
// does: a decimal comma under de_DE would break every reader):
//   - ExactNumberText: a Real with 21 significant digits, which is enough for every
//     80-bit value to come back exactly (2^64 < 10^20: 21 digits tell any two
//     neighbouring Reals apart), in the shorter of the fixed and the exponent form
//     as %g chooses it, trailing zeros dropped: "2460000.5", "0.1234...",
//     "1.23456789012345678901e-10"; "inf", "-inf", "nan" for the others;
//   - MercuryNumberText: the nearest double of a Real (Mercury6 computes in double
//     precision) with 17 significant digits, which a double always comes back from.
// Lines end with LF alone, as text files of a Unix tool do (a clone file's CR LF
// is its own rule). Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/real.h"

// The longest ExactNumberText ("-1.23456789012345678901e-4951" is 29 characters).
inline constexpr std::size_t kExactNumberRoom = 32;

// Writes x with 21 significant digits to out (room for kExactNumberRoom bytes);
// returns the length. The same text as WriteExactNumberByLibrary (std::to_chars,
// the plain form), by output/exact_digits.h's integer arithmetic where it can.
std::size_t WriteExactNumber(char* out, Real x);
std::size_t WriteExactNumberByLibrary(char* out, Real x);
std::string ExactNumberText(Real x);
void AppendExactNumber(std::string& out, Real x);

// The nearest double of x with 17 significant digits, the same way.
std::string MercuryNumberText(Real x);

// The CSV files' header lines (with their LF).
inline constexpr std::string_view kStatesCsvHeader = "name,code,x,y,z,vx,vy,vz,a1,a2,a3\n";
inline constexpr std::string_view kElementsCsvHeader = "name,code,e,q,tp,node,w,i,a1,a2,a3\n";

// The states CSV's header line with a time column after code (jdtdb or mjdtdb; ""
// for none: kStatesCsvHeader).
std::string StatesCsvHeader(std::string_view time_column);

// Appends one CSV row: the record name (as it is, or in double quotes with every
// quote doubled when it holds a comma, a quote, a CR or an LF), the code, then the
// values, each ExactNumberText, comma-separated, and the LF.
void AppendCsvRow(std::string& out, std::string_view name, std::int32_t code, const Real* values,
                  std::size_t count);
// The same without a code: the label (quoted as a name is), then the values.
void AppendCsvLabelledRow(std::string& out, std::string_view label, const Real* values, std::size_t count);

// A note line before a CSV's column names, "# " and the text (each control byte as
// '?') and LF: what a file's columns alone do not say (barycentric states, km).
// pandas reads past it with comment='#', numpy's loadtxt by default.
void AppendCsvNote(std::string& out, std::string_view text);

// --- the state and its covariance (export --format state-covariance) -------------
//
// Column names "row,x,y,z,vx,vy,vz" and the A1..A3 a covariance of n parameters
// varies (",a2" for n = 7, ",a1,a2" for 8, ",a1,a2,a3" for 9), with the LF; the row
// labels are the same names: "state" for the state's row, then one row per name.
std::string StateCovarianceCsvHeader(int n);
// The label of row r (1-based) of an n x n state covariance: "x" ... "vz", "a2" ...
const char* StateCovarianceRowName(int r, int n);

// --- Mercury6: small.in, big.in, param.in, files.in --------------------------------
//
// The layouts of its manual. small.in: the first line, which the integrator
// requires as it is, comment lines (a ')' in the first column), the style line,
// then per body a comment line mapping its name to the clone file's record, a line
// with its name and its parameters (ep= the epoch of its values; a1= a2= a3= the
// non-gravitational parameters, au/d^2), and its six values and three spin
// components, 0 0 0:
//   Cartesian style: x y z (au) on one line, vx vy vz (au/d) on the next, then
//   the spin on a third, as the manual's example files have them;
//   cometary style: q e I g n T 0 0 0 on one line (perihelion distance au,
//   eccentricity, inclination, argument of perihelion, longitude of the ascending
//   node, all degrees, and the time of perihelion, JD).
// Every number the nearest double with 17 significant digits (MercuryNumberText).

enum class MercuryStyle { kCartesian, kCometary };

// The most bodies the names can tell apart: "C" and the record index in seven
// digits.
inline constexpr std::int64_t kMercuryMostBodies = 10000000;
// Mercury6 as distributed (NMAX = 2000, which counts the central body) takes at
// most this many bodies, big and small together, besides the central body.
inline constexpr std::int64_t kMercuryDistributedBodies = 1999;

// The central mass in param.in's words: 18 significant digits of the Real
// (0.999999999995026937 for kCentralMassForGmSun) when they read back as the
// Real's nearest double, as the integrator reads them; otherwise (a Real near a
// midpoint between doubles) the 17 digits of that double.
std::string MercuryCentralMassText(Real central_mass);

// small.in's header: the required first line, comments naming the source, the
// style's values and frame, the central mass (its text) with the GM it gives (the
// shortest text that reads back as gm), and the name map's meaning; the style line
// and the rule under it.
std::string MercuryHeaderText(std::string_view source, MercuryStyle style, std::string_view central_mass,
                              Real gm);

// Body k's name: "C" and k in seven digits, "C0000000" to "C9999999": unique, at
// most 8 characters, starting with a letter, in record order. k must be below
// kMercuryMostBodies.
std::string MercuryName(std::int64_t k);

struct MercuryBody {
  // The style's six values: x y z vx vy vz (au, au/d), or q e I g n T.
  Real values[6] = {};
  Real a1 = 0, a2 = 0, a3 = 0;  // au/d^2
};

// Appends body k: the comment line ") C0000012 = apo12 009935" (the clone file's
// record name with each run of blanks as one, control bytes as '?'), the name line
// (with_forces writes a1= a2= a3= on it) and the style's value lines.
void AppendMercuryBody(std::string& out, std::int64_t k, std::string_view record_name, Real epoch,
                       const MercuryBody& body, bool with_forces, MercuryStyle style);

// big.in with no big bodies, for a user to add the planets at the same epoch: the
// required first line, comments, the Cartesian style line, the epoch line.
std::string MercuryBigInText(Real epoch);
// param.in: the distributed file's parameters, but the start time (the epoch, 17
// digits of its double), the stop time 20000 days on, as there, and the central
// mass (its text).
std::string MercuryParamInText(Real epoch, std::string_view central_mass);
// files.in: the names of the ten files, one per line, as distributed.
inline constexpr std::string_view kMercuryFilesIn =
    " big.in\n small.in\n param.in\n xv.out\n ce.out\n info.out\n big.dmp\n small.dmp\n param.dmp\n restart.dmp\n";
