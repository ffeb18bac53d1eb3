// OrbFit element files (OEF 2.0), as ESA's NEO Coordination Centre and NEODyS/AstDyS
// serve them (.ke0/.ke1 Keplerian, .eq0/.eq1 equinoctial; also cometary and
// Cartesian): a header of `key = value` lines up to END_OF_HEADER, then for each
// object its name on a line of its own and lines keyed by their first word, each
// starting with a blank:
//   KEP a e i node peri M | EQU a h k p q lambda | COM q e i node peri tp(MJD) |
//   CAR x y z vx vy vz      the elements (angles in degrees)
//   MJD epoch TDT           the epoch
//   MAG H G                 the absolute magnitude and slope
//   LSP model n dim k...    the non-gravitational model, its number of parameters,
//                           the solution's dimension, the solved-for parameters
//   NGR values              the model's parameters (model 1: the area-to-mass ratio
//                           in m^2/t, then the Yarkovsky A2 in 1e-10 au/d^2)
//   COV values              the covariance's upper triangle, row by row
//   COR, NOR                its correlations and the normal matrix (not read)
// Lines starting with '!' are comments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/provider_solution.h"

// One keyed line of an object: its key and the words after it (a '!' and what
// follows it dropped).
struct OefRecord {
  std::string key;
  std::vector<std::string> words;
  int line = 0;  // 1-based, for messages
};

struct OefObject {
  std::string name;
  int line = 0;
  std::vector<OefRecord> records;
};

struct OefFile {
  // The header's values, quotes and comments taken off ("OEF2.0", "ML", "ECLM
  // J2000"); empty when the header has no such line.
  std::string format, rectype, refsys;
  std::vector<OefObject> objects;
};

// True when the text is an OrbFit element file: its first line that is not blank
// is `format = ...` naming OEF, or a line holds END_OF_HEADER alone.
bool LooksLikeOef(std::string_view text);

// ReadOefFile: the header and the objects' records. False, with one line in
// `error`, when the header has no END_OF_HEADER (a truncated file), names another
// format than OEF 2.0, is of one-line records (rectype 1L, a catalogue without
// covariances), or a keyed line comes before any object's name.
bool ReadOefFile(std::string_view text, OefFile& file, std::string& error);

// OefSolution: the solution of the object named `object` (ChosenObject's rule), or of
// the only object when `object` is none. False, with one line in `error`, for a file
// of several objects and no `object` (their count and first names), an `object` the
// file does not hold, a reference system other than ECLM J2000 (named), and for the
// object: no elements or elements of a kind other than KEP, EQU, COM and CAR (named),
// no epoch, a time scale other than TDT and TDB, a record given twice, a line with
// too few or too many values, a non-gravitational model other than 0 and 1, an LSP
// line whose dimension and solved-for parameters disagree, no covariance, or one of
// the wrong length for the dimension.
bool OefSolution(const OefFile& file, const std::optional<std::string>& object, ProviderSolution& solution,
                 std::string& error);
