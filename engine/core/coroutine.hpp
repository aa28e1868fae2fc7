#pragma once
// Timed sequences: C++20 coroutines that wait in scaled game time.
//
//   engine::Co Fade() { co_await engine::WaitSeconds{1.5f}; ... }
//   StartCoroutine(Fade());
//
// A wait never ends before the next frame. A sequence stops for good when its owner's object is
// switched off or destroyed; switching the object on again does not restart it.
#include <coroutine>
#include <exception>
#include <utility>

namespace engine {

class Co {
  public:
    struct promise_type {
        double resumeAt = 0;    // scaled time at which the current wait ends
        long minFrame = 0;      // first frame in which the sequence may resume
        bool realtime = false;  // wait counts unscaled time
        Co get_return_object() { return Co(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }  // no exception crosses a frame
    };
    using Handle = std::coroutine_handle<promise_type>;

    Co() = default;
    explicit Co(Handle h) : h_(h) {}
    Co(Co&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Co& operator=(Co&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Co() {
        if (h_) h_.destroy();
    }
    Handle release() { return std::exchange(h_, {}); }

  private:
    Handle h_;
};

namespace detail {
/// Frame count and scaled/unscaled time of the world whose sequences are being run.
struct SequenceClock {
    long frame = 0;
    double scaled = 0;
    double unscaled = 0;
};
extern thread_local SequenceClock* currentClock;
}  // namespace detail

/// Waits `seconds` of scaled game time (stretched by slow motion, stopped at time scale 0).
struct WaitSeconds {
    float seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Co::Handle h) const noexcept {
        auto* c = detail::currentClock;
        h.promise().realtime = false;
        h.promise().resumeAt = (c ? c->scaled : 0) + double(seconds);
        h.promise().minFrame = (c ? c->frame : 0) + 1;
    }
    void await_resume() const noexcept {}
};

/// Waits `seconds` of unscaled time (runs while the game is paused).
struct WaitRealSeconds {
    float seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Co::Handle h) const noexcept {
        auto* c = detail::currentClock;
        h.promise().realtime = true;
        h.promise().resumeAt = (c ? c->unscaled : 0) + double(seconds);
        h.promise().minFrame = (c ? c->frame : 0) + 1;
    }
    void await_resume() const noexcept {}
};

/// Waits until the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Co::Handle h) const noexcept {
        auto* c = detail::currentClock;
        h.promise().realtime = false;
        h.promise().resumeAt = 0;
        h.promise().minFrame = (c ? c->frame : 0) + 1;
    }
    void await_resume() const noexcept {}
};

}  // namespace engine
