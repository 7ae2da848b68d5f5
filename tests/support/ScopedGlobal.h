// Swaps one global interface pointer for a test's fake and restores it at the end of scope.
#pragma once

namespace TestSupport {

template <class Interface>
class ScopedGlobal {
 public:
  ScopedGlobal(Interface*& global, Interface* replacement) : global_(global), saved_(global) {
    global_ = replacement;
  }
  ~ScopedGlobal() { global_ = saved_; }
  ScopedGlobal(const ScopedGlobal&) = delete;
  ScopedGlobal& operator=(const ScopedGlobal&) = delete;

 private:
  Interface*& global_;
  Interface* saved_;
};

}  // namespace TestSupport
