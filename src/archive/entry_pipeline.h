// One large entry's data on up to three threads at once: its stored bytes
// read by position and decrypted (ZipCrypto) on one, inflated and checked
// (CRC-32, size) on the calling thread, written to its file on another.
// Fixed chunks circulate between the stages, so memory stays bounded
// whatever the entry's size. The stages hand each other the very bytes
// that the one-thread reader (PositionedEntry over EntryDataReader) would
// meet, in the same pieces, so every entry ends with the same bytes and the
// same code as it would there. A stage whose thread has not started (the
// pool is busy, or none was asked for) is run by the calling thread itself
// whenever the stage after it waits on it, so the entry never waits on a
// thread that may not come.
#pragma once

#include <cstdint>
#include <functional>
#include <streambuf>
#include <string_view>

#include "archive/archive_entry.h"
#include "archive/package_file.h"

namespace addon {

// Bytes that the stages' chunks take, at most, for one entry.
inline constexpr std::uint64_t kPipelineChunkBytes = std::uint64_t{4} << 20;

struct PipedEntry {
  enum class Kind {
    kWritten,      // read to its end and checked; every byte written and flushed
    kOpenFailed,   // `code` as PositionedEntry::Open gives it
    kReadFailed,   // `code` as EntryDataReader::Read gives it
    kCheckFailed,  // `code` as EntryDataReader::Close gives it
    // Stopped, or the output or the system failed: the entry is undecided,
    // to be written again as one thread would.
    kStopped,
  };
  Kind kind = Kind::kStopped;
  int code = 0;
};

// Whether PipeEntryData takes the entry: stored or deflated, plain or under
// ZipCrypto (ReadsAtDataOffset, entry_source.h). WinZip AES entries stream
// on one thread (PositionedEntry).
bool PipesEntry(const ArchiveEntry& entry);

// Reads `entry` (PipesEntry), whose stored bytes begin at `data_offset` in
// `package`, and writes its data to `output`, with `helpers` (0 to 2) more
// threads of the process's pool. `stopped` is asked on the calling thread
// between pieces; once it answers true the entry ends kStopped. With
// `check_password_byte`, an encrypted entry's header is tested as
// EntryDataReader::CheckPasswordByte has it. Every
// thread the call used has finished with `output` and `package` when it
// returns or throws.
PipedEntry PipeEntryData(PackageReads& package, const ArchiveEntry& entry,
                         std::uint64_t data_offset, std::string_view password,
                         std::streambuf& output, const std::function<bool()>& stopped,
                         unsigned helpers, bool check_password_byte = false);

}  // namespace addon
