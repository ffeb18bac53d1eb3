/*
 * Keeps a grid of cells in memory and hands the whole of it to the terminal after a change. A
 * write or a line end first lets SyncSize adopt the terminal's size, then changes model_, logs the
 * same step in since_clear_ and presents. Log and model must agree whenever SyncSize runs, since a
 * size change replays the log into a fresh model. Clearing the screen restarts the log. Input
 * comes from lines_ when it is set, otherwise from the terminal's keys.
 */
#include "console/screen_console.h"

#include <algorithm>
#include <vector>
#include <utility>

#include "console/plain_console.h"

// ---- ScreenModel ----

ScreenModel::ScreenModel(int columns, int rows) {
  frame_.columns = std::max(columns, 1);
  frame_.rows = std::max(rows, 1);
  frame_.cells.assign(static_cast<std::size_t>(frame_.columns) * static_cast<std::size_t>(frame_.rows), Cell{});
}

void ScreenModel::Resize(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  if (columns == frame_.columns && rows == frame_.rows) return;

  int cursor_row = frame_.cursor_row;
  if (pending_scroll_ && rows > frame_.rows) {
    // The row below the full bottom row now exists: go there instead of scrolling.
    pending_scroll_ = false;
    cursor_row += 1;
    frame_.cursor_column = 1;
  }
  // Rows lost at the top: going from 24 rows to 20 with the cursor on row 22 gives 2, so old rows
  // 3 to 22 become 1 to 20 and the cursor lands on 20.
  const int shift = cursor_row > rows ? cursor_row - rows : 0;

  Frame next;
  next.columns = columns;
  next.rows = rows;
  next.cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), Cell{});
  for (int row = 1; row <= rows; ++row) {
    const int old_row = row + shift;
    if (old_row > frame_.rows) break;
    for (int column = 1; column <= std::min(columns, frame_.columns); ++column) {
      next.At(column, row) = frame_.At(column, old_row);
    }
  }
  next.cursor_row = cursor_row - shift;
  next.cursor_column = std::min(frame_.cursor_column, columns);
  next.cursor_visible = frame_.cursor_visible;
  frame_ = std::move(next);
}

void ScreenModel::Clear() {
  std::fill(frame_.cells.begin(), frame_.cells.end(), Cell{});
  frame_.cursor_column = 1;
  frame_.cursor_row = 1;
  pending_scroll_ = false;
}

void ScreenModel::Scroll() {
  const auto width = static_cast<std::ptrdiff_t>(frame_.columns);
  // The destination starts before the source, so this overlapping move is well defined; with a
  // single row it moves nothing and the fill blanks that row.
  std::move(frame_.cells.begin() + width, frame_.cells.end(), frame_.cells.begin());
  std::fill(frame_.cells.end() - width, frame_.cells.end(), Cell{});
}

void ScreenModel::Put(unsigned char byte) {
  if (pending_scroll_) {
    pending_scroll_ = false;
    Scroll();
  }
  frame_.At(frame_.cursor_column, frame_.cursor_row) = Cell{byte, kLightGreyOnBlack};
  if (frame_.cursor_column < frame_.columns) {
    ++frame_.cursor_column;
  } else if (frame_.cursor_row < frame_.rows) {
    frame_.cursor_column = 1;
    ++frame_.cursor_row;
  } else {
    // On 80 x 24, a byte at column 80 of row 24 leaves the cursor at column 1 of row 24 with the
    // top row still visible; the next Put scrolls before it stores.
    frame_.cursor_column = 1;
    pending_scroll_ = true;
  }
}

void ScreenModel::Write(std::string_view text) {
  for (char c : text) Put(static_cast<unsigned char>(c));
}

void ScreenModel::NewLine() {
  if (frame_.cursor_row < frame_.rows) {
    ++frame_.cursor_row;
  } else {
    // A pending scroll means the cursor already belongs on the row below, so ending that row takes
    // a second scroll.
    if (pending_scroll_) Scroll();
    Scroll();
  }
  frame_.cursor_column = 1;
  pending_scroll_ = false;
}

void ScreenModel::StepBack() {
  if (pending_scroll_) {
    pending_scroll_ = false;
    frame_.cursor_column = frame_.columns;
    frame_.cursor_row = frame_.rows;
  } else if (frame_.cursor_column > 1) {
    --frame_.cursor_column;
  } else if (frame_.cursor_row > 1) {
    frame_.cursor_column = frame_.columns;
    --frame_.cursor_row;
  }
}

// ---- ScreenConsole ----

ScreenConsole::ScreenConsole(std::unique_ptr<Terminal> terminal, std::unique_ptr<LineInput> lines)
    : terminal_(std::move(terminal)), lines_(std::move(lines)), model_(1, 1) {
  SyncSize();
}

// Defined here because the header only declares LineInput, and destroying its unique_ptr needs the
// complete type.
ScreenConsole::~ScreenConsole() = default;

bool ScreenConsole::SyncSize() {
  const ScreenSize size = terminal_->Size();
  if (size.columns == model_.Columns() && size.rows == model_.Rows()) return false;
  if (!log_complete_) {
    model_.Resize(size.columns, size.rows);
    return true;
  }
  // The screen made again at the new size from what was written since the last
  // clear: a terminal narrowed and widened again shows everything again, and a
  // narrow one shows a long line wrapped instead of cut.
  ScreenModel again(size.columns, size.rows);
  // Visibility is not a logged step, so the replay alone would lose it.
  again.SetCursorVisible(model_.View().cursor_visible);
  for (const Step& step : since_clear_) {
    switch (step.kind) {
      case Step::kWrite:
        again.Write(step.text);
        break;
      case Step::kNewLine:
        again.NewLine();
        break;
      case Step::kBackspace:
        // Replayed as moves, not as a stored position, so the right byte is erased even where the
        // new width wraps the line elsewhere.
        again.StepBack();
        again.Put(' ');
        again.StepBack();
        break;
    }
  }
  model_ = std::move(again);
  return true;
}

void ScreenConsole::Log(Step::Kind kind, std::string_view text) {
  if (!log_complete_) return;
  // The extra 1 charges steps without text, so a long run of line ends also reaches the limit.
  log_bytes_ += text.size() + 1;
  if (log_bytes_ > kMaxLogBytes) {
    // Beyond any real dialogue: a size change keeps what fits from here on.
    log_complete_ = false;
    // From here until the next ConsoleClear, SyncSize falls back to ScreenModel::Resize, because a
    // partial log would rebuild a wrong screen.
    since_clear_.clear();
    since_clear_.shrink_to_fit();
    return;
  }
  // Joining adjacent writes keeps a line typed byte by byte in one Step.
  if (kind == Step::kWrite && !since_clear_.empty() && since_clear_.back().kind == Step::kWrite) {
    since_clear_.back().text.append(text);
  } else {
    since_clear_.push_back(Step{kind, std::string(text)});
  }
}

void ScreenConsole::Present() { terminal_->Present(model_.View()); }

void ScreenConsole::Refresh() {
  const bool resized = SyncSize();
  if (resized || terminal_->ScreenLost()) Present();
}

bool ScreenConsole::ConsoleStopRequested() {
  Refresh();
  if (lines_) return false;
  return keys_.StopRequested(*terminal_);
}

void ScreenConsole::ConsoleSetup() {
  terminal_->Setup();
  SyncSize();
  model_.SetCursorVisible(true);
}

void ScreenConsole::ConsoleClear() {
  SyncSize();
  model_.Clear();
  since_clear_.clear();
  log_bytes_ = 0;
  log_complete_ = true;
  Present();
}

void ScreenConsole::ConsoleWrite(std::string_view text) {
  const bool resized = SyncSize();
  if (text.empty()) {
    // An empty write still has to draw a model that SyncSize has just remade.
    if (resized) Present();
    return;
  }
  model_.Write(text);
  Log(Step::kWrite, text);
  Present();
}

void ScreenConsole::ConsoleNewLine() {
  SyncSize();
  model_.NewLine();
  Log(Step::kNewLine, {});
  Present();
}

void ScreenConsole::Backspace() {
  model_.StepBack();
  model_.Put(' ');
  // With a scroll pending, the first StepBack goes to the last cell, the blank sets the flag again
  // and this one clears it, so erasing does not scroll.
  model_.StepBack();
  Log(Step::kBackspace, {});
  Present();
}

bool ScreenConsole::ConsoleInputEnded() { return lines_ && lines_->Ended(); }

std::optional<std::string> ScreenConsole::ConsoleLineAsTyped() {
  if (lines_) return std::nullopt;  // lines from a byte stream are the bytes read
  return typed_.AsTyped();
}

std::string ScreenConsole::ConsoleReadLine() {
  Refresh();
  if (lines_) {
    std::string line = lines_->ReadLine();
    ConsoleWrite(line);
    ConsoleNewLine();
    return line;
  }
  typed_.Clear();
  for (;;) {
    const std::optional<KeyEvent> key = keys_.Next(*terminal_, kKeyPollMilliseconds);
    // Runs after a timeout too, so a size change is drawn while nobody types.
    Refresh();
    if (!key) continue;
    switch (typed_.Take(*key)) {
      case TypedLine::Change::kNone:
        break;
      case TypedLine::Change::kEnded:
        ConsoleNewLine();
        return typed_.Line();
      case TypedLine::Change::kErased:
        Backspace();
        break;
      case TypedLine::Change::kAppended:
        // The view points into typed_, so it must be used up before the next Take or Clear.
        ConsoleWrite(std::string_view(&typed_.Line().back(), 1));
        break;
    }
  }
}

std::string ScreenConsole::ConsoleWaitKey() {
  Refresh();
  if (lines_) return lines_->WaitKey();
  for (;;) {
    const std::optional<KeyEvent> key = keys_.Next(*terminal_, kKeyPollMilliseconds);
    Refresh();
    if (key && EndsKeyWait(*key)) return KeyWaitText(*key);
  }
}
