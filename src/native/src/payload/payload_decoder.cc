#include "payload/payload_decoder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "payload/inflate_stream.h"

namespace addon {

namespace {

constexpr std::size_t kPassSize = 32768;
constexpr std::size_t kMaxInputSlice = std::numeric_limits<uInt>::max();

[[noreturn]] void ThrowInflateFailure(int code, const char* zlib_message) {
  std::string message = "Exception during zlib decompression: (";
  message += std::to_string(code);
  message += ") ";
  if (zlib_message != nullptr) message += zlib_message;
  throw std::runtime_error(message);
}

[[noreturn]] void ThrowOutputTooLarge(std::size_t output_limit) {
  throw std::runtime_error("Decoded payload is larger than the longest string the host accepts (" +
                           std::to_string(output_limit) + " bytes)");
}

// Makes room for one more pass. Fresh memory is costly to touch for the first
// time (every page faults in), and doubling touches about twice the final
// size, because each move copies everything so far into a fresh block. Growing
// four times at once touches about 1.33 times the final size; the part of the
// last block that is never written is never touched. The capacity stays within
// one pass past the output limit: the pass that crosses the limit still needs
// its whole room, and what it wrote is then refused.
void ReserveForPass(ByteBuffer& output, std::size_t output_limit) {
  const std::size_t needed = output.size() + kPassSize;
  if (needed <= output.capacity()) return;
  const std::size_t ceiling = output_limit <= std::numeric_limits<std::size_t>::max() - kPassSize
                                  ? output_limit + kPassSize
                                  : std::numeric_limits<std::size_t>::max();
  const std::size_t grown = output.capacity() <= ceiling / 4 ? output.capacity() * 4 : ceiling;
  output.Reserve(std::max(needed, grown));
}

}  // namespace

ByteBuffer DecodePayload(std::string body, const ScrambleTable& table, std::size_t output_limit,
                         std::ostream& progress) {
  ApplyPayloadScramble(body, table);

  RawInflateStream inflater;
  z_stream& stream = inflater.get();
  stream.next_in = reinterpret_cast<Bytef*>(body.data());
  std::size_t input_left = body.size();

  // Each pass inflates straight into the output's spare room, at most one
  // pass size at a time.
  ByteBuffer output;
  int code = Z_OK;
  do {
    // zlib counts available input in a uInt; a body beyond 4 GiB is handed
    // over in slices as zlib consumes it.
    if (stream.avail_in == 0 && input_left > 0) {
      stream.avail_in = static_cast<uInt>(std::min<std::size_t>(input_left, kMaxInputSlice));
      input_left -= stream.avail_in;
    }
    ReserveForPass(output, output_limit);
    stream.next_out = output.spare();
    stream.avail_out = static_cast<uInt>(kPassSize);
    code = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = kPassSize - stream.avail_out;

    progress << "4444:" << code << '\n';
    progress.flush();

    if (produced > output_limit - output.size()) ThrowOutputTooLarge(output_limit);
    output.Commit(produced);
  } while (code == Z_OK);

  if (code != Z_STREAM_END) ThrowInflateFailure(code, stream.msg);
  return output;
}

}  // namespace addon
