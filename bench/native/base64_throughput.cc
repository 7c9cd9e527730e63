// Base64 throughput of each encoding path this processor has, on a 1 MiB
// buffer (in cache) and a 64 MiB one (from memory): the median time per
// pass of several rounds, printed as JSON, one object per path and size.
//
//   base64_throughput [rounds]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "signing/base64.h"

namespace {

using addon::Base64Path;

double SecondsFor(Base64Path path, const std::vector<unsigned char>& data, std::string& text,
                  int passes, unsigned& sink) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) {
    addon::WriteBase64(data.data(), data.size(), text.data(), path);
    sink += static_cast<unsigned char>(text[i % text.size()]);  // keeps the work observable
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* NameOf(Base64Path path) {
  switch (path) {
    case Base64Path::kPortable:
      return "portable";
    case Base64Path::kSsse3:
      return "ssse3";
    case Base64Path::kAvx2:
      return "avx2";
    case Base64Path::kVbmi:
      return "vbmi";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  unsigned sink = 0;
  std::printf("[");
  const char* separator = "";
  for (std::size_t bytes : {std::size_t{1} << 20, std::size_t{64} << 20}) {
    std::vector<unsigned char> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
    std::string text(addon::Base64Length(bytes), '\0');
    for (Base64Path path :
         {Base64Path::kPortable, Base64Path::kSsse3, Base64Path::kAvx2, Base64Path::kVbmi}) {
      if (!addon::Base64PathAvailable(path)) continue;
      // Passes per round: about 50 ms of work.
      const double one = SecondsFor(path, data, text, 2, sink) / 2;
      const int passes = std::max(1, static_cast<int>(0.05 / std::max(one, 1e-6)));
      std::vector<double> per_pass;
      for (int r = 0; r < rounds; ++r) {
        per_pass.push_back(SecondsFor(path, data, text, passes, sink) / passes);
      }
      std::sort(per_pass.begin(), per_pass.end());
      const double median = per_pass[per_pass.size() / 2];
      std::printf(
          "%s\n  {\"path\": \"%s\", \"bytes\": %zu, \"secondsPerPass\": %.9g, "
          "\"bytesPerSecond\": %.6g}",
          separator, NameOf(path), bytes, median, bytes / median);
      separator = ",";
    }
  }
  std::printf("\n]\n");
  return sink == 0xFFFFFFFFu ? 1 : 0;
}
