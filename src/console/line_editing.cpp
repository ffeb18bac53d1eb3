#include "console/line_editing.h"

TypedLine::Change TypedLine::Take(const KeyEvent& key) {
  switch (LineEditFor(key)) {
    case LineEdit::kNone:
      return Change::kNone;
    case LineEdit::kEnter:
      return Change::kEnded;
    case LineEdit::kBackspace:
      if (line_.empty()) return Change::kNone;
      line_.pop_back();
      typed_.resize(typed_.size() - typed_lengths_.back());
      typed_lengths_.pop_back();
      return Change::kErased;
    case LineEdit::kAppend: {
      if (line_.size() >= kMaxLineBytes) return Change::kNone;
      line_.push_back(static_cast<char>(key.character));
      const std::string bytes = TypedBytes(key);
      typed_ += bytes;
      typed_lengths_.push_back(static_cast<unsigned char>(bytes.size()));
      return Change::kAppended;
    }
  }
  return Change::kNone;
}

void TypedLine::Clear() {
  line_.clear();
  typed_.clear();
  typed_lengths_.clear();
}

std::optional<KeyEvent> KeyQueue::Next(Terminal& terminal, int timeout_ms) {
  if (!held_.empty()) {
    const KeyEvent key = held_.front();
    held_.pop_front();
    return key;
  }
  return terminal.NextKey(timeout_ms);
}

bool KeyQueue::StopRequested(Terminal& terminal) {
  for (int look = 0; look < kMaxLooks; ++look) {
    const std::optional<KeyEvent> key = terminal.NextKey(0);
    if (!key) return false;
    if (StopsWork(*key)) return true;
    if (held_.size() < kMaxHeld) held_.push_back(*key);
  }
  return false;
}
