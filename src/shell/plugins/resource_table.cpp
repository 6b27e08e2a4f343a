/*
 * Maps rising ids, starting at 1, to shared open files under one mutex; closing drops just the
 * table's reference, so a file from get stays open while held.
 */
#include "shell/plugins/resource_table.h"

namespace shell {

std::uint32_t ResourceTable::add(std::shared_ptr<OpenFile> file) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_rid_++;
  files_.emplace(rid, std::move(file));
  return rid;
}

std::shared_ptr<OpenFile> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(rid);
  return it == files_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  return files_.erase(rid) > 0;
}

}  // namespace shell
