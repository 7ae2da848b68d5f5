// Base of every component of the engine: components are singletons reached through global
// pointers, so copying one would silently split its state.
#pragma once

namespace Common_ns {

class noncopyable {
 protected:
  noncopyable() = default;
  ~noncopyable() = default;

 public:
  noncopyable(const noncopyable&) = delete;
  noncopyable& operator=(const noncopyable&) = delete;
};

}  // namespace Common_ns
