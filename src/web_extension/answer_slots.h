#pragma once
// Where the web process writes a raw answer before the page gets it: for most answers a slot the
// page then owns without a copy, else a buffer of ours that the page copies from.
#include <cstddef>

#include <jsc/jsc.h>

namespace web_extension {

struct Slot;

// The largest answer a slot holds.
inline constexpr std::size_t kSlotMaxBytes = 16 << 20;

struct AnswerBuffer {
  JSCValue* value = nullptr;  // a buffer of ours to copy from; null for a slot
  std::byte* bytes = nullptr;
  Slot* slot = nullptr;
};

// Room for `size` bytes in `context`.
AnswerBuffer answer_buffer(JSCContext* context, std::size_t size);

// What the page gets of a filled answer buffer, the first `length` bytes of it: for a slot, an
// ArrayBuffer of the page's own over them (page_owned); else the buffer of ours. Takes the answer
// buffer; the caller owns the reference it gets.
struct PageBody {
  JSCValue* value = nullptr;
  bool page_owned = false;
};
PageBody page_body(JSCContext* context, const AnswerBuffer& buffer, std::size_t length);

// Gives back an answer buffer that is not handed to the page.
void discard(const AnswerBuffer& buffer);

// Called on the main thread when a collection of the page's dropped buffers would help: after idle
// slots were dropped (their memory goes with the engine's next collection, which nothing else may
// start in a page that has gone quiet), and when an answer finds every slot lent (the page may have
// dropped their buffers long ago).
void on_collection_wanted(void (*hook)());

}  // namespace web_extension
