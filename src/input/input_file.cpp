#include "input/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/byte_reader.h"
#include "input/number_parse.h"
#include "output/picture_format.h"
#include "platform/output_file.h"

namespace {

constexpr int kCtrlZ = 26;

// The end-of-data test: no byte left, or the next byte is Ctrl-Z.
bool AtEndOfData(ByteReader& in) {
  const int c = in.Peek();
  return c == ByteReader::kEnd || c == kCtrlZ;
}

// Reads one line and hands each of its bytes to `take`. A line ends at a CR (an LF
// directly after it belongs to the line end), before a Ctrl-Z, or at the end of
// the data; an LF anywhere else is a character of the line.
template <typename Take>
void ReadLine(ByteReader& in, Take&& take) {
  for (;;) {
    const int c = in.Peek();
    if (c == ByteReader::kEnd || c == kCtrlZ) return;
    in.Get();
    if (c == '\r') {
      if (in.Peek() == '\n') in.Get();
      return;
    }
    take(static_cast<unsigned char>(c));
  }
}

// ParseNumber of a line from its sixth character to its end, streamed.
Real NumberFromSixthCharacter(ByteReader& in) {
  NumberScanner scanner;
  long position = 0;
  bool open = true;
  ReadLine(in, [&](unsigned char c) {
    if (++position >= 6 && open) open = scanner.Feed(c);
  });
  return scanner.Finish();
}

// The input file as the user named it: a FIFO is waited for like any slow file.
int OpenInput(const std::string& name) {
  if (name.empty()) return -1;
  return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

// The scratch file just put in place: only a regular file is read back; anything
// planted under its name since (a link, a FIFO) is refused, never followed.
int OpenScratchForReading(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// First pass: clean the input file into the scratch file. Returns the first-line
// values through `nominal`.
bool CleanIntoScratch(const std::string& input_name, const std::string& scratch_name, NominalElements& nominal,
                      std::string& error) {
  OutputFile scratch;
  if (!scratch.Open(scratch_name, LinkPolicy::kReplaceLink, error)) {
    error = "cannot write " + scratch_name + ": " + error;
    return false;
  }
  BufferedWriter out(scratch);
  std::string& buffer = out.buffer();

  int fd = OpenInput(input_name);
  // An input that cannot be opened or read yields only missing lines.
  ByteReader in(fd);

  // Line 1, raw: the epoch is the number it starts with; the diameter and the
  // absolute magnitude stand in characters 15-22 and 25-29.
  NumberScanner epoch;
  bool epoch_open = true;
  char head[29];
  std::size_t head_len = 0;
  ReadLine(in, [&](unsigned char c) {
    if (epoch_open) epoch_open = epoch.Feed(c);
    if (head_len < sizeof head) head[head_len++] = static_cast<char>(c);
    buffer.push_back(static_cast<char>(c));
    out.MaybeFlush();
  });
  buffer.append("\r\n");

  const std::string_view line1(head, head_len);
  const Real diameter = head_len > 14 ? ParseNumber(line1.substr(14, 8)) : Real(0);
  Real magnitude = head_len > 24 ? ParseNumber(line1.substr(24, 5)) : Real(0);
  if (magnitude == 0) magnitude = 20;
  nominal.epoch = epoch.Finish();
  nominal.scaled_diameter = diameter / 2000000;
  nominal.absolute_magnitude = magnitude;
  nominal.size_flag = nominal.scaled_diameter < 0 ? 10 : 0;

  // Lines 2 on, cleaned; from input line 14 on the first five characters are cut.
  long long count = 0;
  while (!AtEndOfData(in)) {
    ++count;
    long long cut = count >= 13 ? 5 : 0;
    ReadLine(in, [&](unsigned char c) {
      const bool blank_out = c == '\t' || c < 32;
      const int width = blank_out ? 5 : 1;
      for (int k = 0; k < width; ++k) {
        if (cut > 0) {
          --cut;
          continue;
        }
        buffer.push_back(blank_out ? ' ' : static_cast<char>(c));
      }
      out.MaybeFlush();
    });
    buffer.append("\r\n");
    out.MaybeFlush();
  }
  if (fd >= 0) ::close(fd);

  if (!out.Flush()) {
    error = "cannot write " + scratch_name + ": " + out.error();
    return false;
  }
  if (!scratch.Commit(error)) {
    error = "cannot write " + scratch_name + ": " + error;
    return false;
  }
  return true;
}

}  // namespace

bool ReadInputFile(const std::string& input_name, const std::string& scratch_name, Console& console,
                   InputData& data, std::string& error) {
  NominalElements& v = data.nominal;
  v = NominalElements{};
  if (!CleanIntoScratch(input_name, scratch_name, v, error)) return false;

  // Second pass: the scratch file, read back. It was just renamed into place; a
  // link planted there since is not followed.
  int fd = OpenScratchForReading(scratch_name);
  if (fd < 0) {
    error = "cannot read " + scratch_name + ": " + std::strerror(errno);
    return false;
  }
  ByteReader in(fd);
  ReadLine(in, [](unsigned char) {});  // line 1: its values were taken in the first pass

  console.ConsoleWrite(PictureFormat("DJ   #######.##", {v.epoch}));
  console.ConsoleNewLine();
  console.ConsoleWrite(PictureFormat("AbsMag=###.## ", {v.absolute_magnitude}));
  console.ConsoleWrite(PictureFormat("Diam=####.### km", {v.scaled_diameter * 2000000}));
  console.ConsoleNewLine();

  struct Element {
    Real* value;
    const char* mask;
  };
  const Element elements[] = {
      {&v.e, "e     ##.##########"}, {&v.a, "a    ###.##########"},   {&v.q, "q    ###.##########"},
      {&v.i, "i    ###.########"},   {&v.node, "Nod  ###.########"},   {&v.w, "w    ###.########"},
      {&v.m0, "M0   ###.########"},  {&v.tp, "Tp #######.###########"},
  };
  for (const Element& element : elements) {
    *element.value = NumberFromSixthCharacter(in);
    console.ConsoleWrite(PictureFormat(element.mask, {*element.value}));
    console.ConsoleNewLine();
  }
  int n = 6;
  const Element non_gravitational[] = {
      {&v.a1, "A1    ##.######^^^^"}, {&v.a2, "A2    ##.######^^^^"}, {&v.a3, "A3    ##.######^^^^"}};
  for (const Element& element : non_gravitational) {
    *element.value = NumberFromSixthCharacter(in);
    if (*element.value != 0) {
      ++n;
      console.ConsoleWrite(PictureFormat(element.mask, {*element.value}));
      console.ConsoleNewLine();
    }
  }
  data.parameter_count = n;
  data.covariance = Matrix(n);
  data.covariance_copy = Matrix(n);

  ReadLine(in, [](unsigned char) {});  // input line 13: skipped

  PictureMask covariance_mask("##.###^^^^ ");
  std::string text;
  for (int row = 1; row <= n; ++row) {
    console.ConsoleNewLine();
    for (int column = 1; column <= n; ++column) {
      const Real value = ReadNumberField(in);
      data.covariance(row, column) = value;
      data.covariance_copy(row, column) = value;
      text.clear();
      covariance_mask.Append(text, &value, 1);
      console.ConsoleWrite(text);
    }
  }
  console.ConsoleNewLine();
  ::close(fd);
  return true;
}
