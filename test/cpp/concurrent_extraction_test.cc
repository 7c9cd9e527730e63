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
#include "stored_bytes.h"
#include "zip_builder.h"

namespace addon {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 4;
constexpr int kRounds = 8;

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
  std::vector<testing::ZipEntry> entries;
  for (int n = 0; n < 24; ++n) {
    const std::string data =
        "entry " + std::to_string(n) + std::string(static_cast<std::size_t>(n) * 97, 'x');
    testing::ZipEntry entry{"sub" + std::to_string(n % 3) + "/file" + std::to_string(n) + ".txt",
                            data};
    if (n % 2 == 0) {
      entry.method = Z_DEFLATED;
      entry.stored = testing::Deflated(data);
    }
    entries.push_back(entry);
  }
  const fs::path package = root / "package.zip";
  std::ofstream(package, std::ios::binary) << testing::MakeZip(entries);
  const std::string plain(5000, 'p');
  std::string body = testing::Deflated(plain);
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
  for (const testing::ZipEntry& entry : entries) {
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
