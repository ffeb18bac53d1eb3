// ScratchFolder: a private folder for the files of one piece of work (the input
// stage's scratch file when the program is used as a library), removed with what
// is in it when the object goes.
#pragma once

#include <string>

class ScratchFolder {
 public:
  ScratchFolder() = default;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Removes the files in the folder (the scratch file, and a temporary an atomic
  // replace may have left), then the folder. Nothing is reported.
  ~ScratchFolder();

  // Makes a fresh folder, readable by the user alone, under $TMPDIR (/tmp when it
  // is unset or empty). Returns 0, or the errno of the failure (the folder's
  // name pattern is then pattern()). Once only.
  int Create();
  // The name pattern Create tried: "$TMPDIR/orbclone-XXXXXX".
  const std::string& pattern() const { return pattern_; }
  // The path of a file `name` in the folder.
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string pattern_;
  std::string path_;  // empty until Create succeeds
};
