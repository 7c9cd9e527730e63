#include "archive/entry_data_reader.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/zip_format.h"

namespace addon {

int EntryDataReader::Open(StoredBytes& stored, const ArchiveEntry& entry,
                          std::string_view password) {
  Release();
  if (!IsReadableMethod(entry.method)) return UNZ_BADZIPFILE;
  StoredBytes* source = &stored;
  if (entry.encrypted()) {
    zip_crypto_.Start(stored, entry, password, check_password_byte_);
    source = &zip_crypto_;
  }
  const int opened = source->Open();
  if (opened != UNZ_OK) return opened;
  stored_ = source;
  state_ = State::kReading;
  // An encrypted entry's header is read (it opened, so the entry stores one
  // whole); the sizes that decide how the entry is read below stay the
  // declared ones, the header included.
  stored_left_ = entry.compressed_size - (entry.encrypted() ? kZipCryptoHeaderSize : 0);
  remaining_ = entry.uncompressed_size;
  crc_ = 0;
  expected_crc_ = entry.crc;
  crc_stored_ = entry.crc_stored;
  failure_ = 0;
  stored_failure_ = 0;

  if (entry.method == kStoredMethod) {
    if (entry.compressed_size < whole_entry_limit_ &&
        entry.uncompressed_size < whole_entry_limit_) {
      ReadWholeStored(entry);
    }
  } else {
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

// Reads all of the entry's stored bytes in one read and inflates them whole.
// True when the output checked out; otherwise the bytes read are kept for
// zlib, with the read failure that ended them, as zlib's path would have met
// it.
bool EntryDataReader::ReadWhole(const ArchiveEntry& entry) {
  HeapBytes stored = buffers_.Take(static_cast<std::size_t>(stored_left_));
  if (!stored.bytes) return false;  // nothing read yet: the entry streams
  std::size_t total = 0;
  int failure = 0;
  while (total < stored.size) {
    const int got =
        ReadStored(stored.bytes.get() + total, static_cast<unsigned>(stored.size - total));
    if (got < 0) {
      failure = got;
      break;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  if (failure == 0) {
    whole_ = InflateWhole(stored.bytes.get(), total, entry, buffers_);
    if (whole_.bytes) {
      crc_ = expected_crc_;  // checked over the whole output
      buffers_.Give(std::move(stored));
      return true;
    }
  }
  stored.size = total;
  replay_ = std::make_unique<Replay>(Replay{std::move(stored), 0, failure});
  return false;
}

// A stored entry's bytes, read in one read up to its declared size, and
// handed out from there. A read failure comes after the bytes read before
// it, as it does when the entry streams.
bool EntryDataReader::ReadWholeStored(const ArchiveEntry& entry) {
  const auto size = static_cast<std::size_t>(std::min(stored_left_, entry.uncompressed_size));
  HeapBytes stored = buffers_.Take(size);
  if (!stored.bytes) return false;  // nothing read yet: the entry streams
  std::size_t total = 0;
  while (total < size) {
    const int got = ReadStored(stored.bytes.get() + total, static_cast<unsigned>(size - total));
    if (got <= 0) {
      if (got < 0) stored_failure_ = got;
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  stored.size = total;
  whole_ = std::move(stored);
  crc_ = static_cast<std::uint32_t>(crc32(0, whole_.bytes.get(), static_cast<uInt>(total)));
  return true;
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
  if (count == 0 && stored_failure_ != 0) return stored_failure_;
  std::memcpy(buffer, whole_.bytes.get() + whole_at_, count);
  whole_at_ += count;
  return static_cast<int>(count);
}

// Up to `size` stored bytes (decrypted, when the entry is encrypted): the count
// read, 0 at the end of the stored data, or the library's code. A failure
// after some bytes hands those out first and comes with the next call.
int EntryDataReader::ReadStored(unsigned char* buffer, unsigned size) {
  if (replay_) return ReplayStored(buffer, size);
  if (stored_failure_ != 0) return stored_failure_;
  size = static_cast<unsigned>(std::min<std::uint64_t>(size, stored_left_));
  unsigned total = 0;
  while (total < size) {
    const int got = stored_->Read(buffer + total, size - total);
    if (got < 0) {
      if (total == 0) return got;
      stored_failure_ = got;
      break;
    }
    if (got == 0) break;
    total += static_cast<unsigned>(got);
  }
  stored_left_ -= total;
  return static_cast<int>(total);
}

int EntryDataReader::Inflate(unsigned char* buffer, unsigned size) {
  Inflation& inflation = *inflation_;
  RawInflateStream& stream = inflation.stream;
  stream.SetOutput(buffer, size);
  while (stream.output_left() == size) {
    if (stream.input_left() == 0 && state_ == State::kReading) {
      const int got =
          ReadStored(inflation.input.data(), static_cast<unsigned>(inflation.input.size()));
      if (got < 0) return got;
      if (got == 0) state_ = State::kInputEnded;
      stream.SetInput(inflation.input.data(), static_cast<unsigned>(got));
    }
    const int result = stream.Inflate(RawInflateStream::Flush::kSync);
    if (result == Z_STREAM_END) {
      state_ = State::kStreamEnded;
      break;
    }
    if (result == Z_NEED_DICT) return Z_DATA_ERROR;
    // Without input left, no progress means the stream was cut short.
    if (result == Z_BUF_ERROR && state_ == State::kInputEnded) return Z_BUF_ERROR;
    if (result != Z_OK && result != Z_BUF_ERROR) return result;
  }
  return static_cast<int>(size - stream.output_left());
}

int EntryDataReader::InflatedInPlace(const unsigned char*& data, unsigned size) {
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
  data = inflation.window.data() + inflation.start;
  inflation.start += count;
  return static_cast<int>(count);
}

int EntryDataReader::ReadInflated(unsigned char* buffer, unsigned size) {
  const unsigned char* data = nullptr;
  const int got = InflatedInPlace(data, size);
  if (got > 0) std::memcpy(buffer, data, static_cast<std::size_t>(got));
  return got;
}

int EntryDataReader::WholeInPlace(const unsigned char*& data, unsigned size) {
  const std::size_t count = std::min<std::size_t>(size, whole_.size - whole_at_);
  if (count == 0 && stored_failure_ != 0) return stored_failure_;
  data = whole_.bytes.get() + whole_at_;
  whole_at_ += count;
  return static_cast<int>(count);
}

int EntryDataReader::Fail(int code) {
  // Data altered in the package fails as altered, whatever it broke first
  // (the inflation, say); a package that can't be read to its check keeps
  // the failure it gave.
  const int verdict = stored_->Authenticate();
  if (verdict != UNZ_OK && verdict != UNZ_ERRNO) code = verdict;
  state_ = State::kFailed;
  failure_ = code;
  return code;
}

// How much the next read may deliver: 0 when the entry is done (its state
// then says how), else the most that its declared size still allows.
unsigned EntryDataReader::Wanted(unsigned size, int& result) {
  result = 0;
  switch (state_) {
    case State::kClosed:
      result = UNZ_PARAMERROR;
      return 0;
    case State::kComplete:
      return 0;
    case State::kFailed:
      result = failure_;
      return 0;
    default:
      break;
  }
  if (size == 0) return 0;
  if (remaining_ == 0) {
    state_ = State::kComplete;
    return 0;
  }
  // Never more than the directory record declares.
  return static_cast<unsigned>(
      std::min<std::uint64_t>({size, remaining_, std::numeric_limits<int>::max()}));
}

int EntryDataReader::Read(unsigned char* buffer, unsigned size) {
  int result = 0;
  const unsigned wanted = Wanted(size, result);
  if (wanted == 0) return result;
  const int got = whole_.bytes ? ReadWholeOutput(buffer, wanted)
                  : inflation_ ? ReadInflated(buffer, wanted)
                               : ReadStored(buffer, wanted);
  return Deliver(got, buffer);
}

int EntryDataReader::ReadInPlace(const unsigned char*& data, unsigned size) {
  int result = 0;
  const unsigned wanted = Wanted(size, result);
  if (wanted == 0) return result;
  int got;
  if (whole_.bytes) {
    got = WholeInPlace(data, wanted);
  } else if (inflation_) {
    got = InflatedInPlace(data, wanted);
  } else {
    // A stored entry too large to be read whole: in pieces of its own.
    if (!piece_) piece_ = std::make_unique<unsigned char[]>(Inflation::kInputSize);
    got = ReadStored(piece_.get(), std::min(wanted, Inflation::kInputSize));
    data = piece_.get();
  }
  return Deliver(got, data);
}

// The end of every read: the count delivered, checked into the CRC-32 and
// against the declared size, or the failure.
int EntryDataReader::Deliver(int got, const unsigned char* data) {
  if (got < 0) return Fail(got);
  if (got == 0) {
    state_ = State::kComplete;
    return 0;
  }
  if (!whole_.bytes && crc_stored_) {
    crc_ = static_cast<std::uint32_t>(crc32(crc_, data, static_cast<uInt>(got)));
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
  piece_.reset();
  buffers_.Give(std::move(whole_));
  whole_ = HeapBytes{};
  whole_at_ = 0;
  if (replay_) buffers_.Give(std::move(replay_->bytes));
  replay_.reset();
  if (state_ == State::kClosed) return UNZ_OK;
  state_ = State::kClosed;
  return stored_->Close();
}

int EntryDataReader::Close() {
  if (state_ == State::kClosed) return UNZ_PARAMERROR;
  const bool read_to_end = state_ == State::kComplete;
  const int verdict = read_to_end ? stored_->Authenticate() : UNZ_OK;
  const int closed = Release();
  if (verdict != UNZ_OK) return verdict;
  if (closed != UNZ_OK) return closed;
  if (read_to_end && ((crc_stored_ && crc_ != expected_crc_) || remaining_ != 0)) {
    return UNZ_CRCERROR;
  }
  return UNZ_OK;
}

}  // namespace addon
