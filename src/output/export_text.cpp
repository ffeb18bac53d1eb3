#include "output/export_text.h"

#include <charconv>

#include "core/printable.h"
#include "output/exact_digits.h"

namespace {

constexpr int kExactDigits = 21;    // every Real back exactly
constexpr int kMercuryDigits = 17;  // every double back exactly

bool NeedsQuotes(std::string_view name) { return name.find_first_of(",\"\r\n") != std::string_view::npos; }

void AppendCsvName(std::string& out, std::string_view name) {
  if (!NeedsQuotes(name)) {
    out.append(name);
    return;
  }
  out.push_back('"');
  for (const char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The plain form: std::to_chars of the double.
std::size_t WriteMercuryNumberByLibrary(char* text, double x) {
  const std::to_chars_result r =
      std::to_chars(text, text + kExactNumberRoom, x, std::chars_format::general, kMercuryDigits);
  return static_cast<std::size_t>(r.ptr - text);
}

void AppendMercuryNumber(std::string& out, Real x) {
  char text[kExactNumberRoom];
  const double d = static_cast<double>(x);
  // The same text by integer arithmetic where it can (output/exact_digits.h).
  std::size_t size = DoubleDigits17(text, d);
  if (size == 0) size = WriteMercuryNumberByLibrary(text, d);
  out.append(text, size);
}

}  // namespace

std::size_t WriteExactNumberByLibrary(char* out, Real x) {
  const std::to_chars_result r = std::to_chars(out, out + kExactNumberRoom, x, std::chars_format::general, kExactDigits);
  return static_cast<std::size_t>(r.ptr - out);
}

std::size_t WriteExactNumber(char* out, Real x) {
  // The same text by integer arithmetic for the values records hold (a fifth of
  // the library's time; output/exact_digits.h), the library's for the rest.
  const std::size_t size = ExactDigits21(out, x);
  return size != 0 ? size : WriteExactNumberByLibrary(out, x);
}

std::string ExactNumberText(Real x) {
  char text[kExactNumberRoom];
  return std::string(text, WriteExactNumber(text, x));
}

void AppendExactNumber(std::string& out, Real x) {
  char text[kExactNumberRoom];
  out.append(text, WriteExactNumber(text, x));
}

std::string MercuryNumberText(Real x) {
  std::string out;
  AppendMercuryNumber(out, x);
  return out;
}

void AppendCsvRow(std::string& out, std::string_view name, std::int32_t code, const Real* values,
                  std::size_t count) {
  AppendCsvName(out, name);
  char text[16];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, code);
  out.push_back(',');
  out.append(text, r.ptr);
  for (std::size_t j = 0; j < count; ++j) {
    out.push_back(',');
    AppendExactNumber(out, values[j]);
  }
  out.push_back('\n');
}

std::string MercuryHeaderText(std::string_view source) {
  std::string out =
      ")O+_06 Small-body initial data  (WARNING: Do not delete this line!!)\n"
      ") Lines beginning with `)' are ignored.\n"
      ") orbclone export of ";
  out += Printable(source);
  out +=
      ": heliocentric elements, ecliptic and equinox J2000\n"
      ")---------------------------------------------------------------------\n"
      " style (Cartesian, Asteroidal, Cometary) = Cometary\n"
      ")---------------------------------------------------------------------\n";
  return out;
}

std::string MercuryName(std::int64_t k) {
  std::string name = "C0000000";
  for (std::size_t at = name.size() - 1; k > 0 && at > 0; --at, k /= 10) name[at] = static_cast<char>('0' + k % 10);
  return name;
}

void AppendMercuryBody(std::string& out, std::int64_t k, Real epoch, const MercuryBody& body, bool with_forces) {
  out.push_back(' ');
  out += MercuryName(k);
  out += " ep=";
  AppendMercuryNumber(out, epoch);
  if (with_forces) {
    out += " a1=";
    AppendMercuryNumber(out, body.a1);
    out += " a2=";
    AppendMercuryNumber(out, body.a2);
    out += " a3=";
    AppendMercuryNumber(out, body.a3);
  }
  out += "\n ";
  for (const Real x : {body.q, body.e, body.i, body.w, body.node, body.tp}) {
    AppendMercuryNumber(out, x);
    out.push_back(' ');
  }
  out += "0 0 0\n";
}
