#pragma once
// Handles to scene objects and components. A handle turns empty when its target is destroyed
// (at the end of the frame in which Destroy was called), so callers never hold dangling pointers.
#include <memory>

namespace engine {

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const std::shared_ptr<T>& p) : p_(p) {}
    template <class U>
    Ref(const Ref<U>& o) : p_(std::static_pointer_cast<T>(o.lock())) {}

    T* get() const { return p_.lock().get(); }
    std::shared_ptr<T> lock() const { return p_.lock(); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return !p_.expired(); }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    void reset() { p_.reset(); }

  private:
    std::weak_ptr<T> p_;
};

}  // namespace engine
