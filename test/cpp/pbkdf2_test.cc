#include "signing/pbkdf2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hex.h"
#include "signing/hmac_sha1.h"
#include "signing/sha1_ni.h"

namespace addon {
namespace {

using testing::Bytes;
using testing::ToHex;

std::string Derived(const std::string& password, const std::string& salt, std::uint32_t iterations,
                    std::size_t size, bool portable) {
  Pbkdf2HmacSha1 pbkdf2;
  if (portable) pbkdf2.UsePortableRounds();
  std::vector<unsigned char> out(size);
  pbkdf2.Derive(password, salt, iterations, out.data(), out.size());
  return ToHex(out.data(), out.size());
}

// PBKDF2 straight from its definition, on the tested HMAC engine.
std::string Reference(const std::string& password, const std::string& salt,
                      std::uint32_t iterations, std::size_t size) {
  HmacSha1 hmac;
  std::vector<unsigned char> out;
  for (std::uint32_t index = 1; out.size() < size; ++index) {
    std::string message = salt;
    for (int shift = 24; shift >= 0; shift -= 8) message += static_cast<char>(index >> shift);
    unsigned char u[20], sum[20];
    hmac.Compute(Bytes(message), static_cast<std::int32_t>(message.size()), Bytes(password),
                 static_cast<std::int32_t>(password.size()), u);
    std::copy(u, u + 20, sum);
    for (std::uint32_t i = 1; i < iterations; ++i) {
      const unsigned char previous[20] = {u[0],  u[1],  u[2],  u[3],  u[4],  u[5],  u[6],
                                          u[7],  u[8],  u[9],  u[10], u[11], u[12], u[13],
                                          u[14], u[15], u[16], u[17], u[18], u[19]};
      hmac.Compute(previous, 20, Bytes(password), static_cast<std::int32_t>(password.size()), u);
      for (int b = 0; b < 20; ++b) sum[b] ^= u[b];
    }
    out.insert(out.end(), sum, sum + 20);
  }
  return ToHex(out.data(), size);
}

TEST(Pbkdf2HmacSha1, MatchesTheRfc6070Vectors) {
  const struct {
    std::string password;
    std::string salt;
    std::uint32_t iterations;
    std::size_t size;
    const char* derived;
  } cases[] = {
      {"password", "salt", 1, 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, 20, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, 20, "4b007901b765489abead49d926f721d065a429c1"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const bool portable : {false, true}) {
    for (const auto& c : cases) {
      EXPECT_EQ(Derived(c.password, c.salt, c.iterations, c.size, portable), c.derived)
          << c.password << " " << c.iterations << (portable ? " portable" : "");
    }
  }
}

// The saved pad states, the salt's padding (a salt of 52 bytes and more puts
// the length into a block of its own), keys longer than a block, output that
// ends inside a block, and 1 to 5 output blocks (the SHA instructions iterate
// up to four side by side).
TEST(Pbkdf2HmacSha1, AgreesWithHmacAtEveryLength) {
  const std::string long_password(80, 'k');
  for (const std::string& password : {std::string("p"), std::string(64, 'x'), long_password}) {
    for (std::size_t salt_size : {0, 8, 16, 51, 52, 55, 60, 64, 70}) {
      const std::string salt(salt_size, static_cast<char>(0xA5));
      for (std::uint32_t iterations : {1u, 3u}) {
        for (std::size_t size : {1, 20, 21, 41, 66, 100}) {
          EXPECT_EQ(Derived(password, salt, iterations, size, false),
                    Reference(password, salt, iterations, size))
              << password.size() << " " << salt_size << " " << iterations << " " << size;
        }
      }
    }
  }
}

}  // namespace
}  // namespace addon
