// The clone pipeline against a plain writer (record after record, the deviates of
// the plain polar method): the same bytes for every thread count, the same values
// for the Python side in any layout of records, a source with no generator through
// the same path, progress that counts what is in the file, and a stop, a full disk
// or a signal in the middle of a many-thread run that leave the older file and no
// temporary.
#include "run/clone_pipeline.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <new>

#include <gtest/gtest.h>

#include "input/input_file.h"
#include "platform/signals.h"
#include "platform/system_clock.h"
#include "run/clone_run.h"
#include "run/run_stages.h"
#include "stats/cholesky.h"
#include "stats/deviate_source.h"
#include "stats/invert.h"
#include "stats/normal.h"
#include "stats/record_step.h"
#include "support/file_text.h"
#include "support/listed_deviates.h"
#include "support/real_bits.h"
#include "support/record_references.h"
#include "support/temp_workdir.h"
#include "support/temporaries.h"
#include "support/transcript_console.h"

namespace fs = std::filesystem;

namespace {

// Clones per byte-identity run: 10^6, fewer under the sanitizers (ThreadSanitizer
// runs this suite in CI and is many times slower).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::int32_t kManyClones = 60000;
#else
constexpr std::int32_t kManyClones = 1000000;
#endif

// A sample's inputs as a run makes them: read, inverted, factorised.
struct Sample {
  explicit Sample(const std::string& file) {
    TranscriptConsole console;
    std::string error;
    const std::string path = std::string(ORBCLONE_SOURCE_DIR) + "/samples/" + file;
    EXPECT_TRUE(ReadInputFile(path, kScratchFileName, console, data, error)) << error;
    n = data.parameter_count;
    std::int32_t status = -1;
    InvertMatrix(n, data.inverse_covariance, status);
    EXPECT_EQ(status, 0);
    L = Matrix(n);
    CholDec(n, data.covariance, L, status);
    EXPECT_EQ(status, 0);
  }
  InputData data;
  int n = 0;
  Matrix L;
};

// A 64-bit hash of a byte stream, the same however the stream is cut into reads.
class StreamHash {
 public:
  void Add(const char* p, std::size_t size) {
    bytes_ += size;
    for (; filled_ == 0 && size >= 8; p += 8, size -= 8) {
      std::memcpy(&word_, p, 8);  // little-endian: the same word as byte by byte
      Mix();
    }
    while (size > 0) {
      word_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(*p++)) << (8 * filled_);
      --size;
      if (++filled_ == 8) Mix();
    }
  }
  std::uint64_t Value() {
    if (filled_ > 0) Mix();
    return hash_ ^ bytes_;
  }
  std::uint64_t bytes() const { return bytes_; }

 private:
  void Mix() {
    hash_ = (hash_ ^ word_) * 0x9E3779B97F4A7C15ull;
    hash_ ^= hash_ >> 29;
    word_ = 0;
    filled_ = 0;
  }
  std::uint64_t hash_ = 0xCBF29CE484222325ull, word_ = 0, bytes_ = 0;
  int filled_ = 0;
};

// The hash and size of what `write(name)` writes to the FIFO `name`, read by a
// second thread as it comes: a whole clone file without storing it.
struct Hashed {
  std::uint64_t hash = 0, bytes = 0;
  bool ok = false;
  bool operator==(const Hashed& other) const = default;
};
template <typename Write>
Hashed HashThroughFifo(const std::string& name, Write write) {
  ::unlink(name.c_str());
  EXPECT_EQ(::mkfifo(name.c_str(), 0600), 0);
  StreamHash hash;
  std::thread reader([&] {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<char> buffer(1 << 20);
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      hash.Add(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
  });
  Hashed result;
  result.ok = write(name);
  // A writer that never opened the FIFO would leave the reader waiting in open.
  const int unblock = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (unblock >= 0) ::close(unblock);
  reader.join();
  result.hash = hash.Value();
  result.bytes = hash.bytes();
  ::unlink(name.c_str());
  return result;
}

// The reference: record after record on the calling thread, each record's
// deviates from the plain polar method (DrawnStep) and its text from
// CloneRecordText, straight into `name`.
bool WriteSerially(const Sample& s, const std::string& name, std::int32_t count, TimeOfDay reading) {
  FixedClock clock(reading);
  UniformGenerator uniform(clock);
  NormalDeviate normal(uniform);
  Real base[kMaxVariedParameters];
  NominalInCovarianceOrder(s.data.nominal, s.n, base);
  DrawnStep step(s.n, s.L, s.data.inverse_covariance, normal, base);
  const CloneRecordText text(name, s.data.nominal, s.n);
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  std::vector<char> room(CloneRecordText::kRecordRoom);
  out.write(room.data(), text.Header(room.data()) - room.data());
  CloneRecordText::Index index(0);
  Real sums[kMaxVariedParameters];
  std::int32_t code = 0;
  for (std::int64_t k = 0; k <= count; ++k) {
    step.RunSums(k, sums, code);
    out.write(room.data(), text.Record(room.data(), index, code, sums) - room.data());
    index.Increment();
  }
  out.close();
  return static_cast<bool>(out);
}

PipelineEnd WriteInParallel(const Sample& s, const std::string& name, std::int32_t count, TimeOfDay reading,
                            int threads, std::string& error, CloneProgress* progress = nullptr) {
  FixedClock clock(reading);
  UniformGenerator uniform(clock);
  RandomDeviates deviates(uniform, s.n);
  return WriteCloneFile(name, count, s.data.nominal, s.n, s.L, s.data.inverse_covariance, deviates, threads, error,
                        progress);
}

bool NoTemporary(const fs::path& folder = ".") {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".", 0) == 0) return false;
  }
  return true;
}

// Byte identity: every sample (n = 6 to 9) at two clock readings each, a million
// clones, through the plain writer and the pipeline with 1, 2, 3 and 8 threads. Guards: a block taken out of order, a pair that two blocks share
// drawn twice or lost (n = 7 and 9), a worker's step sharing state with another's,
// a deviate or index counted from the wrong record, a block lost at the end.
// One test per sample and clock, so that each stays within its time limit on a
// machine of two cores where other tests run beside it.
struct IdentityCase {
  const char* sample;
  TimeOfDay clock;
};
const IdentityCase kIdentityCases[] = {
    {"eros_6.txt", {12, 0, 0, 0}},        {"eros_6.txt", {7, 13, 42, 517}},
    {"apophis_7.txt", {0, 0, 0, 0}},      {"apophis_7.txt", {23, 59, 59, 999}},
    {"halley_8.txt", {12, 0, 0, 0}},      {"halley_8.txt", {7, 13, 42, 517}},
    {"67p_9.txt", {23, 59, 59, 999}},     {"67p_9.txt", {0, 0, 0, 0}},
};

class ClonePipelineIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ClonePipelineIdentity, SameBytesForEveryThreadCount) {
  TempWorkdir work;
  const IdentityCase& c = GetParam();
  SCOPED_TRACE(c.sample);
  const Sample s(c.sample);
  const Hashed serial = HashThroughFifo("out.KRT", [&](const std::string& name) {
    return WriteSerially(s, name, kManyClones, c.clock);
  });
  ASSERT_TRUE(serial.ok);
  ASSERT_GT(serial.bytes, static_cast<std::uint64_t>(kManyClones) * 200);
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    std::string error;
    const Hashed parallel = HashThroughFifo("out.KRT", [&](const std::string& name) {
      return WriteInParallel(s, name, kManyClones, c.clock, threads, error) == PipelineEnd::kDone;
    });
    // The first difference ends the test: a fault that stalls every run would
    // otherwise cost each of the runs its ten seconds.
    ASSERT_EQ(parallel, serial) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(SamplesAndClocks, ClonePipelineIdentity, ::testing::ValuesIn(kIdentityCases));

// Counts around the block size (1024 records), one-record blocks at the end, no
// records at all, through the temporary and the rename; n = 6 (no pair shared by
// two blocks) and n = 7, 9 (pairs shared). Whole files compared.
TEST(ClonePipeline, CountsAroundTheBlockEdges) {
  TempWorkdir work;
  const std::int32_t counts[] = {-1, 0, 1, 2, 1022, 1023, 1024, 1025, 2047, 2048, 5000};
  for (const char* file : {"eros_6.txt", "apophis_7.txt", "67p_9.txt"}) {
    const Sample s(file);
    for (std::int32_t count : counts) {
      SCOPED_TRACE(::testing::Message() << file << " count " << count);
      ASSERT_TRUE(WriteSerially(s, "one.KRT", count, {9, 8, 7, 6}));
      const std::string expected = ReadBytes("one.KRT");
      for (int threads : {1, 2, 3, 8}) {
        std::string error;
        ASSERT_EQ(WriteInParallel(s, "one.KRT", count, {9, 8, 7, 6}, threads, error), PipelineEnd::kDone) << error;
        ASSERT_EQ(ReadBytes("one.KRT"), expected) << threads << " threads";
      }
    }
  }
  EXPECT_TRUE(NoTemporary());
}

// The recorded runs of an independent implementation, through the stages with
// every thread count: the clone file and the scratch file, byte for byte.
TEST(ClonePipeline, ReferenceRunsWithThreads) {
  for (const char* run : {"apophis_7_noon", "67p_9_count20", "eros_6_shortname", "halley_8_half"}) {
    const fs::path folder = fs::path(ORBCLONE_TEST_DATA) / "reference" / run;
    std::vector<std::string> answers;
    std::istringstream in(ReadBytes(folder / "answers"));
    for (std::string line; std::getline(in, line);) answers.push_back(line);
    ASSERT_GE(answers.size(), 3u);
    const std::string input = answers[answers.size() - 3];
    const std::string name = answers[answers.size() - 2] + ".KRT";
    std::string clock_text = ReadBytes(folder / "clock");
    while (!clock_text.empty() && (clock_text.back() == '\n' || clock_text.back() == '\r')) clock_text.pop_back();
    TimeOfDay reading;
    ASSERT_TRUE(ParseClockReading(clock_text.c_str(), reading));
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(::testing::Message() << run << ", " << threads << " threads");
      TempWorkdir work;
      fs::copy_file(folder / input, work.path() / input);
      TranscriptConsole console;
      FixedClock clock(reading);
      const RunOutcome outcome = RunStages(console, clock, input, answers[answers.size() - 2], SchemeOptions(),
                                           CloneCountFromText(answers.back()), true, nullptr, threads);
      ASSERT_EQ(outcome.end, RunEnd::kWritten) << outcome.error;
      EXPECT_EQ(ReadBytes(name), ReadBytes(folder / "expected" / name));
      EXPECT_EQ(ReadBytes(kScratchFileName), ReadBytes(folder / "expected" / kScratchFileName));
    }
  }
}

// Python's layout of a record (clone_dtype): the code, Q and the nine values
// e q tp node w i a1 a2 a3, each in 16 bytes.
struct PackedRecord {
  std::int32_t code;
  char padding[12];
  long double dist2;
  long double values[kMaxVariedParameters];
};
static_assert(sizeof(PackedRecord) == 176);

CloneValueLayout PackedLayout(std::vector<PackedRecord>& records) {
  CloneValueLayout out;
  out.records = reinterpret_cast<char*>(records.data());
  out.stride = sizeof(PackedRecord);
  out.code = offsetof(PackedRecord, code);
  out.squared_distance = offsetof(PackedRecord, dist2);
  for (int j = 0; j < kMaxVariedParameters; ++j) {
    out.values[j] = static_cast<std::ptrdiff_t>(offsetof(PackedRecord, values) + sizeof(long double) * j);
  }
  out.zero_other_bytes = true;
  return out;
}

// The nominal values in the order of CloneValueLayout::values.
std::vector<Real> NominalFields(const NominalElements& v) { return {v.e, v.q, v.tp, v.node, v.w, v.i, v.a1, v.a2, v.a3}; }

// A record's values, codes and Q as the reference computes them: values n a
// record, in the covariance's order.
struct ValueRecords {
  std::vector<std::int32_t> codes;
  std::vector<Real> q, values;
};

// The records 0..count of the plain reference (DrawnStep, the record step on the
// deviates of the plain polar method).
ValueRecords ReferenceValues(const Sample& s, std::int64_t count, TimeOfDay reading) {
  const std::size_t n = static_cast<std::size_t>(s.n);
  FixedClock clock(reading);
  UniformGenerator uniform(clock);
  NormalDeviate normal(uniform);
  Real base[kMaxVariedParameters];
  NominalInCovarianceOrder(s.data.nominal, s.n, base);
  DrawnStep step(s.n, s.L, s.data.inverse_covariance, normal, base);
  ValueRecords r;
  r.codes.resize(static_cast<std::size_t>(count) + 1);
  r.q.resize(static_cast<std::size_t>(count) + 1);
  r.values.resize((static_cast<std::size_t>(count) + 1) * n);
  for (std::int64_t k = 0; k <= count; ++k) {
    step.RunSums(k, &r.values[static_cast<std::size_t>(k) * n], r.codes[static_cast<std::size_t>(k)]);
    r.q[static_cast<std::size_t>(k)] = k == 0 ? 0 : step.squared_distance();
  }
  return r;
}

// Where value j (CloneValueLayout's order) stands among a record's n values, or -1
// when n does not vary it.
int RowOfField(int j, int n) {
  const int row = VariedRow(static_cast<VariedParameter>(j), n);
  return row >= 0 && row < n ? row : -1;
}

// The 16 bytes of a Real field: its 10 bytes equal to `expected`, 6 zero bytes.
::testing::AssertionResult SameField(const char* field, Real expected) {
  Real got;
  std::memcpy(&got, field, sizeof got);
  const ::testing::AssertionResult same = SameBits(got, expected);
  if (!same) return same;
  for (int k = 10; k < 16; ++k) {
    if (field[k] != 0) return ::testing::AssertionFailure() << "padding byte " << k << " not zero";
  }
  return ::testing::AssertionSuccess();
}

// Counts the records of `out` that differ from the reference: code, Q (when asked
// for) and the nine values (a value not varied: the nominal one).
long DifferentRecords(const CloneValueLayout& out, const ValueRecords& want, int n, const std::vector<Real>& nominal) {
  long different = 0;
  for (std::size_t k = 0; k < want.codes.size(); ++k) {
    const char* record = out.records + k * out.stride;
    bool same = true;
    if (out.code >= 0) {
      std::int32_t code;
      std::memcpy(&code, record + out.code, sizeof code);
      same = same && code == want.codes[k];
    }
    if (out.squared_distance >= 0) same = same && SameField(record + out.squared_distance, want.q[k]);
    for (int j = 0; j < kMaxVariedParameters; ++j) {
      if (out.values[j] < 0) continue;
      const int row = RowOfField(j, n);
      const Real expected = row >= 0 ? want.values[k * static_cast<std::size_t>(n) + static_cast<std::size_t>(row)]
                                     : nominal[static_cast<std::size_t>(j)];
      same = same && SameField(record + out.values[j], expected);
    }
    different += !same;
  }
  return different;
}

// DrawCloneValues: each record's code, Q and values, bit for bit those of the
// record step run record after record on the plain polar method's deviates (the
// values the clone file's text is made of), written in Python's layout into
// memory full of stale bytes, for n = 6 to 9 and 1, 3, 8 threads; every byte of
// every record written, the padding zeroed. Guards: values of one record stored at
// another's place, Q missing where the bound settled the code, record 0 not the
// nominal orbit, a non-gravitational value taken from the wrong offset, stale
// padding.
TEST(ClonePipeline, ValuesAreTheRecordStepsValues) {
  TempWorkdir work;
  const std::int64_t count = 4100;
  for (const char* file : {"eros_6.txt", "apophis_7.txt", "halley_8.txt", "67p_9.txt"}) {
    const Sample s(file);
    const ValueRecords want = ReferenceValues(s, count, {3, 4, 5, 6});
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(::testing::Message() << file << ", " << threads << " threads");
      FixedClock twin_clock({3, 4, 5, 6});
      UniformGenerator twin(twin_clock);
      RandomDeviates deviates(twin, s.n);
      std::vector<PackedRecord> records(static_cast<std::size_t>(count) + 1);
      std::memset(static_cast<void*>(records.data()), 0xAB, records.size() * sizeof(PackedRecord));
      const CloneValueLayout out = PackedLayout(records);
      ASSERT_EQ(DrawCloneValues(s.n, s.L, s.data.inverse_covariance, s.data.nominal, deviates, count, threads, out),
                PipelineEnd::kDone);
      EXPECT_EQ(DifferentRecords(out, want, s.n, NominalFields(s.data.nominal)), 0);
      long stale = 0;
      for (const PackedRecord& r : records) {
        for (char c : r.padding) stale += c != 0;
      }
      EXPECT_EQ(stale, 0) << "padding bytes not zeroed";
    }
  }
}

// A layout of the caller's own: a stride that is no multiple of 16, the fields in
// another order, some not wanted, a value not varied (A1 at n = 7) and varied (A3
// at n = 9); the bytes outside every field left as they were, or zeroed when asked.
// Guards: a stride taken as the packed one, a field written where it is not
// wanted, bytes outside the fields touched (or left stale when they should be zeroed).
TEST(ClonePipeline, ValuesInAnyLayout) {
  TempWorkdir work;
  const std::int64_t count = 2100;
  for (const char* file : {"apophis_7.txt", "67p_9.txt"}) {
    const Sample s(file);
    const ValueRecords want = ReferenceValues(s, count, {3, 4, 5, 6});
    for (bool zero : {false, true}) {
      SCOPED_TRACE(::testing::Message() << file << (zero ? ", zeroed" : ", left"));
      constexpr std::size_t kStride = 72;
      std::vector<char> records((static_cast<std::size_t>(count) + 1) * kStride, static_cast<char>(0xAB));
      CloneValueLayout out;
      out.records = records.data();
      out.stride = kStride;
      out.squared_distance = 0;  // Q, e, a1, a3, four bytes alone, the code
      out.values[static_cast<int>(VariedParameter::kE)] = 16;
      out.values[static_cast<int>(VariedParameter::kA1)] = 32;
      out.values[static_cast<int>(VariedParameter::kA3)] = 48;
      out.code = 68;
      out.zero_other_bytes = zero;
      FixedClock clock({3, 4, 5, 6});
      UniformGenerator uniform(clock);
      RandomDeviates deviates(uniform, s.n);
      ASSERT_EQ(DrawCloneValues(s.n, s.L, s.data.inverse_covariance, s.data.nominal, deviates, count, 3, out),
                PipelineEnd::kDone);
      EXPECT_EQ(DifferentRecords(out, want, s.n, NominalFields(s.data.nominal)), 0);
      long other = 0;
      for (std::size_t k = 0; k <= static_cast<std::size_t>(count); ++k) {
        for (std::size_t at = 64; at < 68; ++at) other += records[k * kStride + at] != (zero ? 0 : static_cast<char>(0xAB));
      }
      EXPECT_EQ(other, 0) << "the bytes outside the fields";
    }
  }
}

// A source with no generator and no clock (ListedDeviates: each clone's z given)
// through the pipeline with 1, 3 and 8 threads, its deviates from its own table or
// from the workers' room: each record's values, Q and code those of its z through
// the steps as written (PlainRecord). Guards: a deterministic source's vector
// given to another record (block edges), deviates read where the generator's
// source keeps them, a source's room too small.
TEST(ClonePipeline, ListedDeviatesThroughTheSamePath) {
  TempWorkdir work;
  const std::int64_t count = 5000;
  for (const char* file : {"apophis_7.txt", "67p_9.txt"}) {
    const Sample s(file);
    const int n = s.n;
    const std::size_t width = static_cast<std::size_t>(n);
    std::vector<Real> z;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal;
    for (std::size_t k = 0; k < static_cast<std::size_t>(count) * width; ++k) {
      z.push_back(k < width * width ? (k % (width + 1) == 0 ? 3 : 0) : static_cast<Real>(normal(rng)));
    }
    Real base[kMaxVariedParameters];
    NominalInCovarianceOrder(s.data.nominal, n, base);
    ValueRecords want;
    want.codes.resize(static_cast<std::size_t>(count) + 1);
    want.q.resize(static_cast<std::size_t>(count) + 1);
    want.values.resize((static_cast<std::size_t>(count) + 1) * width);
    for (std::int64_t k = 0; k <= count; ++k) {
      Vector zk(n), d(n);
      for (int j = 1; j <= n && k > 0; ++j) zk(j) = z[static_cast<std::size_t>(k - 1) * width + static_cast<std::size_t>(j - 1)];
      PlainRecord(n, s.L, s.data.inverse_covariance, zk, d, want.q[static_cast<std::size_t>(k)],
                  want.codes[static_cast<std::size_t>(k)]);
      for (int j = 0; j < n; ++j) want.values[static_cast<std::size_t>(k) * width + static_cast<std::size_t>(j)] = base[j] + d(j + 1);
    }
    want.q[0] = 0;
    for (const ListedDeviates::Where where : {ListedDeviates::Where::kOwnTable, ListedDeviates::Where::kRoom}) {
      for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << file << ", " << threads << " threads, "
                                          << (where == ListedDeviates::Where::kRoom ? "room" : "own table"));
        ListedDeviates deviates(n, z, where);
        std::vector<PackedRecord> records(static_cast<std::size_t>(count) + 1);
        const CloneValueLayout out = PackedLayout(records);
        ASSERT_EQ(DrawCloneValues(n, s.L, s.data.inverse_covariance, s.data.nominal, deviates, count, threads, out),
                  PipelineEnd::kDone);
        EXPECT_EQ(DifferentRecords(out, want, n, NominalFields(s.data.nominal)), 0);
      }
    }
  }
}

// A source whose memory runs out in a block: in Deviates (on a worker) or in
// Prepare (on the serial stage's thread). The run ends, every thread is joined
// and the std::bad_alloc comes back on the calling thread (RunStages words it,
// the binding makes it MemoryError); the older file stays, no temporary is left.
// Fault guarded: an exception leaving a thread of the pipeline (std::terminate).
class ThrowingDeviates : public ListedDeviates {
 public:
  ThrowingDeviates(int n, std::vector<Real> z, bool in_prepare)
      : ListedDeviates(n, std::move(z), Where::kRoom), in_prepare_(in_prepare) {}
  void Prepare(const RecordBlock& block, PreparedBlock* prepared) override {
    if (in_prepare_ && block.first >= 5 * kCloneBlockRecords) throw std::bad_alloc();
    ListedDeviates::Prepare(block, prepared);
  }
  const double* Deviates(const RecordBlock& block, const PreparedBlock* prepared, double* room) const override {
    if (!in_prepare_ && block.first >= 5 * kCloneBlockRecords) throw std::bad_alloc();
    return ListedDeviates::Deviates(block, prepared, room);
  }

 private:
  bool in_prepare_;
};

TEST(ClonePipeline, MemoryThatRunsOutOnAThreadComesBackToTheCaller) {
  TempWorkdir work;
  const Sample s("eros_6.txt");
  const std::int64_t count = 20 * kCloneBlockRecords;
  const std::vector<Real> z(static_cast<std::size_t>(count) * static_cast<std::size_t>(s.n), Real(0.5));
  for (const bool in_prepare : {false, true}) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << (in_prepare ? "Prepare" : "Deviates"));
      WriteBytes("out.KRT", "older");
      ThrowingDeviates deviates(s.n, z, in_prepare);
      std::string error;
      EXPECT_THROW(WriteCloneFile("out.KRT", static_cast<std::int32_t>(count), s.data.nominal, s.n, s.L,
                                  s.data.inverse_covariance, deviates, threads, error),
                   std::bad_alloc);
      EXPECT_EQ(ReadBytes("out.KRT"), "older");
      EXPECT_TRUE(NoTemporary());
      std::vector<PackedRecord> records(static_cast<std::size_t>(count) + 1);
      ThrowingDeviates again(s.n, z, in_prepare);
      EXPECT_THROW(DrawCloneValues(s.n, s.L, s.data.inverse_covariance, s.data.nominal, again, count, threads,
                                   PackedLayout(records)),
                   std::bad_alloc);
    }
  }
}

// A source whose parameter count is not the run's: refused before anything is
// written or any file made.
TEST(ClonePipeline, SourceOfAnotherParameterCount) {
  TempWorkdir work;
  const Sample s("67p_9.txt");
  FixedClock clock({1, 2, 3, 4});
  UniformGenerator uniform(clock);
  RandomDeviates deviates(uniform, 7);
  std::vector<PackedRecord> records(11);
  std::memset(static_cast<void*>(records.data()), 0xAB, records.size() * sizeof(PackedRecord));
  EXPECT_EQ(DrawCloneValues(9, s.L, s.data.inverse_covariance, s.data.nominal, deviates, 10, 1, PackedLayout(records)),
            PipelineEnd::kFailed);
  EXPECT_EQ(records[0].padding[0], static_cast<char>(0xAB));
  std::string error;
  EXPECT_EQ(WriteCloneFile("out.KRT", 10, s.data.nominal, 9, s.L, s.data.inverse_covariance, deviates, 1, error),
            PipelineEnd::kFailed);
  EXPECT_EQ(error, "the deviate source gives 7 deviates a record, not 9");
  EXPECT_FALSE(fs::exists("out.KRT"));
  EXPECT_EQ(uniform.seeded(), 0);
}

// The progress of DrawCloneValues is told and asked on the calling thread, sees the
// records done grow in order up to the total, and a true answer ends the run at once.
TEST(ClonePipeline, ValuesStopCheck) {
  TempWorkdir work;
  const Sample s("67p_9.txt");
  const std::int64_t count = 300000;
  std::vector<PackedRecord> records(static_cast<std::size_t>(count) + 1);
  const CloneValueLayout out = PackedLayout(records);
  for (int threads : {1, 8}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    FixedClock clock({1, 2, 3, 4});
    UniformGenerator uniform(clock);
    RandomDeviates deviates(uniform, 9);
    // Records and StopRequested alternate: the third question stops the run.
    struct Watch : CloneProgress {
      std::thread::id caller = std::this_thread::get_id();
      std::int64_t last = 0, total = 0;
      int calls = 0;
      bool on_caller = true, in_order = true;
      void Records(std::int64_t done, std::int64_t all) override {
        on_caller = on_caller && std::this_thread::get_id() == caller;
        in_order = in_order && done >= last;
        last = done;
        total = all;
      }
      bool StopRequested() override {
        on_caller = on_caller && std::this_thread::get_id() == caller;
        return ++calls == 3;
      }
    } watch;
    const PipelineEnd end =
        DrawCloneValues(9, s.L, s.data.inverse_covariance, s.data.nominal, deviates, count, threads, out, &watch);
    EXPECT_EQ(end, PipelineEnd::kStopped);
    EXPECT_EQ(watch.calls, 3);
    EXPECT_EQ(watch.total, count + 1);
    EXPECT_TRUE(watch.on_caller);
    EXPECT_TRUE(watch.in_order);
    EXPECT_LT(watch.last, count + 1);
  }
}

// Progress that remembers the size of the temporary at each report and can ask to
// stop once `stop_at` records are written.
class FileWatch : public CloneProgress {
 public:
  explicit FileWatch(std::int64_t stop_at = -1) : stop_at_(stop_at) {}
  void Records(std::int64_t written, std::int64_t total) override {
    total_ = total;
    for (const std::int64_t size : TemporarySizes("out.KRT")) reports.push_back({written, size});
    last_written_ = written;
  }
  bool StopRequested() override { return stop_at_ >= 0 && last_written_ >= stop_at_; }
  struct Report {
    std::int64_t written, file_size;
  };
  std::vector<Report> reports;
  std::int64_t total_ = 0;

 private:
  std::int64_t stop_at_;
  std::int64_t last_written_ = 0;
};

// The byte where record k starts: after the header and four lines per record.
std::vector<std::int64_t> RecordStarts(const std::string& bytes) {
  std::vector<std::int64_t> starts;
  int lines = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '\n') continue;
    ++lines;
    if (lines % 4 == 1) starts.push_back(static_cast<std::int64_t>(at + 1));
  }
  return starts;
}

// Records(written, total) counts the records that are in the file: at every
// report the temporary holds the header and exactly records 0 .. written - 1.
TEST(ClonePipeline, ProgressCountsRecordsInTheFile) {
  TempWorkdir work;
  const Sample s("halley_8.txt");
  const std::int32_t count = 200000;
  for (int threads : {1, 8}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    FileWatch watch;
    std::string error;
    ASSERT_EQ(WriteInParallel(s, "out.KRT", count, {5, 6, 7, 8}, threads, error, &watch), PipelineEnd::kDone);
    const std::vector<std::int64_t> starts = RecordStarts(ReadBytes("out.KRT"));
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(count) + 2);
    ASSERT_GE(watch.reports.size(), 5u) << "a report at least every 16384 records";
    std::int64_t last = -1;
    for (const FileWatch::Report& r : watch.reports) {
      ASSERT_GE(r.written, last);
      last = r.written;
      ASSERT_LE(r.written, count + 1);
      EXPECT_EQ(r.file_size, starts[static_cast<std::size_t>(r.written)]) << "at " << r.written << " records";
    }
    EXPECT_EQ(watch.total_, count + 1);
  }
}

// A stop in the middle of a run, on one thread and on many: the older file stays as it was, no temporary is left, and the run ends soon after
// the stop was asked for.
TEST(ClonePipeline, StopKeepsTheOlderFile) {
  TempWorkdir work;
  const Sample s("67p_9.txt");
  for (int threads : {1, 8}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    WriteBytes("out.KRT", "older\r\n");
    FileWatch watch(50000);
    std::string error;
    EXPECT_EQ(WriteInParallel(s, "out.KRT", 5000000, {5, 6, 7, 8}, threads, error, &watch), PipelineEnd::kStopped);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadBytes("out.KRT"), "older\r\n");
    EXPECT_TRUE(NoTemporary());
    ASSERT_FALSE(watch.reports.empty());
    EXPECT_LT(watch.reports.back().written, 200000) << "stopped within a few blocks of the request";
  }
}

// A full disk in the middle of a many-thread run (the file size limit stands in
// for it, in a child process so the limit stays there): the write's reason, the
// older file kept, no temporary. And a link to /dev/full, written directly.
TEST(ClonePipeline, FullDiskInTheMiddle) {
  TempWorkdir work;
  const Sample s("67p_9.txt");
  WriteBytes("out.KRT", "older\r\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
    const rlimit limit{8 << 20, 8 << 20};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    std::string error;
    const PipelineEnd end = WriteInParallel(s, "out.KRT", 1000000, {5, 6, 7, 8}, 8, error);
    ::_exit(end == PipelineEnd::kFailed && error == "File too large" ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(ReadBytes("out.KRT"), "older\r\n");
  EXPECT_TRUE(NoTemporary());

  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", "full.KRT");
    std::string error;
    EXPECT_EQ(WriteInParallel(s, "full.KRT", 100000, {5, 6, 7, 8}, 8, error), PipelineEnd::kFailed);
    EXPECT_EQ(error, "No space left on device");
    EXPECT_TRUE(fs::is_symlink("full.KRT"));
  }
}

// SIGTERM and SIGINT in the middle of a many-thread run: the process ends by the
// signal through its cleanups, the older file stays, no temporary is left (no
// thread writes or makes one after the cleanup), and the end comes promptly: well
// within a generous limit that only a thread left running would exceed.
TEST(ClonePipeline, SignalInTheMiddle) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    // A signal ignored when the program started stays ignored (a background job of
    // a script starts with SIGINT ignored): nothing to test then.
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
      std::printf("signal %d is ignored in this process: its case is skipped\n", signal_number);
      continue;
    }
    TempWorkdir work;
    const Sample s("67p_9.txt");
    WriteBytes("out.KRT", "older\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallSignalHandlers(false);
      std::string error;
      WriteInParallel(s, "out.KRT", 10000000, {5, 6, 7, 8}, 8, error);
      ::_exit(2);  // the run must not end first
    }
    // Wait until the temporary holds some records.
    bool writing = false;
    for (int k = 0; k < 2000 && !writing; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (const std::int64_t size : TemporarySizes("out.KRT", child)) writing = writing || size > 1000000;
    }
    EXPECT_TRUE(writing) << "no temporary seen growing";
    const auto sent = std::chrono::steady_clock::now();
    ::kill(child, signal_number);
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - sent < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (got == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "still running 10 s after the signal";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    EXPECT_EQ(ReadBytes("out.KRT"), "older\r\n");
    EXPECT_TRUE(NoTemporary());
  }
}

}  // namespace

namespace {

// The run's deviates with its serial part slowed or held: every Prepare takes
// `pause`; the Prepare of block `held` (-1: none) waits `hold` first, as a fault
// in the hand-overs would leave every thread waiting.
class SlowSource : public DeviateSource {
 public:
  SlowSource(UniformGenerator& uniform, int n, std::chrono::milliseconds pause, std::int64_t held,
             std::chrono::milliseconds hold)
      : DeviateSource(n), inner_(uniform, n), pause_(pause), held_(held), hold_(hold) {}
  std::unique_ptr<PreparedBlock> MakePrepared(std::int64_t records) const override {
    return inner_.MakePrepared(records);
  }
  void Prepare(const RecordBlock& block, PreparedBlock* prepared) override {
    if (block.first / kCloneBlockRecords == held_) std::this_thread::sleep_for(hold_);
    std::this_thread::sleep_for(pause_);
    inner_.Prepare(block, prepared);
  }
  std::size_t RoomFor(std::int64_t records) const override { return inner_.RoomFor(records); }
  const double* Deviates(const RecordBlock& block, const PreparedBlock* prepared, double* room) const override {
    return inner_.Deviates(block, prepared, room);
  }

 private:
  RandomDeviates inner_;
  std::chrono::milliseconds pause_;
  std::int64_t held_;
  std::chrono::milliseconds hold_;
};

// While it lives, a stall is 25 waits (half a second).
struct QuickStall {
  QuickStall() { SetCloneStallWaits(25); }
  ~QuickStall() { SetCloneStallWaits(0); }
};

}  // namespace

// Threads that all wait for each other (here: the serial stage held for 1.2 s,
// more than twice the stall's waits) end the run as failed with a message, the
// older file kept and no temporary left, instead of a run that waits for ever.
TEST(ClonePipeline, AStallEndsTheRunWithAMessage) {
  TempWorkdir work;
  const QuickStall quick;
  const Sample s("67p_9.txt");
  WriteBytes("out.KRT", "older");
  FixedClock clock({1, 2, 3, 4});
  UniformGenerator uniform(clock);
  SlowSource held(uniform, s.n, std::chrono::milliseconds(0), 3, std::chrono::milliseconds(1200));
  std::string error;
  EXPECT_EQ(WriteCloneFile("out.KRT", 20000, s.data.nominal, s.n, s.L, s.data.inverse_covariance, held, 4, error),
            PipelineEnd::kFailed);
  EXPECT_EQ(error,
            "internal error: the clone pipeline stalled (no block was drawn or finished for 10 s while the writer "
            "waited)");
  EXPECT_EQ(ReadBytes("out.KRT"), "older");
  EXPECT_TRUE(NoTemporary());
  std::vector<PackedRecord> records(20001);
  SlowSource held_again(uniform, s.n, std::chrono::milliseconds(0), 3, std::chrono::milliseconds(1200));
  EXPECT_EQ(DrawCloneValues(s.n, s.L, s.data.inverse_covariance, s.data.nominal, held_again, 20000, 4,
                            PackedLayout(records)),
            PipelineEnd::kFailed);
}

// A slow serial stage (every block 40 ms: two of the writer's waits) and a process
// stopped for a second in the middle of a run are no stall: both runs end with
// every byte, as the serial writer gives them.
TEST(ClonePipeline, SlowOrStoppedIsNoStall) {
  TempWorkdir work;
  const QuickStall quick;
  const Sample s("eros_6.txt");
  const std::int32_t count = 30 * kCloneBlockRecords;
  ASSERT_TRUE(WriteSerially(s, "out.KRT", count, {1, 2, 3, 4}));
  const std::string serial = ReadBytes("out.KRT");
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped for a second" : "slow");
    FixedClock clock({1, 2, 3, 4});
    UniformGenerator uniform(clock);
    SlowSource slow(uniform, s.n, std::chrono::milliseconds(stopped ? 10 : 40), -1, std::chrono::milliseconds(0));
    pid_t child = -1;
    if (stopped) {
      const pid_t parent = ::getpid();
      child = ::fork();
      if (child == 0) {
        ::usleep(100000);
        ::kill(parent, SIGSTOP);
        ::usleep(1000000);
        ::kill(parent, SIGCONT);
        ::_exit(0);
      }
      ASSERT_GT(child, 0);
    }
    std::string error;
    EXPECT_EQ(WriteCloneFile("out.KRT", count, s.data.nominal, s.n, s.L, s.data.inverse_covariance, slow, 4, error),
              PipelineEnd::kDone)
        << error;
    if (child > 0) {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    EXPECT_TRUE(ReadBytes("out.KRT") == serial);
  }
}

namespace {

// The write calls of this process so far (/proc/self/io).
std::int64_t WriteCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

// A progress that takes 30 ms at each report: the writer falls behind the workers.
class SlowProgress : public CloneProgress {
 public:
  void Records(std::int64_t, std::int64_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
};

}  // namespace

// Once the writer falls behind, it sends the finished blocks that follow each
// other in one write (up to 1 MiB): fewer writes than blocks, and the bytes of the
// serial writer, block boundaries and all.
TEST(ClonePipeline, GatheredWritesAreTheSameBytes) {
  TempWorkdir work;
  const Sample s("67p_9.txt");
  const std::int32_t count = 64 * kCloneBlockRecords + 100;
  ASSERT_TRUE(WriteSerially(s, "out.KRT", count, {4, 3, 2, 1}));
  const std::string serial = ReadBytes("out.KRT");
  ASSERT_GE(WriteCalls(), 0) << "no /proc/self/io";
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    SlowProgress progress;
    std::string error;
    const std::int64_t before = WriteCalls();
    ASSERT_EQ(WriteInParallel(s, "out.KRT", count, {4, 3, 2, 1}, threads, error, threads > 1 ? &progress : nullptr),
              PipelineEnd::kDone)
        << error;
    const std::int64_t writes = WriteCalls() - before;
    EXPECT_TRUE(ReadBytes("out.KRT") == serial);
    // 65 blocks and the header: one write each without threads; with them, a
    // write for every three blocks or so.
    if (threads == 1) {
      EXPECT_GE(writes, 66);
    } else {
      EXPECT_LT(writes, 40);
    }
  }
}
