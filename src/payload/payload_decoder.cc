#include "payload/payload_decoder.h"

#include <algorithm>
#include <limits>

#include "common/failure.h"
#include "common/raw_inflate_stream.h"
#include "payload/scramble.h"

namespace addon {

namespace {

constexpr std::size_t kPassSize = 32768;
constexpr std::size_t kMaxInputSlice = std::numeric_limits<unsigned>::max();

[[noreturn]] void ThrowInflateFailure(int code, const char* zlib_message) {
  std::string message = "Exception during zlib decompression: (";
  message += std::to_string(code);
  message += ") ";
  if (zlib_message != nullptr) message += zlib_message;
  throw Failure(failure_code::kPayloadInflate, message, code);
}

[[noreturn]] void ThrowOutputTooLarge(std::size_t output_limit) {
  throw Failure(failure_code::kPayloadTooLarge,
                "Decoded payload is larger than the longest string the host accepts (" +
                    std::to_string(output_limit) + " bytes)");
}

// Makes room for one more pass. What growth costs is the memory it touches
// for the first time (every fresh page faults in) and the bytes it copies.
// Room that is reserved but never written is never touched, so a generous
// reservation costs only address space, while a step of growth may copy
// everything so far into a fresh block: glibc moves a large block's pages
// instead of its bytes, but the Windows heap copies. So the first
// reservation is generous, eight times the body, more than deflated text
// and most JSON expand to; a stream that expands further grows to the ratio
// seen so far projected over the whole body, an eighth more for safety, and
// at least double, so a poor guess costs few steps. Where a generous size can't be had (a
// 32-bit process runs short of address space long before memory), only the
// room for the pass is asked for. The capacity stays within one pass past
// the output limit: the pass that crosses the limit still needs its whole
// room, and what it wrote is then refused.
void ReserveForPass(ByteBuffer& output, std::size_t output_limit, std::size_t body_size,
                    std::size_t consumed) {
  const std::size_t needed = output.size() + kPassSize;
  if (needed <= output.capacity()) return;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  const std::size_t ceiling = output_limit <= kMax - kPassSize ? output_limit + kPassSize : kMax;
  double wanted;
  if (output.capacity() == 0) {
    wanted = 8.0 * static_cast<double>(body_size) + kPassSize;
  } else {
    const double projected = consumed == 0 ? 0.0
                                           : static_cast<double>(output.size()) *
                                                 static_cast<double>(body_size) /
                                                 static_cast<double>(consumed);
    wanted = std::max(2.0 * static_cast<double>(output.capacity()), projected * 1.125 + kPassSize);
  }
  const std::size_t target = wanted >= static_cast<double>(ceiling)
                                 ? ceiling
                                 : std::max(needed, static_cast<std::size_t>(wanted));
  if (!output.TryReserve(target)) output.Reserve(needed);
}

}  // namespace

ByteBuffer DecodePayload(std::string body, std::size_t output_limit, std::ostream& progress,
                         const std::int32_t* abort_flag) {
  ApplyPayloadScramble(body);

  RawInflateStream inflater;
  const int started = inflater.Start();
  if (started != inflate_result::kOk) {
    throw Failure(failure_code::kPayloadInflate, "inflateInit failed while decompressing.",
                  started);
  }
  const auto* next_input = reinterpret_cast<const unsigned char*>(body.data());
  std::size_t input_left = body.size();

  // Each pass inflates straight into the output's spare room, at most one
  // pass size at a time.
  ByteBuffer output;
  int code = inflate_result::kOk;
  do {
    if (abort_flag != nullptr && __atomic_load_n(abort_flag, __ATOMIC_ACQUIRE) != 0) {
      throw Failure(failure_code::kAborted, kDecodeAbortedFailure);
    }
    // zlib counts available input in an unsigned int; a body beyond 4 GiB is
    // handed over in slices as zlib consumes it.
    if (inflater.input_left() == 0 && input_left > 0) {
      const auto slice = static_cast<unsigned>(std::min<std::size_t>(input_left, kMaxInputSlice));
      inflater.SetInput(next_input, slice);
      next_input += slice;
      input_left -= slice;
    }
    ReserveForPass(output, output_limit, body.size(),
                   body.size() - input_left - inflater.input_left());
    inflater.SetOutput(output.spare(), static_cast<unsigned>(kPassSize));
    code = inflater.Inflate(RawInflateStream::Flush::kNone);
    const std::size_t produced = kPassSize - inflater.output_left();

    progress << "4444:" << code << '\n';
    progress.flush();

    if (produced > output_limit - output.size()) ThrowOutputTooLarge(output_limit);
    output.Commit(produced);
  } while (code == inflate_result::kOk);

  if (code != inflate_result::kStreamEnd) ThrowInflateFailure(code, inflater.message());
  return output;
}

}  // namespace addon
