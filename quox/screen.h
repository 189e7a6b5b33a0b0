// The cursor, and the copy of the screen that a pipeline holds around its
// work, so that a successful run ends with the screen as it was right after
// the password entry.
//
// The terminal keeps the copy itself: its alternate screen, to which
// saveScreen switches and from which restoreScreen switches back. The
// cursor is followed by the console, since a terminal cannot be asked for it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "quox/run_state.h"

namespace quox {

inline constexpr std::string_view PleaseWait = "Bitte warten ...";

// The cursor's column and row as the console follows them: the row counts
// lines, so it only serves to find the place again with setCursor.
// The two take their arguments in the orders of the video services they stand
// for: the cursor is read as column and row, and set as row and column.
void getCursor(const platform::Console& console, std::uint8_t& column, std::uint8_t& row);
// Puts the cursor at a place that getCursor gave.
void setCursor(platform::Console& console, std::uint8_t row, std::uint8_t column);
void hideCursor(platform::Console& console);
void showCursor(platform::Console& console);

// Copies the screen: what is written from now on goes to a second page, and
// the screen as it is stays behind untouched. The cursor keeps its place
// and is visible afterwards.
void saveScreen(platform::Console& console);
// Puts the copy back: what was written since saveScreen disappears and the
// screen shows what it showed then, the cursor where it stood, visible.
void restoreScreen(platform::Console& console);

// The screen copy as a pipeline holds it, from after the password entry to
// its successful end. Every other way out (a message and the end, the fatal
// error report, an exception) leaves the copy by the destructor so that
// "Bitte warten ..." and what followed stay visible; exit() and signals are
// covered by the console itself.
class ScreenCopy {
 public:
  // Notes the cursor in state.savedCursorColumn and state.savedCursorRow,
  // saves the screen, puts the cursor back there and writes "Bitte warten
  // ..." and a line end.
  ScreenCopy(RunState& state, platform::Console& console);
  // The successful end: restoreScreen, then the cursor to the saved place.
  void restore();
  ~ScreenCopy();
  ScreenCopy(const ScreenCopy&) = delete;
  ScreenCopy& operator=(const ScreenCopy&) = delete;

 private:
  RunState& state_;
  platform::Console& console_;
  bool restored_ = false;
};

}  // namespace quox
