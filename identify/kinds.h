// The kinds that the identifier gives, one name each. A format with a
// published name is called by it; the others are called after their
// signature or their rule, and a name that is a signature's text alone means
// that text at offset 0. The numbers carry no meaning beyond telling the
// kinds apart: 1 to 76 belong to the original rules, 77 on to the later
// formats. Rows A1 to A6 are the CRUSH group's table, B1 to B64 the main
// list, L1 to L4 the LHA group's table.
#pragma once

#include <cstdint>

namespace identify {

using ArchiveKind = std::uint8_t;

namespace kind {

// The ARC-header scan, after no row of the main list held (method bytes in
// hexadecimal).
inline constexpr ArchiveKind Arc = 1;               // a chain of records whose methods are all below 0A
inline constexpr ArchiveKind ArcMethod48Up = 9;     // a record with method 48 or more
inline constexpr ArchiveKind ArcMethod0ATo47 = 16;  // a record with method 0A to 47, other than 14
inline constexpr ArchiveKind ArcMethod14 = 17;      // a record with method 14

// The CRUSH group (rows A1 to A6).
inline constexpr ArchiveKind Crush = 46;     // "CRUSH" at 0
inline constexpr ArchiveKind CrushZip = 22;  // ZIP
inline constexpr ArchiveKind CrushArj = 23;  // ARJ, or ".ARJ" at 40
inline constexpr ArchiveKind CrushLha = 24;  // LHA: "-lh" at 2
inline constexpr ArchiveKind CrushZoo = 25;  // ZOO: "ZOO" at 0
inline constexpr ArchiveKind CrushHa = 26;   // "HA" at 0

// The main list (rows B1 to B64), in the order of its rows.
inline constexpr ArchiveKind Zip = 2;
// gzip with a stored file name, or compress with 16-bit codes in block mode.
inline constexpr ArchiveKind GzipWithNameOrCompress16Bit = 38;
inline constexpr ArchiveKind Arj = 8;
inline constexpr ArchiveKind JarAt14 = 71;  // 1A "Jar" 1B 00 at 14; a Java archive is a ZIP
inline constexpr ArchiveKind Rar = 15;      // "RE~^" or "Rar" at 0, or "RSFX" at 28
inline constexpr ArchiveKind Hlsqz = 14;
inline constexpr ArchiveKind Sqwez = 21;
inline constexpr ArchiveKind Hpak = 13;
inline constexpr ArchiveKind ThreeHf = 11;     // 91 "3HF" at 0
inline constexpr ArchiveKind Zoo = 3;          // DC A7 C4 FD at 20
inline constexpr ArchiveKind Ha = 12;          // "HA" at 0
inline constexpr ArchiveKind Bang11Or12 = 34;  // "!" and 11 or 12, at 0
inline constexpr ArchiveKind Trtr = 6;
inline constexpr ArchiveKind Lm = 18;  // "LM" 1A 08 00 at 0
inline constexpr ArchiveKind Lh5At3 = 36;
inline constexpr ArchiveKind Sb = 37;             // D4 03 "SB " 00 at 0
inline constexpr ArchiveKind Ah = 40;             // "-ah" at 2 and "-" at 6
inline constexpr ArchiveKind Byte80To84At1 = 39;  // and 00 at 3
inline constexpr ArchiveKind Cpz = 41;            // 00 00 00 at 1 and the extension ".CPZ"
inline constexpr ArchiveKind Jrchive = 42;
inline constexpr ArchiveKind Jarcs = 43;
inline constexpr ArchiveKind Ds = 44;       // "DS" 00 at 0
inline constexpr ArchiveKind Pk0306 = 45;   // "PK" 03 06 at 0
inline constexpr ArchiveKind Seven04 = 50;  // "7" 04 at 0
inline constexpr ArchiveKind YcAt14 = 51;
inline constexpr ArchiveKind X1OrXhdr = 52;  // "X1" or "XhDr" at 0
inline constexpr ArchiveKind Vff2 = 53;      // "v" FF "2" at 0 or 4
inline constexpr ArchiveKind MagicAD3622 = 54;
inline constexpr ArchiveKind Magic4EF5 = 55;  // 4E F5 46 E9 6C E5 at 0
inline constexpr ArchiveKind Leolzw = 56;
inline constexpr ArchiveKind Gzip = 57;  // without a stored file name
inline constexpr ArchiveKind Schf = 59;
inline constexpr ArchiveKind Psa = 60;
inline constexpr ArchiveKind Dsigdcc = 63;
inline constexpr ArchiveKind Magic1F9F = 64;    // 1F 9F 4A 10 0A at 0
inline constexpr ArchiveKind MagicA8MpA8 = 65;  // A8 "MP" A8 at 0
inline constexpr ArchiveKind Vff = 66;          // "v" FF at 0
inline constexpr ArchiveKind QelmTovra = 67;
inline constexpr ArchiveKind Magic0006 = 68;
inline constexpr ArchiveKind Esp = 72;
inline constexpr ArchiveKind Zpk = 73;        // 01 "ZPK" 01 at 0
inline constexpr ArchiveKind MagicBC40 = 76;  // BC 40 10 00 at 0
inline constexpr ArchiveKind H2o = 74;        // "-H2O" at 0
inline constexpr ArchiveKind Wic = 69;
inline constexpr ArchiveKind Ows = 75;  // "OWS " at 0
inline constexpr ArchiveKind Wwp = 58;  // "WWP" at 0
inline constexpr ArchiveKind Gif = 31;
inline constexpr ArchiveKind JpegJfif = 32;  // "JFIF" at 6
inline constexpr ArchiveKind Hsi = 33;
inline constexpr ArchiveKind Bsg = 19;     // FF "BSG" at 0, 1 or 3
inline constexpr ArchiveKind LbrPath = 7;  // the path contains ".LBR"
inline constexpr ArchiveKind Uc2 = 10;
inline constexpr ArchiveKind Uc2x = 48;  // "UC2X" at 28
inline constexpr ArchiveKind AinAt32 = 35;
inline constexpr ArchiveKind LzMark = 27;  // "LZ" at 28 of a large file
inline constexpr ArchiveKind Dlz = 29;     // "dlz" with its marker bytes, in a large file
inline constexpr ArchiveKind PkMark = 28;  // "PK" at 30 or 46 of a large file
inline constexpr ArchiveKind TzMark = 30;  // "tz" at 28 of a large file
inline constexpr ArchiveKind WwpAt28 = 49;
// "-lh1-" at 2 with the extension ".ARX" (row L2), or "$ARX" at 5 or 37
// (row B61).
inline constexpr ArchiveKind Arx = 47;
inline constexpr ArchiveKind DwcTail = 5;     // the file ends "DWC"
inline constexpr ArchiveKind PtTail = 61;     // the file ends "PT "
inline constexpr ArchiveKind ZerosTail = 70;  // the file ends 00 00 and "0" to "z"; 0F at 2

// The LHA group's table (rows L1 to L4; L2 gives Arx).
inline constexpr ArchiveKind LhaLz = 20;   // "-lZ" at 2 and "-" at 6
inline constexpr ArchiveKind LhaLh7 = 62;  // LHA: "-lh7-" at 2
inline constexpr ArchiveKind Lha = 4;      // any other method of the group

// The later formats, asked only where the rules above answer nothing.
inline constexpr ArchiveKind Xz = 77;
inline constexpr ArchiveKind Lzma = 78;  // the .lzma format of LZMA Utils
inline constexpr ArchiveKind Bzip2 = 79;
inline constexpr ArchiveKind Zstd = 80;
inline constexpr ArchiveKind SkippableFrame = 81;  // before zstd or lz4 frames
inline constexpr ArchiveKind Lz4 = 82;             // the frame format
inline constexpr ArchiveKind Lz4Legacy = 83;
inline constexpr ArchiveKind Lzip = 84;
inline constexpr ArchiveKind Lzop = 85;
inline constexpr ArchiveKind Compress = 86;  // other than 16-bit codes in block mode
inline constexpr ArchiveKind SevenZip = 87;
inline constexpr ArchiveKind Rar4 = 88;
inline constexpr ArchiveKind Rar5 = 89;
inline constexpr ArchiveKind Cabinet = 90;  // with compressed folders
inline constexpr ArchiveKind Png = 91;
inline constexpr ArchiveKind Webp = 92;
inline constexpr ArchiveKind Jpeg = 93;      // Exif, JFIF and the others
inline constexpr ArchiveKind Jpeg2000 = 94;  // the JP2 file
inline constexpr ArchiveKind Jpeg2000Codestream = 95;
inline constexpr ArchiveKind IsoBaseMedia = 96;  // MP4, MOV, M4A, HEIC, AVIF
inline constexpr ArchiveKind Matroska = 97;
inline constexpr ArchiveKind Webm = 98;
inline constexpr ArchiveKind Ogg = 99;
inline constexpr ArchiveKind Flac = 100;
inline constexpr ArchiveKind Id3Tagged = 101;  // MP3 and other audio with an ID3v2 tag
inline constexpr ArchiveKind MpegAudio = 102;  // two frames from offset 0 (MP3, MP2)
inline constexpr ArchiveKind DebianPackage = 103;
inline constexpr ArchiveKind ArWithCompressedMember = 104;  // the first member other than a table
inline constexpr ArchiveKind Rpm = 105;
inline constexpr ArchiveKind Squashfs = 106;  // with compressed data

}  // namespace kind

}  // namespace identify
