// Output files are opened through the C runtime with sharing allowed
// (_fsopen with _SH_DENYNO), so other processes may read and write a file
// while it is written. The C runtime's own buffer is turned off: the stream
// buffers already, and the data is copied once.
#include <share.h>

#include <cstdio>

#include "platform/buffered_output.h"
#include "platform/file_system.h"

namespace addon::platform {
namespace {

class SharedOutputFile final : public BufferedOutput {
 public:
  explicit SharedOutputFile(std::FILE* file) : file_(file) {
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  ~SharedOutputFile() override {
    Drain();
    std::fclose(file_);
  }

 private:
  bool WriteOut(const char* data, std::size_t size) override {
    return std::fwrite(data, 1, size, file_) == size;
  }

  std::FILE* file_;
};

}  // namespace

std::unique_ptr<std::streambuf> OpenSharedOutputFile(const std::string& path) {
  std::FILE* file = _fsopen(path.c_str(), "wb", _SH_DENYNO);
  if (file == nullptr) return nullptr;
  return std::make_unique<SharedOutputFile>(file);
}

}  // namespace addon::platform
