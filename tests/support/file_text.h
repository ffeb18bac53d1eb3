// Whole files in tests: a file's bytes read back (through the program's own
// whole-file reader) or written, and the text written to a temporary stdio stream.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/whole_file.h"

// The file's bytes; empty when it cannot be read.
inline std::string ReadBytes(const std::filesystem::path& path) {
  WholeFile file;
  std::string error;
  if (!ReadWholeFile(path.string(), file, error)) return std::string();
  return file.bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The whole text written to a temporary stdio stream, which is closed.
inline std::string Drain(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  std::fclose(f);
  return text;
}
