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

// Classifies the file held open as `file`, which the user named `name`.
// Every byte and the size come from `file` alone, read at offsets that leave
// its position as it is; nothing is opened by name. `name`, cut to its first
// 79 characters, serves only the rules that look at the name (its name part,
// its extension, a library in its path). 255 when `file` is not open (an
// open File holds a regular file); 0 when the file is shorter than 20 bytes,
// cannot be read, or matches no rule; otherwise the kind of the first rule
// that holds. Only reads, prints nothing, never throws for a file that
// cannot be read.
ArchiveKind identifyFile(const std::string& name, const platform::File& file);

// For callers that hold no file: opens `path` for reading once and
// classifies that file as above. 255 when `path` does not name an existing
// regular file (links followed), 0 when it names one that does not open.
ArchiveKind identifyFile(const std::string& path);

}  // namespace identify
