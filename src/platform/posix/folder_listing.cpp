/*
 * Lists a folder's entries with their kinds and, on request, their status, and answers status and
 * symlink questions about single paths. list_folder works through one DIR handle, and the lookups
 * for its entries resolve names relative to that handle's descriptor, so no full paths are built.
 * The kind describes the entry itself while status_at follows links: a symlink to a file is listed
 * as a symlink but carries the target's size and times.
 */
#include "platform/folder_listing.h"

#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Nanoseconds are cut to whole milliseconds, not rounded: 5 s and 1999999 ns give 5001.
std::optional<std::int64_t> time_ms(const struct statx_timestamp& time, bool known) {
  if (!known) return std::nullopt;
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

tl::expected<ItemStatus, SystemError> status_at(int folder, const char* path) {
  struct statx info {};
  if (::statx(folder, path, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return tl::unexpected(last_system_error());
  }
  // The kernel sets a bit in stx_mask for each field it filled in. A time whose bit is missing
  // becomes nullopt, and so does a birth time of zero seconds.
  return ItemStatus{S_ISREG(info.stx_mode),
                    S_ISDIR(info.stx_mode),
                    info.stx_size,
                    time_ms(info.stx_mtime, info.stx_mask & STATX_MTIME),
                    time_ms(info.stx_atime, info.stx_mask & STATX_ATIME),
                    time_ms(info.stx_btime, (info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec != 0)};
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::other;
}

EntryKind kind_of_entry(DIR* dir, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return EntryKind::file;
    case DT_DIR: return EntryKind::directory;
    case DT_LNK: return EntryKind::symlink;
    case DT_UNKNOWN: {
      // Some file systems leave the type out of the listing.
      struct stat info {};
      // Not following links keeps this in step with DT_LNK above; otherwise a link would take its
      // target's kind.
      if (::fstatat(::dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) return kind_of_mode(info.st_mode);
      return EntryKind::other;
    }
    default: return EntryKind::other;
  }
}

}  // namespace

tl::expected<std::vector<FolderEntry>, SystemError> list_folder(const std::string& path, bool with_status) {
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
  DIR* dir = folder.get();
  if (dir == nullptr) return tl::unexpected(last_system_error());
  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry& listed = entries.emplace_back(FolderEntry{std::string(name), kind_of_entry(dir, *entry), std::nullopt});
    if (with_status) {
      // A status that cannot be read, such as that of a dangling link, leaves the entry listed
      // without one and does not fail the whole listing.
      if (auto status = status_at(::dirfd(dir), entry->d_name)) listed.status = *status;
    }
  }
  return entries;
}

tl::expected<ItemStatus, SystemError> read_item_status(const std::string& path) { return status_at(AT_FDCWD, path.c_str()); }

bool is_symlink(const std::string& path) {
  struct stat info {};
  // A path that lstat cannot read answers false, the same as one that is not a link.
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace platform
