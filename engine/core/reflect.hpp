#pragma once
// Reflection registry: every component type lists its fields and bindable operations in one static
// function beside the class:
//
//   static constexpr std::string_view kTypeName = "SpeedMeter";
//   static void Reflect(engine::TypeBuilder<SpeedMeter>& t) {
//       t.field("maxSpeed", &SpeedMeter::maxSpeed).op("Reset", &SpeedMeter::Reset);
//   }
//
// A record holds only what the field is (its kind) and where it lives (a member pointer, or a
// pointer to the static for a class-wide field); turning values into text is the scene files'
// business (engine/scene_files/field_codec.hpp), so a behaviour pays for no JSON. Scene files,
// button bindings, delayed calls, messages by name and the scenario runner all go through this
// registry.
#include <cstddef>
#include <cstring>
#include <memory>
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

namespace detail {
/// The bytes of a data member pointer, a member function pointer or a plain pointer, kept for a
/// function that knows its type.
struct PointerSlot {
    alignas(void*) unsigned char bytes[2 * sizeof(void*)] = {};

    template <class P>
    static PointerSlot of(P p) {
        static_assert(sizeof(P) <= sizeof(bytes) && std::is_trivially_copyable_v<P>);
        PointerSlot s;
        std::memcpy(s.bytes, &p, sizeof p);
        return s;
    }
    template <class P>
    P as() const {
        P p;
        std::memcpy(&p, bytes, sizeof p);
        return p;
    }
};
}  // namespace detail

struct OpInfo {
    std::string name;
    OpArg::Kind arg = OpArg::Kind::None;

    void call(Component& c, const OpArg& a) const { invoke_(c, a, fn_); }

    void (*invoke_)(Component&, const OpArg&, const detail::PointerSlot&) = nullptr;
    detail::PointerSlot fn_;
};

/// Element access of an array field (a std::vector of one field kind), by untyped address.
struct ArrayOps {
    std::size_t (*size)(const void* vec);
    void* (*at)(void* vec, std::size_t i);
    void* (*create)(std::size_t n);  // a new vector of n default elements
    void (*destroy)(void* vec);
    void (*moveFrom)(void* vec, void* from);
};

/// A handle to a component of the field's reference type, by untyped address.
struct ComponentRefOps {
    Component* (*get)(const void* ref);
    /// Points the handle at `c` when `c` is of the reference type; false (handle unchanged) else.
    bool (*assign)(void* ref, const std::shared_ptr<Component>& c);
    void (*reset)(void* ref);
};

struct FieldInfo {
    std::string name;
    FieldKind kind = FieldKind::Int;
    bool array = false;
    bool isStatic = false;               // class-wide value: the same for every instance
    const TypeInfo* refType = nullptr;   // component type of a ComponentRef
    std::vector<std::string> enumNames;  // names of an Enum's values, index = value
    int enumBytes = 0;                   // size of an Enum's underlying type
    bool enumSigned = false;
    const ArrayOps* arrayOps = nullptr;       // set for arrays
    const ComponentRefOps* refOps = nullptr;  // set for ComponentRef

    /// Address of the value in `c` (the std::vector for an array). A class-wide field ignores `c`,
    /// which may then be null.
    void* value(Component* c) const { return address_(c, where_); }
    const void* value(const Component* c) const { return address_(const_cast<Component*>(c), where_); }
    bool isReference() const {
        return kind == FieldKind::ObjectRef || kind == FieldKind::ComponentRef || kind == FieldKind::Bindings;
    }
    /// For reference fields: the referenced object (element `index` of an array), or null.
    GameObject* object(const Component* c, int index = 0) const;

    void* (*address_)(Component*, const detail::PointerSlot&) = nullptr;
    detail::PointerSlot where_;
};
/// Class-wide fields use the same record, with `isStatic` set.
using StaticFieldInfo = FieldInfo;

/// Optional check run after a scene file set the fields; returns "" or the reason the data is bad.
struct ValidateHook {
    explicit operator bool() const { return call_ != nullptr; }
    std::string operator()(const Component& c) const { return call_(fn_, c); }

    std::string (*call_)(const void* fn, const Component& c) = nullptr;
    const void* fn_ = nullptr;
};

struct TypeInfo {
    std::string name;
    int version = 1;
    std::shared_ptr<Component> (*create)() = nullptr;  // null for abstract types
    std::vector<FieldInfo> fields;
    std::vector<OpInfo> ops;
    /// Class-wide values; instance fields and these never share a name.
    std::vector<FieldInfo> staticFields;
    ValidateHook validate;
    /// Set when the type turned out not to override update / fixedUpdate / lateUpdate.
    mutable bool skipsCall[3] = {false, false, false};

    const FieldInfo* field(std::string_view n) const;
    const FieldInfo* staticField(std::string_view n) const;
    const OpInfo* op(std::string_view n) const;
};

/// Global registry of component types by name.
class Registry {
  public:
    static Registry& get();
    const TypeInfo* find(std::string_view name) const;
    void add(const TypeInfo* t);
    /// Every registered type, by name.
    std::vector<const TypeInfo*> all() const;

  private:
    Registry() = default;
    struct Table;
    Table* table_ = nullptr;  // lives for the process, like the types it names
};

namespace detail {
template <class C>
const TypeInfo& typeOfImpl();
}  // namespace detail

/// The type record of a component class (registers the class on first use).
template <class C>
const TypeInfo& typeOf() {
    return detail::typeOfImpl<C>();
}

template <class C>
class TypeBuilder {
  public:
    explicit TypeBuilder(TypeInfo& t) : t_(t) {}

    /// A field of kind bool, int, float, std::string, enum (with the names of its values),
    /// Vec2, Vec3, Color, Ref<GameObject>, Ref<component type>, Binding, or a std::vector of
    /// one of those but enum and bool.
    template <class V>
    TypeBuilder& field(std::string name, V C::*member, std::vector<std::string> enumNames = {});
    /// A class-wide value, e.g. `t.staticField("TrafficCar", &TrafficStop::TrafficCar)`.
    template <class V>
    TypeBuilder& staticField(std::string name, V* value, std::vector<std::string> enumNames = {});

    TypeBuilder& op(std::string name, void (C::*fn)()) {
        return addOp(std::move(name), OpArg::Kind::None, fn,
                     [](Component& c, const OpArg&, const detail::PointerSlot& s) {
                         (static_cast<C&>(c).*s.as<void (C::*)()>())();
                     });
    }
    TypeBuilder& op(std::string name, void (C::*fn)(int)) {
        return addOp(std::move(name), OpArg::Kind::Int, fn,
                     [](Component& c, const OpArg& a, const detail::PointerSlot& s) {
                         (static_cast<C&>(c).*s.as<void (C::*)(int)>())(a.i);
                     });
    }
    TypeBuilder& op(std::string name, void (C::*fn)(float)) {
        return addOp(std::move(name), OpArg::Kind::Float, fn,
                     [](Component& c, const OpArg& a, const detail::PointerSlot& s) {
                         (static_cast<C&>(c).*s.as<void (C::*)(float)>())(a.f);
                     });
    }
    TypeBuilder& op(std::string name, void (C::*fn)(bool)) {
        return addOp(std::move(name), OpArg::Kind::Int, fn,
                     [](Component& c, const OpArg& a, const detail::PointerSlot& s) {
                         (static_cast<C&>(c).*s.as<void (C::*)(bool)>())(a.i != 0);
                     });
    }
    TypeBuilder& version(int v) {
        t_.version = v;
        return *this;
    }
    /// `fn(const C&)` returns "" or the reason the data is bad.
    template <class F>
    TypeBuilder& validate(F fn) {
        t_.validate.fn_ = new F(std::move(fn));  // kept for the process, like the type record
        t_.validate.call_ = [](const void* f, const Component& c) -> std::string {
            return (*static_cast<const F*>(f))(static_cast<const C&>(c));
        };
        return *this;
    }

  private:
    template <class P>
    TypeBuilder& addOp(std::string name, OpArg::Kind kind, P fn,
                       void (*invoke)(Component&, const OpArg&, const detail::PointerSlot&)) {
        OpInfo o;
        o.name = std::move(name);
        o.arg = kind;
        o.invoke_ = invoke;
        o.fn_ = detail::PointerSlot::of(fn);
        t_.ops.push_back(std::move(o));
        return *this;
    }
    template <class V>
    void describe(FieldInfo& f, std::vector<std::string> enumNames);

    TypeInfo& t_;
};

}  // namespace engine
