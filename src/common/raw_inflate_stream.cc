#include "common/raw_inflate_stream.h"

// Chromium's zlib under its own names; the prefix header comes first, as it
// does when that zlib itself is compiled.
// clang-format off
#include <chromium-zlib/chromeconf.h>
#include <chromium-zlib/zlib.h>
// clang-format on

namespace addon {

static_assert(inflate_result::kOk == Z_OK && inflate_result::kStreamEnd == Z_STREAM_END &&
              inflate_result::kNeedDictionary == Z_NEED_DICT &&
              inflate_result::kDataError == Z_DATA_ERROR &&
              inflate_result::kBufferError == Z_BUF_ERROR);
static_assert(static_cast<int>(RawInflateStream::Flush::kNone) == Z_NO_FLUSH &&
              static_cast<int>(RawInflateStream::Flush::kSync) == Z_SYNC_FLUSH);

struct RawInflateStream::Stream {
  z_stream stream{};  // zeroed, so zlib uses its default allocator
  bool started = false;
};

RawInflateStream::RawInflateStream() : stream_(std::make_unique<Stream>()) {}

RawInflateStream::~RawInflateStream() {
  if (stream_->started) inflateEnd(&stream_->stream);
}

int RawInflateStream::Start() {
  constexpr int kRawDeflateWindowBits = -15;  // negative: no header or trailer
  const int result = inflateInit2(&stream_->stream, kRawDeflateWindowBits);
  stream_->started = result == Z_OK;
  return result;
}

void RawInflateStream::SetInput(const unsigned char* data, unsigned size) {
  // zlib never writes through next_in.
  stream_->stream.next_in = const_cast<Bytef*>(data);
  stream_->stream.avail_in = size;
}

void RawInflateStream::SetOutput(unsigned char* data, unsigned size) {
  stream_->stream.next_out = data;
  stream_->stream.avail_out = size;
}

unsigned RawInflateStream::input_left() const { return stream_->stream.avail_in; }

unsigned RawInflateStream::output_left() const { return stream_->stream.avail_out; }

int RawInflateStream::Inflate(Flush flush) {
  return inflate(&stream_->stream, static_cast<int>(flush));
}

const char* RawInflateStream::message() const { return stream_->stream.msg; }

}  // namespace addon
