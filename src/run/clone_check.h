// SumClones: the sums of the check of a clone file (stats/clone_sums.h) over all
// its clones, on several threads.
//
// The clones are cut into blocks of kCheckBlockClones; each block's sums are made
// by one thread (run/parallel_blocks.h) and the blocks' sums are then added in
// block order, so the totals are the same, bit for bit, for every thread count,
// and so are the offsets and distances each clone gets. stop runs on the calling
// thread at least every kStopCheckInterval; true stops the sums: false is returned.
#pragma once

#include <cstdint>
#include <vector>

#include "core/stop_check.h"
#include "stats/clone_sums.h"

inline constexpr std::int64_t kCheckBlockClones = 4096;

bool SumClones(const ClonePlan& plan, const CloneColumns& columns, std::int64_t count, int threads,
               const StopCheck& stop, CloneSums& sums);

// The picture's 2-D histograms (AddPairCounts) of `count` clones' offsets (count
// x k, row major), on `threads` threads, each thread counting its blocks into
// counts of its own, added at the end (integer sums: the same for every thread
// count). `counts` gets PairCount(k) x bins x bins entries. False when stop said
// so.
bool CountPairs(const double* offsets, int k, std::int64_t count, double limit, int bins, int threads,
                const StopCheck& stop, std::vector<std::int64_t>& counts);

// The Kolmogorov-Smirnov distance of `count` squared distances `q` from the
// chi-square distribution of n degrees of freedom (ChiSquareCdf): the largest of
// i / N - F(q_(i)) and F(q_(i)) - (i - 1) / N over the sorted values, as
// scipy.stats.kstest computes it (NaN when a value is NaN). On `threads` threads:
// F of every value, the values sorted in parts, the parts merged in order. False
// when stop said so.
bool KolmogorovDistance(const double* q, std::int64_t count, int n, int threads, const StopCheck& stop,
                        double& distance);

// The q-quantile of |x| of each of the k columns of `count` x k offsets (row
// major), as numpy's np.quantile(np.abs(column), q) gives it (its "linear" rule:
// v = (count - 1) q, the order statistics floor(v) and the next, a + (b - a) g,
// or b - (b - a) (1 - g) when g = v - floor(v) >= 1/2; the largest value when v
// reaches count - 1; NaN for a column holding a NaN), on up to `threads` threads
// (at most four, each with room for one column). False when stop said so.
bool AbsQuantiles(const double* offsets, int k, std::int64_t count, double q, int threads,
                  const StopCheck& stop, std::vector<double>& quantiles);
