#include "server/operations/client_program.h"

#include <sys/stat.h>

#include <system_error>

#include "channel/tzlib.h"
#include "platform/stream.h"

namespace varnel {

namespace {

bool regularFile(const std::string& path, struct stat& info) {
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file compressed, or null when it cannot be read or compressed.
std::shared_ptr<const std::vector<char>> compressFile(const std::string& path) {
  auto bytes = std::make_shared<std::vector<char>>();
  try {
    TFileStream input(path, TFileStream::OpenRead);
    if (input.Size() > 0) {
      TMemoryStream output;
      TZlib zlib;
      if (zlib.Compress(&input, &output, 6) != 0) return nullptr;
      *bytes = output.bytes();
    }
  } catch (const StreamError&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return bytes;
}

}  // namespace

ClientProgramCache::~ClientProgramCache() {
  if (preparer.joinable()) preparer.join();
}

std::optional<ClientProgramCache::Version> ClientProgramCache::versionIn(const std::string& directory) {
  std::string path = directory + "/" + kProgramName;
  struct stat info {};
  if (!regularFile(path, info)) {
    path = directory + "/" + kWindowsProgramName;
    if (!regularFile(path, info)) return std::nullopt;
  }
  return Version{path, int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool ClientProgramCache::startPreparing(const Version& version) {
  // The last preparation has ended (preparing is false): its thread only
  // has to return.
  if (preparer.joinable()) preparer.join();
  try {
    // The thread waits for the guard held here before it records anything.
    preparer = std::thread(&ClientProgramCache::prepare, this, version);
  } catch (const std::system_error&) {
    return false;
  }
  preparing = true;
  preparingVersion = version;
  return true;
}

void ClientProgramCache::prepare(Version version) {
  std::shared_ptr<const std::vector<char>> bytes = compressFile(version.path);
  std::lock_guard<std::mutex> lock(guard);
  if (bytes) {
    cached = std::move(bytes);
    cachedVersion = version;
    failedVersion.reset();
  } else {
    failedVersion = version;
  }
  preparing = false;
  finished.notify_all();
}

bool ClientProgramCache::readyFor(const std::string& directory) {
  std::optional<Version> version = versionIn(directory);
  if (!version) return true;
  std::lock_guard<std::mutex> lock(guard);
  if (cached && cachedVersion == *version) return true;
  if (failedVersion == version) return true;
  // No thread to prepare it on: the worker prepares it itself.
  if (!preparing && !startPreparing(*version)) return true;
  return false;
}

ClientProgramCache::Program ClientProgramCache::load(const std::string& directory) {
  bool tried = false;  // a preparation of the file as it stood has ended
  for (;;) {
    std::optional<Version> version = versionIn(directory);
    if (!version) return {};
    std::unique_lock<std::mutex> lock(guard);
    if (cached && cachedVersion == *version) return {true, cached};
    if (tried && failedVersion == version) return {};
    if (!preparing && !startPreparing(*version)) {
      lock.unlock();
      std::shared_ptr<const std::vector<char>> bytes = compressFile(version->path);
      return bytes ? Program{true, bytes} : Program{};
    }
    tried = preparingVersion == *version;
    finished.wait(lock, [this] { return !preparing; });
  }
}

}  // namespace varnel
