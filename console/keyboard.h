// Keys as a PC keyboard delivers them, made from the bytes that a terminal
// or a pipe sends.
//
// The codes: Enter 13, Backspace 8, Tab 9, Ctrl-J 10, Ctrl-C 3, Escape 27,
// any other control key its ASCII code; a function or cursor key is two
// codes, 0 and its scan code. A character that code page 437 has (upper
// half) is its code page 437 code, so that a password is one byte per
// character as the user sees it; any other character is its UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

namespace key {
inline constexpr int CtrlC = 3;
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int LineFeed = 10;
inline constexpr int Enter = 13;
inline constexpr int Escape = 27;
inline constexpr int Extended = 0;  // first code of a function or cursor key
}  // namespace key

// Scan codes, the second code of a function or cursor key.
namespace extended {
inline constexpr int F1 = 0x3B;  // F1 to F10 are 3Bh to 44h
inline constexpr int F10 = 0x44;
inline constexpr int F11 = 0x85;
inline constexpr int F12 = 0x86;
inline constexpr int Home = 0x47;
inline constexpr int Up = 0x48;
inline constexpr int PageUp = 0x49;
inline constexpr int Left = 0x4B;
inline constexpr int Right = 0x4D;
inline constexpr int End = 0x4F;
inline constexpr int Down = 0x50;
inline constexpr int PageDown = 0x51;
inline constexpr int Insert = 0x52;
inline constexpr int Delete = 0x53;
}  // namespace extended

// How long an Escape waits for the rest of a sequence before it counts as
// the Escape key. Terminals send a sequence in one piece, so this only has
// to outlast the gaps of a slow connection.
inline constexpr int EscapeWaitMilliseconds = 80;

// The key codes at the start of some input bytes.
struct DecodedKey {
  std::size_t consumed = 0;  // bytes used; 0: the key is not complete yet
  std::size_t count = 0;     // codes in `codes`; 0 for a sequence that is dropped
  std::uint8_t codes[4] = {};
};

// Turns input bytes into key codes, one key at a time. Input from a
// terminal has its control sequences decoded (an unknown one is dropped
// whole) and its UTF-8 characters turned into code page 437 codes; input
// from a pipe or file is taken byte for byte, except that a line feed, a
// carriage return and the pair of both each count as one Enter.
class KeyDecoder {
 public:
  explicit KeyDecoder(bool fromTerminal) : fromTerminal_(fromTerminal) {}

  // Decodes the key at the start of `bytes`. While `bytes` may be the start
  // of a longer sequence or character, returns consumed 0, unless `complete`
  // says that nothing more will come soon (the Escape wait ran out, or the
  // input ended): then what is there is decided.
  // REQUIRES: `bytes` is not empty.
  DecodedKey decode(std::string_view bytes, bool complete);

 private:
  static DecodedKey decodeTerminal(std::string_view bytes, bool complete);
  DecodedKey decodeStream(std::string_view bytes);

  bool fromTerminal_;
  bool afterCarriageReturn_ = false;  // a line feed right after CR is part of the same Enter
};

// The code page 437 code (0x80 to 0xFF) of a Unicode character, or -1 when
// the upper half of code page 437 does not have it.
int cp437FromUnicode(char32_t character);

// `text` as a terminal's keys would give it: each UTF-8 character that the
// upper half of code page 437 has becomes its code, as typed at a terminal;
// every other byte stays as it is (a character that code page 437 lacks, a
// byte that begins no valid character, ASCII and control bytes).
std::string cp437FromUtf8(std::string_view text);

}  // namespace console
