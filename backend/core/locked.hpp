#pragma once
// A value behind its own lock, held only to copy, replace or take the value.
// A thread that throws while holding the lock releases it on the way out, so
// the next holder finds the value usable as it was left.
#include <mutex>
#include <utility>

namespace tarnwick {

template <class T>
class Locked {
 public:
  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void replace(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace tarnwick
