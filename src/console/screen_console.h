// ScreenConsole: the console operations on an in-memory screen, drawn through a
// Terminal.
//
// The screen is W x H cells (byte + colour), a cursor and the pending-scroll flag.
// W and H are the terminal's size, read again at every operation; when it has
// changed, the screen is made again at the new size from what was written since
// the last clear (so a terminal narrowed and widened again shows all of it).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_editing.h"
#include "core/console.h"
#include "platform/terminal.h"

class LineInput;

// The screen buffer: cells, cursor (1-based) and PendingScroll. Every cell it
// writes or clears is light grey on black.
class ScreenModel {
 public:
  ScreenModel(int columns, int rows);

  int Columns() const { return frame_.columns; }
  int Rows() const { return frame_.rows; }
  int CursorColumn() const { return frame_.cursor_column; }
  int CursorRow() const { return frame_.cursor_row; }
  bool PendingScroll() const { return pending_scroll_; }
  const Cell& At(int column, int row) const { return frame_.At(column, row); }
  std::string RowText(int row) const { return frame_.RowText(row); }
  const Frame& View() const { return frame_; }

  // A new size. The cells that still fit keep their places; when the cursor's row
  // no longer fits, the top rows go first so that the cursor's row stays (at the
  // bottom). The cursor's column is clamped. A scroll that was pending when the
  // screen grows taller is made by moving the cursor to the new row below.
  void Resize(int columns, int rows);
  // Every cell a space; the cursor at column 1 of row 1; no pending scroll.
  void Clear();
  // One byte of a write: the pending scroll first, then the byte at the cursor, then
  // the cursor one column on (wrapping at W; on the last cell of the bottom row the
  // cursor goes to column 1 of that row and the scroll is left pending).
  void Put(unsigned char byte);
  void Write(std::string_view text);
  // The line end (see ConsoleNewLine).
  void NewLine();
  // The whole screen up one row; the bottom row becomes spaces.
  void Scroll();
  // The cursor one cell back: from column 1 to column W of the row above; while a
  // scroll is pending, to the last cell of the bottom row (clearing the flag). At
  // column 1 of row 1 it stays.
  void StepBack();
  void SetCursorVisible(bool visible) { frame_.cursor_visible = visible; }

 private:
  Frame frame_;
  bool pending_scroll_ = false;
};

class ScreenConsole : public Console {
 public:
  // Keys come from the terminal, or from `lines` when given (stdin of a script,
  // with the screen still drawn on the terminal).
  explicit ScreenConsole(std::unique_ptr<Terminal> terminal, std::unique_ptr<LineInput> lines = nullptr);
  ~ScreenConsole() override;

  void ConsoleSetup() override;
  void ConsoleClear() override;
  void ConsoleWrite(std::string_view text) override;
  void ConsoleNewLine() override;
  std::string ConsoleReadLine() override;
  std::string ConsoleWaitKey() override;
  // The last line read from the keyboard in the bytes typed (UTF-8); nothing for
  // lines from a byte stream.
  std::optional<std::string> ConsoleLineAsTyped() override;
  // Looks at the keys typed so far (without waiting); also draws the screen again
  // after a size change or a continue.
  bool ConsoleStopRequested() override;
  // With lines from a byte stream: the stream ended before the last line.
  bool ConsoleInputEnded() override;

  const ScreenModel& Model() const { return model_; }

  // What is kept of the writes since the last clear, at most, to make the screen
  // again at a new size (far beyond any dialogue's screen).
  static constexpr std::size_t kMaxLogBytes = 1 << 20;

  // How long one look for a key waits before the size is read again.
  static constexpr int kKeyPollMilliseconds = 50;

 private:
  // One operation on the screen since the last clear.
  struct Step {
    enum Kind : unsigned char { kWrite, kNewLine, kBackspace } kind;
    std::string text;  // kWrite
  };

  // Takes the terminal's current size; true when it changed. The screen is then
  // made again at the new size from the operations since the last clear (while
  // they are all kept), else resized keeping what fits.
  bool SyncSize();
  void Log(Step::Kind kind, std::string_view text);
  // SyncSize, then presents the model when it changed or when the terminal lost
  // its picture.
  void Refresh();
  void Present();
  void Backspace();

  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<LineInput> lines_;
  ScreenModel model_;
  KeyQueue keys_;     // the terminal's keys, with those typed during a long piece of work
  TypedLine typed_;   // the last line read from the keyboard
  std::vector<Step> since_clear_;
  std::size_t log_bytes_ = 0;
  bool log_complete_ = true;  // since_clear_ holds every operation since the last clear
};
