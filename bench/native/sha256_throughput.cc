// Bulk SHA-256 throughput of the module's engine on one thread: hashes a
// 4 MiB buffer (one piece of a signed package) in rounds of repeated passes
// and prints the median time per pass as JSON, for
// bench/rows/package_signature.js to set beside OpenSSL's figure.
//
//   sha256_throughput [rounds] [portable]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "signing/sha256.h"

namespace {

constexpr std::size_t kBytes = std::size_t{4} << 20;

double SecondsFor(bool portable, const std::vector<unsigned char>& data, int passes,
                  unsigned& sink) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) {
    addon::Sha256 sha;
    if (portable) sha.UsePortableRounds();
    sha.Absorb(data.data(), kBytes);
    unsigned char digest[addon::Sha256::kDigestSize];
    sha.Finish(digest);
    sink += digest[0];  // keeps the work observable
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const bool portable = argc > 2 && std::strcmp(argv[2], "portable") == 0;
  std::vector<unsigned char> data(kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);

  unsigned sink = 0;
  // Passes per round: about 50 ms of work.
  const double one = SecondsFor(portable, data, 2, sink) / 2;
  const int passes = std::max(1, static_cast<int>(0.05 / std::max(one, 1e-6)));

  std::vector<double> per_pass;
  for (int r = 0; r < rounds; ++r) {
    per_pass.push_back(SecondsFor(portable, data, passes, sink) / passes);
  }
  std::sort(per_pass.begin(), per_pass.end());
  const double median = per_pass[per_pass.size() / 2];
  std::printf(
      "{\"bytes\": %zu, \"secondsPerPass\": %.9g, \"bytesPerSecond\": %.6g, \"sink\": %u}\n",
      kBytes, median, kBytes / median, sink);
  return 0;
}
