#include "console/keyboard.h"
#include "platform/assert.h"

#include <array>

namespace console {

namespace {

// Unicode of code page 437 codes 0x80 to 0xFF.
constexpr std::array<char32_t, 128> UpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A sequence longer than this is no key; it is dropped.
constexpr std::size_t LongestSequence = 32;

DecodedKey codes(std::size_t consumed) { return DecodedKey{consumed, 0, {}}; }

DecodedKey codes(std::size_t consumed, int code) {
  DecodedKey k{consumed, 1, {}};
  k.codes[0] = static_cast<std::uint8_t>(code);
  return k;
}

DecodedKey extendedKey(std::size_t consumed, int scanCode) {
  DecodedKey k{consumed, 2, {}};
  k.codes[0] = key::Extended;
  k.codes[1] = static_cast<std::uint8_t>(scanCode);
  return k;
}

constexpr DecodedKey NeedMore{};

// The key of "ESC [ <number> ~" (VT220 style), 0 for none we know.
int tildeKey(int number) {
  switch (number) {
    case 1:
    case 7: return extended::Home;  // 7 and 8: rxvt
    case 4:
    case 8: return extended::End;
    case 2: return extended::Insert;
    case 3: return extended::Delete;
    case 5: return extended::PageUp;
    case 6: return extended::PageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:  // F1 to F5 of older xterms and rxvt
      return extended::F1 + number - 11;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:  // F6 to F10
      return extended::F1 + 5 + number - 17;
    case 23: return extended::F11;
    case 24: return extended::F12;
    default: return 0;
  }
}

// The key of a final letter after "ESC [" or "ESC O", 0 for none we know.
int letterKey(char final) {
  switch (final) {
    case 'A': return extended::Up;
    case 'B': return extended::Down;
    case 'C': return extended::Right;
    case 'D': return extended::Left;
    case 'H': return extended::Home;
    case 'F': return extended::End;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return extended::F1 + (final - 'P');
    default: return 0;
  }
}

// The character of a keypad key in application mode, "ESC O <final>", or 0.
int keypadCharacter(char final) {
  if (final == 'M') return key::Enter;
  if (final >= 'j' && final <= 'y') return "*+,-./0123456789"[final - 'j'];
  if (final == 'X') return '=';
  return 0;
}

// "ESC [" or "ESC O" followed by parameter bytes (0x30-0x3F), intermediate
// bytes (0x20-0x2F) and one final byte (0x40-0x7E). `start` is the index
// after the introducer.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one sequence's grammar, read best whole
DecodedKey controlSequence(std::string_view bytes, std::size_t start, bool csi, bool complete) {
  std::size_t at = start;
  while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F) ++at;
  const std::size_t parametersEnd = at;
  while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) ++at;
  if (at >= bytes.size()) {
    // Unfinished: wait for the rest, unless it will not come or cannot fit.
    if (!complete && bytes.size() < LongestSequence) return NeedMore;
    return codes(bytes.size());
  }
  const char final = bytes[at];
  if (final < 0x40 || final > 0x7E) return codes(at);  // broken off: drop what came
  const std::size_t consumed = at + 1;
  if (at != parametersEnd) return codes(consumed);  // intermediates: no key
  const std::string_view parameters = bytes.substr(start, parametersEnd - start);
  // A private marker (< = > ?) means a report or a mouse event, not a key.
  if (!parameters.empty() && parameters[0] >= 0x3C) return codes(consumed);

  // The first parameter names the key; the one after ';' holds the
  // modifiers (Shift, Ctrl, Alt), which do not change the PC code.
  int first = 0;
  bool firstGiven = false;
  for (const char c : parameters) {
    if (c == ';' || c == ':') break;
    if (first < 1000) first = first * 10 + (c - '0');
    firstGiven = true;
  }

  if (final == '~') {
    const int scanCode = csi && firstGiven ? tildeKey(first) : 0;
    return scanCode != 0 ? extendedKey(consumed, scanCode) : codes(consumed);
  }
  if (!csi) {
    const int character = keypadCharacter(final);
    if (character != 0) return codes(consumed, character);
  }
  // Modified F1 to F4 come as "ESC [ 1 ; m P"; with another first number
  // "ESC [ ... R" is a cursor position report, which is no key.
  if (csi && final >= 'P' && final <= 'S' && firstGiven && first != 1) return codes(consumed);
  const int scanCode = letterKey(final);
  return scanCode != 0 ? extendedKey(consumed, scanCode) : codes(consumed);
}

// Length of the UTF-8 character that begins with `lead`, 0 when `lead`
// cannot begin one.
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may stand at position `index` (1..3) of a UTF-8 character
// that begins with `lead` (no overlong form, no surrogate, nothing beyond
// U+10FFFF).
bool utf8Continues(unsigned char lead, std::size_t index, unsigned char byte) {
  if (byte < 0x80 || byte > 0xBF) return false;
  if (index != 1) return true;
  if (lead == 0xE0) return byte >= 0xA0;
  if (lead == 0xED) return byte <= 0x9F;
  if (lead == 0xF0) return byte >= 0x90;
  if (lead == 0xF4) return byte <= 0x8F;
  return true;
}

// A byte of 0x80 or more: a UTF-8 character, as its code page 437 code or
// as its bytes; a byte that begins no valid character is itself.
DecodedKey character(std::string_view bytes, bool complete) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = utf8Length(lead);
  if (length == 0) return codes(1, lead);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return complete ? codes(1, lead) : NeedMore;
    if (!utf8Continues(lead, i, static_cast<unsigned char>(bytes[i]))) return codes(1, lead);
  }
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  const int cp437 = cp437FromUnicode(c);
  if (cp437 >= 0) return codes(length, cp437);
  DecodedKey k{length, length, {}};
  for (std::size_t i = 0; i < length; ++i) k.codes[i] = static_cast<std::uint8_t>(bytes[i]);
  return k;
}

}  // namespace

int cp437FromUnicode(char32_t c) {
  for (std::size_t i = 0; i < UpperHalf.size(); ++i)
    if (UpperHalf[i] == c) return static_cast<int>(0x80 + i);
  return -1;
}

std::string cp437FromUtf8(std::string_view text) {
  std::string keys;
  keys.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      keys.push_back(text[at++]);
      continue;
    }
    const DecodedKey key = character(text.substr(at), true);
    keys.append(reinterpret_cast<const char*>(key.codes), key.count);
    at += key.consumed;
  }
  return keys;
}

DecodedKey KeyDecoder::decode(std::string_view bytes, bool complete) {
  QUOX_ASSERT(!bytes.empty());
  return fromTerminal_ ? decodeTerminal(bytes, complete) : decodeStream(bytes);
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one case a kind of key, as the table says
DecodedKey KeyDecoder::decodeTerminal(std::string_view bytes, bool complete) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x7F || first == 0x08) return codes(1, key::Backspace);
  if (first >= 0x80) return character(bytes, complete);
  // Ctrl-Space and Ctrl-@ send NUL; the PC gives 0 and scan code 3 for
  // them, so that a 0 is always followed by its scan code.
  if (first == 0x00) return extendedKey(1, 0x03);
  if (first != 0x1B) return codes(1, first);

  if (bytes.size() == 1) return complete ? codes(1, key::Escape) : NeedMore;
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second == '[') {
    // The Linux console sends F1 to F5 as "ESC [ [ A" to "ESC [ [ E".
    if (bytes.size() >= 3 && bytes[2] == '[') {
      if (bytes.size() == 3) return complete ? codes(3) : NeedMore;
      const char final = bytes[3];
      return final >= 'A' && final <= 'E' ? extendedKey(4, extended::F1 + (final - 'A')) : codes(4);
    }
    return controlSequence(bytes, 2, true, complete);
  }
  if (second == 'O') return controlSequence(bytes, 2, false, complete);
  // ESC and a printable character: a two-byte escape sequence (Alt and a
  // key), no PC key. ESC before anything else is the Escape key itself.
  if (second >= 0x20 && second <= 0x7E) return codes(2);
  return codes(1, key::Escape);
}

DecodedKey KeyDecoder::decodeStream(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  const bool lineFeedAfterReturn = first == '\n' && afterCarriageReturn_;
  afterCarriageReturn_ = false;
  if (lineFeedAfterReturn) return codes(1);  // the second half of CR LF
  if (first == '\r') {
    afterCarriageReturn_ = true;
    return codes(1, key::Enter);
  }
  if (first == '\n') return codes(1, key::Enter);
  // Keys from a pipe or file are its bytes: a script gives the password's
  // bytes exactly as they are to be stored.
  return codes(1, first);
}

}  // namespace console
