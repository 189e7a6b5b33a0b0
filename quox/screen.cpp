/*
 * Construction begins the screen copy, and restore() or the destructor ends it, with restored_
 * deciding between them.
 */
#include "quox/screen.h"

namespace quox {

ScreenCopy::ScreenCopy(console::Console& console) : console_(console), savedCursor_(console.cursorPosition()) {
  console_.hideCursor();
  console_.beginScreenCopy();
  console_.showCursor();
  console_.moveCursor(savedCursor_);
  console_.writeLine(PleaseWait);
}

void ScreenCopy::restore() {
  console_.hideCursor();
  console_.endScreenCopy();
  console_.showCursor();
  console_.moveCursor(savedCursor_);
  // Set last: if a console call above throws, the destructor still leaves the copy.
  restored_ = true;
}

ScreenCopy::~ScreenCopy() {
  if (!restored_) console_.leaveScreenCopy();
}

}  // namespace quox
