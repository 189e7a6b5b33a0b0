// Layout of an encoded file: a ContainerHeader, then the ciphered payload.
// Shared by the header writer, the header reader, the pipelines and the tests
// so that no position appears twice as a bare number.
//
// Positions count from 1, as header positions do everywhere in this module;
// P is the password length (0 to 255), D the key depth (1 to 3750).
//
//   1 - 10          Signature         ten '0', stored as they are
//   11 - 23         SourceName        first 13 characters, padded with spaces
//   24 - 36         TargetName        the same
//   37              PasswordLength    P
//   38 - 37+P       Password
//   38+P - 39+P     filler            two spaces, or PayloadCheck bytes 1-2
//   40+P - 43+P     PasswordSum       32-bit, most significant byte first
//   44+P - 47+P     HeaderLength      32-bit, most significant byte first
//   48+P            PackFlag          '0' compressed, '1' stored
//   49+P - 50+P     filler            two spaces, or PayloadCheck bytes 3-4
//   51+P            filler            one space
//   52+P - 55+P     KeyDepth          32-bit, most significant byte first
//   56+P - 55+P+D   KeyTable          first copy
//   56+P+D - 55+P+2D                  second copy
//   56+P+2D         filler            one space, or a check marker
//
// Every position from 11 on is stored scrambled (scrambler.h).
//
// The filler may carry a check: a CRC-32C (crc32c.h), most significant byte
// first in the four PayloadCheck positions, and at the marker position the
// letter that says what it covers:
//   'P'  the PackFlag byte, then the payload as stored (after ciphering);
//        every file is written so now. Its PackFlag must be '0' or '1'.
//   'K'  the payload as stored alone (the files of the builds before 'P');
//        its PackFlag is read as it always was: anything but '1' compressed.
// A marker position that holds anything else, a space in particular, means no
// check, whatever the other filler bytes hold: such a file decodes as it
// always did. Readers that know no check pass over the filler, so the checked
// files stay readable for them. A header is built with spaces in all filler;
// the check goes in once the payload is written.
#pragma once

#include <array>
#include <cstdint>

#if !defined(QUOX_HEADER_MASK_A) || !defined(QUOX_HEADER_MASK_B) || !defined(QUOX_HEADER_MASK_C)
#error "The header masks come from the build (container/CMakeLists.txt)."
#endif

namespace container {

// The three scramble masks. A file is readable only by a build with the
// values of the build that wrote it.
inline constexpr std::uint8_t HeaderMaskA = QUOX_HEADER_MASK_A;
inline constexpr std::uint8_t HeaderMaskB = QUOX_HEADER_MASK_B;
inline constexpr std::uint8_t HeaderMaskC = QUOX_HEADER_MASK_C;
static_assert(QUOX_HEADER_MASK_A >= 0 && QUOX_HEADER_MASK_A <= 255 && QUOX_HEADER_MASK_B >= 0 &&
                  QUOX_HEADER_MASK_B <= 255 && QUOX_HEADER_MASK_C >= 0 && QUOX_HEADER_MASK_C <= 255,
              "header masks are 8-bit values");

// The header's layout: constants and the positions that move with P and D.
// A type of constants only, so that its users can name it as a whole.
struct ContainerHeader {
  static constexpr char SignatureByte = '0';
  static constexpr char FillerByte = ' ';
  static constexpr char PackFlagCompressed = '0';
  static constexpr char PackFlagStored = '1';

  static constexpr int SignaturePosition = 1;
  static constexpr int SignatureLength = 10;
  static constexpr int FirstScrambledPosition = 11;
  static constexpr int SourceNamePosition = 11;
  static constexpr int TargetNamePosition = 24;
  static constexpr int NameFieldLength = 13;
  static constexpr int PasswordLengthPosition = 37;
  static constexpr int PasswordPosition = 38;
  static constexpr int MaxPasswordLength = 255;
  static constexpr std::int32_t MinKeyDepth = 1;
  static constexpr std::int32_t MaxKeyDepth = 3750;

  // Positions behind the password move with its length P.
  static constexpr int passwordFillerPosition(int p) { return 38 + p; }
  static constexpr int passwordSumPosition(int p) { return 40 + p; }
  static constexpr int headerLengthPosition(int p) { return 44 + p; }
  static constexpr int packFlagPosition(int p) { return 48 + p; }
  static constexpr int packFlagFillerPosition(int p) { return 49 + p; }
  static constexpr int keyDepthPosition(int p) { return 52 + p; }
  static constexpr int firstKeyTablePosition(int p) { return 56 + p; }
  static constexpr int secondKeyTablePosition(int p, int d) { return 56 + p + d; }
  static constexpr int finalFillerPosition(int p, int d) { return 56 + p + 2 * d; }

  // The check in the filler: the CRC's four bytes, most significant first,
  // and the marker that says they are there and what they cover.
  static constexpr char PackFlagAndPayloadCheckMarker = 'P';
  static constexpr char PayloadCheckMarker = 'K';
  static constexpr int PayloadCheckLength = 4;
  static constexpr std::array<int, PayloadCheckLength> payloadCheckPositions(int p) {
    return {passwordFillerPosition(p), passwordFillerPosition(p) + 1, packFlagFillerPosition(p),
            packFlagFillerPosition(p) + 1};
  }
  static constexpr int payloadCheckMarkerPosition(int p, int d) { return finalFillerPosition(p, d); }

  // HeaderLength = P + 56 + 2 x D: the header's total size in bytes, and the
  // position of its last byte.
  static constexpr int headerLength(int p, int d) { return p + 56 + 2 * d; }
  static constexpr int MinHeaderLength = 0 + 56 + 2 * MinKeyDepth;                  // 58
  static constexpr int MaxHeaderLength = MaxPasswordLength + 56 + 2 * MaxKeyDepth;  // 7811

  // The header-length field ends at 47 + P, at 302 for the longest password;
  // reading this many bytes always reaches it.
  static constexpr int ProbeLength = 305;
};
static_assert(ContainerHeader::MinHeaderLength == ContainerHeader::headerLength(0, ContainerHeader::MinKeyDepth));
static_assert(ContainerHeader::MaxHeaderLength ==
              ContainerHeader::headerLength(ContainerHeader::MaxPasswordLength, ContainerHeader::MaxKeyDepth));

// The temporary file in the current directory that holds the header of an
// encoding until the pipeline copies it to the front of the target.
inline constexpr char HeaderFileName[] = "vrusk.tmp";

}  // namespace container
