#pragma once
// The error contract:
//  - data errors (a bad file, a refused value, a store that cannot open) come back as a Result
//    that carries the reason, naming where ("scene file X: object \"Y\": ...");
//  - programmer errors (a broken invariant, a call that can never be right) are
//    BUSLINE_ASSERT (engine/core/assert.hpp), checked in debug and sanitizer builds.
//
//   Result<BodyId> r = world.createBody(desc);
//   if (!r) return "bus: " + r.error();
//   use(*r);
#include <string>
#include <utility>

#include "engine/core/assert.hpp"

namespace engine {

/// The reason a Result failed; `fail("...")` makes one.
struct Failure {
    std::string reason;
};
inline Failure fail(std::string reason) { return Failure{std::move(reason)}; }

/// A value, or the reason there is none. T must be default-constructible.
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Failure f) : error_(std::move(f.reason)) {  // NOLINT(google-explicit-constructor)
        if (error_.empty()) error_ = "failed";
    }

    bool ok() const { return error_.empty(); }
    explicit operator bool() const { return ok(); }
    /// Empty when ok.
    const std::string& error() const { return error_; }

    T& value() & {
        BUSLINE_ASSERT(ok(), "value of a failed result");
        return value_;
    }
    const T& value() const& {
        BUSLINE_ASSERT(ok(), "value of a failed result");
        return value_;
    }
    T&& value() && {
        BUSLINE_ASSERT(ok(), "value of a failed result");
        return std::move(value_);
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    /// The value, or `fallback` when failed.
    T valueOr(T fallback) const& { return ok() ? value_ : std::move(fallback); }

  private:
    T value_{};
    std::string error_;
};

/// Success, or the reason of the failure.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure f) : error_(std::move(f.reason)) {  // NOLINT(google-explicit-constructor)
        if (error_.empty()) error_ = "failed";
    }
    bool ok() const { return error_.empty(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

  private:
    std::string error_;
};

using Status = Result<void>;

}  // namespace engine
