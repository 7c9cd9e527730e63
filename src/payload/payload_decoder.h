// DecodePayload: turns a payload body (the bytes after the two-byte header)
// into the text that it carries, by undoing the scramble and inflating the
// raw DEFLATE stream beneath it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "common/byte_buffer.h"

namespace addon {

// Descrambles `body` in place and inflates it in passes of at most 32768
// bytes. After every pass one line "4444:<inflate result code>" is written to
// `progress` and flushed; the application's tooling reads these lines from
// the process's standard output.
//
// Once the inflated output would exceed `output_limit` bytes, decoding stops
// with a Failure (kPayloadTooLarge) that says so, so a small crafted stream
// cannot make the output grow without bound. Any other failure throws a
// Failure (kPayloadInflate) with zlib's code in its message and as its result
// code; no partial output is returned.
//
// The inflated bytes are returned in the buffer that inflate wrote them to,
// so they are copied once more only by whoever takes them over (the host,
// into its string).
//
// `abort_flag`, when given, is a word that another thread sets to non-zero
// to stop the decoding: it is read before every pass, and once it is set the
// decoding ends with a Failure (kAborted) and no output.
ByteBuffer DecodePayload(std::string body, std::size_t output_limit,
                         std::ostream& progress = std::cout,
                         const std::int32_t* abort_flag = nullptr);

inline constexpr char kDecodeAbortedFailure[] = "The decoding was aborted";

}  // namespace addon
