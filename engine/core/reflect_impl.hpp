#pragma once
// Template part of the reflection registry; included by behaviour.hpp.
#include <cmath>

#include "engine/core/binding.hpp"
#include "engine/core/object.hpp"
#include "engine/core/pool.hpp"
#include "engine/core/reflect.hpp"

namespace engine {

namespace detail {
inline std::string kindError(const char* want, const json& v) {
    return std::string("expected ") + want + ", found " + v.dump();
}
template <class C>
const TypeInfo& typeOfImpl() {
    static const TypeInfo* info = [] {
        auto* t = new TypeInfo;  // lives for the process, like the class itself
        t->name = std::string(C::kTypeName);
        if constexpr (!std::is_abstract_v<C>) t->create = [] { return detail::makePooled<C>(); };
        TypeBuilder<C> b(*t);
        C::Reflect(b);
        Registry::get().add(t);
        return t;
    }();
    return *info;
}
}  // namespace detail

template <>
struct FieldCodec<bool> {
    static constexpr FieldKind kind = FieldKind::Bool;
    static json read(const bool& v) { return v; }
    static std::string write(bool& v, const json& j, const RefResolver*) {
        if (!j.is_boolean()) return detail::kindError("a boolean", j);
        v = j.get<bool>();
        return {};
    }
};
template <>
struct FieldCodec<int> {
    static constexpr FieldKind kind = FieldKind::Int;
    static json read(const int& v) { return v; }
    static std::string write(int& v, const json& j, const RefResolver*) {
        if (!j.is_number_integer()) return detail::kindError("an integer", j);
        auto x = j.get<long long>();
        if (x < INT32_MIN || x > INT32_MAX) return "integer out of range: " + j.dump();
        v = int(x);
        return {};
    }
};
template <>
struct FieldCodec<float> {
    static constexpr FieldKind kind = FieldKind::Float;
    static json read(const float& v) { return v; }
    static std::string write(float& v, const json& j, const RefResolver*) {
        if (!j.is_number()) return detail::kindError("a number", j);
        v = j.get<float>();
        if (!std::isfinite(v)) return "number is not finite: " + j.dump();
        return {};
    }
};
template <>
struct FieldCodec<std::string> {
    static constexpr FieldKind kind = FieldKind::String;
    static json read(const std::string& v) { return v; }
    static std::string write(std::string& v, const json& j, const RefResolver*) {
        if (!j.is_string()) return detail::kindError("a string", j);
        v = j.get<std::string>();
        return {};
    }
};
template <>
struct FieldCodec<Vec2> {
    static constexpr FieldKind kind = FieldKind::Vec2;
    static json read(const Vec2& v) { return json::array({v.x, v.y}); }
    static std::string write(Vec2& v, const json& j, const RefResolver*) {
        if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
            return detail::kindError("[x, y]", j);
        v = {j[0].get<float>(), j[1].get<float>()};
        return {};
    }
};
template <>
struct FieldCodec<Vec3> {
    static constexpr FieldKind kind = FieldKind::Vec3;
    static json read(const Vec3& v) { return json::array({v.x, v.y, v.z}); }
    static std::string write(Vec3& v, const json& j, const RefResolver*) {
        if (!j.is_array() || j.size() != 3) return detail::kindError("[x, y, z]", j);
        for (auto& e : j)
            if (!e.is_number()) return detail::kindError("[x, y, z]", j);
        v = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
        return {};
    }
};
template <>
struct FieldCodec<Color> {
    static constexpr FieldKind kind = FieldKind::Color;
    static json read(const Color& c) { return json::array({c.r, c.g, c.b, c.a}); }
    /// Colours are written [r, g, b] or [r, g, b, a], each 0..1.
    static std::string write(Color& c, const json& j, const RefResolver*) {
        if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return detail::kindError("[r, g, b, a]", j);
        for (auto& e : j)
            if (!e.is_number()) return detail::kindError("[r, g, b, a]", j);
        c = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() == 4 ? j[3].get<float>() : 1.f};
        return {};
    }
};
template <>
struct FieldCodec<Ref<GameObject>> {
    static constexpr FieldKind kind = FieldKind::ObjectRef;
    static json read(const Ref<GameObject>& r) {
        auto* g = r.get();
        return g ? json(detail::objectPath(g)) : json(nullptr);
    }
    static std::string write(Ref<GameObject>& r, const json& j, const RefResolver* res) {
        if (j.is_null()) {
            r.reset();
            return {};
        }
        if (!j.is_string()) return detail::kindError("an object path", j);
        if (!res) return "references can only be set while a scene loads";
        std::string err;
        auto p = res->resolve(j.get<std::string>(), err);
        if (!p) return err;
        r = Ref<GameObject>(p);
        return {};
    }
    static GameObject* object(const Ref<GameObject>& r) { return r.get(); }
};
template <class T>
struct FieldCodec<Ref<T>> {
    static constexpr FieldKind kind = FieldKind::ComponentRef;
    static json read(const Ref<T>& r) {
        auto* c = r.get();
        return c ? json(detail::objectPath(&c->gameObject())) : json(nullptr);
    }
    static std::string write(Ref<T>& r, const json& j, const RefResolver* res) {
        if (j.is_null()) {
            r.reset();
            return {};
        }
        if (!j.is_string()) return detail::kindError("an object path", j);
        if (!res) return "references can only be set while a scene loads";
        std::string err;
        auto p = res->resolve(j.get<std::string>(), err);
        if (!p) return err;
        for (auto& c : p->components())
            if (auto sp = std::dynamic_pointer_cast<T>(c)) {
                r = Ref<T>(sp);
                return {};
            }
        return "object \"" + j.get<std::string>() + "\" has no " + std::string(T::kTypeName);
    }
    static GameObject* object(const Ref<T>& r) {
        auto* c = r.get();
        return c ? &c->gameObject() : nullptr;
    }
};
template <>
struct FieldCodec<Binding> {
    static constexpr FieldKind kind = FieldKind::Bindings;
    static json read(const Binding& b) {
        json j = {{"target", FieldCodec<Ref<GameObject>>::read(b.target)}, {"op", b.op}};
        if (b.hasArg) j["arg"] = b.arg;
        return j;
    }
    /// {"target": "path", "op": "Class.Operation", "arg": 3}
    static std::string write(Binding& b, const json& j, const RefResolver* res) {
        if (!j.is_object() || !j.contains("op") || !j["op"].is_string())
            return detail::kindError("{\"target\", \"op\", \"arg\"}", j);
        b.op = j["op"].get<std::string>();
        if (auto e = FieldCodec<Ref<GameObject>>::write(b.target, j.value("target", json(nullptr)), res);
            !e.empty())
            return e;
        b.hasArg = j.contains("arg");
        if (b.hasArg) {
            if (!j["arg"].is_number_integer()) return detail::kindError("an integer arg", j["arg"]);
            b.arg = j["arg"].get<int>();
        }
        return b.resolve();
    }
    static GameObject* object(const Binding& b) { return b.target.get(); }
};

template <class C>
template <class V>
TypeBuilder<C>& TypeBuilder<C>::field(std::string name, V C::*member, std::vector<std::string> enumNames) {
    FieldInfo f;
    f.name = std::move(name);
    if constexpr (std::is_enum_v<V>) {
        f.kind = FieldKind::Enum;
        f.enumNames = std::move(enumNames);
        auto names = f.enumNames;
        f.read = [member](const Component& c) { return json(int(static_cast<const C&>(c).*member)); };
        f.write = [member, names](Component& c, const json& j, const RefResolver*) -> std::string {
            int v = -1;
            if (j.is_number_integer()) v = j.get<int>();
            if (j.is_string())
                for (size_t i = 0; i < names.size(); ++i)
                    if (names[i] == j.get<std::string>()) v = int(i);
            if (v < 0 || (!names.empty() && v >= int(names.size())))
                return detail::kindError("one of the enum's names", j);
            static_cast<C&>(c).*member = V(v);
            return {};
        };
    } else if constexpr (detail::IsVector<V>::value) {
        using E = typename detail::IsVector<V>::Elem;
        using Codec = FieldCodec<E>;
        f.kind = Codec::kind;
        f.array = true;
        if constexpr (Codec::kind == FieldKind::ComponentRef) f.refType = &typeOf<typename detail::IsRef<E>::Target>();
        f.read = [member](const Component& c) {
            json a = json::array();
            for (auto& e : static_cast<const C&>(c).*member) a.push_back(Codec::read(e));
            return a;
        };
        f.write = [member](Component& c, const json& j, const RefResolver* r) -> std::string {
            if (!j.is_array()) return detail::kindError("an array", j);
            V out(j.size());
            for (size_t i = 0; i < j.size(); ++i)
                if (auto e = Codec::write(out[i], j[i], r); !e.empty()) return "[" + std::to_string(i) + "]: " + e;
            static_cast<C&>(c).*member = std::move(out);
            return {};
        };
        if constexpr (requires(const E& e) { Codec::object(e); })
            f.object = [member](const Component& c, int i) -> GameObject* {
                auto& v = static_cast<const C&>(c).*member;
                return i >= 0 && i < int(v.size()) ? Codec::object(v[size_t(i)]) : nullptr;
            };
    } else {
        using Codec = FieldCodec<V>;
        f.kind = Codec::kind;
        if constexpr (Codec::kind == FieldKind::ComponentRef) f.refType = &typeOf<typename detail::IsRef<V>::Target>();
        f.read = [member](const Component& c) { return Codec::read(static_cast<const C&>(c).*member); };
        f.write = [member](Component& c, const json& j, const RefResolver* r) {
            return Codec::write(static_cast<C&>(c).*member, j, r);
        };
        if constexpr (requires(const V& e) { Codec::object(e); })
            f.object = [member](const Component& c, int) { return Codec::object(static_cast<const C&>(c).*member); };
    }
    t_.fields.push_back(std::move(f));
    return *this;
}

template <class C>
template <class V>
TypeBuilder<C>& TypeBuilder<C>::staticField(std::string name, V* value) {
    StaticFieldInfo f;
    f.name = std::move(name);
    if constexpr (detail::IsVector<V>::value) {
        using E = typename detail::IsVector<V>::Elem;
        using Codec = FieldCodec<E>;
        f.kind = Codec::kind;
        f.array = true;
        if constexpr (Codec::kind == FieldKind::ComponentRef) f.refType = &typeOf<typename detail::IsRef<E>::Target>();
        f.read = [value] {
            json a = json::array();
            for (auto& e : *value) a.push_back(Codec::read(e));
            return a;
        };
        f.write = [value](const json& j, const RefResolver* r) -> std::string {
            if (!j.is_array()) return detail::kindError("an array", j);
            V out(j.size());
            for (size_t i = 0; i < j.size(); ++i)
                if (auto e = Codec::write(out[i], j[i], r); !e.empty()) return "[" + std::to_string(i) + "]: " + e;
            *value = std::move(out);
            return {};
        };
        if constexpr (requires(const E& e) { Codec::object(e); })
            f.object = [value](int i) -> GameObject* {
                return i >= 0 && i < int(value->size()) ? Codec::object((*value)[size_t(i)]) : nullptr;
            };
    } else {
        using Codec = FieldCodec<V>;
        f.kind = Codec::kind;
        if constexpr (Codec::kind == FieldKind::ComponentRef) f.refType = &typeOf<typename detail::IsRef<V>::Target>();
        f.read = [value] { return Codec::read(*value); };
        f.write = [value](const json& j, const RefResolver* r) { return Codec::write(*value, j, r); };
        if constexpr (requires(const V& e) { Codec::object(e); })
            f.object = [value](int) { return Codec::object(*value); };
    }
    t_.staticFields.push_back(std::move(f));
    return *this;
}

}  // namespace engine
