/*
 * Feeds literal byte strings to KeyDecoder and compares the key codes that come out, then checks
 * the Unicode lookup behind them. decodeAll plays the reading loop: it decodes the key at the
 * front, removes the bytes used and goes on until none are left, with `complete` set throughout.
 * The two parameterized suites share KeyCase as their row type and differ in whether the decoder
 * is built for a terminal or for a pipe. Since `complete` input has no reason to wait, the waiting
 * for more bytes is tested apart, by direct calls to decode.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace console {
namespace {

// Decodes all of `bytes` as it would arrive at once (nothing more coming)
// and returns every code in order.
std::vector<int> decodeAll(KeyDecoder& decoder, std::string bytes) {
  std::vector<int> out;
  while (!bytes.empty()) {
    // One decoder has to serve the whole input, because a stream decoder remembers a carriage
    // return between calls: for "a\r\n" the CR gives 13, and the next call uses up the LF with no
    // code.
    const DecodedKey k = decoder.decode(bytes, true);
    EXPECT_GT(k.consumed, 0u) << "no progress on a complete input";
    // EXPECT_GT records a failure but does not stop, so without this break a result of 0 would
    // repeat for ever on the same bytes.
    if (k.consumed == 0) break;
    // A dropped sequence has a count of 0 and adds nothing: "\x1b[99~" uses five bytes and leaves
    // the list empty.
    for (std::size_t i = 0; i < k.count; ++i) out.push_back(k.codes[i]);
    bytes.erase(0, k.consumed);
  }
  return out;
}

struct KeyCase {
  // Also becomes the suffix of the generated test's name, so it must be unique within its suite
  // and hold only letters and digits.
  const char* name;
  // A NUL needs the constructor with a length; a plain literal would end at the NUL and give an
  // empty string.
  std::string bytes;
  // Key borders are not kept: {0, 0x48} is one cursor key, {27, 27} is Escape twice.
  std::vector<int> codes;
};
// Failure messages name the case.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, DecodeToPcCodes) {
  KeyDecoder decoder(true);
  EXPECT_EQ(decodeAll(decoder, GetParam().bytes), GetParam().codes);
}

// The sequences measured in tmux and xterm, the older spellings of other
// terminals, and what must not reach a password as loose characters.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalKeys,
    ::testing::Values(
        KeyCase{"letter", "a", {'a'}}, KeyCase{"Enter", "\r", {13}}, KeyCase{"CtrlJ", "\n", {10}},
        KeyCase{"Tab", "\t", {9}}, KeyCase{"CtrlC", "\x03", {3}}, KeyCase{"BackspaceDel", "\x7f", {8}},
        KeyCase{"BackspaceBs", "\x08", {8}}, KeyCase{"CtrlSpace", std::string("\0", 1), {0, 0x03}},
        KeyCase{"LoneEscape", "\x1b", {27}}, KeyCase{"EscapeTwice", "\x1b\x1b", {27, 27}},
        KeyCase{"EscapeThenControl", "\x1b\r", {27, 13}}, KeyCase{"F1", "\x1bOP", {0, 0x3B}},
        KeyCase{"F4", "\x1bOS", {0, 0x3E}}, KeyCase{"F5", "\x1b[15~", {0, 0x3F}},
        KeyCase{"F6", "\x1b[17~", {0, 0x40}}, KeyCase{"F10", "\x1b[21~", {0, 0x44}},
        KeyCase{"F11", "\x1b[23~", {0, 0x85}}, KeyCase{"F12", "\x1b[24~", {0, 0x86}},
        KeyCase{"F1Old", "\x1b[11~", {0, 0x3B}}, KeyCase{"F1Linux", "\x1b[[A", {0, 0x3B}},
        KeyCase{"F5Linux", "\x1b[[E", {0, 0x3F}}, KeyCase{"CtrlF1", "\x1b[1;5P", {0, 0x3B}},
        KeyCase{"Up", "\x1b[A", {0, 0x48}}, KeyCase{"UpApplication", "\x1bOA", {0, 0x48}},
        KeyCase{"Down", "\x1b[B", {0, 0x50}}, KeyCase{"Right", "\x1bOC", {0, 0x4D}},
        KeyCase{"Left", "\x1b[D", {0, 0x4B}}, KeyCase{"CtrlUp", "\x1b[1;5A", {0, 0x48}},
        KeyCase{"HomeTilde", "\x1b[1~", {0, 0x47}}, KeyCase{"HomeLetter", "\x1b[H", {0, 0x47}},
        KeyCase{"HomeApplication", "\x1bOH", {0, 0x47}}, KeyCase{"HomeRxvt", "\x1b[7~", {0, 0x47}},
        KeyCase{"EndTilde", "\x1b[4~", {0, 0x4F}}, KeyCase{"EndLetter", "\x1b[F", {0, 0x4F}},
        KeyCase{"EndApplication", "\x1bOF", {0, 0x4F}}, KeyCase{"Insert", "\x1b[2~", {0, 0x52}},
        KeyCase{"Delete", "\x1b[3~", {0, 0x53}}, KeyCase{"ShiftDelete", "\x1b[3;2~", {0, 0x53}},
        KeyCase{"PageUp", "\x1b[5~", {0, 0x49}}, KeyCase{"PageDown", "\x1b[6~", {0, 0x51}},
        KeyCase{"KeypadEnter", "\x1bOM", {13}}, KeyCase{"KeypadDigit", "\x1bOq", {'1'}},
        KeyCase{"KeypadPlus", "\x1bOk", {'+'}}, KeyCase{"UnknownTilde", "\x1b[99~", {}},
        KeyCase{"ShiftTab", "\x1b[Z", {}}, KeyCase{"CursorReport", "\x1b[12;40R", {}},
        KeyCase{"FocusIn", "\x1b[I", {}}, KeyCase{"PrivateReport", "\x1b[?1;2c", {}},
        KeyCase{"PasteMarkers", "\x1b[200~pw\x1b[201~", {'p', 'w'}}, KeyCase{"AltLetter", "\x1bx", {}},
        KeyCase{"CutOffSequence", "\x1b[1;5", {}}, KeyCase{"BrokenOffByControl", "\x1b[1\rz", {13, 'z'}},
        KeyCase{"KeysAfterSequence", "\x1b[Aab", {0, 0x48, 'a', 'b'}}, KeyCase{"Umlaut", "\xc3\xbc", {0x81}},
        KeyCase{"SharpS", "\xc3\x9f", {0xE1}}, KeyCase{"UpperUmlaut", "\xc3\x84", {0x8E}},
        KeyCase{"BoxDrawing", "\xe2\x95\x94", {0xC9}}, KeyCase{"NoBreakSpace", "\xc2\xa0", {0xFF}},
        KeyCase{"EuroIsItsBytes", "\xe2\x82\xac", {0xE2, 0x82, 0xAC}},
        KeyCase{"EmojiIsItsBytes", "\xf0\x9f\x98\x80", {0xF0, 0x9F, 0x98, 0x80}},
        KeyCase{"LoneContinuation", "\x81", {0x81}}, KeyCase{"OverlongIsBytes", "\xc0\xaf", {0xC0, 0xAF}},
        KeyCase{"TruncatedCharacter", "\xc3", {0xC3}}, KeyCase{"TruncatedThenLetter", "\xc3x", {0xC3, 'x'}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The same bytes mean different things here: "\x1bOP" is F1 to a terminal decoder, but three
// separate codes from a pipe.
class StreamKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(StreamKeys, AreTheBytesWithLineEndsAsEnter) {
  // New for each row, or the CR ending one row would swallow an LF that begins the next.
  KeyDecoder decoder(false);
  EXPECT_EQ(decodeAll(decoder, GetParam().bytes), GetParam().codes);
}

// In "\r\r\n" each CR gives 13 and the LF belongs to the second, hence two Enters; in "\n\r" the
// LF sets no flag, so both count.
INSTANTIATE_TEST_SUITE_P(Bytes, StreamKeys,
                         ::testing::Values(KeyCase{"LineFeed", "pw\n", {'p', 'w', 13}},
                                           KeyCase{"CarriageReturn", "pw\r", {'p', 'w', 13}},
                                           KeyCase{"CrLfIsOneEnter", "a\r\nb\r\n", {'a', 13, 'b', 13}},
                                           KeyCase{"LfCrIsTwo", "\n\r", {13, 13}},
                                           KeyCase{"EmptyLines", "\n\n", {13, 13}},
                                           KeyCase{"CrCrLf", "\r\r\n", {13, 13}},
                                           KeyCase{"NoSequencesDecoded", "\x1bOP", {27, 'O', 'P'}},
                                           KeyCase{"DelStaysDel", "\x7f", {0x7f}},
                                           KeyCase{"NulStaysNul", std::string("\0", 1), {0}},
                                           KeyCase{"Utf8IsItsBytes", "gr\xc3\xbc", {'g', 'r', 0xC3, 0xBC}},
                                           KeyCase{"OtherBytes", "\x81\xff", {0x81, 0xff}}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(KeyDecoder, WaitsForTheRestOfASequenceOrCharacter) {
  KeyDecoder terminal(true);
  for (const std::string start : {"\x1b", "\x1b[", "\x1bO", "\x1b[1;", "\x1b[2", "\x1b[[", "\xe2\x95"})
    EXPECT_EQ(terminal.decode(start, false).consumed, 0u) << start.substr(1);
  // Complete keys need no wait.
  EXPECT_EQ(terminal.decode("\x1b[A", false).consumed, 3u);
  // Only the front key is decided; the Escape behind it, which would have to wait, is left for a
  // later call.
  EXPECT_EQ(terminal.decode("a\x1b", false).consumed, 1u);
  KeyDecoder stream(false);
  EXPECT_EQ(stream.decode("\xc3", false).consumed, 1u);  // a pipe's bytes need no wait
  // A carriage return is Enter at once, without waiting for a line feed.
  EXPECT_EQ(stream.decode("\r", false).count, 1u);
}

TEST(KeyDecoder, OverlongSequenceIsDroppedWithoutWaitingForever) {
  KeyDecoder terminal(true);
  // 42 bytes without a final byte, past LongestSequence (32), so the decoder gives up although
  // `complete` is false.
  const std::string garbage = "\x1b[" + std::string(40, '1');
  const DecodedKey k = terminal.decode(garbage, false);
  // This tells a dropped sequence from an unfinished one, as the count is 0 for both.
  EXPECT_EQ(k.consumed, garbage.size());
  EXPECT_EQ(k.count, 0u);
}

TEST(Cp437, UpperHalfOnly) {
  EXPECT_EQ(cp437FromUnicode(U'Ç'), 0x80);
  // The code is 0x80 plus the table index: this letter is at index 20 (0x14), which gives 0x94.
  EXPECT_EQ(cp437FromUnicode(U'ö'), 0x94);
  EXPECT_EQ(cp437FromUnicode(U'■'), 0xFE);
  // ASCII is not in the table; the decoder handles bytes below 0x80 before it looks here.
  EXPECT_EQ(cp437FromUnicode(U'a'), -1);
  EXPECT_EQ(cp437FromUnicode(U'☺'), -1);  // 01h in code page 437, but a control code
  // On -1 the decoder passes on the character's UTF-8 bytes, as the EuroIsItsBytes row shows.
  EXPECT_EQ(cp437FromUnicode(U'€'), -1);
}

}  // namespace
}  // namespace console
