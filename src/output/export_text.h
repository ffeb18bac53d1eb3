// The texts of `orbclone export`: a clone file's records as CSV (Cartesian states
// or the elements as read) and as a Mercury6 small.in in the cometary style.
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

// Appends one CSV row: the record name (as it is, or in double quotes with every
// quote doubled when it holds a comma, a quote, a CR or an LF), the code, then the
// values, each ExactNumberText, comma-separated, and the LF.
void AppendCsvRow(std::string& out, std::string_view name, std::int32_t code, const Real* values,
                  std::size_t count);

// --- Mercury6 small.in, cometary style ------------------------------------------
//
// The layout of its manual: the first line, which the integrator requires as it is,
// comment lines (a ')' in the first column), the style line, then per body a line
// with its name and its parameters (ep= the epoch of its elements; a1= a2= a3= the
// non-gravitational parameters, au/d^2) and a line with the cometary elements
//   q e I g n T
// (perihelion distance au, eccentricity, inclination, argument of perihelion,
// longitude of the ascending node, all degrees, and the time of perihelion, JD)
// followed by the three spin components, 0 0 0.

// The most bodies the names can tell apart: "C" and the record index in seven
// digits. (Mercury6 as distributed reads at most kMercuryDistributedBodies.)
inline constexpr std::int64_t kMercuryMostBodies = 10000000;
inline constexpr std::int64_t kMercuryDistributedBodies = 2000;

// The header: the required first line, a comment naming the source and the
// frame, the style line and the rule under it.
std::string MercuryHeaderText(std::string_view source);

// Body k's name: "C" and k in seven digits, "C0000000" to "C9999999": unique, at
// most 8 characters, starting with a letter, in record order. k must be below
// kMercuryMostBodies.
std::string MercuryName(std::int64_t k);

struct MercuryBody {
  Real q = 0, e = 0, i = 0, w = 0, node = 0, tp = 0;  // the clone file's elements
  Real a1 = 0, a2 = 0, a3 = 0;                        // au/d^2
};

// Appends body k's two lines; with_forces writes a1= a2= a3= on its first line.
void AppendMercuryBody(std::string& out, std::int64_t k, Real epoch, const MercuryBody& body, bool with_forces);
