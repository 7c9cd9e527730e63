// Bulk SHA-1 throughput of the module's engine: hashes a 1 MiB buffer in
// rounds of repeated passes and prints the median time per pass as JSON, for
// bench/rows/signing.js to set beside OpenSSL's figure.
//
//   sha1_throughput [rounds]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "signing/sha1.h"

namespace {

constexpr std::uint32_t kBytes = 1 << 20;

double SecondsFor(addon::Sha1& sha, const std::vector<unsigned char>& data, int passes,
                  unsigned& sink) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) {
    sha.Begin();
    sha.Absorb(data.data(), kBytes);
    sha.Finish();
    sink += sha.Digest()[0];  // keeps the work observable
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::vector<unsigned char> data(kBytes);
  for (std::uint32_t i = 0; i < kBytes; ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);

  addon::Sha1 sha;
  unsigned sink = 0;
  // Passes per round: about 50 ms of work.
  const double one = SecondsFor(sha, data, 4, sink) / 4;
  const int passes = std::max(1, static_cast<int>(0.05 / std::max(one, 1e-6)));

  std::vector<double> per_pass;
  for (int r = 0; r < rounds; ++r) per_pass.push_back(SecondsFor(sha, data, passes, sink) / passes);
  std::sort(per_pass.begin(), per_pass.end());
  const double median = per_pass[per_pass.size() / 2];
  std::printf("{\"bytes\": %u, \"secondsPerPass\": %.9g, \"bytesPerSecond\": %.6g, \"sink\": %u}\n",
              kBytes, median, kBytes / median, sink);
  return 0;
}
