// The words that report a written clone file, and the dialogue's report of the
// clock reading that seeded its generator: that reading, as a fixed clock, must
// make the same clone file.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system_clock.h"
#include "run/clone_run.h"
#include "run/recording_clock.h"
#include "run/written_report.h"
#include "support/call_log_console.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "support/transcript_console.h"

namespace fs = std::filesystem;

namespace {

// A clock whose every reading is later than the one before (by 1.037 s), so that a
// report of any reading but the one the generator took is seen.
class SteppingClock : public Clock {
 public:
  TimeOfDay LocalTimeOfDay() override {
    const int total = 36000000 + calls_++ * 1037;  // ms since midnight, from 10:00
    return TimeOfDay{total / 3600000, total / 60000 % 60, total / 1000 % 60, total % 1000};
  }
  int calls() const { return calls_; }

 private:
  int calls_ = 0;
};

TEST(WrittenText, TheBatchAndDialogueWords) {
  const TimeOfDay reading{14, 3, 27, 512};
  const TimeOfDay early{0, 0, 5, 7};
  struct Case {
    bool dialogue;
    std::int64_t count;
    std::optional<TimeOfDay> reading;
    const char* expected;
  } cases[] = {
      // the batch line as it always was
      {false, 100, reading, "wrote apophis.KRT: 100 clones (clock 14:03:27.512)"},
      // one clone is singular ("1 clones" was the fault)
      {false, 1, reading, "wrote apophis.KRT: 1 clone (clock 14:03:27.512)"},
      {false, 0, reading, "wrote apophis.KRT: 0 clones (clock 14:03:27.512)"},
      // the reading keeps its leading zeros, or --clock refuses it
      {false, 2, early, "wrote apophis.KRT: 2 clones (clock 00:00:05.007)"},
      // the dialogue says how to repeat the run, with the same reading
      {true, 100, reading, "wrote apophis.KRT: 100 clones (clock 14:03:27.512); repeat with --clock 14:03:27.512"},
      {true, 1, reading, "wrote apophis.KRT: 1 clone (clock 14:03:27.512); repeat with --clock 14:03:27.512"},
      // no reading seeded anything: no clock, no advice
      {true, 0, std::nullopt, "wrote apophis.KRT: 0 clones"},
      // a negative count writes the header alone: no clones
      {true, -3, std::nullopt, "wrote apophis.KRT: 0 clones"},
  };
  for (const Case& c : cases) {
    const std::string text = c.dialogue ? DialogueWrittenText("apophis.KRT", c.count, c.reading)
                                        : WrittenText("apophis", SamplingMethod::kRandom, c.count, c.reading);
    EXPECT_EQ(text, c.expected) << "count " << c.count;
  }
}

// The line of each scheme that reads no clock: what it wrote, never a clock.
TEST(WrittenText, TheSchemesWords) {
  struct Case {
    SamplingMethod method;
    std::int64_t clones;
    const char* expected;
  } cases[] = {
      {SamplingMethod::kSigma, 12, "wrote o.KRT: 12 clones (sigma points; weights in o.WTS)"},
      {SamplingMethod::kLov, 1, "wrote o.KRT: 1 clone (line of variations)"},
      {SamplingMethod::kLov, 100, "wrote o.KRT: 100 clones (line of variations)"},
  };
  for (const Case& c : cases) EXPECT_EQ(WrittenText("o", c.method, c.clones, std::nullopt), c.expected);
}

TEST(RecordingClock, RemembersTheFirstReadingAndWhetherOthersDiffer) {
  SteppingClock stepping;
  RecordingClock recording(stepping);
  EXPECT_EQ(recording.readings(), 0);
  const TimeOfDay first = recording.LocalTimeOfDay();
  EXPECT_EQ(recording.readings(), 1);
  EXPECT_TRUE(recording.readings_agree());
  recording.LocalTimeOfDay();
  EXPECT_FALSE(recording.readings_agree());
  EXPECT_EQ(recording.first().seconds, first.seconds);
  EXPECT_EQ(recording.first().milliseconds, first.milliseconds);

  FixedClock fixed(TimeOfDay{1, 2, 3, 4});
  RecordingClock same(fixed);
  same.LocalTimeOfDay();
  same.LocalTimeOfDay();
  EXPECT_TRUE(same.readings_agree());
}

// The reading CloneRun reports, given as a fixed clock, makes the same files.
TEST(CloneRunReport, TheReportedReadingRepeatsTheRun) {
  const fs::path sample = fs::path(ORBCLONE_SOURCE_DIR) / "samples" / "67p_9.txt";
  struct Case {
    const char* count;
    std::int32_t expected_count;
  } cases[] = {
      {"50", 50},  // many draws after the one seeding
      {"1", 1},    // one clone
  };
  for (const Case& c : cases) {
    std::string first_krt, first_scratch;
    WrittenCloneFile written;
    SteppingClock stepping;
    {
      TempWorkdir work;
      fs::copy_file(sample, work.path() / "in.txt");
      TranscriptConsole console({"in.txt", "cl", c.count});
      ASSERT_EQ(CloneRun(console, stepping, &written), 0);
      first_krt = ReadBytes(work.path() / "cl.KRT");
      first_scratch = ReadBytes(work.path() / "JPLDAT.TMP");
    }
    ASSERT_TRUE(written.written);
    EXPECT_EQ(written.clone_file_name, "cl.KRT");
    EXPECT_EQ(written.clone_count, c.expected_count);
    ASSERT_TRUE(written.reading.has_value()) << "a run that drew clones has a reading";

    TempWorkdir work;
    fs::copy_file(sample, work.path() / "in.txt");
    TranscriptConsole console({"in.txt", "cl", c.count});
    FixedClock fixed(*written.reading);
    ASSERT_EQ(CloneRun(console, fixed), 0);
    EXPECT_EQ(ReadBytes(work.path() / "cl.KRT"), first_krt) << "count " << c.count;
    EXPECT_EQ(ReadBytes(work.path() / "JPLDAT.TMP"), first_scratch);
  }
}

TEST(CloneRunReport, NothingIsReportedWithoutAClonefile) {
  TempWorkdir work;
  TranscriptConsole console({"none1", "none2", "none3"});
  FixedClock fixed(TimeOfDay{12, 0, 0, 0});
  WrittenCloneFile written;
  EXPECT_EQ(CloneRun(console, fixed, &written), 1);
  EXPECT_FALSE(written.written);
}

// The dialogue after a sigma run to the same name: it writes random clones, so an
// older c.WTS must go and the screen says so above the closing line; one that may
// not be removed keeps the run from writing, with the reason and a key. Faults
// guarded: the older weights left beside the dialogue's clone file; their removal
// unsaid; a refused run that writes the clone file or ends without its key.
TEST(CloneRunReport, OlderWeightsAreRemovedAndSaid) {
  struct Case {
    const char* what;
    const char* weights;  // under c.WTS: "file" (older weights), "link" (to them), "" (nothing)
    int status;
    std::vector<std::string> last_calls;
    bool weights_after;
  };
  const Case cases[] = {
      {"older weights", "file", 0,
       {"Write:Removed c.WTS, an older run's weights, which do not belong to the new c.KRT", "NewLine",
        "Write:File ", "Write:c.KRT", "Write: written, press any key to terminate", "WaitKey"},
       false},
      {"no weights", "", 0,
       {"Write: 1.341E-12 ", "NewLine", "Write:File ", "Write:c.KRT", "Write: written, press any key to terminate",
        "WaitKey"},  // the echo's last line, then at once the closing one
       false},
      {"a link to the weights", "link", 1,
       {"NewLine",
        "Write:Cannot remove c.WTS, an older run's weights that would not belong to the new c.KRT: a symbolic "
        "link to a file (only a file itself is removed)",
        "NewLine", "Write:No clone file was written, press any key to terminate", "WaitKey"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkdir work;
    fs::copy_file(ORBCLONE_SOURCE_DIR "/samples/eros_6.txt", "in.txt");
    WriteBytes("c.KRT", "older clone file");
    if (std::string(c.weights) == "file") WriteBytes("c.WTS", "older weights");
    if (std::string(c.weights) == "link") {
      WriteBytes("w", "older weights");
      fs::create_symlink("w", "c.WTS");
    }
    CallLogConsole console({"in.txt", "c", "12"});
    FixedClock fixed(TimeOfDay{12, 0, 0, 0});
    EXPECT_EQ(CloneRun(console, fixed), c.status);
    ASSERT_GE(console.calls.size(), c.last_calls.size());
    EXPECT_EQ(std::vector<std::string>(console.calls.end() - static_cast<std::ptrdiff_t>(c.last_calls.size()),
                                       console.calls.end()),
              c.last_calls);
    EXPECT_EQ(fs::exists(fs::symlink_status("c.WTS")), c.weights_after);
    EXPECT_EQ(ReadBytes("c.KRT") == "older clone file", c.status != 0);
  }
}

}  // namespace
