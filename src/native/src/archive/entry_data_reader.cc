#include "archive/entry_data_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace addon {

int EntryDataReader::Open(unzFile archive, const ArchiveEntry& entry, std::string_view password) {
  Release();
  if (entry.method != 0 && entry.method != Z_DEFLATED) return UNZ_BADZIPFILE;
  int method = 0;
  int level = 0;
  const int opened = unzOpenCurrentFile3(archive, &method, &level, /*raw=*/1, nullptr);
  if (opened != UNZ_OK) return opened;
  archive_ = archive;
  input_ended_ = stream_ended_ = complete_ = false;
  remaining_ = entry.uncompressed_size;
  crc_ = 0;
  expected_crc_ = entry.crc;

  if (entry.encrypted()) {
    keys_.emplace(password);
    std::array<unsigned char, kZipCryptoHeaderSize> header;
    if (ReadRaw(header.data(), header.size()) != static_cast<int>(header.size())) {
      Release();
      return UNZ_INTERNALERROR;
    }
  }
  if (entry.method == Z_DEFLATED) {
    inflater_ = std::make_unique<Inflater>();
    input_ = std::make_unique<std::array<unsigned char, 16384>>();
    inflated_ = std::make_unique<Inflated>();
    const int ready = inflateInit2(&inflater_->stream, -MAX_WBITS);
    if (ready != Z_OK) {
      Release();  // ending a stream that never started is harmless
      return ready;
    }
  }
  return UNZ_OK;
}

// Reads up to `size` raw bytes, decrypted when the entry is encrypted: the
// count read, 0 at the end of the stored data, or the library's code.
int EntryDataReader::ReadRaw(unsigned char* buffer, unsigned size) {
  unsigned total = 0;
  while (total < size) {
    const int got = unzReadCurrentFile(archive_, buffer + total, size - total);
    if (got < 0) return got;
    if (got == 0) break;
    total += static_cast<unsigned>(got);
  }
  if (keys_) keys_->Decrypt(buffer, total);
  return static_cast<int>(total);
}

int EntryDataReader::Inflate(unsigned char* buffer, unsigned size) {
  z_stream& stream = inflater_->stream;
  stream.next_out = buffer;
  stream.avail_out = size;
  while (stream.avail_out == size) {
    if (stream.avail_in == 0 && !input_ended_) {
      const int got = ReadRaw(input_->data(), static_cast<unsigned>(input_->size()));
      if (got < 0) return got;
      input_ended_ = got == 0;
      stream.next_in = input_->data();
      stream.avail_in = static_cast<unsigned>(got);
    }
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    if (result == Z_STREAM_END) {
      stream_ended_ = true;
      break;
    }
    if (result == Z_NEED_DICT) return Z_DATA_ERROR;
    // Without input left, no progress means the stream was cut short.
    if (result == Z_BUF_ERROR && input_ended_) return Z_BUF_ERROR;
    if (result != Z_OK && result != Z_BUF_ERROR) return result;
  }
  return static_cast<int>(size - stream.avail_out);
}

int EntryDataReader::ReadInflated(unsigned char* buffer, unsigned size) {
  Inflated& inflated = *inflated_;
  if (inflated.start == inflated.end) {
    if (stream_ended_) return 0;
    const int got = Inflate(inflated.bytes.data(), static_cast<unsigned>(inflated.bytes.size()));
    if (got <= 0) return got;
    inflated.start = 0;
    inflated.end = static_cast<unsigned>(got);
  }
  const unsigned count = std::min(size, inflated.end - inflated.start);
  std::memcpy(buffer, inflated.bytes.data() + inflated.start, count);
  inflated.start += count;
  return static_cast<int>(count);
}

int EntryDataReader::Read(unsigned char* buffer, unsigned size) {
  if (archive_ == nullptr) return UNZ_PARAMERROR;
  if (complete_ || size == 0) return 0;
  if (remaining_ == 0) {
    complete_ = true;
    return 0;
  }
  // Never more than the directory record declares.
  const unsigned wanted = static_cast<unsigned>(
      std::min<std::uint64_t>({size, remaining_, std::numeric_limits<int>::max()}));
  const int got = inflater_ ? ReadInflated(buffer, wanted) : ReadRaw(buffer, wanted);
  if (got < 0) return got;
  if (got == 0) {
    complete_ = true;
    return 0;
  }
  crc_ = static_cast<std::uint32_t>(crc32(crc_, buffer, static_cast<uInt>(got)));
  remaining_ -= static_cast<unsigned>(got);
  if (remaining_ == 0 || (stream_ended_ && inflated_->start == inflated_->end)) complete_ = true;
  return got;
}

int EntryDataReader::Release() {
  inflater_.reset();
  input_.reset();
  inflated_.reset();
  keys_.reset();
  if (archive_ == nullptr) return UNZ_OK;
  const int closed = unzCloseCurrentFile(archive_);
  archive_ = nullptr;
  return closed;
}

int EntryDataReader::Close() {
  if (archive_ == nullptr) return UNZ_PARAMERROR;
  const bool read_to_end = complete_;
  const int closed = Release();
  if (closed != UNZ_OK) return closed;
  if (read_to_end && (crc_ != expected_crc_ || remaining_ != 0)) return UNZ_CRCERROR;
  return UNZ_OK;
}

}  // namespace addon
