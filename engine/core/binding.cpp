/*
 * Links a button to an operation in two steps: resolve looks up the names and stores the type and
 * operation pointers, and invoke later uses them to make the call. Until info is set, invoke does
 * nothing and returns false.
 */
#include "engine/core/binding.hpp"

#include "engine/core/object.hpp"
#include "engine/core/reflect.hpp"

namespace engine {

std::string Binding::resolve() {
    // "Door.Open" splits at the first dot into class "Door" and operation "Open".
    auto dot = op.find('.');
    if (dot == std::string::npos) return "binding \"" + op + "\" is not Class.Operation";
    type = Registry::get().find(std::string_view(op).substr(0, dot));
    if (!type) return "binding names unknown class \"" + op.substr(0, dot) + "\"";
    info = type->op(std::string_view(op).substr(dot + 1));
    if (!info) return "class " + type->name + " has no operation \"" + op.substr(dot + 1) + "\"";
    if (info->arg != OpArg::Kind::None && info->arg != OpArg::Kind::Int)
        return "operation \"" + op + "\" cannot be bound to a button";
    if (info->arg == OpArg::Kind::Int && !hasArg) return "operation \"" + op + "\" needs an int arg";
    auto* t = target.get();
    if (!t) return "binding \"" + op + "\" has no target";
    if (!t->getComponent(*type)) return "binding target \"" + t->path() + "\" has no " + type->name;
    return {};
}

bool Binding::invoke() const {
    auto* t = target.get();
    if (!t || !info) return false;
    // Looked up on each call, since the component may have gone since resolve.
    auto* c = t->getComponent(*type);
    if (!c) return false;
    OpArg a;
    a.kind = info->arg;
    a.i = arg;
    info->call(*c, a);
    return true;
}

bool Binding::matches(std::string_view opName, const int* a) const {
    if (op != opName) return false;
    // A null argument matches whatever the binding passes; otherwise the binding must have an
    // argument and it must be equal.
    if (a && (!hasArg || arg != *a)) return false;
    return true;
}

}  // namespace engine
