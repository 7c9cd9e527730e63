// An entry's bytes as a package stores them: raw DEFLATE, and ZipCrypto as
// the writers apply it (the header and the data encrypted in one pass).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace addon::testing {

inline std::string Deflated(const std::string& plain) {
  z_stream stream{};
  // Negative window bits make zlib write bare DEFLATE, without its own header and checksum.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives the worst-case size, so the single Z_FINISH call can end the stream; the
  // resize then cuts the unused tail.
  std::string out(deflateBound(&stream, static_cast<uLong>(plain.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int code = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Tested after deflateEnd, so zlib's state is freed on the throwing path too.
  if (code != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline std::string Encrypted(const std::string& password, const std::string& plain,
                             unsigned char check_byte = 0xAB) {
  const z_crc_t* table = get_crc_table();
  std::uint32_t keys[3] = {305419896u, 591751049u, 878082192u};
  // The order matters: keys[1] takes the new keys[0], and keys[2] the new keys[1].
  auto update = [&](unsigned char byte) {
    keys[0] = table[(keys[0] ^ byte) & 0xFF] ^ (keys[0] >> 8);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = table[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8);
  };
  for (char c : password) update(static_cast<unsigned char>(c));
  // Eleven filler bytes and the check byte make the 12-byte header, so 30 plain bytes give 42.
  std::string out = std::string(11, 'h') + static_cast<char>(check_byte) + plain;
  for (char& c : out) {
    const std::uint32_t temp = (keys[2] & 0xFFFF) | 2;
    const auto byte = static_cast<unsigned char>(c);
    c = static_cast<char>(byte ^ ((temp * (temp ^ 1)) >> 8));
    // The keys advance on the plain byte, saved before `c` was overwritten; decryption recovers
    // that byte and stays in step.
    update(byte);
  }
  return out;
}

// `size` bytes of text that deflate to about half of it.
inline std::string HalfCompressibleText(std::size_t size) {
  std::string text;
  // The fixed seed repeats the same text on each run; the shifts below skip the generator's low
  // bits, which cycle quickly.
  std::uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += "row " + std::to_string(state >> 20) + " " + std::string((state >> 8) % 9, 'x');
    for (int n = 0; n < 12; ++n) {
      state = state * 1103515245u + 12345u;
      text += static_cast<char>('a' + (state >> 16) % 26);
    }
    text += '\n';
  }
  return text;
}

}  // namespace addon::testing
