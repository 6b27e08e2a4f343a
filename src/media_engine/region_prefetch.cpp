// Region prefetch of the mapped-file cache: read-ahead advice plus a page-touch worker.
#include <algorithm>

#include "platform/native_path.h"
#include "media_engine/mmap_cache.h"
#include "platform/mapped_read_guard.h"
#include "platform/memory_prefetch.h"

namespace media_engine {
namespace {

struct TouchLoop {
  const std::byte* base;
  std::uint64_t start;
  std::uint64_t end;
  std::uint64_t touched;  // positions read so far
};

void touch_every_stride(void* context) {
  auto* loop = static_cast<TouchLoop*>(context);
  for (std::uint64_t position = loop->start; position < loop->end; position += TOUCH_STRIDE_BYTES) {
    static_cast<void>(*static_cast<const volatile std::byte*>(loop->base + position));
    ++loop->touched;
    if (loop->end - position <= TOUCH_STRIDE_BYTES) break;  // the next step would pass the end
  }
}

}  // namespace

Result<bool> MmapCacheManager::prefetch_region(const std::string& path, std::uint64_t offset, std::uint64_t length,
                                               std::optional<std::uint64_t> epoch) {
  if (epoch && *epoch < current_seek_epoch_.load()) return false;
  auto mapped = get_or_map(path);
  if (!mapped) return tl::unexpected(std::move(mapped.error()));
  const std::uint64_t size = (*mapped)->size();
  if (offset >= size) return false;
  const std::uint64_t end = region_end(offset, length, size);
  if (end == offset) return true;

  prefetch_virtual_memory((*mapped)->bytes().data() + offset, static_cast<std::size_t>(end - offset));
  PageTouchJob job{epoch, std::move(*mapped), offset, end, current_seek_epoch_.load()};
  // Without a worker thread the read-ahead advice above still stands; the touch is skipped.
  seams_.launch_thread([job = std::move(job)] { warm_region_pages(job); });
  return true;
}

Result<bool> MmapCacheManager::prefetch_region_normalised(const std::string& path, std::uint64_t offset,
                                                          std::uint64_t length, std::optional<std::uint64_t> epoch) {
  return prefetch_region(platform::normalize_native_path(path), offset, length, epoch);
}

std::uint64_t warm_region_pages(const PageTouchJob& job) {
  if (job.start >= job.end) return 0;
  if (job.epoch && *job.epoch < job.epoch_snapshot) return 0;
  const std::uint64_t end = std::min<std::uint64_t>(job.end, job.file->size());
  TouchLoop loop{job.file->bytes().data(), job.start, end, 0};
  // A file truncated since it was mapped ends the loop at its first missing page.
  platform::run_guarded_mapped_read(touch_every_stride, &loop);
  return loop.touched;
}

}  // namespace media_engine
