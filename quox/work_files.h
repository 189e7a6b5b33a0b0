// The working files of the pipelines, all in the current directory. Files of
// these names are overwritten without a question; after a failure the ones
// present stay, so that no data are lost.
#pragma once

namespace quox {

inline constexpr const char* StagedPayloadFile = "input.$$$";  // payload before ciphering / deciphered
inline constexpr const char* FirstBlockFile = "quox_bak.000";  // the first block, renamed
inline constexpr const char* FirstPartFile = "quox_bak.001";   // first block; later without header
inline constexpr const char* SecondPartFile = "quox_bak.002";  // the source after its first block
inline constexpr const char* CipheredPayloadFile = "quox_bak"; // the payload, header removed

}  // namespace quox
