// Extractions and decodes on several threads at once, as workers of the
// promise forms run them. Under ThreadSanitizer (the linux-tsan preset) a
// data race fails the run; elsewhere it checks that concurrent calls into
// separate folders and into one shared folder each write what they should.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/extract_archive.h"
#include "payload/payload_decoder.h"
#include "payload/scramble.h"

namespace addon {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 4;
constexpr int kRounds = 8;

std::string Le(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::string RawDeflate(const std::string& plain) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(plain.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int code = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (code != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

struct Entry {
  std::string name;
  std::string data;
  bool deflated;
};

// A plain ZIP package: local headers with their data, the directory, its end.
std::string MakePackage(const std::vector<Entry>& entries) {
  std::string body, directory;
  for (const Entry& entry : entries) {
    const std::string stored = entry.deflated ? RawDeflate(entry.data) : entry.data;
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                         static_cast<uInt>(entry.data.size())));
    const std::string common = Le(20, 2) + Le(0, 2) + Le(entry.deflated ? 8 : 0, 2) +
                               Le(0x5021, 2) + Le(0x5A21, 2) + Le(crc, 4) +
                               Le(static_cast<std::uint32_t>(stored.size()), 4) +
                               Le(static_cast<std::uint32_t>(entry.data.size()), 4) +
                               Le(static_cast<std::uint32_t>(entry.name.size()), 2) + Le(0, 2);
    directory += Le(0x02014b50, 4) + Le(20, 2) + common + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                 Le(0, 4) + Le(static_cast<std::uint32_t>(body.size()), 4) + entry.name;
    body += Le(0x04034b50, 4) + common + entry.name + stored;
  }
  const auto count = static_cast<std::uint32_t>(entries.size());
  return body + directory + Le(0x06054b50, 4) + Le(0, 4) + Le(count, 2) + Le(count, 2) +
         Le(static_cast<std::uint32_t>(directory.size()), 4) +
         Le(static_cast<std::uint32_t>(body.size()), 4) + Le(0, 2);
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ConcurrentExtraction, SeparateAndSharedFoldersAndDecodesFromFourThreads) {
  // Other runs may share the temporary folder: a name of this run's own.
  const fs::path root =
      fs::temp_directory_path() / ("addon-concurrent-" + std::to_string(std::random_device{}()));
  fs::remove_all(root);
  fs::create_directories(root);
  std::vector<Entry> entries;
  for (int n = 0; n < 24; ++n) {
    const std::string data =
        "entry " + std::to_string(n) + std::string(static_cast<std::size_t>(n) * 97, 'x');
    entries.push_back(
        {"sub" + std::to_string(n % 3) + "/file" + std::to_string(n) + ".txt", data, n % 2 == 0});
  }
  const fs::path package = root / "package.zip";
  std::ofstream(package, std::ios::binary) << MakePackage(entries);
  const std::string plain(5000, 'p');
  std::string body = RawDeflate(plain);
  ApplyPayloadScramble(body);

  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < kRounds; ++round) {
          for (const fs::path& target : {root / ("own-" + std::to_string(t)), root / "shared"}) {
            std::string archive_path = package.string();
            std::string target_folder = target.string();
            if (!ExtractArchive(archive_path, target_folder, "")) failures[t] += "no true; ";
          }
          // The walk of the promise forms, its entries read on the shared
          // pool's threads, with the other threads' walks at once.
          for (const fs::path& target :
               {root / ("parallel-" + std::to_string(t)), root / "shared-parallel"}) {
            std::string archive_path = package.string();
            std::string target_folder = target.string();
            ExtractionOptions options;
            options.threads = 4;
            const ExtractionReport report =
                ExtractArchive(archive_path, target_folder, "", options);
            // In the shared folder another thread may hold a file open as this
            // one replaces it, which Windows refuses (the entry is skipped).
            if (target.filename() != "shared-parallel" && report.written.size() != entries.size()) {
              failures[t] += "not all written; ";
            }
          }
          std::ostringstream progress;
          const ByteBuffer text = DecodePayload(body, plain.size(), progress);
          if (text.view() != plain) failures[t] += "decoded wrong; ";
        }
      } catch (const std::exception& failure) {
        failures[t] += failure.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  for (const Entry& entry : entries) {
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(Contents(root / ("own-" + std::to_string(t)) / entry.name), entry.data);
      EXPECT_EQ(Contents(root / ("parallel-" + std::to_string(t)) / entry.name), entry.data);
    }
    EXPECT_EQ(Contents(root / "shared" / entry.name), entry.data);
    EXPECT_EQ(Contents(root / "shared-parallel" / entry.name), entry.data);
  }
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(root)) {
    EXPECT_NE(file.path().filename().string().rfind(".~", 0), 0u) << "left behind: " << file.path();
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace addon
