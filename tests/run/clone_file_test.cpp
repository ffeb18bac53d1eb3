// The clone file as WriteCloneFile writes it: the layout of the records, their
// names, the non-gravitational offsets, and failures that lose nothing.
#include "output/clone_file.h"

#include <filesystem>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "input/number_parse.h"
#include "run/clone_pipeline.h"
#include "stats/deviate_source.h"
#include "stats/normal.h"
#include "stats/record_step.h"
#include "stats/uniform.h"
#include "support/file_text.h"
#include "support/real_bits.h"
#include "support/settable_clock.h"
#include "support/temp_workdir.h"

namespace fs = std::filesystem;

namespace {

Matrix UnitMatrix(int n) {
  Matrix m(n);
  for (int k = 1; k <= n; ++k) m(k, k) = 1;
  return m;
}

// L = M = identity (d = z), the deviates from the generator seeded at noon.
struct Identity {
  explicit Identity(int n) : n(n), L(UnitMatrix(n)), M(UnitMatrix(n)), uniform(clock), deviates(uniform, n) {}
  // WriteCloneFile on one thread; true when the file is written.
  bool Write(const std::string& name, std::int32_t count, const NominalElements& v, std::string& error) {
    return WriteCloneFile(name, count, v, n, L, M, deviates, 1, error) == PipelineEnd::kDone;
  }
  int n;
  Matrix L, M;
  FixedClock clock{TimeOfDay{12, 0, 0, 0}};
  UniformGenerator uniform;
  RandomDeviates deviates;
};

std::vector<std::string> CrLfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(bytes.substr(start, at - start));
  }
  EXPECT_EQ(start, bytes.size()) << "every line ends with CR LF";
  return lines;
}

NominalElements Nominal() {
  NominalElements v;
  v.epoch = 2450000.5L;
  v.absolute_magnitude = 20;
  v.e = 0.25L;
  v.q = 1.5L;
  v.i = 10;
  v.node = 20;
  v.w = 30;
  v.tp = 2449900.75L;
  return v;
}

std::string Write(const std::string& name, std::int32_t count, const NominalElements& v, int n) {
  Identity id(n);
  std::string error;
  EXPECT_TRUE(id.Write(name, count, v, error)) << error;
  return ReadBytes(name);
}

// The record layout: header, the nominal record, the record names, the counts.
TEST(WriteCloneFile, NominalRecordAndCounts) {
  TempWorkdir work;
  NominalElements v = Nominal();
  const std::vector<std::string> lines = CrLfLines(Write("clones.KRT", 0, v, 6));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "-2450000.5 ");
  EXPECT_EQ(lines[1], " 0  0  20  0  clo0      009900");
  EXPECT_EQ(lines[2],
            " 2.50000000000000000E-01  1.00000000000000000E+01  3.00000000000000000E+01 ");
  EXPECT_EQ(lines[3], " 2.00000000000000000E+01  0  0  1.50000000000000000E+00  2.44990075000000000E+06 ");
  EXPECT_EQ(lines[4], " 0  0  0  .111262 ");

  // A negative count writes the header alone; an epoch of 0 has a blank sign.
  v.epoch = 0;
  EXPECT_EQ(Write("neg.KRT", -3, v, 6), " 0 \r\n");
}

// Record names: the first three characters of the name (".KRT" fills in for a
// short name), the bare index growing a digit at 10, six blanks, the code.
TEST(WriteCloneFile, RecordNames) {
  TempWorkdir work;
  struct Case {
    std::string name;
    std::string record0_tail;
  };
  const Case cases[] = {{"clones.KRT", " clo0      009900"}, {"er.KRT", " er.0      009900"},
                        {"x.KRT", " x.K0      009900"},     {".KRT", " .KR0      009900"}};
  for (const Case& c : cases) {
    const std::vector<std::string> lines = CrLfLines(Write(c.name, 0, Nominal(), 6));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(lines[1].size() - c.record0_tail.size()), c.record0_tail) << c.name;
  }
  const std::vector<std::string> lines = CrLfLines(Write("clones.KRT", 10, Nominal(), 6));
  ASSERT_EQ(lines.size(), 1u + 4u * 11u);
  const std::string& r9 = lines[1 + 4 * 9];
  const std::string& r10 = lines[1 + 4 * 10];
  EXPECT_EQ(r10.size(), r9.size() + 1);
  EXPECT_NE(r9.find("clo9      "), std::string::npos);
  EXPECT_NE(r10.find("clo10      "), std::string::npos);
}

// The non-gravitational offsets follow the covariance's order: with n = 7 the
// seventh offset goes to A2, and A1 keeps its nominal value in every record.
TEST(WriteCloneFile, NonGravitationalOffsets) {
  TempWorkdir work;
  NominalElements v = Nominal();
  v.a1 = ParseNumber("1E-9");
  v.a2 = 0;
  const std::vector<std::string> lines = CrLfLines(Write("n7.KRT", 3, v, 7));
  for (int k = 0; k <= 3; ++k) {
    std::istringstream line4(lines[static_cast<std::size_t>(4 + 4 * k)]);
    std::string a1, a2, a3, constant;
    line4 >> a1 >> a2 >> a3 >> constant;
    EXPECT_EQ(a1, ".000000001") << "record " << k;
    EXPECT_EQ(a3, "0");
    EXPECT_EQ(constant, ".111262");
    if (k == 0) EXPECT_EQ(a2, "0");
    else EXPECT_NE(a2, "0") << "record " << k << " gets the seventh offset in A2";
  }
}

// Line 4 ends with 0.111262 as the input stage would read that text: a literal that
// a compiler rounded otherwise, or a digit mistyped, changes a bit here.
TEST(WriteCloneFile, LineFourConstantIsTheParsedText) {
  EXPECT_TRUE(SameBits(kLineFourConstant, ParseNumber("0.111262")));
}

// Failures leave no file behind, an older file untouched, and say why.
TEST(WriteCloneFile, FailuresLoseNothing) {
  TempWorkdir work;
  Identity id(6);
  std::string error;
  fs::create_directory("adir.KRT");
  EXPECT_FALSE(id.Write("adir.KRT", 2, Nominal(), error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_FALSE(id.Write("nofolder/x.KRT", 2, Nominal(), error));
  EXPECT_EQ(error, "No such file or directory");

  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", "full.KRT");
    EXPECT_FALSE(id.Write("full.KRT", 100000, Nominal(), error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_TRUE(fs::is_symlink("full.KRT"));
  }
  // A link to a regular file: its target is replaced and the link stays.
  WriteBytes("target.KRT", "old");
  fs::create_symlink("target.KRT", "link.KRT");
  ASSERT_TRUE(id.Write("link.KRT", 0, Nominal(), error)) << error;
  EXPECT_TRUE(fs::is_symlink("link.KRT"));
  EXPECT_EQ(ReadBytes("target.KRT").substr(0, 11), "-2450000.5 ");

  int leftovers = 0;
  for (auto& e : fs::directory_iterator(".")) leftovers += e.path().filename().string()[0] == '.';
  EXPECT_EQ(leftovers, 0) << "no temporary left";
}

// A folder the user may not write into, and a full disk: the older file stays.
// Root may write anywhere, so the permission case runs as an unprivileged user
// in a child process; the full disk is a small tmpfs, mounted when we may.
TEST(WriteCloneFile, ReadOnlyFolderAndFullDisk) {
  TempWorkdir work;
  fs::create_directory("ro");
  WriteBytes("ro/keep.KRT", "older");
  ::chmod("ro", 0555);
  ::chmod(".", 0755);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    Identity id(6);
    std::string error;
    bool ok = id.Write("ro/keep.KRT", 5, Nominal(), error);
    ::_exit(ok ? 1 : error == "Permission denied" ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(ReadBytes("ro/keep.KRT"), "older");

  fs::create_directory("small");
  if (::geteuid() != 0 || ::mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full-disk case skipped";
  }
  WriteBytes("small/keep.KRT", "older");
  Identity id(6);
  std::string error;
  EXPECT_FALSE(id.Write("small/keep.KRT", 10000, Nominal(), error));
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(ReadBytes("small/keep.KRT"), "older");
  int entries = 0;
  for (auto& e : fs::directory_iterator("small")) entries += e.path().filename() != "keep.KRT";
  EXPECT_EQ(entries, 0) << "no temporary left on the full disk";
  ::umount("small");
}

// Line 4 holds the plain forms of A1, A2, A3 and 0.111262 side by side: the
// trailing blank of one and the sign position of the next are the only separation.
TEST(WriteCloneFile, PlainFormsStandSideBySide) {
  TempWorkdir work;
  NominalElements v = Nominal();
  v.a1 = 10;
  v.a2 = ParseNumber("0.5");
  v.a3 = -2;
  const std::vector<std::string> lines = CrLfLines(Write("plain.KRT", 0, v, 6));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], " 10  .5 -2  .111262 ");
}

}  // namespace
