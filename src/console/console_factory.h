// MakeConsole: the console for this process, chosen from its real file descriptors.
//
//   keys:   the controlling terminal (/dev/tty), in raw mode, even when stdin is
//           redirected; when it cannot be opened, lines from stdin.
//   screen: stdout when it is a terminal, else stderr when that is one, drawn as
//           the screen model (ScreenConsole); when neither is a terminal, the text
//           goes plainly to stdout (PlainConsole).
//
// Nothing is changed on the terminal until ConsoleSetup. When `screen_on_terminal`
// is given, it tells whether the screen is drawn on a terminal (ScreenConsole).
#pragma once

#include <memory>

#include "core/console.h"

std::unique_ptr<Console> MakeConsole(bool* screen_on_terminal = nullptr);
