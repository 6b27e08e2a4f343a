/*
 * Runs the page's file commands on the calling thread: invoke picks the command, has its path
 * checked against the scope, lets a helper do the work and answers with JSON or raw bytes. `open`
 * puts a file in the resource table and answers its id; `seek` and `read` take that id instead of
 * a path and share the file's position. The ids mean the same to ResourcesPlugin only when both
 * plug-ins are built with the same table. Helpers throw PluginCallError on failure, and invoke
 * turns it into the call's single answer.
 */
#include "shell/plugins/fs_plugin.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/folder_listing.h"
#include "platform/path_removal.h"
#include "shell/indexed_jobs.h"
#include "shell/page_text.h"
#include "shell/plugins/plugin_args.h"

namespace shell {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An absent time becomes null rather than 0, which the page would take for a real time.
json time_json(const std::optional<std::int64_t>& ms) { return ms ? json(*ms) : json(nullptr); }

json stat_path(const fs::path& path) {
  auto status = platform::read_item_status(path.string());
  if (!status) throw_system_error("read the status of", path, status.error());
  // The status follows links while isSymlink asks about the path itself, so a link to a folder
  // answers true for both isDirectory and isSymlink.
  return {{"isFile", status->is_file},
          {"isDirectory", status->is_directory},
          {"isSymlink", platform::is_symlink(path.string())},
          {"size", status->size},
          {"mtime", time_json(status->modified_ms)},
          {"atime", time_json(status->accessed_ms)},
          {"birthtime", time_json(status->born_ms)}};
}

// The folder's entries with page-text names, sorted by name; names that are not valid UTF-8 are
// left out with a warning.
std::vector<std::pair<std::string, platform::FolderEntry>> listed_entries(const fs::path& path, bool with_status) {
  auto listing = platform::list_folder(path.string(), with_status);
  if (!listing) throw_system_error("read the folder", path, listing.error());
  const std::string where = "an entry of " + path.string();
  std::vector<std::pair<std::string, platform::FolderEntry>> entries;
  for (platform::FolderEntry& entry : *listing) {
    if (std::optional<std::string> name = page_text_or_warn(entry.name, where)) {
      // The entry keeps its own name beside the page text, because read_dir_with_status joins that
      // name to the folder again.
      entries.emplace_back(std::move(*name), std::move(entry));
    }
  }
  // Compares bytes, not letters of a language: "B" comes before "a", and non-ASCII names follow
  // the ASCII ones.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

json entry_json(const std::string& name, const platform::FolderEntry& entry) {
  // The three flags come from one kind, so at most one is true: a link to a folder is only
  // isSymlink here, unlike in stat_path.
  return {{"name", name},
          {"isDirectory", entry.kind == platform::EntryKind::directory},
          {"isFile", entry.kind == platform::EntryKind::file},
          {"isSymlink", entry.kind == platform::EntryKind::symlink}};
}

json read_dir(const fs::path& path) {
  json entries = json::array();
  for (const auto& [name, entry] : listed_entries(path, false)) entries.push_back(entry_json(name, entry));
  return entries;
}

// `read_dir` with each entry's size and times as `stat` of the entry's path answers them (links
// followed), in one call per folder: null where `stat` would fail or the scope refuses the entry
// or the file a link leads to.
json read_dir_with_status(const fs::path& path, const ShellPolicy& policy) {
  std::error_code error;
  // Resolved once, so that entries are checked under the folder's real location. If this fails,
  // `error` stays set through the loop and every entry is listed with null size and times.
  const fs::path folder = fs::weakly_canonical(path, error);
  json entries = json::array();
  for (const auto& [name, entry] : listed_entries(path, true)) {
    json item = entry_json(name, entry);
    bool allowed = !error && policy.fs_path_allowed && policy.fs_path_allowed(folder / entry.name);
    if (allowed && entry.kind == platform::EntryKind::symlink) {
      // The status read for a link is its target's, so an allowed link path is not enough: the
      // target has to pass the scope too.
      const fs::path target = fs::weakly_canonical(folder / entry.name, error);
      allowed = !error && policy.fs_path_allowed(target);
      // Without this, one link that cannot be resolved would make `!error` false for all the
      // entries after it.
      error.clear();
    }
    const bool known = allowed && entry.status.has_value();
    item["size"] = known ? json(entry.status->size) : json(nullptr);
    item["mtime"] = known ? time_json(entry.status->modified_ms) : json(nullptr);
    item["atime"] = known ? time_json(entry.status->accessed_ms) : json(nullptr);
    item["birthtime"] = known ? time_json(entry.status->born_ms) : json(nullptr);
    entries.push_back(std::move(item));
  }
  return entries;
}

// `read_dir_with_status` of each folder of `paths` in one call: one answer per folder, in order,
// `{"entries": [...]}` or the status and error text that folder's own call would answer, so a
// folder that cannot be listed leaves the others listed.
json read_dirs_with_status(const json& args, const ShellPolicy& policy) {
  constexpr std::string_view command = "read_dirs_with_status";
  const auto paths = args.is_object() ? args.find("paths") : args.end();
  if (!args.is_object() || paths == args.end() || !paths->is_array()) {
    throw_bad_argument(command, "paths", "expected a list of paths");
  }
  // An empty list or one of 65 paths is refused as a whole, before a folder is listed; 1 and 64
  // still pass.
  if (paths->empty() || paths->size() > kFsMaxFoldersPerListing) {
    throw_bad_argument(command, "paths", fmt::format("expected 1 to {} paths", kFsMaxFoldersPerListing));
  }
  // The folders are listed on a few threads at once (most of a folder's time is waiting on the
  // file system); each answer keeps its folder's place.
  std::vector<json> answers(paths->size());
  // Each job writes only its own slot of a vector that is already at full size, so the slots need
  // no lock. The jobs share `policy`, so its scope check must bear calls from several threads at
  // once.
  run_indexed_jobs(paths->size(), kFsListingThreads, [&](std::size_t i) {
    const json& text = (*paths)[i];
    try {
      if (!text.is_string()) throw_bad_argument(command, "paths", "expected a string");
      const fs::path path = scoped_path(text.get<std::string>(), command, "paths", policy);
      answers[i] = {{"entries", read_dir_with_status(path, policy)}};
    } catch (const PluginCallError& error) {
      // Kept inside the job, so one bad path among three gives one status and error beside two
      // lists of entries instead of failing the call.
      answers[i] = {{"status", error.status()}, {"error", error.what()}};
    }
  });
  return json(std::move(answers));
}

// Reads up to `length` bytes at the file's position; fewer only at the end of the file.
std::vector<std::uint8_t> read_some(platform::File& file, std::uint64_t length, const fs::path& what) {
  // Allocated in full before the first read, so callers must limit `length` first; both hold it to
  // kFsMaxReadBytes.
  std::vector<std::uint8_t> bytes(length);
  std::size_t filled = 0;
  // One read may give less than was asked, so it goes on until the buffer is full or a read gives
  // 0. Asked for 10 bytes with 6 left, it reads 6, then 0, and returns 6.
  while (filled < length) {
    const auto got = file.read(std::as_writable_bytes(std::span(bytes.data() + filled, length - filled)));
    if (!got) throw_system_error("read", what, got.error());
    if (*got == 0) break;
    filled += *got;
  }
  bytes.resize(filled);
  return bytes;
}

// Opens a plain file without blocking; a FIFO, socket, device or folder is refused first, so a
// FIFO without a writer never holds up the command thread.
platform::RegularFile open_regular(const fs::path& path) {
  auto opened = platform::open_regular_file(path.string());
  if (!opened) throw_system_error("open", path, opened.error());
  return std::move(*opened);
}

std::vector<std::uint8_t> read_whole_file(const fs::path& path) {
  platform::RegularFile opened = open_regular(path);
  // The size came with the opened file, not from a second look at the path. It also bounds the
  // read below: a file that grows meanwhile is cut there, and one that shrinks gives fewer bytes.
  if (opened.size > kFsMaxReadBytes) {
    throw PluginCallError(400, fmt::format("file too large to read whole ({} bytes, at most {}): {}", opened.size,
                                           kFsMaxReadBytes, path.string()));
  }
  return read_some(opened.file, opened.size, path);
}

std::uint32_t open_for_reading(const fs::path& path, const json& args, ResourceTable& resources) {
  // Refused rather than ignored, and before the file is opened, so a caller that wants to write
  // does not get a read-only resource by mistake.
  for (const char* flag : {"write", "append", "truncate", "create", "createNew"}) {
    if (option_flag(args, "open", flag)) {
      throw PluginCallError(400, fmt::format("files are opened for reading only (option {}): {}", flag, path.string()));
    }
  }
  return resources.add(std::make_shared<OpenFile>(open_regular(path).file));
}

std::shared_ptr<OpenFile> resource_arg(const json& args, std::string_view command, const ResourceTable& resources) {
  const std::uint64_t rid = unsigned_arg(args, command, "rid");
  // The range test comes before the cast: 4294967297 would otherwise be cut to 1 and reach another
  // resource. The shared pointer keeps the file alive for this call even if the table lets go of
  // it.
  std::shared_ptr<OpenFile> file = rid <= UINT32_MAX ? resources.get(static_cast<std::uint32_t>(rid)) : nullptr;
  if (!file) throw PluginCallError(400, fmt::format("resource id {} is invalid", rid));
  return file;
}

std::uint64_t seek(const json& args, const ResourceTable& resources) {
  std::shared_ptr<OpenFile> file = resource_arg(args, "seek", resources);
  // Signed, because an offset from the current position or the end may point backwards: whence 2
  // with offset -100 aims 100 bytes before the end.
  const std::int64_t offset = signed_arg(args, "seek", "offset");
  const std::uint64_t whence = unsigned_arg(args, "seek", "whence");
  using Origin = platform::File::SeekOrigin;
  Origin origin = Origin::start;
  if (whence == 1) origin = Origin::current;
  else if (whence == 2) origin = Origin::end;
  else if (whence != 0) throw_bad_argument("seek", "whence", "expected 0 (start), 1 (current) or 2 (end)");
  const auto position = file->file().seek(offset, origin);
  // The text takes the place of a path only to fill the message. Indexing `args` is sound because
  // resource_arg has already found the key.
  if (!position) throw_system_error("seek in", fmt::format("resource {}", args["rid"].dump()), position.error());
  return *position;
}

std::vector<std::uint8_t> read(const json& args, const ResourceTable& resources) {
  std::shared_ptr<OpenFile> file = resource_arg(args, "read", resources);
  const std::uint64_t length = unsigned_arg(args, "read", "len");
  if (length > kFsMaxReadBytes) {
    throw_bad_argument("read", "len", fmt::format("at most {} bytes per read", kFsMaxReadBytes));
  }
  // Reading moves the file's position, so calls in a row give successive pieces; an answer shorter
  // than `len` means the end was reached.
  return read_some(file->file(), length, fmt::format("resource {}", args["rid"].dump()));
}

void remove(const fs::path& path, bool recursive) {
  const auto removed =
      platform::remove_path(path.string(), recursive ? platform::RemovalDepth::tree : platform::RemovalDepth::item);
  if (!removed) throw_system_error("remove", path, removed.error());
}

}  // namespace

bool FsPlugin::invoke(std::string_view command, const json& args, const ShellPolicy& policy, Responder& respond) {
  try {
    if (command == "read_dir") {
      respond(BridgeAnswer::json(read_dir(scoped_path_arg(args, command, policy))));
    } else if (command == "read_dir_with_status") {
      const fs::path path = scoped_path_arg(args, command, policy);
      respond(BridgeAnswer::json(read_dir_with_status(path, policy)));
    } else if (command == "read_dirs_with_status") {
      respond(BridgeAnswer::json(read_dirs_with_status(args, policy)));
    } else if (command == "stat") {
      respond(BridgeAnswer::json(stat_path(scoped_path_arg(args, command, policy))));
    } else if (command == "read_text_file") {
      // Sent as the file's raw bytes; nothing here checks that they are valid text.
      respond(BridgeAnswer::bytes(read_whole_file(scoped_path_arg(args, command, policy))));
    } else if (command == "open") {
      // Checked before the option flags, so a forbidden path answers 403 even when the options are
      // bad as well.
      const fs::path path = scoped_path_arg(args, command, policy);
      respond(BridgeAnswer::json(open_for_reading(path, args, *resources_)));
    } else if (command == "seek") {
      respond(BridgeAnswer::json(seek(args, *resources_)));
    } else if (command == "read") {
      respond(BridgeAnswer::bytes(read(args, *resources_)));
    } else if (command == "remove") {
      const fs::path path = scoped_path_arg(args, command, policy);
      // Removing a folder that holds a denied item would remove what the deny protects.
      if (policy.fs_path_holds_denied && policy.fs_path_holds_denied(path)) {
        throw PluginCallError(403, fmt::format("forbidden path: {}", path.string()));
      }
      remove(path, option_flag(args, command, "recursive"));
      // Called only after the removal succeeded and before the answer, so the host has been told
      // by the time the page learns that the item is gone.
      if (removed_) removed_(path.string());
      respond(BridgeAnswer::json(nullptr));
    } else {
      return false;
    }
  } catch (const PluginCallError& error) {
    respond(error.answer());
  }
  return true;
}

bool ResourcesPlugin::invoke(std::string_view command, const json& args, const ShellPolicy&, Responder& respond) {
  if (command != "close") return false;
  try {
    const std::uint64_t rid = unsigned_arg(args, command, "rid");
    // An id above the 32-bit range stops at the first test and is never cut down to the id of
    // another resource.
    if (rid > UINT32_MAX || !resources_->close(static_cast<std::uint32_t>(rid))) {
      throw PluginCallError(400, fmt::format("resource id {} is invalid", rid));
    }
    respond(BridgeAnswer::json(nullptr));
  } catch (const PluginCallError& error) {
    respond(error.answer());
  }
  return true;
}

}  // namespace shell
