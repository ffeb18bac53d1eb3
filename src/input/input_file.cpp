#include "input/input_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "core/power_of_ten.h"
#include "core/printable.h"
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

// Reads one line and hands each of its bytes to `take`, which returns false to
// stop the reading at once (the rest of the line is then left unread). A line
// ends at a CR (an LF directly after it belongs to the line end), before a
// Ctrl-Z, or at the end of the data; an LF anywhere else is a character of the
// line. Returns true when the line ended at a CR.
template <typename Take>
bool ReadLine(ByteReader& in, Take&& take) {
  for (;;) {
    const int c = in.Peek();
    if (c == ByteReader::kEnd || c == kCtrlZ) return false;
    in.Get();
    if (c == '\r') {
      if (in.Peek() == '\n') in.Get();
      return true;
    }
    if (!take(static_cast<unsigned char>(c))) return false;
  }
}

void SkipLine(ByteReader& in) {
  ReadLine(in, [](unsigned char) { return true; });
}

// ParseNumber of a line from its sixth character to its end, streamed.
Real NumberFromSixthCharacter(ByteReader& in) {
  NumberScanner scanner;
  long position = 0;
  bool open = true;
  ReadLine(in, [&](unsigned char c) {
    if (++position >= 6 && open) open = scanner.Feed(c);
    return true;
  });
  return scanner.Finish();
}

// The input file as the user named it: a FIFO is waited for like any slow file.
// An open interrupted by a signal is tried again while the stop check (asked
// then) says to go on; it says to stop: -1 and `stopped`. With no stop check, an
// interrupted open is -1 and `interrupted`: a handler that does not restart the
// call (not the program's own, which do) ran while a FIFO waited for its writer.
int OpenInput(const std::string& name, const StopCheck& stop, bool& stopped, bool& interrupted) {
  stopped = false;
  interrupted = false;
  if (name.empty()) return -1;
  for (;;) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != EINTR) return fd;
    if (!stop) {
      interrupted = true;
      return -1;
    }
    if (stop()) {
      stopped = true;
      return -1;
    }
  }
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void (*g_scratch_in_place_hook)(const std::string&) = nullptr;

// 10^q as a Real (0 below the range, infinite above it).
Real UnitOfExponent(std::int64_t q) {
  if (q < -6000) return 0;
  if (q > 6000) return ScaleByPowerOfTen(1, 6000);
  return ScaleByPowerOfTen(1, static_cast<int>(q));
}

// First pass: clean the input file into the scratch file and put it in place.
// Returns the first-line values through `nominal`, what the lines looked like
// through `seen`, and the scratch file's descriptor, open for reading it back
// from its start, through `scratch_fd`.
bool CleanIntoScratch(const std::string& input_name, const std::string& scratch_name, const StopCheck& stop,
                      NominalElements& nominal, InputObservations& seen, int& scratch_fd, std::string& error) {
  scratch_fd = -1;
  bool stopped = false;
  bool interrupted = false;
  const int fd = OpenInput(input_name, stop, stopped, interrupted);
  if (stopped) {
    error = kInputStoppedText;
    return false;
  }
  if (interrupted) {
    // That is no input without lines (once read as one, and reported as a
    // singular covariance): the caller's handler asked for something.
    error = "cannot open " + Printable(input_name) + ": interrupted by a signal (" + std::strerror(EINTR) + ")";
    return false;
  }
  OutputFile scratch;
  if (!scratch.Open(scratch_name, LinkPolicy::kReplaceLink, error)) {
    error = "cannot write " + Printable(scratch_name) + ": " + error;
    if (fd >= 0) ::close(fd);
    return false;
  }
  BufferedWriter out(scratch);
  std::string& buffer = out.buffer();

  // An input that cannot be opened or read yields only missing lines.
  ByteReader in(fd);
  in.SetStopCheck(&stop);
  in.SkipPrefix(kByteOrderMark);

  // Line 1, raw: the epoch is the number it starts with; the diameter and the
  // absolute magnitude stand in characters 15-22 and 25-29. Every byte taken
  // stops the reading once a write has failed (MaybeFlush writes).
  NumberScanner epoch;
  bool epoch_open = true;
  char head[29];
  std::size_t head_len = 0;
  bool ended_at_cr = ReadLine(in, [&](unsigned char c) {
    if (epoch_open) epoch_open = epoch.Feed(c);
    if (head_len < sizeof head) head[head_len++] = static_cast<char>(c);
    if (c == '\n') seen.lone_line_feed = true;
    buffer.push_back(static_cast<char>(c));
    out.MaybeFlush();
    return out.ok();
  });
  seen.cr_line_end = ended_at_cr;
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
  while (out.ok() && !in.stopped() && !AtEndOfData(in)) {
    ++count;
    long long cut = count >= 13 ? 5 : 0;
    ended_at_cr = ReadLine(in, [&](unsigned char c) {
      const bool blank_out = c == '\t' || c < 32;
      if (c == '\n') seen.lone_line_feed = true;
      const int width = blank_out ? 5 : 1;
      for (int k = 0; k < width; ++k) {
        if (cut > 0) {
          --cut;
          continue;
        }
        buffer.push_back(blank_out ? ' ' : static_cast<char>(c));
      }
      out.MaybeFlush();
      return out.ok();
    });
    if (ended_at_cr) seen.cr_line_end = true;
    buffer.append("\r\n");
    out.MaybeFlush();
  }
  if (fd >= 0) ::close(fd);
  if (in.stopped()) {
    error = kInputStoppedText;
    return false;  // `scratch` removes its temporary
  }

  if (!out.Flush()) {
    error = "cannot write " + Printable(scratch_name) + ": " + out.error();
    return false;  // `scratch` removes its temporary
  }
  scratch_fd = scratch.CommitForReading(error);
  if (scratch_fd < 0) {
    error = "cannot write " + Printable(scratch_name) + ": " + error;
    return false;
  }
  return true;
}

}  // namespace

bool ReadInputFile(const std::string& input_name, const std::string& scratch_name, Console& console,
                   InputData& data, std::string& error, const StopCheck& stop) {
  NominalElements& v = data.nominal;
  v = NominalElements{};
  data.seen = InputObservations{};
  int fd = -1;
  if (!CleanIntoScratch(input_name, scratch_name, stop, v, data.seen, fd, error)) return false;
  if (g_scratch_in_place_hook != nullptr) g_scratch_in_place_hook(scratch_name);

  // Second pass: the scratch file read back through the descriptor that wrote
  // it, never reopened by name: another run in the same folder may have put its
  // own JPLDAT.TMP there since.
  ByteReader in(fd);
  in.SetStopCheck(&stop);
  SkipLine(in);  // line 1: its values were taken in the first pass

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
  data.inverse_covariance = Matrix(n);
  data.covariance_unit = Matrix(n);

  SkipLine(in);  // input line 13: skipped

  PictureMask covariance_mask("##.###^^^^ ");
  std::string text;
  for (int row = 1; row <= n; ++row) {
    console.ConsoleNewLine();
    for (int column = 1; column <= n; ++column) {
      NumberFieldFacts facts;
      const Real value = ReadNumberField(in, facts);
      data.covariance(row, column) = value;
      data.inverse_covariance(row, column) = value;
      if (facts.number) ++data.seen.covariance_numbers;
      // A zero's digits give no scale: it is taken as exact (unit 0).
      if (facts.number && value != 0) data.covariance_unit(row, column) = UnitOfExponent(facts.last_digit_exponent);
      if (facts.not_finite) data.seen.covariance_not_finite = true;
      text.clear();
      covariance_mask.Append(text, &value, 1);
      console.ConsoleWrite(text);
    }
  }
  console.ConsoleNewLine();
  ::close(fd);
  if (in.stopped()) {
    error = kInputStoppedText;  // the values read after the stop are not the file's
    return false;
  }
  return true;
}

void SetScratchInPlaceHookForTesting(void (*hook)(const std::string& scratch_name)) {
  g_scratch_in_place_hook = hook;
}
