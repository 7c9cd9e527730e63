// A raw-DEFLATE inflate stream (no zlib or gzip wrapper, 32 KiB window),
// ended on every way out of its scope. Shared by the payload decoder and the
// package's entry reader. zlib's state points back at the z_stream, so the
// object never moves: hold it by value where it is used, or on the heap.
#pragma once

#include <zlib.h>

namespace addon {

class RawInflateStream {
 public:
  RawInflateStream() = default;
  RawInflateStream(const RawInflateStream&) = delete;
  RawInflateStream& operator=(const RawInflateStream&) = delete;
  ~RawInflateStream() {
    if (started_) inflateEnd(&stream_);
  }

  // Sets the stream up: Z_OK, or zlib's code, in which case zlib has released
  // what it took and there is nothing to end.
  int Start() {
    constexpr int kRawDeflateWindowBits = -15;  // negative: no header or trailer
    const int result = inflateInit2(&stream_, kRawDeflateWindowBits);
    started_ = result == Z_OK;
    return result;
  }

  z_stream& get() { return stream_; }

 private:
  z_stream stream_{};  // zeroed, so zlib uses its default allocator
  bool started_ = false;
};

}  // namespace addon
