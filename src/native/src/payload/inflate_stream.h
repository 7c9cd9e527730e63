// A raw-DEFLATE inflate stream (no zlib or gzip wrapper, 32 KiB window) that
// is ended on every way out of its scope.
#pragma once

#include <zlib.h>

namespace addon {

class RawInflateStream {
 public:
  // Throws a Failure (kPayloadInflate, with zlib's result) when zlib cannot
  // set the stream up.
  RawInflateStream();
  RawInflateStream(const RawInflateStream&) = delete;
  RawInflateStream& operator=(const RawInflateStream&) = delete;
  ~RawInflateStream();

  z_stream& get() { return stream_; }

 private:
  z_stream stream_{};  // zeroed, so zlib uses its default allocator
};

}  // namespace addon
