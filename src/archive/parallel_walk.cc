// The extraction walk on several threads, with the result of one thread.
//
// This thread (the walker) walks the directory in order. An entry that is
// a plain file whose folder is open, stands on the disk already or can be
// made ahead (below) is handed out: a worker of the process's pool (or this thread, when no
// worker has taken it yet) reads it by position on the package's one
// handle, decrypts, inflates and checks it, and writes it. An entry too
// large to be read whole streams through a pipeline (entry_pipeline.h): its
// reading and decryption, its inflation and its writing each on a thread,
// as long as the walk's threads are not all at work already.
//
// Before anything is written, one pass over the names plans which files
// may be completed by whichever thread writes them: those whose name occurs
// once in the package and is no folder of the package (names compared
// without ASCII case, as a file system that ignores case would). Such a
// file is made under its own name, written, timed and closed by its worker,
// and nothing is left for the walker but to count it; the file of a WinZip
// AES entry is made without a name and gets it once verified. A name the
// target holds already is found by that create, and the entry is then
// written in its turn. A folder that a handed-out file needs and that is
// missing is made as the entry is handed out (in entry order, where no entry
// of the package puts a file at its name, and only where the platform can
// take it back), and taken back if the walk ends before that entry. Every
// other entry (a duplicate name, a name that is also a folder, a folder
// entry, a name to skip, a file whose folder can't be made ahead) waits
// until every entry before it is counted and is then done here, by the
// one-thread walk's own step; the same goes for every entry where the
// platform can't tell a file's identity (then the walker places the
// verified files).
//
// A failure of the data (open, read, check) is the entry's own and decides
// as it would have on one thread. A failure of the system while a worker
// wrote (no file made, a full disk, no memory) may come from the files
// written ahead of their turn; the walker then takes back every file after
// the entry and writes the entry again itself, as one thread would have met
// it. The files of entries after the first failure in entry order (a thrown
// failure, an abort) are removed before the walk returns, each by name once
// it is seen to still be the file written, so the target holds what one
// thread would have left.
#include <unzip.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>
#include <unordered_set>

#include "archive/entry_pipeline.h"
#include "archive/entry_source.h"
#include "archive/positioned_entry.h"
#include "archive/walk_steps.h"
#include "common/thread_pool.h"

namespace addon::walk {
namespace {

// The whole-entry buffers of the entries being read, at most; an entry that
// would take more than this alone waits until it reads alone.
constexpr std::uint64_t kBytesInFlight = std::uint64_t{64} << 20;
// Entries below options.whole_entry_bound are read whole (their stored and
// inflated bytes at once); larger ones stream through fixed buffers,
// counted as kStreamedCost, and the pipeline's chunks besides.
constexpr std::uint64_t kStreamedCost = std::uint64_t{1} << 20;
// The threads a pipeline adds to the one that runs it: reading, writing.
constexpr unsigned kPipelineHelpers = 2;
// Files made ahead of their turn, each holding a descriptor (a handle).
constexpr std::size_t kMostAhead = 64;

bool Streams(const ArchiveEntry& entry, std::uint64_t whole_entry_bound) {
  return entry.compressed_size >= whole_entry_bound || entry.uncompressed_size >= whole_entry_bound;
}

std::uint64_t CostOf(const ArchiveEntry& entry, std::uint64_t whole_entry_bound) {
  if (!Streams(entry, whole_entry_bound)) {
    return entry.compressed_size + entry.uncompressed_size + kStreamedCost / 4;
  }
  return PipesEntry(entry) ? kStreamedCost + kPipelineChunkBytes : kStreamedCost;
}

struct Slot {
  enum class State { kQueued, kRunning, kDone };
  enum class Outcome {
    kPlaced,  // complete, verified and in place under its name, as `identity`
    kReady,   // complete and verified, in `file`, for the walker to place
    kFailed,  // the data failed: `failure`
    kInTurn,  // its name is in use: written in its turn, the rest kept
    kRedo,    // the system failed, or the work was stopped: written again in turn
  };

  std::size_t index = 0;
  const ArchiveEntry* entry = nullptr;
  std::string_view file_name;
  platform::OutputFolder* folder = nullptr;
  std::shared_ptr<platform::OutputFolder> folder_held;  // null for the target itself
  int located = UNZ_OK;
  std::uint64_t data_offset = 0;
  std::uint64_t cost = 0;

  State state = State::kQueued;
  Outcome outcome = Outcome::kRedo;
  std::unique_ptr<platform::TemporaryFile> file;
  std::exception_ptr failure;
  bool completes_itself = false;                   // planned so: its worker puts it in place
  std::optional<platform::FileIdentity> identity;  // kPlaced
};

// Takes back a file that a worker put in place ahead of its turn.
void TakeBack(Slot& slot) {
  if (slot.outcome == Slot::Outcome::kPlaced && slot.identity) {
    slot.folder->RemoveFileIf(slot.file_name, *slot.identity);
    slot.outcome = Slot::Outcome::kRedo;
  }
}

// Whether each entry's file may be completed by the thread that writes it:
// its name, with its folders, occurs once in the package (without ASCII
// case) and is no folder of the package.
std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// `file_names`: every file entry's name with its folders, without ASCII
// case, so that no folder is made ahead where an entry puts a file.
std::vector<bool> PlanSelfCompleting(const std::vector<ArchiveEntry>& entries,
                                     const EntryNameMap& names,
                                     std::unordered_set<std::string>& file_names) {
  const auto fold = Folded;
  std::unordered_map<std::string, std::size_t> files;
  std::unordered_set<std::string> folders;
  std::vector<std::string> keys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RelativeNameParts parts = SplitRelativeName(RelativeNameOf(entries[i], names));
    std::string key;
    for (std::string_view folder : parts.folders) {
      if (!key.empty()) key += '/';
      key.append(folder);
      folders.insert(fold(key));
    }
    if (parts.file.empty()) continue;
    if (!key.empty()) key += '/';
    key.append(parts.file);
    keys[i] = fold(std::move(key));
    ++files[keys[i]];
    file_names.insert(keys[i]);
  }
  std::vector<bool> plan(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    plan[i] = !keys[i].empty() && files[keys[i]] == 1 && folders.count(keys[i]) == 0;
  }
  return plan;
}

class ParallelWalk {
 public:
  ParallelWalk(Unzipper& reader, const std::vector<ArchiveEntry>& entries,
               const EntryNameMap& names, Destination& destination, ExtractionReport& report)
      : reader_(reader),
        entries_(entries),
        names_(names),
        destination_(destination),
        options_(destination.options),
        report_(report),
        own_reader_(reader.shared_reads(), destination.options.whole_entry_bound),
        group_(ThreadPool::Shared()) {
    own_reader_.data().CheckPasswordByte(options_.check_password_byte);
  }
  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;

  ~ParallelWalk() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_.store(true);
      queued_.clear();
    }
    work_.notify_all();
    group_.Finish();
    // The walk ended early: the files put in place ahead of their turn are
    // taken back; those not put in place go with the window.
    for (Slot& slot : window_) TakeBack(slot);
    window_.clear();
    try {
      TakeBackFolders();
    } catch (...) {
      // No memory to reach them: the folders stay, empty.
    }
  }

  void Run();

 private:
  void Serve();
  void Dispatch();
  bool DispatchOne();
  std::shared_ptr<platform::OutputFolder> ExistingFolder(const RelativeNameParts& parts,
                                                         std::size_t index);
  void TakeBackFolders();
  Slot& Front(std::unique_lock<std::mutex>& lock);
  void Process(Slot& slot, PositionedEntry& reader);
  bool CopyAlone(Slot& slot, PositionedEntry& reader, platform::TemporaryFile& file);
  bool CopyPiped(Slot& slot, platform::TemporaryFile& file, unsigned helpers);
  unsigned TakeHelpers();
  void Run(Slot& slot, PositionedEntry& reader, std::unique_lock<std::mutex>& lock);
  const char* Commit(Slot& slot);
  template <typename Write>
  const char* InTurn(Write write);
  void GiveBackAhead();
  void DropAfterFront();
  bool Stopped(std::size_t index) const {
    return stopping_.load(std::memory_order_relaxed) ||
           index >= dropped_from_.load(std::memory_order_relaxed) || options_.abort_requested();
  }

  Unzipper& reader_;
  const std::vector<ArchiveEntry>& entries_;
  const EntryNameMap& names_;
  Destination& destination_;
  const ExtractionOptions& options_;
  ExtractionReport& report_;
  PositionedEntry own_reader_;  // for the entries this thread reads itself

  std::size_t next_commit_ = 0;                 // this thread's alone
  std::size_t next_dispatch_ = 0;               // this thread's alone
  std::size_t workers_wanted_ = 0;              // this thread's alone
  std::size_t workers_started_ = 0;             // this thread's alone
  std::vector<bool> self_completing_;           // PlanSelfCompleting, before anything is written
  std::unordered_set<std::string> file_names_;  // from PlanSelfCompleting
  // Folders made ahead of the entries that imply them, in the order made:
  // their components joined with "/", and the first entry that needs each.
  // Taken back when the walk ends before that entry.
  struct FolderMadeAhead {
    std::size_t index;
    std::string key;
  };
  std::deque<FolderMadeAhead> made_ahead_;  // this thread's alone
  std::size_t folders_kept_below_ = 0;      // the entries whose folders stay if the walk ends now
  unsigned threads_ = 1;
  // The threads at an entry now: those processing one, and the pipelines'
  // helpers, which are taken only while this stays within threads_.
  std::atomic<unsigned> busy_{0};

  std::mutex mutex_;
  std::condition_variable work_;  // to the workers: an entry queued, or the end
  std::condition_variable done_;  // to the committer: an entry read
  std::deque<Slot> window_;       // the entries handed out, from next_commit_ on
  std::deque<Slot*> queued_;      // of them, those no thread has taken yet
  std::uint64_t in_flight_ = 0;   // the cost of the entries queued or being read
  std::atomic<std::size_t> dropped_from_{std::numeric_limits<std::size_t>::max()};
  std::atomic<bool> stopping_{false};
  std::size_t workers_waiting_ = 0;  // under mutex_: workers waiting for work_
  std::size_t walker_waiting_ = 0;   // under mutex_: the walker waiting for done_

  ThreadPool::Group group_;  // last: its workers stop before anything above goes
};

void ParallelWalk::Run() {
  threads_ = options_.threads;
  workers_wanted_ = std::min<std::size_t>(threads_ - 1, entries_.size());
  self_completing_ = PlanSelfCompleting(entries_, names_, file_names_);

  while (next_commit_ < entries_.size()) {
    folders_kept_below_ = next_commit_;
    if (options_.abort_requested()) throw AbortedFailure();
    // From here on the entry is dealt with: the folders it needs stay.
    folders_kept_below_ = next_commit_ + 1;
    while (!made_ahead_.empty() && made_ahead_.front().index < next_commit_) {
      made_ahead_.pop_front();
    }
    Dispatch();
    const ArchiveEntry& entry = entries_[next_commit_];
    const char* skipped;
    std::unique_lock<std::mutex> lock(mutex_);
    if (window_.empty()) {
      lock.unlock();
      // Not to be handed out: written here, in its turn, as on one thread.
      skipped = InTurn([&] {
        return WriteListedEntry(reader_, entry, RelativeNameOf(entry, names_), destination_);
      });
      next_dispatch_ = next_commit_ + 1;
    } else {
      Slot& slot = Front(lock);
      lock.unlock();
      skipped = Commit(slot);
      lock.lock();
      window_.pop_front();
      lock.unlock();
    }
    ++next_commit_;
    CountEntry(entry, skipped, options_, report_);
  }
}

// The window's first entry once it has been read: by this thread when no
// worker has taken it, else by the worker, while more entries are handed out.
Slot& ParallelWalk::Front(std::unique_lock<std::mutex>& lock) {
  Slot& slot = window_.front();
  while (slot.state != Slot::State::kDone) {
    if (slot.state == Slot::State::kQueued) {
      queued_.erase(std::find(queued_.begin(), queued_.end(), &slot));
      Run(slot, own_reader_, lock);
      break;
    }
    lock.unlock();
    Dispatch();
    lock.lock();
    if (slot.state != Slot::State::kRunning) continue;
    // Rather than wait for the worker, the next entry no thread has taken.
    if (!queued_.empty()) {
      Slot& next = *queued_.front();
      queued_.pop_front();
      Run(next, own_reader_, lock);
      continue;
    }
    ++walker_waiting_;
    done_.wait(lock);
    --walker_waiting_;
  }
  return slot;
}

void ParallelWalk::Dispatch() {
  while (next_dispatch_ < entries_.size() && next_dispatch_ - next_commit_ < kMostAhead &&
         DispatchOne()) {
  }
}

// Hands out the next entry if it is a plain file whose folder is open and
// whose cost fits; false, and nothing handed out, otherwise.
bool ParallelWalk::DispatchOne() {
  const ArchiveEntry& entry = entries_[next_dispatch_];
  if (IsFolderEntry(entry.name)) return false;
  const std::string& relative_name = RelativeNameOf(entry, names_);
  if (RefusalOf(reader_, entry, relative_name) != nullptr) return false;
  const RelativeNameParts parts = SplitRelativeName(relative_name);
  if (NameRefusal(parts, options_) != nullptr || parts.file.empty()) return false;

  Slot slot;
  // The entry whose turn it is opens the target folder, as its turn would;
  // one ahead of its turn waits for that.
  if (destination_.root == nullptr && next_dispatch_ == next_commit_) RootOf(destination_);
  if (parts.folders.empty()) {
    if (destination_.root == nullptr) return false;
    slot.folder = destination_.root;
  } else {
    slot.folder_held = ExistingFolder(parts, next_dispatch_);
    if (!slot.folder_held) return false;
    slot.folder = slot.folder_held.get();
  }
  slot.cost = CostOf(entry, options_.whole_entry_bound);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (in_flight_ > 0 && in_flight_ + slot.cost > kBytesInFlight) return false;
  }
  slot.index = next_dispatch_;
  slot.entry = &entry;
  slot.file_name = parts.file;
  slot.completes_itself = self_completing_[next_dispatch_];
  slot.located = reader_.LocateEntryData(entry, slot.data_offset);
  bool wake;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    window_.push_back(std::move(slot));
    queued_.push_back(&window_.back());
    in_flight_ += window_.back().cost;
    // A wake-up is a call into the system: only for a worker that waits.
    wake = workers_waiting_ > 0;
  }
  if (wake) work_.notify_one();
  ++next_dispatch_;
  // Workers start with the first entries handed out, not before the first
  // entry is written, and only as many as there are entries.
  if (workers_started_ < workers_wanted_) {
    ++workers_started_;
    group_.Run([this] { Serve(); });
  }
  return true;
}

// The entry's folder, opened as the walk would open it and kept with the
// walk's folders: when it is open already or stands on the disk already,
// or else made now, ahead of the entry's turn, where no entry of the
// package puts a file at its name and the folder can be taken back if the
// walk ends before that turn. Null when a folder on the way can't be made
// (or is no plain folder), so that only the entry's own turn decides.
std::shared_ptr<platform::OutputFolder> ParallelWalk::ExistingFolder(const RelativeNameParts& parts,
                                                                     std::size_t index) {
  if (destination_.root == nullptr) return nullptr;
  return HeldFolder(
      destination_, *destination_.root, parts,
      [this, index](platform::OutputFolder& parent, std::string_view name,
                    const std::string& key) -> std::shared_ptr<platform::OutputFolder> {
        std::shared_ptr<platform::OutputFolder> held = parent.OpenExistingSubfolder(name);
        if (held) return held;
        // Whatever keeps the folder from being made here (something at its
        // name, no room, no descriptor) is met again in the entry's turn.
        if (file_names_.count(Folded(key)) != 0 || !parent.MakeNewSubfolder(name)) return nullptr;
        made_ahead_.push_back({index, key});
        return parent.OpenExistingSubfolder(name);
      });
}

void ParallelWalk::Serve() {
  PositionedEntry reader(reader_.shared_reads(), options_.whole_entry_bound);
  reader.data().CheckPasswordByte(options_.check_password_byte);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++workers_waiting_;
    work_.wait(lock, [this] { return stopping_.load() || !queued_.empty(); });
    --workers_waiting_;
    if (stopping_.load()) return;
    Slot& slot = *queued_.front();
    queued_.pop_front();
    Run(slot, reader, lock);
    if (walker_waiting_ > 0) done_.notify_all();
  }
}

// Processes a slot taken off the queue, outside the lock that `lock` holds
// on entry and on return.
void ParallelWalk::Run(Slot& slot, PositionedEntry& reader, std::unique_lock<std::mutex>& lock) {
  slot.state = Slot::State::kRunning;
  lock.unlock();
  busy_.fetch_add(1);
  Process(slot, reader);
  busy_.fetch_sub(1);
  lock.lock();
  slot.state = Slot::State::kDone;
  in_flight_ -= slot.cost;
}

// Reads, checks and writes one entry into a new file of its folder. Called
// without the lock; the slot is this thread's until it is marked done.
void ParallelWalk::Process(Slot& slot, PositionedEntry& reader) {
  const ArchiveEntry& entry = *slot.entry;
  slot.outcome = Slot::Outcome::kRedo;
  if (Stopped(slot.index)) return;
  std::unique_ptr<platform::TemporaryFile> file;
  try {
    if (slot.completes_itself && !IsAuthenticated(entry)) {
      platform::OutputFolder::NamedFile named = slot.folder->CreateNamedFile(slot.file_name);
      using NamedOutcome = platform::OutputFolder::NamedFile::Outcome;
      if (named.outcome == NamedOutcome::kNameInUse) {
        slot.outcome = Slot::Outcome::kInTurn;
        return;
      }
      if (named.outcome == NamedOutcome::kFailed) return;
      file = std::move(named.file);
    }
    if (!file) file = slot.folder->CreateTemporaryFile();
    if (!file) return;
    if (slot.located != UNZ_OK) throw EntryOpenFailure(slot.located, entry.name);
    const bool piped = Streams(entry, options_.whole_entry_bound) && PipesEntry(entry);
    const unsigned helpers = piped ? TakeHelpers() : 0;
    const bool copied =
        helpers > 0 ? CopyPiped(slot, *file, helpers) : CopyAlone(slot, reader, *file);
    if (!copied) return;
    // Set here rather than in turn: one call fewer on the walking thread.
    RestoreFileTime(*file, entry.dos_date_time);
    if (slot.completes_itself && !Stopped(slot.index)) {
      slot.identity = file->Identity();
      if (slot.identity) {
        using Placement = platform::TemporaryFile::Placement;
        switch (file->PlaceAsNew(slot.file_name)) {
          case Placement::kPlaced:
            slot.outcome = Slot::Outcome::kPlaced;
            return;
          case Placement::kFailed:
            return;  // met again in turn
          case Placement::kNameInUse:
            break;  // verified: the walker replaces what stands there
        }
      }
    }
    slot.file = std::move(file);
    slot.outcome = Slot::Outcome::kReady;
  } catch (const Failure&) {
    reader.data().Abandon();
    slot.failure = std::current_exception();
    slot.outcome = Slot::Outcome::kFailed;
  } catch (...) {
    // No memory, no descriptor for the file (ResourcesExhausted), say: the
    // system's failure, which files written ahead may have caused.
    reader.data().Abandon();
  }
}

// The entry's data into `file` on this thread: true once it is complete
// and verified, false when it is to be written again in turn; the data's
// failures are thrown.
bool ParallelWalk::CopyAlone(Slot& slot, PositionedEntry& reader, platform::TemporaryFile& file) {
  const ArchiveEntry& entry = *slot.entry;
  const int opened = reader.Open(entry, slot.data_offset, reader_.password());
  if (opened != UNZ_OK) throw EntryOpenFailure(opened, entry.name);
  CopyEnd end;
  {
    std::ostream output(&file);
    end = CopyOpenedData(reader.data(), output, entry.name,
                         [this, &slot] { return Stopped(slot.index); });
  }
  if (end != CopyEnd::kComplete) {
    reader.data().Abandon();
    return false;
  }
  const int closed = reader.data().Close();
  if (closed != UNZ_OK) throw EntryCheckFailure(closed, entry.name);
  return true;
}

// The same through the pipeline, with `helpers` threads taken (TakeHelpers),
// given back on every way out.
bool ParallelWalk::CopyPiped(Slot& slot, platform::TemporaryFile& file, unsigned helpers) {
  struct GiveBack {
    std::atomic<unsigned>& busy;
    unsigned helpers;
    ~GiveBack() { busy.fetch_sub(helpers); }
  } const give_back{busy_, helpers};
  const ArchiveEntry& entry = *slot.entry;
  const PipedEntry piped = PipeEntryData(
      reader_.shared_reads(), entry, slot.data_offset, reader_.password(), file,
      [this, &slot] { return Stopped(slot.index); }, helpers, options_.check_password_byte);
  switch (piped.kind) {
    case PipedEntry::Kind::kWritten:
      return true;
    case PipedEntry::Kind::kOpenFailed:
      throw EntryOpenFailure(piped.code, entry.name);
    case PipedEntry::Kind::kReadFailed:
      throw EntryReadFailure(piped.code, entry.name);
    case PipedEntry::Kind::kCheckFailed:
      throw EntryCheckFailure(piped.code, entry.name);
    case PipedEntry::Kind::kStopped:
      break;
  }
  return false;
}

// Threads for a pipeline, up to kPipelineHelpers, as far as the walk's
// threads are not all at work: 0 when they are.
unsigned ParallelWalk::TakeHelpers() {
  unsigned busy = busy_.load();
  for (;;) {
    if (busy >= threads_) return 0;
    const unsigned helpers = std::min(kPipelineHelpers, threads_ - busy);
    if (busy_.compare_exchange_weak(busy, busy + helpers)) return helpers;
  }
}

const char* ParallelWalk::Commit(Slot& slot) {
  switch (slot.outcome) {
    case Slot::Outcome::kPlaced:
      // Stopped now, with the file in place: as when one thread is stopped
      // before it places a file, the file goes (the destructor takes it back).
      if (options_.abort_requested()) throw AbortedFailure();
      return nullptr;
    case Slot::Outcome::kInTurn:
      return InTurn([&] {
        return WriteListedEntry(reader_, *slot.entry, RelativeNameOf(*slot.entry, names_),
                                destination_);
      });
    case Slot::Outcome::kReady: {
      const char* skipped;
      try {
        skipped = PlaceEntryFile(*slot.file, *slot.folder, slot.file_name, *slot.entry,
                                 destination_, /*time_is_set=*/true);
      } catch (const platform::ResourcesExhausted& exhausted) {
        throw OutOfResourcesFailure(exhausted, slot.entry->name);
      }
      slot.file.reset();
      return skipped;
    }
    case Slot::Outcome::kFailed:
      try {
        std::rethrow_exception(slot.failure);
      } catch (...) {
        return RefusalAfterFailure(*slot.folder, slot.file_name, destination_);
      }
    case Slot::Outcome::kRedo:
      break;
  }
  // An entry stopped by the abort is not written again: the walk ends here.
  if (options_.abort_requested()) throw AbortedFailure();
  DropAfterFront();
  return InTurn([&] {
    return WriteListedEntry(reader_, *slot.entry, RelativeNameOf(*slot.entry, names_),
                            destination_);
  });
}

// Runs the entry's write in its turn. Where the system runs out (of
// descriptors, inodes, space), what the walk holds ahead of this turn may be
// why: later entries' files, the folders made for them and the folders held
// open. That is given back and the entry written once more, so that a
// failure that stays is the one a single thread meets at this entry.
template <typename Write>
const char* ParallelWalk::InTurn(Write write) {
  try {
    return write();
  } catch (const Failure& failure) {
    if (std::string_view(failure.code()) != failure_code::kOutOfResources) throw;
  }
  GiveBackAhead();
  return write();
}

void ParallelWalk::GiveBackAhead() {
  bool ahead;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ahead = window_.size() > 1;
  }
  if (ahead) DropAfterFront();
  TakeBackFolders();
}

// Stops and drops every entry handed out after the first one, so that it is
// written again on a disk as one thread would find it; they are handed out
// again afterwards.
void ParallelWalk::DropAfterFront() {
  std::unique_lock<std::mutex> lock(mutex_);
  dropped_from_.store(next_commit_ + 1);
  queued_.clear();
  for (;;) {
    const bool running = std::any_of(window_.begin() + 1, window_.end(), [](const Slot& slot) {
      return slot.state == Slot::State::kRunning;
    });
    if (!running) break;
    ++walker_waiting_;
    done_.wait(lock);
    --walker_waiting_;
  }
  std::deque<Slot> dropped;
  while (window_.size() > 1) {
    Slot& last = window_.back();
    if (last.state == Slot::State::kQueued) in_flight_ -= last.cost;
    TakeBack(last);
    dropped.push_front(std::move(last));
    window_.pop_back();
  }
  dropped_from_.store(std::numeric_limits<std::size_t>::max());
  lock.unlock();
  dropped.clear();  // their files removed
  next_dispatch_ = next_commit_ + 1;
}

// The folders made ahead for entries that the walk did not reach, last
// made first, each while it is empty.
void ParallelWalk::TakeBackFolders() {
  while (!made_ahead_.empty() && made_ahead_.back().index >= folders_kept_below_) {
    const std::string key = std::move(made_ahead_.back().key);
    made_ahead_.pop_back();
    // Held open no longer either: one thread would not hold it yet.
    destination_.folders.erase(key);
    // Reached again from the target, one name at a time, never through a link.
    std::shared_ptr<platform::OutputFolder> parent;
    platform::OutputFolder* folder = destination_.root;
    const RelativeNameParts parts = SplitRelativeName(key);
    for (std::string_view name : parts.folders) {
      parent = folder->OpenExistingSubfolder(name);
      if (!parent) break;
      folder = parent.get();
    }
    if (folder != nullptr && (parts.folders.empty() || parent)) {
      folder->RemoveEmptySubfolder(parts.file);
    }
  }
}

}  // namespace

void WalkEntriesInParallel(Unzipper& reader, const std::vector<ArchiveEntry>& entries,
                           const EntryNameMap& names, Destination& destination,
                           ExtractionReport& report) {
  ParallelWalk walk(reader, entries, names, destination, report);
  walk.Run();
}

}  // namespace addon::walk
