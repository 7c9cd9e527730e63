// The module's inflater (Chromium's zlib behind RawInflateStream) against
// Debian's zlib: the same raw-DEFLATE stream, handed over in the same slices
// into the same output room with the same flush mode, must give the same
// result code, the same bytes, the same input and output consumed and the
// same message text after every call.
//
// Input: byte 0 picks the output room per call and the flush mode, byte 1
// the input slice; the rest is the stream.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/raw_inflate_stream.h"

namespace {

// Eight windows of output: far enough for every copy path.
constexpr std::size_t kOutputBound = 256 << 10;

[[noreturn]] void Differs(const char* what, std::size_t call, const std::string& detail) {
  std::fprintf(stderr, "inflaters differ at call %zu: %s: %s\n", call, what, detail.c_str());
  std::abort();
}

std::string Text(const char* message) { return message == nullptr ? "(none)" : message; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned room = 1 + (data[0] >> 1) * 258u;  // 1 to 32767 bytes
  const auto flush = (data[0] & 1) != 0 ? addon::RawInflateStream::Flush::kSync
                                        : addon::RawInflateStream::Flush::kNone;
  const unsigned slice = 1 + data[1] * 64u;
  const unsigned char* input = data + 2;
  std::size_t input_left = size - 2;

  addon::RawInflateStream module;
  z_stream reference{};
  const int module_started = module.Start();
  const int reference_started = inflateInit2(&reference, -MAX_WBITS);
  if (module_started != reference_started) Differs("start", 0, std::to_string(module_started));
  if (module_started != Z_OK) return 0;

  std::vector<unsigned char> module_out(room);
  std::vector<unsigned char> reference_out(room);
  std::size_t produced = 0;
  for (std::size_t call = 1;; ++call) {
    if (module.input_left() != reference.avail_in) {
      Differs("input left", call, std::to_string(module.input_left()));
    }
    if (module.input_left() == 0 && input_left > 0) {
      const auto next = static_cast<unsigned>(std::min<std::size_t>(slice, input_left));
      module.SetInput(input, next);
      reference.next_in = const_cast<Bytef*>(input);
      reference.avail_in = next;
      input += next;
      input_left -= next;
    }
    module.SetOutput(module_out.data(), room);
    reference.next_out = reference_out.data();
    reference.avail_out = room;
    const int module_code = module.Inflate(flush);
    const int reference_code = inflate(&reference, static_cast<int>(flush));
    if (module_code != reference_code) {
      Differs("result code", call,
              std::to_string(module_code) + " against " + std::to_string(reference_code));
    }
    if (module.output_left() != reference.avail_out || module.input_left() != reference.avail_in) {
      Differs("bytes consumed or produced", call, std::to_string(module.output_left()));
    }
    const std::size_t count = room - module.output_left();
    if (std::memcmp(module_out.data(), reference_out.data(), count) != 0) {
      Differs("output", call, std::to_string(count) + " bytes");
    }
    if (Text(module.message()) != Text(reference.msg)) {
      Differs("message", call, Text(module.message()) + " against " + Text(reference.msg));
    }
    produced += count;
    const bool stalled = module_code == Z_BUF_ERROR && input_left == 0 && module.input_left() == 0;
    if ((module_code != Z_OK && module_code != Z_BUF_ERROR) || stalled || produced > kOutputBound) {
      break;
    }
  }
  inflateEnd(&reference);
  return 0;
}
