/*
 * Builds the type record of a component class on the first typeOf call for it. The class's own
 * Reflect function drives a TypeBuilder, which turns each member pointer or static address into a
 * FieldInfo: describe() picks the kind at compile time, and a small function that still knows the
 * real types is stored beside the raw pointer bytes. Code holding only a FieldInfo can then reach
 * the value without knowing its class.
 */
#pragma once
// Template part of the reflection registry; included by behaviour.hpp. It records kinds and
// addresses only; the scene files read and write values through them.
#include "engine/core/binding.hpp"
#include "engine/core/object.hpp"
#include "engine/core/pool.hpp"
#include "engine/core/reflect.hpp"

namespace engine {

namespace detail {

template <class C>
const TypeInfo& typeOfImpl() {
    // The static's initializer runs once, even when several threads ask first. Component reference
    // fields call typeOf on their target, so registering one class can register others on the way.
    static const TypeInfo* info = [] {
        auto* t = new TypeInfo;  // lives for the process, like the class itself
        t->name = std::string(C::kTypeName);
        // An abstract class cannot be instantiated, so its create stays null and callers must test
        // for that.
        if constexpr (!std::is_abstract_v<C>)
            t->create = [] { return std::static_pointer_cast<Component>(detail::makePooled<C>()); };
        TypeBuilder<C> b(*t);
        C::Reflect(b);
        // Added only after Reflect has filled the record, so a lookup by name never finds it half
        // built.
        Registry::get().add(t);
        return t;
    }();
    return *info;
}

/// The field kind of a value type; an unlisted type fails to compile here.
template <class V>
struct KindOf;
template <>
struct KindOf<bool> {
    static constexpr FieldKind kind = FieldKind::Bool;
};
template <>
struct KindOf<int> {
    static constexpr FieldKind kind = FieldKind::Int;
};
template <>
struct KindOf<float> {
    static constexpr FieldKind kind = FieldKind::Float;
};
template <>
struct KindOf<std::string> {
    static constexpr FieldKind kind = FieldKind::String;
};
template <>
struct KindOf<Vec2> {
    static constexpr FieldKind kind = FieldKind::Vec2;
};
template <>
struct KindOf<Vec3> {
    static constexpr FieldKind kind = FieldKind::Vec3;
};
template <>
struct KindOf<Color> {
    static constexpr FieldKind kind = FieldKind::Color;
};
// This full specialization wins over the Ref<T> one below, which keeps object handles apart from
// component handles.
template <>
struct KindOf<Ref<GameObject>> {
    static constexpr FieldKind kind = FieldKind::ObjectRef;
};
template <class T>
struct KindOf<Ref<T>> {
    static constexpr FieldKind kind = FieldKind::ComponentRef;
};
template <>
struct KindOf<Binding> {
    static constexpr FieldKind kind = FieldKind::Bindings;
};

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

// One table per element type. The void pointers must address a std::vector of exactly E, and a
// vector from create must go back to destroy of the same table, even after moveFrom has emptied
// it.
template <class E>
inline constexpr ArrayOps kArrayOps = {
    [](const void* v) { return static_cast<const std::vector<E>*>(v)->size(); },
    [](void* v, std::size_t i) -> void* { return &(*static_cast<std::vector<E>*>(v))[i]; },
    [](std::size_t n) -> void* { return new std::vector<E>(n); },
    [](void* v) { delete static_cast<std::vector<E>*>(v); },
    [](void* v, void* from) {
        *static_cast<std::vector<E>*>(v) = std::move(*static_cast<std::vector<E>*>(from));
    },
};

template <class T>
inline constexpr ComponentRefOps kComponentRefOps = {
    [](const void* r) -> Component* { return static_cast<const Ref<T>*>(r)->get(); },
    [](void* r, const std::shared_ptr<Component>& c) {
        // The dynamic cast also accepts classes derived from T; a null component yields false as
        // well.
        auto t = std::dynamic_pointer_cast<T>(c);
        if (!t) return false;
        *static_cast<Ref<T>*>(r) = Ref<T>(t);
        return true;
    },
    [](void* r) { static_cast<Ref<T>*>(r)->reset(); },
};

// Casting to C first matters because the member pointer is relative to C, whose address may differ
// from its Component part. The component must really be a C, as nothing checks it here.
template <class C, class V>
void* memberAddress(Component* c, const PointerSlot& s) {
    return &(static_cast<C*>(c)->*s.as<V C::*>());
}
// Ignores the component, which is why a null one is fine for class-wide fields.
template <class V>
void* staticAddress(Component*, const PointerSlot& s) {
    return s.as<V*>();
}

}  // namespace detail

template <class C>
template <class V>
void TypeBuilder<C>::describe(FieldInfo& f, std::vector<std::string> enumNames) {
    // Enums are taken first because KindOf has no entry for them and the last branch would not
    // compile.
    if constexpr (std::is_enum_v<V>) {
        f.kind = FieldKind::Enum;
        f.enumNames = std::move(enumNames);
        // Size and sign let untyped code read the value correctly: an enum based on unsigned char
        // records 1 and false.
        f.enumBytes = int(sizeof(V));
        f.enumSigned = std::is_signed_v<std::underlying_type_t<V>>;
    } else if constexpr (detail::IsVector<V>::value) {
        using E = typename detail::IsVector<V>::Elem;
        // std::vector<bool> packs its flags into bits, so ArrayOps::at could not return the
        // address of one.
        static_assert(!std::is_same_v<E, bool> && !std::is_enum_v<E>, "no arrays of flags or enums");
        // The kind is that of the element, and only the array flag tells the two apart: a vector
        // of Ref<T> to a component gives ComponentRef with array set.
        f.kind = detail::KindOf<E>::kind;
        f.array = true;
        f.arrayOps = &detail::kArrayOps<E>;
        if constexpr (detail::KindOf<E>::kind == FieldKind::ComponentRef) {
            using T = typename detail::IsRef<E>::Target;
            f.refType = &typeOf<T>();
            f.refOps = &detail::kComponentRefOps<T>;
        }
    } else {
        f.kind = detail::KindOf<V>::kind;
        if constexpr (detail::KindOf<V>::kind == FieldKind::ComponentRef) {
            using T = typename detail::IsRef<V>::Target;
            f.refType = &typeOf<T>();
            f.refOps = &detail::kComponentRefOps<T>;
        }
    }
}

template <class C>
template <class V>
TypeBuilder<C>& TypeBuilder<C>::field(std::string name, V C::*member, std::vector<std::string> enumNames) {
    FieldInfo f;
    f.name = std::move(name);
    describe<V>(f, std::move(enumNames));
    f.address_ = &detail::memberAddress<C, V>;
    f.where_ = detail::PointerSlot::of(member);
    t_.fields.push_back(std::move(f));
    return *this;
}

template <class C>
template <class V>
TypeBuilder<C>& TypeBuilder<C>::staticField(std::string name, V* value, std::vector<std::string> enumNames) {
    FieldInfo f;
    f.name = std::move(name);
    f.isStatic = true;
    describe<V>(f, std::move(enumNames));
    f.address_ = &detail::staticAddress<V>;
    // Stores the address of the static, not its value, so later reads see its current content.
    f.where_ = detail::PointerSlot::of(value);
    t_.staticFields.push_back(std::move(f));
    return *this;
}

}  // namespace engine
