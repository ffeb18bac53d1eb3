// The screen console over arbitrary operations and key sequences.
//
// Each input byte picks an operation: write text, line end, clear, setup, read a
// line, wait for a key, resize. The keys of a read come from the following input
// bytes as a terminal would send them, through the KeyDecoder (escape sequences,
// UTF-8, lone ESC settled by a timeout); 0xFF in the key bytes marks a resize or
// a look that finds no key. When the bytes run out the terminal gives Enter, so
// every read ends. Every frame is also rendered for a terminal (FrameRenderer).
//
// Properties: the model always has the terminal's size (at least 1 by 1) and the
// cursor lies on the screen; every frame shown is the model; a write that fits
// on the cursor's row puts its bytes there; a clear leaves blanks and the cursor
// at home; a read line is what the keys typed (Enter ends it, Backspace takes
// the last byte back, characters below 32 and keys without a character do
// nothing, at most 10000 bytes); a key wait ends on the first key that ends it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "console/line_editing.h"
#include "console/plain_console.h"
#include "console/screen_console.h"
#include "platform/key_decoder.h"
#include "platform/posix_terminal.h"
#include "platform/terminal.h"

namespace {

std::string_view g_input;

class FuzzTerminal : public Terminal {
 public:
  explicit FuzzTerminal(FuzzBytes& bytes) : bytes_(bytes) {}

  ScreenSize Size() override { return size_; }
  void Present(const Frame& frame) override {
    FuzzCheck(frame.columns >= 1 && frame.rows >= 1, "a frame smaller than 1 by 1", g_input);
    FuzzCheck(frame.cells.size() == static_cast<std::size_t>(frame.columns) * static_cast<std::size_t>(frame.rows),
              "a frame whose cells do not fill it", g_input);
    last_frame = frame;
    ++presents;
    renderer_.Render(frame, size_);
  }
  std::optional<KeyEvent> NextKey(int) override {
    for (;;) {
      if (std::optional<KeyEvent> key = decoder_.Take()) return Give(*key);
      if (bytes_.empty()) {
        if (decoder_.Pending()) {
          decoder_.Timeout();
          continue;
        }
        return Give(KeyEvent::Char(13));  // the keyboard has nothing more: Enter
      }
      const unsigned char b = bytes_.Byte();
      if (b != 0xFF) {
        decoder_.Feed(b);
        continue;
      }
      switch (bytes_.Byte() % 3) {
        case 0:
          Resize(bytes_.Byte(), bytes_.Byte());
          return std::nullopt;
        case 1:
          decoder_.Timeout();
          continue;
        default:
          return std::nullopt;
      }
    }
  }

  // Small screens reach the wrap and scroll edges most often.
  void Resize(unsigned char columns, unsigned char rows) { size_ = ScreenSize{1 + columns % 64, 1 + rows % 24}; }

  std::vector<KeyEvent> keys_given;
  Frame last_frame;
  int presents = 0;

 private:
  KeyEvent Give(const KeyEvent& key) {
    keys_given.push_back(key);
    return key;
  }
  FuzzBytes& bytes_;
  ScreenSize size_{20, 6};
  KeyDecoder decoder_;
  FrameRenderer renderer_;
};

bool SameFrame(const Frame& a, const Frame& b) {
  return a.columns == b.columns && a.rows == b.rows && a.cells == b.cells && a.cursor_column == b.cursor_column &&
         a.cursor_row == b.cursor_row && a.cursor_visible == b.cursor_visible;
}

void CheckModel(const ScreenModel& model, const FuzzTerminal& terminal) {
  const ScreenSize size = const_cast<FuzzTerminal&>(terminal).Size();
  FuzzCheck(model.Columns() == size.columns && model.Rows() == size.rows, "the model lost the terminal's size",
            g_input);
  FuzzCheck(model.CursorColumn() >= 1 && model.CursorColumn() <= model.Columns() && model.CursorRow() >= 1 &&
                model.CursorRow() <= model.Rows(),
            "the cursor left the screen", g_input);
}

// The line that the keys type, by the line-editing rules.
std::string LineTypedBy(const std::vector<KeyEvent>& keys) {
  std::string line;
  for (const KeyEvent& key : keys) {
    switch (LineEditFor(key)) {
      case LineEdit::kEnter: return line;
      case LineEdit::kBackspace:
        if (!line.empty()) line.pop_back();
        break;
      case LineEdit::kAppend:
        if (line.size() < kMaxLineBytes) line.push_back(static_cast<char>(key.character));
        break;
      case LineEdit::kNone: break;
    }
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_input = std::string_view(reinterpret_cast<const char*>(data), size);
  FuzzBytes bytes(data, size);
  auto owned = std::make_unique<FuzzTerminal>(bytes);
  FuzzTerminal& terminal = *owned;
  ScreenConsole console(std::move(owned));
  console.ConsoleSetup();
  console.ConsoleClear();

  while (!bytes.empty()) {
    const unsigned char op = bytes.Byte();
    const ScreenModel& model = console.Model();
    const int presents_before = terminal.presents;
    switch (op % 8) {
      case 0:
      case 1: {
        const std::string text(bytes.Take(op / 8 % 24));
        const bool same_size = terminal.Size() == ScreenSize{model.Columns(), model.Rows()};
        const int column = model.CursorColumn(), row = model.CursorRow();
        const bool fits = same_size && !model.PendingScroll() && column - 1 + static_cast<int>(text.size()) <= model.Columns();
        console.ConsoleWrite(text);
        if (fits) {
          for (std::size_t k = 0; k < text.size(); ++k) {
            FuzzCheck(model.At(column + static_cast<int>(k), row).byte == static_cast<unsigned char>(text[k]),
                      "a written byte is not in its cell", g_input);
          }
        }
        break;
      }
      case 2:
        console.ConsoleNewLine();
        FuzzCheck(model.CursorColumn() == 1 && !model.PendingScroll(), "a line end left the cursor mid-row", g_input);
        break;
      case 3:
        console.ConsoleClear();
        for (int r = 1; r <= model.Rows(); ++r) {
          FuzzCheck(model.RowText(r) == std::string(static_cast<std::size_t>(model.Columns()), ' '),
                    "a clear left a cell", g_input);
        }
        FuzzCheck(model.CursorColumn() == 1 && model.CursorRow() == 1, "a clear left the cursor away", g_input);
        break;
      case 4:
        console.ConsoleSetup();
        break;
      case 5: {
        terminal.keys_given.clear();
        const std::string line = console.ConsoleReadLine();
        FuzzCheck(line == LineTypedBy(terminal.keys_given), "the line read is not the line typed", g_input);
        FuzzCheck(!terminal.keys_given.empty() && LineEditFor(terminal.keys_given.back()) == LineEdit::kEnter,
                  "a read ended without Enter", g_input);
        break;
      }
      case 6: {
        terminal.keys_given.clear();
        const std::string key = console.ConsoleWaitKey();
        FuzzCheck(!terminal.keys_given.empty(), "a key wait ended without a key", g_input);
        for (std::size_t k = 0; k + 1 < terminal.keys_given.size(); ++k) {
          FuzzCheck(!EndsKeyWait(terminal.keys_given[k]), "a key wait went on past a key that ends it", g_input);
        }
        FuzzCheck(EndsKeyWait(terminal.keys_given.back()), "a key wait ended on a key that does not end it", g_input);
        FuzzCheck(key == KeyWaitText(terminal.keys_given.back()), "a key wait gave another key's text", g_input);
        break;
      }
      case 7: {
        const unsigned char columns = bytes.Byte(), rows = bytes.Byte();
        terminal.Resize(columns, rows);
        console.ConsoleWrite("");  // an empty write takes the new size
        break;
      }
    }
    CheckModel(model, terminal);
    if (terminal.presents != presents_before) {
      FuzzCheck(SameFrame(terminal.last_frame, model.View()), "the frame shown is not the model", g_input);
    }
  }
  return 0;
}
