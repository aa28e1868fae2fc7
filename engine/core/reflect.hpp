#pragma once
// Reflection registry: every component type lists its fields and bindable operations in one static
// function beside the class:
//
//   static constexpr std::string_view kTypeName = "SpeedMeter";
//   static void Reflect(engine::TypeBuilder<SpeedMeter>& t) {
//       t.field("maxSpeed", &SpeedMeter::maxSpeed).op("Reset", &SpeedMeter::Reset);
//   }
//
// Scene files, button bindings, delayed calls, messages by name and the scenario runner all go
// through this registry.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"

namespace engine {

class GameObject;
class Component;
struct TypeInfo;
using json = nlohmann::json;

enum class FieldKind { Bool, Int, Float, String, Enum, Vec2, Vec3, Color, ObjectRef, ComponentRef, Bindings };

/// Resolves object paths while a scene file is wired.
struct RefResolver {
    virtual ~RefResolver() = default;
    /// Returns the object at `path` or null, with the reason in `error`.
    virtual std::shared_ptr<GameObject> resolve(std::string_view path, std::string& error) const = 0;
};

/// Argument of a bindable operation.
struct OpArg {
    enum class Kind { None, Int, Float, String } kind = Kind::None;
    int i = 0;
    float f = 0;
    std::string s;
};

struct OpInfo {
    std::string name;
    OpArg::Kind arg = OpArg::Kind::None;
    std::function<void(Component&, const OpArg&)> call;
};

struct FieldInfo {
    std::string name;
    FieldKind kind = FieldKind::Int;
    bool array = false;
    const TypeInfo* refType = nullptr;   // component type of a ComponentRef
    std::vector<std::string> enumNames;  // names of an Enum's values, index = value
    /// Current value as JSON (references as object paths, null when empty).
    std::function<json(const Component&)> read;
    /// Sets the value from JSON; returns an empty string or the reason it was refused.
    std::function<std::string(Component&, const json&, const RefResolver*)> write;
    /// For reference fields: the referenced object (element `index` of an array), or null.
    std::function<GameObject*(const Component&, int index)> object;
};

/// A class-wide value (a static member) reachable by "Class.field" without a live instance.
struct StaticFieldInfo {
    std::string name;
    FieldKind kind = FieldKind::Int;
    bool array = false;
    const TypeInfo* refType = nullptr;
    std::function<json()> read;
    std::function<std::string(const json&, const RefResolver*)> write;
    /// For reference fields: the referenced object (element `index` of an array), or null.
    std::function<GameObject*(int index)> object;
};

struct TypeInfo {
    std::string name;
    int version = 1;
    std::function<std::shared_ptr<Component>()> create;
    std::vector<FieldInfo> fields;
    std::vector<OpInfo> ops;
    /// Class-wide values; instance fields and these never share a name.
    std::vector<StaticFieldInfo> staticFields;
    /// Optional check run after a scene file set the fields; returns a reason on bad data.
    std::function<std::string(const Component&)> validate;
    /// Set when the type turned out not to override update / fixedUpdate / lateUpdate.
    mutable bool skipsCall[3] = {false, false, false};

    const FieldInfo* field(std::string_view n) const;
    const OpInfo* op(std::string_view n) const;
    const StaticFieldInfo* staticField(std::string_view n) const;
};

/// Global registry of component types by name.
class Registry {
public:
    static Registry& get();
    const TypeInfo* find(std::string_view name) const;
    void add(const TypeInfo* t);
    std::vector<const TypeInfo*> all() const;

private:
    std::map<std::string, const TypeInfo*, std::less<>> types_;
};

namespace detail {
std::string objectPath(const GameObject* go);
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
    using Target = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
    using Elem = T;
};
template <class C>
const TypeInfo& typeOfImpl();
}  // namespace detail

/// The type record of a component class (registers the class on first use).
template <class C>
const TypeInfo& typeOf() {
    return detail::typeOfImpl<C>();
}

/// Reads and writes one field value of C++ type V (bool, int, float, string, enum, vectors,
/// Color, Ref<GameObject>, Ref<Component type>).
template <class V>
struct FieldCodec;

template <class C>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& t) : t_(t) {}

    template <class V>
    TypeBuilder& field(std::string name, V C::*member, std::vector<std::string> enumNames = {});

    /// A class-wide value, e.g. `t.staticField("TrafficCar", &TrafficStop::TrafficCar)`.
    template <class V>
    TypeBuilder& staticField(std::string name, V* value);

    TypeBuilder& op(std::string name, void (C::*fn)()) {
        t_.ops.push_back({std::move(name), OpArg::Kind::None, [fn](Component& c, const OpArg&) {
                              (static_cast<C&>(c).*fn)();
                          }});
        return *this;
    }
    TypeBuilder& op(std::string name, void (C::*fn)(int)) {
        t_.ops.push_back({std::move(name), OpArg::Kind::Int, [fn](Component& c, const OpArg& a) {
                              (static_cast<C&>(c).*fn)(a.i);
                          }});
        return *this;
    }
    TypeBuilder& op(std::string name, void (C::*fn)(float)) {
        t_.ops.push_back({std::move(name), OpArg::Kind::Float, [fn](Component& c, const OpArg& a) {
                              (static_cast<C&>(c).*fn)(a.f);
                          }});
        return *this;
    }
    TypeBuilder& op(std::string name, void (C::*fn)(bool)) {
        t_.ops.push_back({std::move(name), OpArg::Kind::Int, [fn](Component& c, const OpArg& a) {
                              (static_cast<C&>(c).*fn)(a.i != 0);
                          }});
        return *this;
    }
    TypeBuilder& version(int v) {
        t_.version = v;
        return *this;
    }
    TypeBuilder& validate(std::function<std::string(const C&)> fn) {
        t_.validate = [fn](const Component& c) { return fn(static_cast<const C&>(c)); };
        return *this;
    }

private:
    TypeInfo& t_;
};

}  // namespace engine

