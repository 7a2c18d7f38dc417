#include "server/operations/client_program.h"

#include <sys/stat.h>

#include "channel/tzlib.h"
#include "platform/stream.h"

namespace varnel {

namespace {

bool regularFile(const std::string& path, struct stat& info) {
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

ClientProgramCache::Program ClientProgramCache::load(const std::string& directory) {
  std::string path = directory + "/" + kProgramName;
  struct stat info {};
  if (!regularFile(path, info)) {
    path = directory + "/" + kWindowsProgramName;
    if (!regularFile(path, info)) return {};
  }
  int64_t modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  std::lock_guard<std::mutex> lock(guard);
  if (cached && path == cachedPath && int64_t(info.st_size) == cachedSize && modified == cachedModified) {
    return {true, cached};
  }
  auto bytes = std::make_shared<std::vector<char>>();
  try {
    TFileStream input(path, TFileStream::OpenRead);
    if (input.Size() > 0) {
      TMemoryStream output;
      TZlib zlib;
      if (zlib.Compress(&input, &output, 6) != 0) return {};
      *bytes = output.bytes();
    }
  } catch (const StreamError&) {
    return {};
  }
  cachedPath = path;
  cachedSize = int64_t(info.st_size);
  cachedModified = modified;
  cached = bytes;
  return {true, cached};
}

}  // namespace varnel
