// The codec's reader worked out the slow and obvious way, for the fuzz
// targets to hold the codec against; the writer's counterpart is
// test_support/lzw_reference.h. Neither shares code with the codec. Both live
// in files that libFuzzer's coverage leaves out: an oracle's branches say
// nothing about the code under test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz_reference {

// The bytes `stream` stands for, read one bit at a time with a table of
// (prefix, byte) entries and a walk along the prefix chain for every code.
// It accepts exactly the streams the codec's reader accepts (lzw/codec.h),
// and gives nothing for those the codec must call damaged: no ClearCode
// first, a first code of a cycle that is no literal, a code not yet defined,
// a data code when the table is full, or the input ending before the EndCode.
std::optional<std::string> expandStream(std::string_view stream, int maxWidth);

}  // namespace fuzz_reference
