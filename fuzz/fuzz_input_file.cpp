// The whole input stage (ReadInputFile) over an arbitrary input file, each run in
// a fresh temporary folder.
//
// Properties: the stage succeeds; the scratch file holds exactly the cleaned
// lines that the line rules give (CR or CR LF ends a line, a lone LF is a
// character, Ctrl-Z ends the data; lines after the first lose TABs and control
// bytes to five blanks each, from input line 14 on the first five characters are
// cut; a UTF-8 byte-order mark at the very start is skipped); every value, the
// parameter count and both matrices are those of the cleaned lines; the echo has one line per value as laid out; and nothing but the
// input and the scratch file is left in the folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "fuzz_support.h"
#include "input/byte_reader.h"
#include "input/input_file.h"
#include "input/number_parse.h"
#include "platform/whole_file.h"

namespace {

class CountingConsole : public Console {
 public:
  void ConsoleSetup() override {}
  void ConsoleClear() override {}
  void ConsoleWrite(std::string_view text) override { written += text.size(); }
  void ConsoleNewLine() override { ++new_lines; }
  std::string ConsoleReadLine() override { return {}; }
  std::string ConsoleWaitKey() override { return {}; }
  std::size_t written = 0;
  int new_lines = 0;
};

struct Expected {
  std::string scratch;
  NominalElements nominal;
  int n = 6;
  std::vector<Real> covariance;
};

// The input stage's results, from the rules alone.
Expected Model(std::string_view data) {
  // A UTF-8 byte-order mark at the very start is no data.
  std::size_t at = data.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  auto read_line = [&]() {
    std::string line;
    while (at < data.size() && data[at] != 26) {
      const char c = data[at++];
      if (c == '\r') {
        if (at < data.size() && data[at] == '\n') ++at;
        break;
      }
      line.push_back(c);
    }
    return line;
  };
  Expected x;
  const std::string first = read_line();
  std::vector<std::string> cleaned;
  while (at < data.size() && data[at] != 26) {
    const std::string raw = read_line();
    std::string line;
    for (char c : raw) {
      if (c == '\t' || static_cast<unsigned char>(c) < 32) line.append(5, ' ');
      else line.push_back(c);
    }
    if (cleaned.size() + 1 >= 13) line = line.size() > 5 ? line.substr(5) : std::string();
    cleaned.push_back(line);
  }
  x.scratch = first + "\r\n";
  for (const std::string& line : cleaned) x.scratch += line + "\r\n";

  NominalElements& v = x.nominal;
  v.epoch = ParseNumber(first);
  const Real diameter = first.size() > 14 ? ParseNumber(std::string_view(first).substr(14, 8)) : Real(0);
  Real magnitude = first.size() > 24 ? ParseNumber(std::string_view(first).substr(24, 5)) : Real(0);
  if (magnitude == 0) magnitude = 20;
  v.scaled_diameter = diameter / 2000000;
  v.absolute_magnitude = magnitude;
  v.size_flag = v.scaled_diameter < 0 ? 10 : 0;
  auto element = [&](std::size_t k) -> Real {  // k-th line after the first, from 1
    if (k > cleaned.size() || cleaned[k - 1].size() <= 5) return 0;
    return ParseNumber(std::string_view(cleaned[k - 1]).substr(5));
  };
  Real* fields[] = {&v.e, &v.a, &v.q, &v.i, &v.node, &v.w, &v.m0, &v.tp, &v.a1, &v.a2, &v.a3};
  for (std::size_t k = 0; k < 11; ++k) *fields[k] = element(k + 1);
  x.n = 6 + (v.a1 != 0) + (v.a2 != 0) + (v.a3 != 0);

  std::string block;
  for (std::size_t k = 13; k <= cleaned.size(); ++k) block += cleaned[k - 1] + "\r\n";
  ByteReader in(block);
  for (int k = 0; k < x.n * x.n; ++k) x.covariance.push_back(ReadNumberField(in));
  return x;
}

bool WriteFile(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

// The entries of a folder other than "." and "..".
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

bool SameNominal(const NominalElements& a, const NominalElements& b) {
  const Real NominalElements::*members[] = {
      &NominalElements::epoch, &NominalElements::absolute_magnitude, &NominalElements::scaled_diameter,
      &NominalElements::size_flag, &NominalElements::e, &NominalElements::a, &NominalElements::q,
      &NominalElements::i, &NominalElements::node, &NominalElements::w, &NominalElements::m0,
      &NominalElements::tp, &NominalElements::a1, &NominalElements::a2, &NominalElements::a3};
  for (auto member : members) {
    if (!SameReal(a.*member, b.*member)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : "/tmp") + "/orbclone-fuzz-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return 0;
  const std::string input_name = folder + "/in.txt";
  const std::string scratch_name = folder + "/JPLDAT.TMP";
  if (!WriteFile(input_name, input)) FuzzFail("cannot write the input file");

  CountingConsole console;
  InputData got;
  std::string error;
  const bool ok = ReadInputFile(input_name, scratch_name, console, got, error);
  WholeFile scratch_file;
  std::string read_error;
  ReadWholeFile(scratch_name, scratch_file, read_error);  // a scratch file not there reads as empty
  const std::string& scratch = scratch_file.bytes;
  std::vector<std::string> left = Entries(folder);
  ::unlink(input_name.c_str());
  ::unlink(scratch_name.c_str());
  for (const std::string& name : Entries(folder)) ::unlink((folder + "/" + name).c_str());
  ::rmdir(folder.c_str());

  FuzzCheck(ok, "ReadInputFile failed on a readable input", input);
  FuzzCheck(left.size() == 2, "something besides the input and the scratch file was left behind", input);
  const Expected want = Model(input);
  FuzzCheck(scratch == want.scratch, "the scratch file is not the cleaned lines", input);
  FuzzCheck(SameNominal(got.nominal, want.nominal), "a nominal value differs from its line", input);
  FuzzCheck(got.parameter_count == want.n, "the parameter count differs", input);
  FuzzCheck(got.covariance.size() == want.n && got.inverse_covariance.size() == want.n, "matrix size", input);
  for (int row = 1; row <= want.n; ++row) {
    for (int column = 1; column <= want.n; ++column) {
      const Real w = want.covariance[static_cast<std::size_t>((row - 1) * want.n + column - 1)];
      FuzzCheck(SameReal(got.covariance(row, column), w), "a covariance number differs", input);
      FuzzCheck(SameReal(got.inverse_covariance(row, column), w), "inverse_covariance, before the run inverts it, differs from the covariance", input);
    }
  }
  // Epoch; magnitude and diameter; e to Tp; each non-zero A; a line before each
  // covariance row and one after the last.
  FuzzCheck(console.new_lines == 2 + 8 + (want.n - 6) + want.n + 1, "the echo's line count", input);
  return 0;
}
