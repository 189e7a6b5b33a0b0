#include "identify/identify.h"

#include <span>
#include <string_view>

#include "identify/probes.h"

namespace identify {

namespace {

using namespace std::string_view_literals;

// The file being identified: its (cut) path and its first-bytes window.
struct Subject {
  std::string path;
  HeadWindow head;

  // `text` first occurs in the window exactly at `offset`.
  bool at(std::string_view text, std::size_t offset) const {
    const auto found = firstOffset(text, head.view());
    return found && *found == offset;
  }
  // `text` first occurs in the window at an offset from `low` to `high`.
  bool firstWithin(std::string_view text, std::size_t low, std::size_t high) const {
    const auto found = firstOffset(text, head.view());
    return found && *found >= low && *found <= high;
  }
  // The window byte at `offset`; 00 past what the file delivered.
  char byte(std::size_t offset) const { return static_cast<char>(head.bytes[offset]); }
  bool extensionIs(std::string_view extension) const { return extensionOf(path) == extension; }
};

// One row of a rule table: when `holds` is true, the result is `kind`, or,
// for a group, whatever the group's own table `decidedBy` says.
struct Row {
  ArchiveKind kind;
  bool (*holds)(const Subject&);
  ArchiveKind (*decidedBy)(const Subject&) = nullptr;
};

// The first row that holds decides: the order of the rows is behaviour.
ArchiveKind firstHolding(std::span<const Row> table, const Subject& s) {
  for (const Row& row : table) {
    if (row.holds(s)) return row.decidedBy != nullptr ? row.decidedBy(s) : row.kind;
  }
  return NoKnownFormat;
}

// Byte escapes are split from a following hex digit ("\x91" "3HF"), or the
// escape would swallow it.

bool crushGroupApplies(const Subject& s) {
  return s.at("CRUSH$"sv, 34) || s.firstWithin(".CRU"sv, 23, 38) ||
         s.firstWithin(".cru"sv, 23, 30) || s.firstWithin(".cru"sv, 81, 88) || s.at("CRUSH"sv, 0);
}

// When the CRUSH group applies, only this table is tried; no row: 0.
constexpr Row CrushTable[] = {
    /* A1 */ {46, [](const Subject& s) { return s.at("CRUSH"sv, 0); }},
    /* A2 */ {22, [](const Subject& s) { return s.at("PK\x03\x04"sv, 0); }},
    /* A3 */ {23, [](const Subject& s) { return s.at("\x60\xEA"sv, 0) || s.at("\x60\xEA"sv, 2) || s.at(".ARJ"sv, 40); }},
    /* A4 */ {24, [](const Subject& s) { return s.at("-lh"sv, 2); }},
    /* A5 */ {25, [](const Subject& s) { return s.at("ZOO"sv, 0); }},
    /* A6 */ {26, [](const Subject& s) { return s.at("HA"sv, 0); }},
};

// Decides once row B52 applies; its last row always holds.
constexpr Row LhaTable[] = {
    /* L1 */ {20, [](const Subject& s) { return s.at("-lZ"sv, 2) && s.byte(6) == '-'; }},
    /* L2 */ {47, [](const Subject& s) { return s.at("-lh1-"sv, 2) && s.extensionIs(".ARX"sv); }},
    /* L3 */ {62, [](const Subject& s) { return s.at("-lh7-"sv, 2); }},
    /* L4 */ {4, [](const Subject&) { return true; }},
};

ArchiveKind decideByLhaTable(const Subject& s) { return firstHolding(LhaTable, s); }

bool lhaGroupApplies(const Subject& s) {
  return (s.at("-l"sv, 2) && s.byte(6) == '-') || (s.at("-l"sv, 3) && s.byte(7) == '-') ||
         (s.at("-l"sv, 11) && s.byte(15) == '-') || s.at("-TK1-"sv, 2);
}

// Every row gives a kind above 0, so 0 from firstHolding means that none held
// and the ARC-header scan decides.
constexpr Row MainList[] = {
    /* B1  */ {2, [](const Subject& s) { return s.at("PK\x03\x04"sv, 0); }},
    /* B2  */ {38, [](const Subject& s) { return s.at("\x1F\x8B\x08\x08"sv, 0) || s.at("\x1F\x9D\x90"sv, 0); }},
    /* B3  */ {8, [](const Subject& s) { return s.at("\x60\xEA"sv, 0) || s.at("\x60\xEA"sv, 2); }},
    /* B4  */ {71, [](const Subject& s) { return s.at("\x1A" "Jar\x1B\x00"sv, 14); }},
    /* B5  */ {15, [](const Subject& s) { return s.at("RE~^"sv, 0) || s.at("Rar"sv, 0) || probeRsfx(s.path); }},
    /* B6  */ {14, [](const Subject& s) { return s.at("HLSQZ"sv, 0); }},
    /* B7  */ {21, [](const Subject& s) { return s.at("SQWEZ"sv, 0); }},
    /* B8  */ {13, [](const Subject& s) { return s.at("HPAK"sv, 0); }},
    /* B9  */ {11, [](const Subject& s) { return s.at("\x91" "3HF"sv, 0); }},
    /* B10 */ {3, [](const Subject& s) { return s.at("\xDC\xA7\xC4\xFD"sv, 20); }},
    /* B11 */ {12, [](const Subject& s) { return s.at("HA"sv, 0); }},
    /* B12 */ {34, [](const Subject& s) { return s.at("!\x12"sv, 0) || s.at("!\x11"sv, 0); }},
    /* B13 */ {6, [](const Subject& s) { return s.at("TRtr"sv, 0); }},
    /* B14 */ {18, [](const Subject& s) { return s.at("LM\x1A\x08\x00"sv, 0); }},
    /* B15 */ {36, [](const Subject& s) { return s.at("LH5"sv, 3); }},
    /* B16 */ {37, [](const Subject& s) { return s.at("\xD4\x03" "SB \x00"sv, 0); }},
    /* B17 */ {40, [](const Subject& s) { return s.at("-ah"sv, 2) && s.byte(6) == '-'; }},
    /* B18 */ {39, [](const Subject& s) {
                return (s.at("\x80"sv, 1) || s.at("\x81"sv, 1) || s.at("\x82"sv, 1) ||
                        s.at("\x83"sv, 1) || s.at("\x84"sv, 1)) && s.at("\x00"sv, 3);
              }},
    /* B19 */ {41, [](const Subject& s) { return s.at("\x00\x00\x00"sv, 1) && s.extensionIs(".CPZ"sv); }},
    /* B20 */ {42, [](const Subject& s) { return s.at("JRchive"sv, 0); }},
    /* B21 */ {43, [](const Subject& s) { return s.at("JARCS"sv, 0); }},
    /* B22 */ {44, [](const Subject& s) { return s.at("DS\x00"sv, 0); }},
    /* B23 */ {45, [](const Subject& s) { return s.at("PK\x03\x06"sv, 0); }},
    /* B24 */ {50, [](const Subject& s) { return s.at("7\x04"sv, 0); }},
    /* B25 */ {51, [](const Subject& s) { return s.at("YC"sv, 14); }},
    /* B26 */ {52, [](const Subject& s) { return s.at("X1"sv, 0) || s.at("XhDr"sv, 0); }},
    /* B27 */ {53, [](const Subject& s) { return s.at("v\xFF" "2"sv, 0) || s.at("v\xFF" "2"sv, 4); }},
    /* B28 */ {54, [](const Subject& s) { return s.at("\xAD" "6\""sv, 0); }},
    /* B29 */ {55, [](const Subject& s) { return s.at("\x4E\xF5\x46\xE9\x6C\xE5"sv, 0); }},
    /* B30 */ {56, [](const Subject& s) { return s.at("LEOLZW"sv, 0); }},
    /* B31 */ {57, [](const Subject& s) { return s.at("\x1F\x8B\x08"sv, 0); }},
    /* B32 */ {59, [](const Subject& s) { return s.at("SChF"sv, 0); }},
    /* B33 */ {60, [](const Subject& s) { return s.at("PSA"sv, 0); }},
    /* B34 */ {63, [](const Subject& s) { return s.at("DSIGDCC"sv, 0); }},
    /* B35 */ {64, [](const Subject& s) { return s.at("\x1F\x9F\x4A\x10\x0A"sv, 0); }},
    /* B36 */ {65, [](const Subject& s) { return s.at("\xA8" "MP\xA8"sv, 0); }},
    /* B37 */ {66, [](const Subject& s) { return s.at("v\xFF"sv, 0); }},
    /* B38 */ {67, [](const Subject& s) { return s.at("Qelm Tovra"sv, 0); }},
    /* B39 */ {68, [](const Subject& s) { return s.at("\x00\x06"sv, 0); }},
    /* B40 */ {72, [](const Subject& s) { return s.at("ESP"sv, 0); }},
    /* B41 */ {73, [](const Subject& s) { return s.at("\x01" "ZPK\x01"sv, 0); }},
    /* B42 */ {76, [](const Subject& s) { return s.at("\xBC\x40\x10\x00"sv, 0); }},
    /* B43 */ {74, [](const Subject& s) { return s.at("-H2O"sv, 0); }},
    /* B44 */ {69, [](const Subject& s) { return s.at("WIC"sv, 0); }},
    /* B45 */ {75, [](const Subject& s) { return s.at("OWS "sv, 0); }},
    /* B46 */ {58, [](const Subject& s) { return s.at("WWP"sv, 0); }},
    /* B47 */ {31, [](const Subject& s) { return s.at("GIF"sv, 0); }},
    /* B48 */ {32, [](const Subject& s) { return s.at("JFIF"sv, 6); }},
    /* B49 */ {33, [](const Subject& s) { return s.at("hsi"sv, 0); }},
    /* B50 */ {19, [](const Subject& s) { return s.at("\xFF" "BSG"sv, 0) || s.at("\xFF" "BSG"sv, 1) || s.at("\xFF" "BSG"sv, 3); }},
    /* B51 */ {7, [](const Subject& s) { return s.path.find(".LBR") != std::string::npos; }},
    /* B52 */ {NoKnownFormat, lhaGroupApplies, decideByLhaTable},  // 20, 47, 62 or 4
    /* B53 */ {10, [](const Subject& s) { return s.at("UC2"sv, 0); }},
    /* B54 */ {48, [](const Subject& s) { return probeUc2x(s.path); }},
    /* B55 */ {35, [](const Subject& s) { return probeAin(s.path); }},
    /* B56 */ {27, [](const Subject& s) { return probeLzMark(s.path); }},
    /* B57 */ {29, [](const Subject& s) { return probeDlz(s.path); }},
    /* B58 */ {28, [](const Subject& s) { return probePkMark(s.path); }},
    /* B59 */ {30, [](const Subject& s) { return probeTzMark(s.path); }},
    /* B60 */ {49, [](const Subject& s) { return probeWwp(s.path); }},
    /* B61 */ {47, [](const Subject& s) { return probeArxTag(s.path); }},
    /* B62 */ {5, [](const Subject& s) { return probeTail(s.path, 5); }},
    /* B63 */ {61, [](const Subject& s) { return probeTail(s.path, 61); }},
    /* B64 */ {70, [](const Subject& s) { return probeTail(s.path, 70) && s.at("\x0F"sv, 2); }},
};

}  // namespace

ArchiveKind identifyFile(const std::string& path) {
  Subject s{cutPath(path), {}};
  if (!isPlainFile(s.path)) return NotPlainFile;
  if (!readHead(s.path, s.head)) return NoKnownFormat;
  if (crushGroupApplies(s)) return firstHolding(CrushTable, s);
  if (const ArchiveKind kind = firstHolding(MainList, s); kind != NoKnownFormat) return kind;
  return scanArcHeaders(s.path);
}

}  // namespace identify
