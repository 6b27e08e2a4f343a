#pragma once
// Files the page opened through the file-system plug-in, by resource id. Ids are never reused.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/file.h"

namespace shell {

// An open file, closed with its last holder.
class OpenFile {
 public:
  explicit OpenFile(platform::File file) : file_(std::move(file)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  // The file, for reads and seeks at its position (the commands that use it run one at a time).
  platform::File& file() const { return file_; }

 private:
  mutable platform::File file_;
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<OpenFile> file);
  std::shared_ptr<OpenFile> get(std::uint32_t rid) const;
  // False when no resource has this id.
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::unordered_map<std::uint32_t, std::shared_ptr<OpenFile>> files_;
};

}  // namespace shell
