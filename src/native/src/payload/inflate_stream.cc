#include "payload/inflate_stream.h"

#include <stdexcept>

namespace addon {

namespace {
constexpr int kRawDeflateWindowBits = -15;  // negative: no zlib header or trailer
}  // namespace

RawInflateStream::RawInflateStream() {
  // When this fails zlib has released what it took, and the destructor does
  // not run, so inflateEnd is not called.
  if (inflateInit2(&stream_, kRawDeflateWindowBits) != Z_OK) {
    throw std::runtime_error("inflateInit failed while decompressing.");
  }
}

RawInflateStream::~RawInflateStream() { inflateEnd(&stream_); }

}  // namespace addon
