#include "quox/screen.h"

namespace quox {

void getCursor(const platform::Console& console, std::uint8_t& column, std::uint8_t& row) {
  const platform::Console::CursorPosition at = console.cursorPosition();
  column = at.column;
  row = at.row;
}

void setCursor(platform::Console& console, std::uint8_t row, std::uint8_t column) {
  console.moveCursor({column, row});
}

void hideCursor(platform::Console& console) { console.hideCursor(); }
void showCursor(platform::Console& console) { console.showCursor(); }

void saveScreen(platform::Console& console) {
  hideCursor(console);
  console.beginScreenCopy();
  showCursor(console);
}

void restoreScreen(platform::Console& console) {
  hideCursor(console);
  console.endScreenCopy();
  showCursor(console);
}

ScreenCopy::ScreenCopy(RunState& state, platform::Console& console)
    : state_(state), console_(console) {
  getCursor(console_, state_.savedCursorColumn, state_.savedCursorRow);
  saveScreen(console_);
  setCursor(console_, state_.savedCursorRow, state_.savedCursorColumn);
  console_.writeLine(PleaseWait);
}

void ScreenCopy::restore() {
  restoreScreen(console_);
  setCursor(console_, state_.savedCursorRow, state_.savedCursorColumn);
  restored_ = true;
}

ScreenCopy::~ScreenCopy() {
  if (!restored_) console_.leaveScreenCopy();
}

}  // namespace quox
