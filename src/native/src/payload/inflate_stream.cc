#include "payload/inflate_stream.h"

#include "failure.h"

namespace addon {

namespace {
constexpr int kRawDeflateWindowBits = -15;  // negative: no zlib header or trailer
}  // namespace

RawInflateStream::RawInflateStream() {
  // When this fails zlib has released what it took, and the destructor does
  // not run, so inflateEnd is not called.
  const int result = inflateInit2(&stream_, kRawDeflateWindowBits);
  if (result != Z_OK) {
    throw Failure(failure_code::kPayloadInflate, "inflateInit failed while decompressing.", result);
  }
}

RawInflateStream::~RawInflateStream() { inflateEnd(&stream_); }

}  // namespace addon
