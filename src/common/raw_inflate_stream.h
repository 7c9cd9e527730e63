// A raw-DEFLATE inflate stream (no zlib or gzip wrapper, 32 KiB window),
// ended on every way out of its scope. Shared by the payload decoder and the
// package's entry reader. It runs Chromium's zlib (its Cr_z_ names), which
// answers every stream with the same codes, bytes and messages as zlib
// itself; this header keeps that zlib's own header out of the code that uses
// it, which may include the other zlib's.
#pragma once

#include <memory>

namespace addon {

// zlib's result codes, the same in both zlibs.
namespace inflate_result {
inline constexpr int kOk = 0;
inline constexpr int kStreamEnd = 1;
inline constexpr int kNeedDictionary = 2;
inline constexpr int kDataError = -3;
inline constexpr int kBufferError = -5;
}  // namespace inflate_result

class RawInflateStream {
 public:
  // zlib's flush modes that the module uses.
  enum class Flush { kNone = 0, kSync = 2 };

  RawInflateStream();
  RawInflateStream(const RawInflateStream&) = delete;
  RawInflateStream& operator=(const RawInflateStream&) = delete;
  ~RawInflateStream();

  // Sets the stream up: kOk, or zlib's code, in which case zlib has released
  // what it took and there is nothing to end.
  int Start();

  // Where the next Inflate reads and writes; each call replaces the last.
  void SetInput(const unsigned char* data, unsigned size);
  void SetOutput(unsigned char* data, unsigned size);
  unsigned input_left() const;
  unsigned output_left() const;

  // One call of zlib's inflate: its result code. Input and output move on by
  // what it consumed and produced.
  int Inflate(Flush flush);

  // zlib's message for the stream's failure; null when it gave none.
  const char* message() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;  // zlib's state points back at it: it never moves
};

}  // namespace addon
