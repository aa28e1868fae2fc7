#pragma once
// Base of the game's behaviour classes: a component with timed sequences, delayed calls and the
// world's lookups at hand.
#include "engine/core/coroutine.hpp"
#include "engine/core/object.hpp"
#include "engine/core/reflect_impl.hpp"
#include "engine/core/world.hpp"

namespace engine {

class Behaviour : public Component {
  public:
    void StartCoroutine(Co co) { world().startCoroutine(*this, std::move(co)); }
    void StopAllCoroutines() { world().stopCoroutines(*this); }
    void Invoke(std::string_view op, float delay) { world().invoke(*this, op, delay); }
    void InvokeRepeating(std::string_view op, float delay, float rate) {
        world().invoke(*this, op, delay, rate);
    }
    void CancelInvoke(std::string_view op = {}) { world().cancelInvoke(*this, op); }
    bool IsInvoking(std::string_view op = {}) const { return world().isInvoking(*this, op); }

    GameObject* find(std::string_view name) const { return world().find(name); }
    Time& time() const { return world().time(); }
};

}  // namespace engine
