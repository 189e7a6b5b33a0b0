// The compressed-format identifier: tells from a file's name, its first bytes
// and a few fixed places whether it already holds compressed, archived or
// image data, so that compressing it again would gain nothing.
#pragma once

#include <string>

#include "identify/kinds.h"
#include "platform/file.h"

namespace identify {

// What the identifier says of a file (an ArchiveKind): 0 no known format,
// 1 to LastKnownKind one of the known formats, named in kinds.h (the numbers
// carry no further meaning), 255 not a plain file. Kinds 1 to 76 are the
// original rules; 77 on are later formats, which decide only where those
// rules answer 0.
inline constexpr ArchiveKind NoKnownFormat = 0;
inline constexpr ArchiveKind LastKnownKind = kind::Squashfs;
inline constexpr ArchiveKind NotPlainFile = 255;

// Classifies the file that the first 79 characters of `path` name: 255 when
// that is not an existing regular file; 0 when it is shorter than 20 bytes,
// cannot be opened, or matches no rule; otherwise the kind of the first rule
// that holds. Only reads the file, prints nothing, never throws for a file
// that cannot be opened or read.
ArchiveKind identifyFile(const std::string& path);
inline ArchiveKind identifyFile(const std::string& path, const platform::File&) { return identifyFile(path); }

}  // namespace identify
