#include "archive/aes_entry.h"

#include <unzip.h>

#include <algorithm>
#include <array>
#include <vector>

#include "archive/winzip_aes.h"
#include "archive/zip_format.h"
#include "common/failure.h"
#include "common/wipe.h"

namespace addon {
namespace {

constexpr std::uint16_t kAesExtraId = 0x9901;
constexpr std::size_t kAesExtraSize = 7;
// The ciphertext that no reader took is authenticated in pieces of this size.
constexpr std::size_t kAuthenticationPiece = 64 * 1024;

std::uint16_t Load16(const unsigned char* p) {
  return static_cast<std::uint16_t>(ReadLittleEndian(p, 2));
}

std::uint32_t Load32(const unsigned char* p) {
  return static_cast<std::uint32_t>(ReadLittleEndian(p, 4));
}

}  // namespace

struct AesEntryBytes::Decryption {
  AesKeys keys;
  AesCtr cipher;
  AesAuthentication authentication;

  Decryption(std::string_view password, std::string_view salt, unsigned strength)
      : keys(password, salt, strength),
        cipher(keys.encryption_key(), keys.key_size()),
        authentication(keys.authentication_key(), keys.key_size()) {}
};

AesEntryBytes::AesEntryBytes(PackageReads& file) : file_(file) {}

AesEntryBytes::~AesEntryBytes() { WipeString(password_); }

int AesEntryBytes::Prepare(const ArchiveEntry& entry, std::string_view password,
                           ArchiveEntry& inner) {
  decryption_.reset();
  std::array<unsigned char, kLocalHeaderSize> header;
  if (file_.ReadAt(entry.local_header_offset, header.data(), header.size()) != header.size() ||
      Load32(header.data()) != kLocalHeaderSignature) {
    return UNZ_BADZIPFILE;
  }
  const std::uint16_t name_size = Load16(header.data() + 26);
  const std::uint16_t extra_size = Load16(header.data() + 28);
  std::vector<unsigned char> extra(extra_size);
  const std::uint64_t extra_offset = entry.local_header_offset + kLocalHeaderSize + name_size;
  if (file_.ReadAt(extra_offset, extra.data(), extra.size()) != extra.size()) {
    return UNZ_BADZIPFILE;
  }
  // The extra field is a list of (id, size, data) records.
  const unsigned char* aes = nullptr;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = Load16(extra.data() + at);
    const std::size_t size = Load16(extra.data() + at + 2);
    if (at + 4 + size > extra.size()) break;
    if (id == kAesExtraId && size >= kAesExtraSize) {
      aes = extra.data() + at + 4;
      break;
    }
    at += 4 + size;
  }
  if (aes == nullptr || aes[2] != 'A' || aes[3] != 'E') return UNZ_BADZIPFILE;

  const std::uint16_t version = Load16(aes);
  strength_ = aes[4];
  const std::uint16_t method = Load16(aes + 5);
  if (version != 1 && version != 2) return aes_result::kUnknownVersion;
  if (!IsAesStrength(strength_)) return aes_result::kUnknownStrength;
  const std::uint64_t overhead = AesSaltSize(strength_) + kAesVerifierSize + kAesCodeSize;
  if (entry.compressed_size < overhead) return aes_result::kTruncated;
  // The same bytes as the traditional encryption takes: up to a first zero.
  const std::string_view key = password.substr(0, password.find('\0'));
  if (key.empty()) return aes_result::kNoPassword;
  if (!IsReadableMethod(method)) return UNZ_BADZIPFILE;

  // The whole capacity goes, not only the last password's length: a longer
  // password that needs more room would leave the old buffer behind unwiped.
  WipeString(password_);
  password_.reserve(key.size());
  password_.assign(key);
  data_offset_ = extra_offset + extra_size;
  ciphertext_size_ = entry.compressed_size - overhead;
  inner = entry;
  inner.method = method;
  inner.compressed_size = ciphertext_size_;
  inner.flags = static_cast<std::uint16_t>(entry.flags & ~1u);
  inner.crc_stored = version == 1;
  return UNZ_OK;
}

std::uint64_t AesEntryBytes::CiphertextOffset() const {
  return data_offset_ + AesSaltSize(strength_) + kAesVerifierSize;
}

int AesEntryBytes::Open() {
  decryption_.reset();
  const std::size_t salt_size = AesSaltSize(strength_);
  std::array<unsigned char, 16 + kAesVerifierSize> head;
  if (file_.ReadAt(data_offset_, head.data(), salt_size + kAesVerifierSize) !=
      salt_size + kAesVerifierSize) {
    return UNZ_ERRNO;
  }
  auto decryption = std::make_unique<Decryption>(
      password_, std::string_view(reinterpret_cast<const char*>(head.data()), salt_size),
      strength_);
  if (!decryption->keys.VerifierMatches(head.data() + salt_size)) {
    return aes_result::kWrongPassword;
  }
  position_ = 0;
  decided_ = false;
  verdict_ = UNZ_OK;
  decryption_ = std::move(decryption);
  return UNZ_OK;
}

int AesEntryBytes::CheckCode() {
  if (decided_) return verdict_;
  std::array<unsigned char, kAesCodeSize> code;
  if (file_.ReadAt(CiphertextOffset() + ciphertext_size_, code.data(), code.size()) !=
      code.size()) {
    return UNZ_ERRNO;
  }
  decided_ = true;
  verdict_ =
      decryption_->authentication.Matches(code.data()) ? UNZ_OK : aes_result::kAuthenticationFailed;
  return verdict_;
}

int AesEntryBytes::Read(unsigned char* buffer, unsigned size) {
  if (!decryption_) return UNZ_PARAMERROR;
  if (decided_ && verdict_ != UNZ_OK) return verdict_;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, ciphertext_size_ - position_));
  if (file_.ReadAt(CiphertextOffset() + position_, buffer, count) != count) return UNZ_ERRNO;
  // Authenticated and decrypted from this one buffer: the bytes checked
  // are the bytes used.
  decryption_->authentication.Absorb(buffer, count);
  position_ += count;
  if (position_ == ciphertext_size_) {
    const int verdict = CheckCode();
    if (verdict != UNZ_OK) {
      WipeBytes(buffer, count);
      return verdict;
    }
  }
  decryption_->cipher.Apply(buffer, count);
  return static_cast<int>(count);
}

int AesEntryBytes::Authenticate() {
  if (!decryption_) return UNZ_OK;
  if (!decided_) {
    std::vector<unsigned char> piece(static_cast<std::size_t>(
        std::min<std::uint64_t>(kAuthenticationPiece, ciphertext_size_ - position_)));
    while (position_ < ciphertext_size_) {
      const std::size_t count = static_cast<std::size_t>(
          std::min<std::uint64_t>(piece.size(), ciphertext_size_ - position_));
      if (file_.ReadAt(CiphertextOffset() + position_, piece.data(), count) != count) {
        return UNZ_ERRNO;
      }
      decryption_->authentication.Absorb(piece.data(), count);
      position_ += count;
    }
    return CheckCode();
  }
  return verdict_;
}

int AesEntryBytes::Close() {
  decryption_.reset();
  return UNZ_OK;
}

}  // namespace addon
