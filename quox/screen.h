// The copy of the screen that a pipeline holds around its work, so that a
// successful run ends with the screen as it was right after the password
// entry.
//
// The terminal keeps the copy itself: its alternate screen, to which the
// copy switches and from which its restore switches back. The cursor is
// followed by the console, since a terminal cannot be asked for it.
#pragma once

#include <string_view>

#include "console/console.h"

namespace quox {

inline constexpr std::string_view PleaseWait = "Bitte warten ...";

// The screen copy as a pipeline holds it, from after the password entry to
// its successful end. Every other way out (a message and the end, the fatal
// error report, an exception) leaves the copy by the destructor so that
// "Bitte warten ..." and what followed stay visible; exit() and signals are
// covered by the console itself.
class ScreenCopy {
 public:
  // Notes where the cursor stands, copies the screen (what is written from
  // now on goes to a second page, and the screen as it is stays behind
  // untouched), puts the cursor back at that place, visible, and writes
  // "Bitte warten ..." and a line end.
  explicit ScreenCopy(console::Console& console);
  // The successful end: puts the copy back (what was written since the copy
  // began disappears, and the screen shows what it showed then), and the
  // cursor at the noted place, visible.
  void restore();
  ~ScreenCopy();
  ScreenCopy(const ScreenCopy&) = delete;
  ScreenCopy& operator=(const ScreenCopy&) = delete;

  // Where the cursor stood when the copy began, as the console follows it:
  // the row counts lines, so it only serves to find the place again.
  console::Console::CursorPosition savedCursor() const { return savedCursor_; }

 private:
  console::Console& console_;
  console::Console::CursorPosition savedCursor_;
  bool restored_ = false;
};

}  // namespace quox
