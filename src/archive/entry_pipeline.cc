#include "archive/entry_pipeline.h"

#include <unzip.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "archive/entry_data_reader.h"
#include "archive/entry_source.h"
#include "common/thread_pool.h"

namespace addon {
namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 20;
// Two chunks between each pair of stages: one filled while the other is
// taken in.
constexpr std::size_t kChunksPerHandOver = 2;
static_assert(kChunkSize * kChunksPerHandOver * 2 == kPipelineChunkBytes);

struct Chunk {
  std::unique_ptr<unsigned char[]> bytes = std::make_unique<unsigned char[]>(kChunkSize);
  std::size_t size = 0;
  std::size_t at = 0;  // stored bytes: how far the inflating stage has taken them
  // What follows the bytes: more bytes (kMore); the end (0: of the stored
  // bytes, or the last chunk to write); a failed read (its code).
  int end = kMore;
  static constexpr int kMore = 1;
};

// The stages and what they hand each other. The calling thread inflates
// (EntryDataReader, over this as its stored bytes) and runs the other two
// stages itself whenever it waits on one that no thread is running.
class Pipeline final : public StoredBytes {
 public:
  Pipeline(PackageReads& package, const ArchiveEntry& entry, std::uint64_t data_offset,
           std::string_view password, std::streambuf& output, bool check_password_byte)
      : source_(package), output_(output) {
    source_.CheckPasswordByte(check_password_byte);
    // The reading stage's bytes: decrypted there, so the reader sees a
    // plain entry.
    const SelectedBytes selected =
        source_.Select(entry, ReadingMode::kPiped, data_offset, password);
    stored_ = selected.bytes;
    inner_ = selected.entry;
    select_failure_ = selected.code;
    stored_left_ = inner_->compressed_size;
    for (std::size_t n = 0; n < kChunksPerHandOver; ++n) {
      read_free_.push_back(&chunks_[n]);
      write_free_.push_back(&chunks_[kChunksPerHandOver + n]);
    }
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    group_.Finish();
  }

  PipedEntry Run(const std::function<bool()>& stopped, unsigned helpers);

  // The stored bytes as the inflating stage reads them.
  int Open() override;
  int Read(unsigned char* buffer, unsigned size) override;
  // The reading stage may still be at stored_ when the reader closes early
  // (a stop); it is left alone, and its keys go with the pipeline.
  int Close() override { return UNZ_OK; }

 private:
  enum class Stage { kRead, kWrite };

  void Serve(Stage stage);
  bool CanRead() const { return !read_busy_ && !read_done_ && !read_free_.empty(); }
  bool CanWrite() const { return !write_busy_ && !write_full_.empty(); }
  void ReadStep(std::unique_lock<std::mutex>& lock);
  void WriteStep(std::unique_lock<std::mutex>& lock);
  void Fill(Chunk& chunk);
  bool WriteOut(const Chunk& chunk);
  Chunk* TakeFull();
  bool Put(const unsigned char* data, std::size_t size);
  bool HandOver(int end);
  bool FinishWriting();

  EntrySource source_;
  StoredBytes* stored_ = nullptr;        // from source_; null when it refused the entry
  const ArchiveEntry* inner_ = nullptr;  // as the inflating stage sees it: not encrypted
  int select_failure_ = 0;
  std::streambuf& output_;
  std::array<Chunk, 2 * kChunksPerHandOver> chunks_;

  // The reading stage's, while it holds read_busy_ (or before it starts):
  // stored_ and what it has left.
  std::uint64_t stored_left_ = 0;
  // The inflating stage's alone.
  Chunk* reading_ = nullptr;
  Chunk* filling_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;  // any of the below
  std::deque<Chunk*> read_free_;
  std::deque<Chunk*> read_full_;
  std::deque<Chunk*> write_free_;
  std::deque<Chunk*> write_full_;
  bool read_busy_ = false;   // a thread reads a chunk
  bool read_done_ = false;   // the chunk with the end has been read
  bool write_busy_ = false;  // a thread writes a chunk
  bool written_ = false;     // the last chunk is written and the output flushed
  bool write_failed_ = false;
  bool system_failed_ = false;  // a stage met no memory, say: nothing is decided
  bool stop_ = false;

  ThreadPool::Group group_{ThreadPool::Shared()};  // last: its tasks end before the rest goes
};

// Opened before any stage runs: for an encrypted entry, its header is read
// and checked here.
int Pipeline::Open() { return stored_ == nullptr ? select_failure_ : stored_->Open(); }

PipedEntry Pipeline::Run(const std::function<bool()>& stopped, unsigned helpers) {
  EntryDataReader reader(0);  // streams: the chunks are the only large buffers
  const int opened = reader.Open(*this, *inner_, {});
  if (opened != UNZ_OK) return {PipedEntry::Kind::kOpenFailed, opened};
  if (helpers >= 1) group_.Run([this] { Serve(Stage::kRead); });
  if (helpers >= 2) group_.Run([this] { Serve(Stage::kWrite); });

  int failure = 0;
  for (;;) {
    if (stopped()) return {};
    const unsigned char* data = nullptr;
    const int got = reader.ReadInPlace(data, EntryDataReader::kLargestPiece);
    if (got == 0) break;
    if (got < 0) {
      failure = got;
      break;
    }
    if (!Put(data, static_cast<std::size_t>(got))) return {};
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (system_failed_) return {};
  }
  // Whatever the data's fate, the bytes before it must have reached the
  // file as they would on one thread; a file that fails first leaves the
  // entry to be written again, where one thread meets what it meets.
  if (!FinishWriting()) return {};
  if (failure != 0) return {PipedEntry::Kind::kReadFailed, failure};
  const int closed = reader.Close();
  if (closed != UNZ_OK) return {PipedEntry::Kind::kCheckFailed, closed};
  return {PipedEntry::Kind::kWritten, 0};
}

// A stage's thread: it takes its turns until its work is done or the entry
// stops.
void Pipeline::Serve(Stage stage) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stop_) return;
    if (stage == Stage::kRead) {
      if (read_done_) return;
      if (CanRead()) {
        ReadStep(lock);
        continue;
      }
    } else {
      if (written_ || write_failed_) return;
      if (CanWrite()) {
        WriteStep(lock);
        continue;
      }
    }
    changed_.wait(lock);
  }
}

// One chunk read and decrypted, outside the lock, by whichever thread got
// the turn (CanRead).
void Pipeline::ReadStep(std::unique_lock<std::mutex>& lock) {
  read_busy_ = true;
  Chunk& chunk = *read_free_.front();
  read_free_.pop_front();
  lock.unlock();
  bool failed = false;
  try {
    Fill(chunk);
  } catch (...) {
    failed = true;
  }
  lock.lock();
  if (failed) {
    chunk.size = 0;
    chunk.end = UNZ_ERRNO;
    system_failed_ = true;
  }
  if (chunk.end != Chunk::kMore) read_done_ = true;
  read_full_.push_back(&chunk);
  read_busy_ = false;
  changed_.notify_all();
}

// The next stored bytes as the one-thread reader reads them by position: a
// read that comes short hands out the bytes it got, then fails.
void Pipeline::Fill(Chunk& chunk) {
  chunk.size = 0;
  chunk.at = 0;
  chunk.end = Chunk::kMore;
  while (chunk.size < kChunkSize && stored_left_ > 0) {
    const auto wanted =
        static_cast<unsigned>(std::min<std::uint64_t>(kChunkSize - chunk.size, stored_left_));
    const int got = stored_->Read(chunk.bytes.get() + chunk.size, wanted);
    if (got < 0) {
      chunk.end = got;
      return;
    }
    stored_left_ -= static_cast<unsigned>(got);
    chunk.size += static_cast<unsigned>(got);
    if (static_cast<unsigned>(got) < wanted) {
      chunk.end = UNZ_ERRNO;
      return;
    }
  }
  if (stored_left_ == 0) chunk.end = 0;
}

void Pipeline::WriteStep(std::unique_lock<std::mutex>& lock) {
  write_busy_ = true;
  Chunk& chunk = *write_full_.front();
  write_full_.pop_front();
  const bool skip = write_failed_;
  lock.unlock();
  bool written = skip;
  if (!skip) {
    try {
      written = WriteOut(chunk);
    } catch (...) {
      written = false;
    }
  }
  lock.lock();
  if (!written) write_failed_ = true;
  if (chunk.end == 0) written_ = true;
  chunk.size = 0;
  chunk.end = Chunk::kMore;
  write_free_.push_back(&chunk);
  write_busy_ = false;
  changed_.notify_all();
}

bool Pipeline::WriteOut(const Chunk& chunk) {
  const auto size = static_cast<std::streamsize>(chunk.size);
  if (size > 0 && output_.sputn(reinterpret_cast<const char*>(chunk.bytes.get()), size) != size) {
    return false;
  }
  // A full disk may only show when the last buffered bytes go out.
  return chunk.end != 0 || output_.pubsync() != -1;
}

int Pipeline::Read(unsigned char* buffer, unsigned size) {
  for (;;) {
    if (reading_ == nullptr) {
      reading_ = TakeFull();
      if (reading_ == nullptr) return UNZ_ERRNO;
    }
    const std::size_t left = reading_->size - reading_->at;
    if (left > 0) {
      const std::size_t count = std::min<std::size_t>(size, left);
      std::memcpy(buffer, reading_->bytes.get() + reading_->at, count);
      reading_->at += count;
      return static_cast<int>(count);
    }
    // Repeated on every later call, as a failed read is.
    if (reading_->end != Chunk::kMore) return reading_->end;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      read_free_.push_back(reading_);
    }
    changed_.notify_all();
    reading_ = nullptr;
  }
}

// The next chunk of stored bytes: read by the reading stage's thread, or
// here when no thread is at it.
Chunk* Pipeline::TakeFull() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stop_) return nullptr;
    if (!read_full_.empty()) {
      Chunk* chunk = read_full_.front();
      read_full_.pop_front();
      return chunk;
    }
    if (CanRead()) {
      ReadStep(lock);
    } else {
      changed_.wait(lock);
    }
  }
}

// Copies inflated bytes into the chunks to be written, handing each over
// when it is full. False when the writing failed.
bool Pipeline::Put(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    if (filling_ == nullptr && !HandOver(Chunk::kMore)) return false;
    const std::size_t count = std::min(size, kChunkSize - filling_->size);
    std::memcpy(filling_->bytes.get() + filling_->size, data, count);
    filling_->size += count;
    data += count;
    size -= count;
    if (filling_->size == kChunkSize && !HandOver(Chunk::kMore)) return false;
  }
  return true;
}

// Hands the chunk being filled (if any) to the writing stage, marked with
// `end`, and takes a free one unless it was the last: written by the writing
// stage's thread, or here when no thread is at it. False when the writing
// failed.
bool Pipeline::HandOver(int end) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (filling_ != nullptr) {
    filling_->end = end;
    write_full_.push_back(filling_);
    filling_ = nullptr;
    changed_.notify_all();
  }
  for (;;) {
    if (write_failed_ || stop_) return false;
    if (end == 0 ? written_ : !write_free_.empty()) break;
    if (CanWrite()) {
      WriteStep(lock);
    } else {
      changed_.wait(lock);
    }
  }
  if (end != 0) {
    filling_ = write_free_.front();
    write_free_.pop_front();
  }
  return true;
}

// Hands over the last chunk, and waits until everything is written and
// flushed. False when the writing failed.
bool Pipeline::FinishWriting() {
  if (filling_ == nullptr && !HandOver(Chunk::kMore)) return false;
  return HandOver(0);
}

}  // namespace

bool PipesEntry(const ArchiveEntry& entry) { return ReadsAtDataOffset(entry); }

PipedEntry PipeEntryData(PackageReads& package, const ArchiveEntry& entry,
                         std::uint64_t data_offset, std::string_view password,
                         std::streambuf& output, const std::function<bool()>& stopped,
                         unsigned helpers, bool check_password_byte) {
  try {
    Pipeline pipeline(package, entry, data_offset, password, output, check_password_byte);
    return pipeline.Run(stopped, helpers);
  } catch (const std::bad_alloc&) {
    return {};  // no memory: the entry is written again as one thread would
  }
}

}  // namespace addon
