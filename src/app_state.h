#pragma once
// Application-managed state: one shared object per type, registered at start-up before the
// event loop runs and read by the command handler afterwards from any thread.
#include <memory>
#include <mutex>
#include "platform/shared_mutex.h"
#include <typeindex>
#include <unordered_map>

class AppState {
 public:
  // Registers the one object of type T; false when a T is already managed (the first one stays).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The managed T, or nullptr when none was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable platform::SharedMutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};
