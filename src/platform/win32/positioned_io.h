// Reads and writes at a position of an open handle, whole: one call moves at
// most 1 GiB and may move fewer bytes than asked for, so both are continued
// here. The package reader and the package's private copy share them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace addon::platform {

inline OVERLAPPED PositionOf(std::uint64_t at) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  return where;
}

inline constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

inline DWORD TransferSize(std::size_t left) {
  return static_cast<DWORD>(left < kLargestTransfer ? left : kLargestTransfer);
}

// The bytes read from `offset` (fewer at the end of the file), or -1 on a
// failure of the system.
inline std::int64_t ReadFullyAt(HANDLE handle, std::uint64_t offset, unsigned char* buffer,
                                std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED where = PositionOf(offset + done);
    DWORD got = 0;
    if (!ReadFile(handle, buffer + done, TransferSize(size - done), &got, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

// True once all `size` bytes are written at `offset`.
inline bool WriteFullyAt(HANDLE handle, std::uint64_t offset, const unsigned char* bytes,
                         std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED where = PositionOf(offset + done);
    DWORD put = 0;
    if (!WriteFile(handle, bytes + done, TransferSize(size - done), &put, &where) || put == 0) {
      return false;
    }
    done += put;
  }
  return true;
}

}  // namespace addon::platform
