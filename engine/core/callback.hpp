#pragma once
// Small callable wrappers for engine headers that behaviours include, so that those headers stay
// free of <functional>:
//   FunctionRef<R(A...)>  borrows a callable for the length of one call (visitors);
//   Callback<R(A...)>     keeps a callable (hooks set once by the app or a test); copies of a
//                         Callback share the one callable.
#include <memory>
#include <type_traits>
#include <utility>

namespace engine {

template <class Sig>
class FunctionRef;

template <class R, class... A>
class FunctionRef<R(A...)> {
  public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, A...>)
        FunctionRef(F&& f)
    noexcept  // NOLINT(google-explicit-constructor): used like a lambda parameter
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}

    R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

  private:
    void* obj_;
    R (*call_)(void*, A...);
};

template <class Sig>
class Callback;

template <class R, class... A>
class Callback<R(A...)> {
  public:
    Callback() = default;
    Callback(std::nullptr_t) {}
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Callback> && std::is_invocable_r_v<R, F&, A...>)
        Callback(F f)  // NOLINT(google-explicit-constructor): assigned from lambdas
        : impl_(std::make_shared<Holder<F>>(std::move(f))) {}

    explicit operator bool() const { return impl_ != nullptr; }
    R operator()(A... a) const { return impl_->call(std::forward<A>(a)...); }

  private:
    struct Base {
        virtual ~Base() = default;
        virtual R call(A... a) = 0;
    };
    template <class F>
    struct Holder final : Base {
        explicit Holder(F f) : fn(std::move(f)) {}
        R call(A... a) override { return fn(std::forward<A>(a)...); }
        F fn;
    };
    std::shared_ptr<Base> impl_;
};

}  // namespace engine
