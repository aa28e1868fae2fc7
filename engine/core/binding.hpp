#pragma once
// A UI event bound to an operation: target object + "Class.Operation" + optional int argument.
// Bindings are resolved when the scene file loads; an unknown class, operation or target fails the load.
#include <string>

#include "engine/core/ref.hpp"

namespace engine {

class GameObject;
struct TypeInfo;
struct OpInfo;

struct Binding {
    Ref<GameObject> target;
    std::string op;  // "Class.Operation"
    bool hasArg = false;
    int arg = 0;
    const TypeInfo* type = nullptr;
    const OpInfo* info = nullptr;

    /// Resolves `op` against the registry and the target; returns an empty string or the reason.
    std::string resolve();
    /// Calls the operation on the target's component; false when the target is gone.
    bool invoke() const;
    /// True when this binding calls `opName` ("Class.Operation") with the given argument.
    bool matches(std::string_view opName, const int* argOrNull) const;
};

}  // namespace engine
