// The Minor Planet Center's mpc_orb.json: one orbit solution with its covariance in
// cometary (`COM`: q, e, i, node, argperi, peri_time) and Cartesian (`CAR`: x, y,
// z, vx, vy, vz) form, each block with its `coefficient_names`,
// `coefficient_values` and the upper triangle `cov00`..`cov99` in the names' order,
// and the epoch in `epoch_data`. Read as the file itself or as the answer of the
// Center's orbit look-up, a list whose first element's `mpc_orb` holds the files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "import/json_text.h"
#include "import/provider_solution.h"

// True when a JSON value is an mpc_orb file (an object with COM, CAR, epoch_data or
// designation_data) or the look-up's answer holding such files (an object or a list
// whose first element has `mpc_orb`); also for the look-up's empty answer, a list
// with no orbit.
bool LooksLikeMpcOrb(const TextJson& root);

// MpcOrbSolution: the solution of the file, or of the file named `object` among
// the answer's. COM is read; CAR only when COM is missing (the KEP block is not
// read). Coefficients other than the six elements go to A1, A2, A3 when the block's
// coefficient_specification states a unit the import knows (yarkovsky in
// "10^(-10)*au/day^2" as A2, A1..A3 in "au/day^2"); any other is removed as its
// exact marginal, with a note that names it. peri_time is in the epoch's time form
// (MJD or JD). False, with one line in `error`, for an answer without an orbit, a
// choice of several without `object`, neither COM nor CAR, coefficients missing or
// named twice, a covariance entry missing, no epoch or one in another time form or
// scale, or a reference plane, frame or obliquity other than the J2000 ecliptic's
// (named).
bool MpcOrbSolution(const TextJson& root, const std::optional<std::string>& object, ProviderSolution& solution,
                    std::string& error);
