#include "web_extension/answer_slots.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace web_extension {

// Raw answers of kSlotMinBytes to kSlotMaxBytes are written into a slot: the bytes of an
// ArrayBuffer of ours that the page never sees, lent to the page as an ArrayBuffer of its own over
// the same bytes. Memory from outside the engine's cage would make JavaScriptCore switch its
// primitive Gigacage off when wrapped, which crashes WebKitGTK 2.50's web process once the
// configuration is frozen; a slot's bytes lie in the cage. The page's buffer is not pinned, so the
// page can transfer it; the slot comes back when the engine destroys that buffer (collected, or
// after a transfer on the thread that ends it) and then serves a later answer with its pages
// already faulted in. A slot is never lent twice at once, so an answer the page keeps never
// changes.
constexpr std::size_t kSlotMinBytes = 64 << 10;
constexpr std::size_t kSlotStepBytes = 1 << 20;
// Slots held at most, lent or free; an answer beyond them gets a buffer to copy from.
constexpr std::size_t kSlotBudgetBytes = 256 << 20;
constexpr guint kSlotIdleSeconds = 2;

struct Slot {
  JSCValue* holder = nullptr;  // our own buffer, pinned by the C API; holds its context
  std::byte* bytes = nullptr;
  std::size_t capacity = 0;
  std::atomic<bool> lent{false};  // cleared by the engine, on any thread, when the page's buffer ends
  bool used = false;              // lent since the last idle check
};

namespace {

// Slots are never freed while lent: the engine may give one back after the page has gone.
struct SlotPool {
  std::vector<Slot*> slots;
  std::size_t bytes = 0;
  bool idle_check_running = false;
};

SlotPool& slot_pool() {
  static auto* pool = new SlotPool();  // never destroyed: a page's buffer may end after exit handlers ran
  return *pool;
}

// A fresh ArrayBuffer of the engine's own of `size` bytes and where they lie (pinned).
JSCValue* new_buffer(JSCContext* context, std::size_t size, std::byte** bytes) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  *bytes = static_cast<std::byte*>(jsc_value_typed_array_get_data(array, &length));
  JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
  g_object_unref(array);
  return buffer;
}

void give_back_slot(gpointer data) { static_cast<Slot*>(data)->lent.store(false, std::memory_order_release); }

bool slot_free(const Slot& slot) { return !slot.lent.load(std::memory_order_acquire); }

void drop_slot(SlotPool& pool, std::size_t index) {
  Slot* slot = pool.slots[index];
  pool.bytes -= slot->capacity;
  g_object_unref(slot->holder);
  delete slot;
  pool.slots.erase(pool.slots.begin() + static_cast<std::ptrdiff_t>(index));
}

void (*g_collection_wanted)() = nullptr;

gboolean check_slots_idle(gpointer) {
  SlotPool& pool = slot_pool();
  bool dropped = false;
  for (std::size_t i = pool.slots.size(); i-- > 0;) {
    Slot& slot = *pool.slots[i];
    if (slot_free(slot) && !slot.used) {
      drop_slot(pool, i);
      dropped = true;
    } else {
      slot.used = false;
    }
  }
  if (dropped && g_collection_wanted != nullptr) g_collection_wanted();
  pool.idle_check_running = !pool.slots.empty();
  return pool.idle_check_running ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// A free slot of `context` holding `capacity` bytes, made when there is room (free slots that do
// not fit are dropped for it); null when every slot within the budget is lent. Free slots of
// another context are dropped on the way: kept, they would keep a page that is gone.
Slot* free_slot(JSCContext* context, std::size_t capacity) {
  SlotPool& pool = slot_pool();
  Slot* found = nullptr;
  for (std::size_t i = pool.slots.size(); i-- > 0;) {
    Slot* slot = pool.slots[i];
    if (!slot_free(*slot)) continue;
    if (jsc_value_get_context(slot->holder) != context) {
      drop_slot(pool, i);
    } else if (found == nullptr && slot->capacity == capacity) {
      found = slot;
    }
  }
  if (found != nullptr) return found;
  for (std::size_t i = pool.slots.size(); i-- > 0 && pool.bytes + capacity > kSlotBudgetBytes;) {
    if (slot_free(*pool.slots[i])) drop_slot(pool, i);
  }
  if (pool.bytes + capacity > kSlotBudgetBytes) {
    // Every slot is lent: the page's buffers over them may already be dropped, waiting for a
    // collection the engine has no reason to start soon.
    if (g_collection_wanted != nullptr) g_collection_wanted();
    return nullptr;
  }
  auto* slot = new Slot();
  slot->holder = new_buffer(context, capacity, &slot->bytes);
  slot->capacity = capacity;
  pool.slots.push_back(slot);
  pool.bytes += capacity;
  if (!pool.idle_check_running) {
    pool.idle_check_running = true;
    g_timeout_add_seconds(kSlotIdleSeconds, check_slots_idle, nullptr);
  }
  return slot;
}

}  // namespace

AnswerBuffer answer_buffer(JSCContext* context, std::size_t size) {
  if (size >= kSlotMinBytes && size <= kSlotMaxBytes) {
    if (Slot* slot = free_slot(context, (size + kSlotStepBytes - 1) / kSlotStepBytes * kSlotStepBytes)) {
      slot->lent.store(true, std::memory_order_relaxed);
      slot->used = true;
      return {nullptr, slot->bytes, slot};
    }
  }
  AnswerBuffer copied;
  copied.value = new_buffer(context, size, &copied.bytes);
  return copied;
}

PageBody page_body(JSCContext* context, const AnswerBuffer& buffer, std::size_t length) {
  if (buffer.slot == nullptr) return {buffer.value, false};
  if (JSCValue* lent = jsc_value_new_array_buffer(context, buffer.bytes, length, give_back_slot, buffer.slot)) {
    return {lent, true};
  }
  // Not wrapped: the page copies the bytes from a buffer of ours instead.
  std::byte* bytes = nullptr;
  JSCValue* copied = new_buffer(context, length, &bytes);
  if (length != 0) std::memcpy(bytes, buffer.bytes, length);
  give_back_slot(buffer.slot);
  return {copied, false};
}

void on_collection_wanted(void (*hook)()) { g_collection_wanted = hook; }

void discard(const AnswerBuffer& buffer) {
  if (buffer.slot != nullptr) give_back_slot(buffer.slot);
  if (buffer.value != nullptr) g_object_unref(buffer.value);
}

}  // namespace web_extension
