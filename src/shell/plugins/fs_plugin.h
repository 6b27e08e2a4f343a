#pragma once
// The file-system plug-in: the calls the page sends (read_dir, read_dir_with_status and
// read_dirs_with_status, stat, read_text_file, open, seek, read, remove), each path checked
// against the file-system scope.
#include <functional>
#include <memory>
#include <string>

#include "shell/plugin.h"
#include "shell/plugins/resource_table.h"

namespace shell {

// Largest answer of one read or text read (the page reads at most 16 MiB at a time).
inline constexpr std::uint64_t kFsMaxReadBytes = 64ull << 20;
// Most folders one `read_dirs_with_status` call lists (the call holds the command thread
// until it has listed them all).
inline constexpr std::size_t kFsMaxFoldersPerListing = 64;
// Threads that list the folders of one such call at once.
inline constexpr std::size_t kFsListingThreads = 4;

class FsPlugin final : public Plugin {
 public:
  // Told the path of every item that `remove` removed (the host drops it from its file cache).
  using RemovedHook = std::function<void(const std::string& path)>;

  explicit FsPlugin(std::shared_ptr<ResourceTable> resources, RemovedHook removed = {})
      : resources_(std::move(resources)), removed_(std::move(removed)) {}
  std::string_view name() const override { return "fs"; }
  bool invoke(std::string_view command, const nlohmann::json& args, const ShellPolicy& policy,
              Responder& respond) override;

 private:
  std::shared_ptr<ResourceTable> resources_;
  RemovedHook removed_;
};

// `plugin:resources|close`: closes a resource the page opened.
class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> resources) : resources_(std::move(resources)) {}
  std::string_view name() const override { return "resources"; }
  bool invoke(std::string_view command, const nlohmann::json& args, const ShellPolicy& policy,
              Responder& respond) override;

 private:
  std::shared_ptr<ResourceTable> resources_;
};

}  // namespace shell
