// Payload decoder: the input is a payload body (what follows the two header
// bytes). The decoder's answer is compared with a plain one-call zlib inflate
// of the descrambled bytes: the same text on success, the same failure
// otherwise, and never more output than the limit.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "payload/payload_decoder.h"

#ifndef ADDON_FUZZ_SCRAMBLE_TABLE
#error "ADDON_FUZZ_SCRAMBLE_TABLE: the scramble table of the build's settings, in hex"
#endif

namespace {

// Not a multiple of the decoder's pass size, so that the pass crossing the
// limit is a partial one.
constexpr std::size_t kOutputLimit = 300000;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

std::vector<unsigned char> ScrambleTable() {
  const std::string hex = ADDON_FUZZ_SCRAMBLE_TABLE;
  std::vector<unsigned char> table;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    table.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  if (table.size() != 255) {
    std::fprintf(stderr, "the scramble table has %zu entries, not 255\n", table.size());
    std::abort();
  }
  return table;
}

struct Expected {
  bool too_large = false;
  int code = Z_STREAM_END;  // zlib's answer
  std::string error;        // the decoder's message for an inflate failure, else empty
  std::string text;
};

// What the decoder must answer: inflate everything in one call into a buffer
// one byte larger than the limit, so that crossing the limit shows.
Expected Reference(const std::string& body) {
  static const std::vector<unsigned char> table = ScrambleTable();
  std::string input = body;
  for (std::size_t i = 0; i < input.size(); ++i) input[i] ^= static_cast<char>(table[i % 255]);

  Expected expected;
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::abort();
  std::string output(kOutputLimit + 1, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  int code = inflate(&stream, Z_FINISH);
  // Z_FINISH answers Z_BUF_ERROR where the decoder's Z_NO_FLUSH passes end
  // on Z_OK and then Z_BUF_ERROR: the same code.
  output.resize(stream.total_out);
  if (output.size() > kOutputLimit) {
    expected.too_large = true;
  } else if (code != Z_STREAM_END) {
    expected.code = code;
    expected.error = "Exception during zlib decompression: (" + std::to_string(code) + ") ";
    if (stream.msg != nullptr) expected.error += stream.msg;
  } else {
    expected.text = std::move(output);
  }
  inflateEnd(&stream);
  return expected;
}

[[noreturn]] void Breach(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "payload decoder: %s: %s\n", what.c_str(), detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullBuffer null_buffer;
  static std::ostream progress(&null_buffer);
  const std::string body(reinterpret_cast<const char*>(data), size);
  const Expected expected = Reference(body);

  std::string text;
  try {
    text = std::string(addon::DecodePayload(body, kOutputLimit, progress).view());
  } catch (const addon::Failure& failure) {
    const std::string message = failure.what();
    const std::string_view kind = failure.code();
    if (expected.too_large) {
      if (kind != addon::failure_code::kPayloadTooLarge) Breach("expected too large", message);
    } else if (!expected.error.empty()) {
      if (kind != addon::failure_code::kPayloadInflate || message != expected.error ||
          failure.result_code() != expected.code) {
        Breach("wrong failure, expected " + expected.error, message);
      }
    } else {
      Breach("a valid stream failed", message);
    }
    return 0;
  }
  if (text.size() > kOutputLimit) Breach("output past the limit", std::to_string(text.size()));
  if (expected.too_large) Breach("output past the limit accepted", std::to_string(text.size()));
  if (!expected.error.empty()) Breach("a broken stream decoded", expected.error);
  if (text != expected.text) {
    Breach("decoded text differs", std::to_string(text.size()) + " bytes, expected " +
                                       std::to_string(expected.text.size()));
  }
  return 0;
}
