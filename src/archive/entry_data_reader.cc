#include "archive/entry_data_reader.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace addon {

int EntryDataReader::Open(StoredBytes& stored, const ArchiveEntry& entry,
                          std::string_view password) {
  Release();
  if (entry.method != 0 && entry.method != Z_DEFLATED) return UNZ_BADZIPFILE;
  const int opened = stored.Open();
  if (opened != UNZ_OK) return opened;
  stored_ = &stored;
  state_ = State::kReading;
  stored_left_ = entry.compressed_size;
  remaining_ = entry.uncompressed_size;
  crc_ = 0;
  expected_crc_ = entry.crc;
  crc_stored_ = entry.crc_stored;
  failure_ = 0;

  if (entry.encrypted()) {
    keys_.emplace(password);
    std::array<unsigned char, kZipCryptoHeaderSize> header;
    if (ReadStored(header.data(), header.size()) != static_cast<int>(header.size())) {
      Release();
      return UNZ_INTERNALERROR;
    }
  }
  if (entry.method == Z_DEFLATED) {
    if (ReadsWhole(entry, whole_entry_limit_) && ReadWhole(entry)) return UNZ_OK;
    inflation_ = std::make_unique<Inflation>();
    const int ready = inflation_->stream.Start();
    if (ready != Z_OK) {
      Release();
      return ready;
    }
  }
  return UNZ_OK;
}

// Reads all of the entry's stored bytes in the pieces that zlib's path asks
// for and inflates them whole. True when the output checked out; otherwise
// the bytes read are kept for zlib, with the read failure that ended them
// after the last whole piece, as zlib's path would have met it.
bool EntryDataReader::ReadWhole(const ArchiveEntry& entry) {
  HeapBytes stored = HeapBytes::Allocate(static_cast<std::size_t>(stored_left_));
  if (!stored.bytes) return false;  // nothing read yet: the entry streams
  std::size_t total = 0;
  int failure = 0;
  while (total < stored.size) {
    const int got = ReadStored(stored.bytes.get() + total, Inflation::kInputSize);
    if (got < 0) {
      failure = got;
      break;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  if (failure == 0) {
    whole_ = InflateWhole(stored.bytes.get(), total, entry);
    if (whole_.bytes) {
      crc_ = expected_crc_;  // checked over the whole output
      return true;
    }
  }
  stored.size = total;
  replay_ = std::make_unique<Replay>(Replay{std::move(stored), 0, failure});
  return false;
}

int EntryDataReader::ReplayStored(unsigned char* buffer, unsigned size) {
  Replay& replay = *replay_;
  const std::size_t count = std::min<std::size_t>(size, replay.bytes.size - replay.at);
  if (count == 0 && replay.failure != 0) return replay.failure;
  std::memcpy(buffer, replay.bytes.bytes.get() + replay.at, count);
  replay.at += count;
  return static_cast<int>(count);
}

int EntryDataReader::ReadWholeOutput(unsigned char* buffer, unsigned size) {
  const std::size_t count = std::min<std::size_t>(size, whole_.size - whole_at_);
  std::memcpy(buffer, whole_.bytes.get() + whole_at_, count);
  whole_at_ += count;
  return static_cast<int>(count);
}

// Up to `size` stored bytes, decrypted when the entry is encrypted: the count
// read, 0 at the end of the stored data, or the library's code.
int EntryDataReader::ReadStored(unsigned char* buffer, unsigned size) {
  if (replay_) return ReplayStored(buffer, size);
  size = static_cast<unsigned>(std::min<std::uint64_t>(size, stored_left_));
  unsigned total = 0;
  while (total < size) {
    const int got = stored_->Read(buffer + total, size - total);
    if (got < 0) return got;
    if (got == 0) break;
    total += static_cast<unsigned>(got);
  }
  stored_left_ -= total;
  if (keys_) keys_->Decrypt(buffer, total);
  return static_cast<int>(total);
}

int EntryDataReader::Inflate(unsigned char* buffer, unsigned size) {
  Inflation& inflation = *inflation_;
  z_stream& stream = inflation.stream.get();
  stream.next_out = buffer;
  stream.avail_out = size;
  while (stream.avail_out == size) {
    if (stream.avail_in == 0 && state_ == State::kReading) {
      const int got =
          ReadStored(inflation.input.data(), static_cast<unsigned>(inflation.input.size()));
      if (got < 0) return got;
      if (got == 0) state_ = State::kInputEnded;
      stream.next_in = inflation.input.data();
      stream.avail_in = static_cast<unsigned>(got);
    }
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    if (result == Z_STREAM_END) {
      state_ = State::kStreamEnded;
      break;
    }
    if (result == Z_NEED_DICT) return Z_DATA_ERROR;
    // Without input left, no progress means the stream was cut short.
    if (result == Z_BUF_ERROR && state_ == State::kInputEnded) return Z_BUF_ERROR;
    if (result != Z_OK && result != Z_BUF_ERROR) return result;
  }
  return static_cast<int>(size - stream.avail_out);
}

int EntryDataReader::ReadInflated(unsigned char* buffer, unsigned size) {
  Inflation& inflation = *inflation_;
  if (inflation.start == inflation.end) {
    if (state_ == State::kStreamEnded) return 0;
    const int got =
        Inflate(inflation.window.data(), static_cast<unsigned>(inflation.window.size()));
    if (got <= 0) return got;
    inflation.start = 0;
    inflation.end = static_cast<unsigned>(got);
  }
  const unsigned count = std::min(size, inflation.end - inflation.start);
  std::memcpy(buffer, inflation.window.data() + inflation.start, count);
  inflation.start += count;
  return static_cast<int>(count);
}

int EntryDataReader::Fail(int code) {
  state_ = State::kFailed;
  failure_ = code;
  return code;
}

int EntryDataReader::Read(unsigned char* buffer, unsigned size) {
  switch (state_) {
    case State::kClosed:
      return UNZ_PARAMERROR;
    case State::kComplete:
      return 0;
    case State::kFailed:
      return failure_;
    default:
      break;
  }
  if (size == 0) return 0;
  if (remaining_ == 0) {
    state_ = State::kComplete;
    return 0;
  }
  // Never more than the directory record declares.
  const unsigned wanted = static_cast<unsigned>(
      std::min<std::uint64_t>({size, remaining_, std::numeric_limits<int>::max()}));
  const int got = whole_.bytes ? ReadWholeOutput(buffer, wanted)
                  : inflation_ ? ReadInflated(buffer, wanted)
                               : ReadStored(buffer, wanted);
  if (got < 0) return Fail(got);
  if (got == 0) {
    state_ = State::kComplete;
    return 0;
  }
  if (!whole_.bytes && crc_stored_) {
    crc_ = static_cast<std::uint32_t>(crc32(crc_, buffer, static_cast<uInt>(got)));
  }
  remaining_ -= static_cast<unsigned>(got);
  const bool window_empty = !inflation_ || inflation_->start == inflation_->end;
  if (remaining_ == 0 || (state_ == State::kStreamEnded && window_empty)) {
    state_ = State::kComplete;
  }
  return got;
}

int EntryDataReader::Release() {
  inflation_.reset();
  whole_ = HeapBytes{};
  whole_at_ = 0;
  replay_.reset();
  keys_.reset();
  if (state_ == State::kClosed) return UNZ_OK;
  state_ = State::kClosed;
  return stored_->Close();
}

int EntryDataReader::Close() {
  if (state_ == State::kClosed) return UNZ_PARAMERROR;
  const bool read_to_end = state_ == State::kComplete;
  const int closed = Release();
  if (closed != UNZ_OK) return closed;
  if (read_to_end && ((crc_stored_ && crc_ != expected_crc_) || remaining_ != 0)) {
    return UNZ_CRCERROR;
  }
  return UNZ_OK;
}

}  // namespace addon
