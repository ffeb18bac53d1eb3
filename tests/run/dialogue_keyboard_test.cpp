// The whole dialogue on the screen console with a scripted keyboard: names typed
// in UTF-8 reach the file system as typed, and Ctrl+C or Esc while the clone file
// is written cancels the run.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "console/plain_console.h"
#include "console/screen_console.h"
#include "core/clock.h"
#include "core/exit_status.h"
#include "platform/system_clock.h"
#include "run/batch_run.h"
#include "run/clone_run.h"
#include "support/file_text.h"
#include "support/scripted_terminal.h"
#include "support/temp_workdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSample = fs::path(ORBCLONE_SOURCE_DIR) / "samples" / "eros_6.txt";
constexpr TimeOfDay kReading{12, 0, 0, 0};

KeyEvent Typed(unsigned char glyph, char32_t code_point) {
  KeyEvent key = KeyEvent::Char(glyph);
  key.code_point = code_point;
  return key;
}

struct Dialogue {
  Dialogue() {
    auto owned = std::make_unique<ScriptedTerminal>(ScreenSize{80, 25});
    terminal = owned.get();
    console = std::make_unique<ScreenConsole>(std::move(owned));
  }
  // The screen's rows as text, one after another.
  std::string Screen() const {
    std::string text;
    for (int row = 1; row <= console->Model().Rows(); ++row) text += console->Model().RowText(row) + "\n";
    return text;
  }
  ScriptedTerminal* terminal;
  std::unique_ptr<ScreenConsole> console;
};

bool TemporaryLeft(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".", 0) == 0) return true;
  }
  return false;
}

// "é.txt" typed on a UTF-8 terminal used to reach the file system as the code page
// 437 byte 0x82 and was "File not found!". The name as typed finds the file; the
// clone file is named and made as a batch run with the same name makes it (its
// records named by the name's first three bytes); the screen shows the glyphs.
TEST(DialogueKeyboard, Utf8NamesReachTheFileSystemAsTyped) {
  TempWorkdir work;
  fs::copy_file(kSample, "\xc3\xa9.txt");
  Dialogue d;
  const KeyEvent e_acute = Typed(0x82, 0xE9);
  d.terminal->Key(e_acute);
  d.terminal->Type(".txt");
  d.terminal->Enter();
  d.terminal->Key(e_acute);
  d.terminal->Type("t");
  d.terminal->Enter();
  d.terminal->Type("3");
  d.terminal->Enter();
  // A key typed while the clones are written: kept, it ends the closing key wait.
  d.terminal->Key(KeyEvent::Char('x'));
  d.terminal->nothing_when_done = true;
  FixedClock clock(kReading);
  EXPECT_EQ(CloneRun(*d.console, clock), kExitWritten);
  const std::string screen = d.Screen();
  EXPECT_NE(screen.find("Filename ? \x82.txt"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("File not found!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("File \x82t.KRT written, press any key to terminate"), std::string::npos) << screen;
  ASSERT_TRUE(fs::exists("\xc3\xa9t.KRT"));
  EXPECT_FALSE(fs::exists("\x82t.KRT"));

  EXPECT_NE(ReadBytes("\xc3\xa9t.KRT").find(" \xc3\xa9t0 "), std::string::npos)
      << "record 0 is not named by the name's first three bytes";
  fs::rename("\xc3\xa9t.KRT", "dialogue.KRT");

  BatchOptions batch;
  batch.input_name = "\xc3\xa9.txt";
  batch.output_name = "\xc3\xa9t";
  batch.quiet = true;
  batch.has_clock = true;
  batch.clock = kReading;
  batch.clone_count = 3;
  SystemClock unused;
  ASSERT_EQ(BatchRun(batch, unused), kExitWritten);
  const std::string dialogue_file = ReadBytes("dialogue.KRT");
  const std::string batch_file = ReadBytes("\xc3\xa9t.KRT");
  EXPECT_EQ(dialogue_file, batch_file);
}

// Ctrl+C or Esc while the clone file is written: the run ends with status 130,
// one line says so, no key is waited for, the older file stays, no temporary.
TEST(DialogueKeyboard, CtrlCOrEscWhileWritingCancels) {
  for (const KeyEvent stop : {KeyEvent::Char(3), KeyEvent::Char(27)}) {
    SCOPED_TRACE(int(stop.character));
    TempWorkdir work;
    fs::copy_file(kSample, "in.txt");
    WriteBytes("big.KRT", "older\r\n");
    Dialogue d;
    d.terminal->Type("in.txt");
    d.terminal->Enter();
    d.terminal->Type("big");
    d.terminal->Enter();
    d.terminal->Type("2000000000");
    d.terminal->Enter();
    d.terminal->Nothing();  // the first look during the run finds nothing
    d.terminal->Key(stop);  // the next one finds the stop key
    FixedClock clock(kReading);
    EXPECT_EQ(CloneRun(*d.console, clock), kExitInterrupted);
    EXPECT_EQ(d.terminal->KeysLeft(), 0u);  // and no key wait after it (the script would have run out)
    EXPECT_NE(d.Screen().find("Cancelled, no clone file was written"), std::string::npos) << d.Screen();
    EXPECT_EQ(ReadBytes("big.KRT"), "older\r\n");
    EXPECT_FALSE(TemporaryLeft(work.path()));
  }
}

}  // namespace
