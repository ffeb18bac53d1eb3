// The clone file read back on every core (CloneFileLoad) against the pure passes
// read on one thread in file order: the same shape, the same record bytes and the
// same first fault for every thread count; a FIFO and a device read through the
// same path with nothing left in the temporary folder; a file that changes
// between the passes named as changed; a stop between chunks and while a read
// waits.
#include "run/clone_file_load.h"

#include "core/printable.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "input/input_file.h"
#include "input/number_parse.h"
#include "run/clone_pipeline.h"
#include "stats/cholesky.h"
#include "stats/deviate_source.h"
#include "stats/invert.h"
#include "stats/uniform.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "support/transcript_console.h"

namespace fs = std::filesystem;

namespace {

// Clones of the many-chunk files: about 5.6 MB of text (six chunks, three
// segments of the first pass: 4.5 MB and five chunks under ThreadSanitizer, which
// runs this suite in CI).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::int32_t kClones = 16000;
#else
constexpr std::int32_t kClones = 20000;
#endif

// The clone file of `count` clones of a sample, as a run writes it.
void WriteSample(const char* sample, const std::string& name, std::int32_t count) {
  TranscriptConsole console;
  InputData data;
  std::string error;
  ASSERT_TRUE(ReadInputFile(std::string(ORBCLONE_SOURCE_DIR "/samples/") + sample, "scratch.tmp", console, data,
                            error))
      << error;
  const int n = data.parameter_count;
  std::int32_t status = -1;
  InvertMatrix(n, data.inverse_covariance, status);
  Matrix L(n);
  CholDec(n, data.covariance, L, status);
  ASSERT_EQ(status, 0);
  FixedClock clock({7, 13, 42, 517});
  UniformGenerator uniform(clock);
  RandomDeviates deviates(uniform, n);
  ASSERT_EQ(WriteCloneFile(name, count, data.nominal, n, L, data.inverse_covariance, deviates, 4, error),
            PipelineEnd::kDone)
      << error;
}

// numpy's aligned layout of read_krt's records.
CloneRecordLayout NumpyLayout(std::size_t name_width) {
  CloneRecordLayout layout;
  layout.name = 0;
  layout.name_width = name_width;
  layout.code = 4 * name_width;
  const std::size_t values = (layout.code + 4 + 15) / 16 * 16;
  for (int j = 0; j < kCloneValues; ++j) layout.value[j] = values + 16 * static_cast<std::size_t>(j);
  layout.stride = layout.value[kCloneValues - 1] + 16;
  return layout;
}

struct Loaded {
  CloneLoadEnd end = CloneLoadEnd::kFailed;
  std::string error;
  CloneFileShape shape;
  std::vector<char> records;
};

// Both passes of CloneFileLoad with `threads` threads.
Loaded Load(const std::string& path, int threads, FiniteNumberRule rule = ParseNumber,
            const StopCheck& stop = {}) {
  Loaded out;
  CloneFileLoad load(rule);
  out.end = load.Survey(path, threads, stop, out.error);
  if (out.end != CloneLoadEnd::kDone) return out;
  out.shape = load.shape();
  const CloneRecordLayout layout = NumpyLayout(out.shape.name_width);
  out.records.assign(layout.stride * static_cast<std::size_t>(out.shape.records), '\0');
  out.end = load.Parse(layout, out.records.data(), threads, stop, out.error);
  return out;
}

// The reference: the pure passes over the whole text on this thread, the chunks
// in file order, stopping at the first fault.
Loaded Reference(const std::string& path) {
  const std::string text = ReadBytes(path);
  Loaded out;
  CloneFileSurvey survey(ParseNumber);
  survey.Feed(text);
  CloneReadFault fault;
  if (!survey.Finish(out.shape, fault)) {
    out.error = fault.Text(path);
    return out;
  }
  const CloneRecordLayout layout = NumpyLayout(out.shape.name_width);
  out.records.assign(layout.stride * static_cast<std::size_t>(out.shape.records), '\0');
  for (std::size_t c = 0; c < out.shape.chunks.size(); ++c) {
    const std::string_view bytes = std::string_view(text).substr(out.shape.chunks[c].offset, out.shape.ChunkBytes(c));
    if (!ParseCloneRecords(ParseNumber, out.shape, c, bytes, layout, out.records.data(), fault)) {
      out.error = fault.Text(path);
      return out;
    }
  }
  out.end = CloneLoadEnd::kDone;
  return out;
}

void ExpectSameShape(const CloneFileShape& a, const CloneFileShape& b) {
  EXPECT_EQ(a.records, b.records);
  EXPECT_EQ(a.name_width, b.name_width);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(std::memcmp(&a.epoch, &b.epoch, 10), 0);
  EXPECT_EQ(std::memcmp(&a.absolute_magnitude, &b.absolute_magnitude, 10), 0);
  ASSERT_EQ(a.chunks.size(), b.chunks.size());
  for (std::size_t c = 0; c < a.chunks.size(); ++c) {
    EXPECT_EQ(a.chunks[c].offset, b.chunks[c].offset);
    EXPECT_EQ(a.chunks[c].first_record, b.chunks[c].first_record);
  }
}

const int kThreadCounts[] = {1, 2, 3, 8, 15, 64};

// Every thread count gives the records of the pure passes, byte for byte, for
// files of several chunks (n = 6 and 9, names that grow a digit inside them).
TEST(CloneFileLoad, EveryThreadCountGivesTheSameRecords) {
  TempWorkdir work;
  for (const char* sample : {"eros_6.txt", "67p_9.txt"}) {
    SCOPED_TRACE(sample);
    WriteSample(sample, "many.KRT", kClones);
    const Loaded reference = Reference("many.KRT");
    ASSERT_EQ(reference.end, CloneLoadEnd::kDone) << reference.error;
    ASSERT_GE(reference.shape.chunks.size(), 2u);
    ASSERT_EQ(reference.shape.records, kClones + 1);
    for (const int threads : kThreadCounts) {
      SCOPED_TRACE(::testing::Message() << threads << " threads");
      const Loaded loaded = Load("many.KRT", threads);
      ASSERT_EQ(loaded.end, CloneLoadEnd::kDone) << loaded.error;
      ExpectSameShape(loaded.shape, reference.shape);
      EXPECT_TRUE(loaded.records == reference.records);
    }
  }
}

// A file with faults in more than one chunk: every thread count names the first
// bad line, as the passes read in order do, whichever chunk a thread finishes
// first. Guards a fault taken from the chunk that failed first in time, and (the
// second case: a fault at the end of the full chunk 1, met after one early in chunk
// 0 on every run with two threads or more) a later chunk's fault put over an
// earlier one's.
TEST(CloneFileLoad, TheFirstBadLineWhateverTheThreadCount) {
  TempWorkdir work;
  WriteSample("67p_9.txt", "good.KRT", kClones);
  const std::string good = ReadBytes("good.KRT");
  const Loaded in_order = Reference("good.KRT");
  ASSERT_GE(in_order.shape.chunks.size(), 3u);
  // The text with line `line` (from 1) replaced.
  const auto with_lines = [&](std::vector<std::pair<std::size_t, std::string>> replaced) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < good.size();) {
      const std::size_t end = good.find('\n', at);
      lines.push_back(good.substr(at, end + 1 - at));
      at = end + 1;
    }
    for (const auto& [line, text] : replaced) lines[line - 1] = text + "\r\n";
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
  };
  const std::size_t late = 4 * (kClones - 10) + 3;  // line 2 of a record in the last chunk
  const std::size_t early = 4 * 1000 + 4;           // line 3 of a record in the first chunk
  const std::size_t middle = 4 * (kClones / 2) + 2;  // line 1 of a record in a middle chunk
  // line 2 of the last record of chunk 1, which is full
  const std::size_t chunk_end = 4 * static_cast<std::size_t>(in_order.shape.chunks[2].first_record - 1) + 3;
  struct Case {
    std::vector<std::pair<std::size_t, std::string>> replaced;
    std::string fault;
  };
  const Case cases[] = {
      {{{late, " 1  2 "}, {early, " 4  0  0  5 "}},
       "line " + std::to_string(early) + ": not the five numbers node, 0, 0, q, Tp"},
      {{{chunk_end, " 1  2 "}, {early, " 4  0  0  5 "}},
       "line " + std::to_string(early) + ": not the five numbers node, 0, 0, q, Tp"},
      {{{late, " 1  2 "}}, "line " + std::to_string(late) + ": not the three numbers e, i, w"},
      {{{late, " 1  2 "}, {middle, " 0  0  20  0  x.K0      0099x0"}},
       "line " + std::to_string(middle) + ": no deviation code"},
      // A fault of the first pass comes before any of the second's, as in the
      // passes read one after the other.
      {{{early, " 4  0  0  5 "}, {middle, " 0  0  20  0 "}},
       "line " + std::to_string(middle) + ": not four numbers and a record name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    WriteBytes("bad.KRT", with_lines(c.replaced));
    const Loaded reference = Reference("bad.KRT");
    EXPECT_EQ(reference.error, "'bad.KRT' is not a clone file: " + c.fault);
    for (const int threads : kThreadCounts) {
      SCOPED_TRACE(::testing::Message() << threads << " threads");
      const Loaded loaded = Load("bad.KRT", threads);
      EXPECT_EQ(loaded.end, CloneLoadEnd::kFailed);
      EXPECT_EQ(loaded.error, reference.error);
    }
  }
}

// Names that cannot be read, with the system's reason.
TEST(CloneFileLoad, SaysWhyAFileCannotBeRead) {
  TempWorkdir work;
  ASSERT_EQ(::mkdir("folder", 0700), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"missing.KRT", "No such file or directory"},
      {"folder", "Is a directory"},
      {"", "No such file or directory"},
      {std::string("c.KRT\0x", 7), "No such file or directory"},
  };
  WriteBytes("c.KRT", "-1 \r\n");
  for (const Case& c : cases) {
    const Loaded loaded = Load(c.path, 4);
    EXPECT_EQ(loaded.end, CloneLoadEnd::kFailed);
    EXPECT_EQ(loaded.error, "cannot read clone file '" + Printable(c.path) + "': " + c.reason);  // a NUL shown as ?
  }
}

// A FIFO delivering the file in pieces, with pauses: the records of the file,
// through an unnamed temporary file that never shows in the temporary folder.
// And a device of endless zeros fails on its first line, at once (reading it to
// its end would never end).
TEST(CloneFileLoad, FifoAndDeviceThroughTheSamePath) {
  TempWorkdir work;
  WriteSample("apophis_7.txt", "file.KRT", kClones);
  const Loaded reference = Reference("file.KRT");
  ASSERT_EQ(reference.end, CloneLoadEnd::kDone);
  ASSERT_EQ(::mkdir("tmp", 0700), 0);
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir != nullptr ? old_tmpdir : "";
  ::setenv("TMPDIR", (work.path() / "tmp").c_str(), 1);
  ASSERT_EQ(::mkfifo("pipe.KRT", 0600), 0);
  const std::string text = ReadBytes("file.KRT");
  std::atomic<bool> seen_empty{true};
  std::thread writer([&] {
    const int fd = ::open("pipe.KRT", O_WRONLY);
    if (fd < 0) return;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t piece = std::min<std::size_t>(text.size() - at, 1 + (at * 7919) % 300000);
      const ssize_t put = ::write(fd, text.data() + at, piece);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
      if (at < 3 * piece) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!fs::is_empty(work.path() / "tmp")) seen_empty = false;
    }
    ::close(fd);
  });
  const Loaded piped = Load("pipe.KRT", 8);
  writer.join();
  ASSERT_EQ(piped.end, CloneLoadEnd::kDone) << piped.error;
  ExpectSameShape(piped.shape, reference.shape);
  EXPECT_TRUE(piped.records == reference.records);
  EXPECT_TRUE(seen_empty);
  EXPECT_TRUE(fs::is_empty(work.path() / "tmp"));
  if (old_tmpdir != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }

  const Loaded zeros = Load("/dev/zero", 4);
  EXPECT_EQ(zeros.end, CloneLoadEnd::kFailed);
  EXPECT_EQ(zeros.error,
            "'/dev/zero' is not a clone file: line 1: more than 1024 bytes (no line of a clone file is that long)");
}

// A file cut short, grown or rewritten between the passes: named as changed,
// whatever the thread count, never read as records. The rewrites keep the size,
// or the lines, or the size and the time of the last change: one of the other
// checks (the chunks' lines, the size, the times) sees each.
TEST(CloneFileLoad, AFileThatChangesIsNamed) {
  TempWorkdir work;
  WriteSample("eros_6.txt", "orig.KRT", kClones);
  const std::string text = ReadBytes("orig.KRT");
  WriteSample("halley_8.txt", "other.KRT", kClones);
  const std::string other = ReadBytes("other.KRT");
  struct Case {
    const char* what;
    std::string now;        // the file's bytes before the second pass
    bool keep_time;         // its time of last change put back as it was
  };
  const Case cases[] = {
      {"cut short", text.substr(0, text.size() / 2), false},
      {"grown", text + text.substr(text.find('\n') + 1), false},
      {"rewritten, the same size", other.substr(0, text.size()), true},
      {"rewritten, every byte the same but one digit", [&] {
         std::string t = text;
         t[t.size() - 30] = t[t.size() - 30] == '1' ? '2' : '1';
         return t;
       }(), true},
  };
  for (const Case& c : cases) {
    for (const int threads : {1, 8}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << threads << " threads");
      WriteBytes("c.KRT", text);
      struct stat before;
      ASSERT_EQ(::stat("c.KRT", &before), 0);
      CloneFileLoad load(ParseNumber);
      std::string error;
      ASSERT_EQ(load.Survey("c.KRT", threads, {}, error), CloneLoadEnd::kDone) << error;
      // A file's times move with the kernel's tick (a few milliseconds): a
      // rewrite in the same tick as the first write would keep its time of change.
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      {
        // Rewritten in place (as cp does), so the open file sees it.
        const int fd = ::open("c.KRT", O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, c.now.data(), c.now.size()), static_cast<ssize_t>(c.now.size()));
        if (c.keep_time) {
          const struct timespec times[2] = {before.st_atim, before.st_mtim};
          ASSERT_EQ(::futimens(fd, times), 0);
        }
        ::close(fd);
      }
      const CloneRecordLayout layout = NumpyLayout(load.shape().name_width);
      std::vector<char> records(layout.stride * static_cast<std::size_t>(load.shape().records));
      EXPECT_EQ(load.Parse(layout, records.data(), threads, {}, error), CloneLoadEnd::kFailed);
      EXPECT_EQ(error, "'c.KRT' changed while it was read");
    }
  }
}

// The number rule of the stop test, made so that the machine's load cannot
// change its outcome: on the thread that calls Parse, ParseNumber with its first
// 200 calls slowed down (its first chunk lasts longer than the time between two
// stop checks, so the check after it is due); on every other thread, ParseNumber
// once the stop check has been asked (a worker's chunk cannot end before it).
std::atomic<std::int64_t> g_numbers{0};
std::atomic<bool> g_asked{false};
std::thread::id g_caller;  // set before Parse starts its threads (the survey is not slowed)
thread_local int t_calls = 0;
Real GatedParse(std::string_view text) {
  ++g_numbers;
  if (g_caller == std::thread::id()) {
    // The survey, before Parse: as it is.
  } else if (std::this_thread::get_id() == g_caller) {
    if (++t_calls <= 200) std::this_thread::sleep_for(std::chrono::microseconds(100));
  } else {
    // Bounded, so that a stop never asked fails the test instead of hanging it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_asked.load() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return ParseNumber(text);
}

void Nothing(int) {}

// A stop between chunks ends the second pass with the chunks not yet begun left
// unread (the workers end after the chunk they hold); a signal while a read or
// the open of a FIFO waits for its writer asks the stop check at once.
TEST(CloneFileLoad, StopsWhenAsked) {
  TempWorkdir work;
  WriteSample("67p_9.txt", "many.KRT", kClones);
  const std::int64_t every_number = 9 * std::int64_t{kClones + 1};
  for (const int threads : {1, 2}) {  // fewer threads than chunks (three or more)
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    CloneFileLoad load(GatedParse);
    std::string error;
    ASSERT_EQ(load.Survey("many.KRT", threads, {}, error), CloneLoadEnd::kDone) << error;
    ASSERT_GT(load.shape().chunks.size(), 2u);
    const CloneRecordLayout layout = NumpyLayout(load.shape().name_width);
    std::vector<char> records(layout.stride * static_cast<std::size_t>(load.shape().records));
    g_numbers = 0;
    g_asked = false;
    int asked = 0;
    CloneLoadEnd end = CloneLoadEnd::kDone;
    std::thread([&] {  // a fresh thread: its first calls are the slow ones
      g_caller = std::this_thread::get_id();
      end = load.Parse(layout, records.data(), threads,
                       [&] {
                         ++asked;
                         g_asked = true;
                         return true;
                       },
                       error);
    }).join();
    g_caller = std::thread::id();
    EXPECT_EQ(end, CloneLoadEnd::kStopped);
    EXPECT_EQ(asked, 1);
    // The chunks not begun when the stop came were left unread.
    EXPECT_LT(g_numbers.load(), every_number);
  }

  // A SIGUSR1 whose handler does nothing, without SA_RESTART: the waiting call
  // returns EINTR, and the stop check is asked.
  struct sigaction action = {}, before = {};
  action.sa_handler = Nothing;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
  ASSERT_EQ(::mkfifo("idle.KRT", 0600), 0);
  for (const bool writer_opens : {false, true}) {
    SCOPED_TRACE(writer_opens ? "a writer that writes nothing" : "no writer");
    const pthread_t self = ::pthread_self();
    std::atomic<bool> done{false};
    int fd = -1;
    std::thread poker([&] {
      if (writer_opens) {
        fd = ::open("idle.KRT", O_WRONLY);  // waits for the reader's open
      }
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) ::pthread_kill(self, SIGUSR1);
      }
    });
    int asked = 0;
    const Loaded loaded = Load("idle.KRT", 2, ParseNumber, [&] { return ++asked >= 2; });
    done = true;
    poker.join();
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(loaded.end, CloneLoadEnd::kStopped);
    EXPECT_EQ(asked, 2);  // once not stopping, then stopping
  }
  ::sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace
