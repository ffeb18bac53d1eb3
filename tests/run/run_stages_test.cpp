// The runs of the deterministic schemes through RunStages and the clone pipeline:
// the same bytes for every thread count and no clock read, the options that only
// the input decides refused as soon as it is read, the clone file and its
// weights file put in place both or neither, and a clone file without weights
// never beside an older run's weights.
#include "run/run_stages.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "run/run_end_text.h"
#include "run/written_report.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "support/transcript_console.h"

namespace fs = std::filesystem;

namespace {

std::string Sample(const char* file) { return std::string(ORBCLONE_SOURCE_DIR) + "/samples/" + file; }

// Three blocks of the pipeline and a bit (fewer under the sanitizers, which run
// the suite many times slower).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t kLovCount = 2100;
#else
constexpr std::int64_t kLovCount = 5000;
#endif

SchemeOptions Sigma(Real alpha = 1, Real kappa = 0) {
  SchemeOptions s;
  s.method = SamplingMethod::kSigma;
  s.alpha = alpha;
  s.kappa = kappa;
  return s;
}

SchemeOptions Lov(LovSpacing spacing, LovScaling scaling = LovScaling::kSigma) {
  SchemeOptions s;
  s.method = SamplingMethod::kLov;
  s.lov_spacing = spacing;
  s.lov_scaling = scaling;
  return s;
}

// A clock that counts its readings: the deterministic schemes must read none.
class CountingClock : public Clock {
 public:
  TimeOfDay LocalTimeOfDay() override {
    ++readings;
    return TimeOfDay{12, 0, 0, 0};
  }
  int readings = 0;
};

RunOutcome RunScheme(const std::string& input, const SchemeOptions& scheme, std::int64_t count, bool count_given,
                     int threads, CloneProgress* progress = nullptr) {
  TranscriptConsole console;
  CountingClock clock;
  const RunOutcome out = RunStages(console, clock, input, "o", scheme, count, count_given, progress, threads);
  EXPECT_EQ(clock.readings, 0) << "a deterministic scheme read the clock";
  return out;
}

// What stands under a name: its bytes, "<folder>", or nothing.
std::optional<std::string> Under(const fs::path& path) {
  if (fs::is_directory(path)) return std::string("<folder>");
  if (!fs::exists(path)) return std::nullopt;
  return ReadBytes(path);
}

std::string Hidden(const fs::path& folder) {
  std::string found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string()[0] == '.') found += entry.path().filename().string() + " ";
  }
  return found;
}

// Sigma points (the clone file and the weights) and the line of variations over
// several blocks, both spacings (the probability grid's quantiles are made by the
// workers), on 1, 3 and 8 threads: the same bytes. Faults guarded: a source whose
// deviates depend on which worker or block takes a record, records written out of
// order, a weights file made per thread.
TEST(RunStagesSchemes, SameBytesForEveryThreadCount) {
  TempWorkdir work;
  struct Case {
    const char* what;
    SchemeOptions scheme;
    std::int64_t count;
  };
  const Case cases[] = {
      {"sigma points", Sigma(1e-3L, -6), 0},
      {"lov uniform", Lov(LovSpacing::kUniform), kLovCount},
      {"lov probability, no scaling", Lov(LovSpacing::kProbability, LovScaling::kNone), kLovCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string krt, wts;
    for (const int threads : {1, 3, 8}) {
      const RunOutcome out = RunScheme(Sample("67p_9.txt"), c.scheme, c.count, c.count > 0, threads);
      ASSERT_EQ(out.end, RunEnd::kWritten) << out.error;
      const std::string k = ReadBytes("o.KRT");
      const std::string w = c.scheme.method == SamplingMethod::kSigma ? ReadBytes("o.WTS") : "";
      if (threads == 1) {
        krt = k, wts = w;
        const std::int64_t records = c.count > 0 ? c.count + 1 : 19;
        EXPECT_EQ(std::count(k.begin(), k.end(), '\n'), 1 + 4 * records);
        EXPECT_EQ(out.clones, records - 1);
      } else {
        EXPECT_EQ(k, krt) << threads << " threads";
        EXPECT_EQ(w, wts) << threads << " threads";
      }
    }
  }
}

// What only the parameter count decides, refused once the input is read: a count
// other than 2n (for n = 6 and n = 9), n + lambda <= 0 (kappa = -n). Nothing is
// written and older files stay. Faults guarded: the count compared with n or 2n + 1,
// the refusal after the clone file was opened (an older file replaced by a partial
// one), a message that does not name 2n.
TEST(RunStagesSchemes, RefusedOnceTheInputIsRead) {
  TempWorkdir work;
  struct Case {
    const char* file;
    SchemeOptions scheme;
    std::int64_t count;
    const char* message;  // after the input's name
  };
  const Case cases[] = {
      {"eros_6.txt", Sigma(), 6,
       " varies n = 6 parameters, so its sigma points are 2n = 12 records after the nominal; give --count 12 or "
       "leave it out"},
      {"67p_9.txt", Sigma(), 19,
       " varies n = 9 parameters, so its sigma points are 2n = 18 records after the nominal; give --count 18 or "
       "leave it out"},
      {"eros_6.txt", Sigma(1, -6), -1,
       " (n = 6): sigma points need n + lambda = alpha^2 (n + kappa) greater than 0; with this alpha and kappa the "
       "points would not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    WriteBytes("o.KRT", "older clone file");
    WriteBytes("o.WTS", "older weights");
    const RunOutcome out = RunScheme(Sample(c.file), c.scheme, c.count, c.count >= 0, 1);
    EXPECT_EQ(out.end, RunEnd::kUsage);
    const std::string input = Sample(c.file);
    const std::string expected = c.count >= 0 ? "--count " + std::to_string(c.count) +
                                                    " does not fit --method sigma: " + input + c.message
                                              : "--method sigma with --alpha 1 --kappa -6 for " + input + c.message;
    EXPECT_EQ(RunEndText(out, input, "o"), expected);
    EXPECT_EQ(ReadBytes("o.KRT"), "older clone file");
    EXPECT_EQ(ReadBytes("o.WTS"), "older weights");
    EXPECT_EQ(Hidden(work.path()), "");
  }
}

// Puts a folder under the clone file's name when the last record is in the
// temporary, just before the files are put in place.
class Hook : public CloneProgress {
 public:
  explicit Hook(bool folder_at_clone_file) : folder_(folder_at_clone_file) {}
  void Records(std::int64_t written, std::int64_t total) override {
    if (folder_ && written == total && total > 0) {
      fs::remove("o.KRT");
      fs::create_directory("o.KRT");  // its rename now fails (EISDIR)
    }
  }

 private:
  bool folder_;
};

// The clone file and the weights: both new, or neither. Faults guarded: a new
// weights file left beside an older clone file (the clone file's rename failing
// after the weights' one), a clone file written although its weights could not be,
// the weights file named as the clone file in the message, a temporary left.
TEST(RunStagesSchemes, BothFilesOrNeither) {
  struct Case {
    const char* what;
    bool folder_at_weights;      // o.WTS is a folder from the start
    bool folder_at_clone_file;   // o.KRT becomes a folder just before the renames
    RunEnd end;
    const char* text;
    std::optional<std::string> krt_after, wts_after;  // nullopt: the new file
  };
  const Case cases[] = {
      {"written", false, false, RunEnd::kWritten, "", std::nullopt, std::nullopt},
      {"weights cannot be written", true, false, RunEnd::kWeightsFileFailed,
       "cannot write o.WTS: Is a directory; no clone file written", "older clone file", "<folder>"},
      {"clone file cannot be put in place", false, true, RunEnd::kCloneFileFailed,
       "cannot write o.KRT: Is a directory; no clone file written", "<folder>", "older weights"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkdir work;
    WriteBytes("o.KRT", "older clone file");
    if (c.folder_at_weights) {
      fs::create_directory("o.WTS");
    } else {
      WriteBytes("o.WTS", "older weights");
    }
    Hook hook(c.folder_at_clone_file);
    const RunOutcome out = RunScheme(Sample("apophis_7.txt"), Sigma(), 0, false, 1, &hook);
    EXPECT_EQ(out.end, c.end);
    EXPECT_EQ(RunEndText(out, "in", "o"), c.text);
    if (c.krt_after) {
      EXPECT_EQ(Under("o.KRT"), c.krt_after);
    } else {
      EXPECT_EQ(ReadBytes("o.KRT").substr(0, 2), "-2");  // the header: the negated epoch
    }
    if (c.wts_after) {
      EXPECT_EQ(Under("o.WTS"), c.wts_after);
    } else {
      EXPECT_EQ(ReadBytes("o.WTS").substr(0, 4), "0 0.");  // record 0's line
    }
    EXPECT_EQ(Hidden(work.path()), "");
  }
}

// A progress that stops the run at its first question, and counts the records
// it is told of (none: the run was refused before the work).
class StopAtOnce : public CloneProgress {
 public:
  explicit StopAtOnce(bool stop) : stop_(stop) {}
  void Records(std::int64_t written, std::int64_t) override { told = std::max(told, written); }
  bool StopRequested() override { return stop_; }
  std::int64_t told = 0;

 private:
  bool stop_;
};

// A random run or a line of variations after a sigma run to the same name: the
// sigma points' 13 weights must not stay beside the new clone file. Faults
// guarded: the older o.WTS left beside a new o.KRT (13 weights beside a random
// file of 13 records, which nothing would notice); o.WTS removed by a run that was
// stopped or whose clone file could not be put in place (the older pair broken);
// the new clone file written beside weights that could not be removed (a link to
// them), or that refusal found only after all the work; a folder under the name
// taken for weights.
TEST(RunStagesSchemes, NoOlderWeightsBesideAClonefileWithout) {
  struct Case {
    const char* what;
    SchemeOptions scheme;
    const char* weights_entry;  // o.WTS after the sigma run: "file" as written, "link" to it, "folder"
    bool stop;                  // the progress stops the run (asked between blocks: a longer run)
    bool folder_at_clone_file;  // o.KRT becomes a folder just before it is put in place
    RunEnd end;
    OlderFile::Found found;
    const char* text;  // RunEndText, or OlderWeightsText when written
    bool pair_kept;    // the sigma run's o.KRT and o.WTS as they were
  };
  const SchemeOptions random;
  const Case cases[] = {
      {"random after sigma", random, "file", false, false, RunEnd::kWritten, OlderFile::Found::kRemoved,
       "removed o.WTS, an older run's weights, which do not belong to the new o.KRT", false},
      {"lov after sigma", Lov(LovSpacing::kUniform), "file", false, false, RunEnd::kWritten,
       OlderFile::Found::kRemoved, "removed o.WTS, an older run's weights, which do not belong to the new o.KRT",
       false},
      {"random stopped", random, "file", true, false, RunEnd::kStopped, OlderFile::Found::kNothing,
       "cancelled; no clone file written", true},
      {"lov's clone file cannot be put in place", Lov(LovSpacing::kUniform), "file", false, true,
       RunEnd::kCloneFileFailed, OlderFile::Found::kNothing, "cannot write o.KRT: Is a directory; no clone file written",
       false},
      {"random beside a link to the weights", random, "link", false, false, RunEnd::kOlderWeightsKept,
       OlderFile::Found::kNothing,
       "cannot remove o.WTS, an older run's weights that would not belong to the new o.KRT: a symbolic link to a "
       "file (only a file itself is removed); no clone file written",
       true},
      {"random beside a folder", random, "folder", false, false, RunEnd::kWritten, OlderFile::Found::kLeft,
       "left o.WTS as it is: a directory, not an older run's weights", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkdir work;
    ASSERT_EQ(RunScheme(Sample("eros_6.txt"), Sigma(), 0, false, 1).end, RunEnd::kWritten);
    const std::string sigma_krt = ReadBytes("o.KRT");
    const std::string sigma_wts = ReadBytes("o.WTS");
    ASSERT_EQ(std::count(sigma_wts.begin(), sigma_wts.end(), '\n'), 13);
    if (std::string(c.weights_entry) == "link") {
      fs::rename("o.WTS", "kept.WTS");
      fs::create_symlink("kept.WTS", "o.WTS");
    } else if (std::string(c.weights_entry) == "folder") {
      fs::remove("o.WTS");
      fs::create_directory("o.WTS");
    }
    StopAtOnce stop(c.stop);
    Hook hook(c.folder_at_clone_file);
    CloneProgress* progress = c.folder_at_clone_file ? static_cast<CloneProgress*>(&hook) : &stop;
    TranscriptConsole console;
    FixedClock clock(TimeOfDay{7, 13, 42, 517});
    const RunOutcome out =
        RunStages(console, clock, Sample("eros_6.txt"), "o", c.scheme, c.stop ? 40000 : 12, true, progress, 3);
    EXPECT_EQ(out.end, c.end) << out.error;
    EXPECT_EQ(out.older_weights.found, c.found);
    EXPECT_EQ(c.end == RunEnd::kWritten ? OlderWeightsText("o.WTS", "o.KRT", out.older_weights)
                                        : RunEndText(out, "in", "o"),
              c.text);
    if (c.pair_kept) {
      EXPECT_EQ(ReadBytes("o.KRT"), sigma_krt);
      EXPECT_EQ(ReadBytes(c.weights_entry == std::string("link") ? "kept.WTS" : "o.WTS"), sigma_wts);
    }
    if (c.end == RunEnd::kWritten) {
      const std::string krt = ReadBytes("o.KRT");
      EXPECT_EQ(std::count(krt.begin(), krt.end(), '\n'), 1 + 4 * 13);
      EXPECT_NE(krt, sigma_krt);
      EXPECT_EQ(Under("o.WTS"), c.found == OlderFile::Found::kLeft ? std::optional<std::string>("<folder>")
                                                                     : std::nullopt);
    }
    if (c.folder_at_clone_file) {
      EXPECT_EQ(ReadBytes("o.WTS"), sigma_wts);  // back under its name
    }
    if (c.end == RunEnd::kOlderWeightsKept) {
      EXPECT_EQ(stop.told, 0) << "refused only after the work";
    }
    EXPECT_EQ(Hidden(work.path()), "");
  }
}

}  // namespace
