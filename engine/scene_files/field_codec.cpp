/*
 * Converts a component's fields to JSON and back, using each field's FieldInfo to find its
 * address, kind and array operations. Reading goes through readField to readOne and yields
 * nlohmann json. Writing takes either a nlohmann value or a JsonView; both overloads of writeField
 * meet in writeAny, which hands single values or array elements to writeOne. Writers report
 * failure as text, and an empty string means success, so an error must carry a message to be
 * noticed. Object and component references travel as object paths, which a RefResolver turns back
 * into objects.
 */
#include "engine/scene_files/field_codec.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/core/binding.hpp"
#include "engine/core/object.hpp"

namespace engine {

namespace {

// nlohmann's DOM read through the calls a JsonView answers, so one set of rules below serves both:
// the scene loader's values as it read them, and values from the scenario runner and tools.
class DomValue {
  public:
    // A default-constructed value means "absent" and tests false. It differs from a JSON null,
    // which is present and tests true; the other members dereference the pointer, so test an
    // uncertain value first.
    DomValue() = default;
    // Keeps only a pointer, so the json must outlive this value and every child or string view
    // obtained from it.
    explicit DomValue(const json& j) : j_(&j) {}
    explicit operator bool() const { return j_ != nullptr; }

    bool isNull() const { return j_->is_null(); }
    bool isBool() const { return j_->is_boolean(); }
    bool isNumber() const { return j_->is_number(); }
    bool isInteger() const { return j_->is_number_integer(); }
    bool isUnsigned() const { return j_->is_number_unsigned(); }
    bool isString() const { return j_->is_string(); }
    bool isArray() const { return j_->is_array(); }
    bool isObject() const { return j_->is_object(); }

    bool boolean() const { return j_->get<bool>(); }
    std::string_view string() const { return j_->get_ref<const std::string&>(); }
    float asFloat() const { return j_->get<float>(); }
    std::int64_t asInt64() const { return j_->get<std::int64_t>(); }
    std::uint64_t asUint64() const { return j_->get<std::uint64_t>(); }

    std::size_t size() const { return j_->size(); }
    // The index is not checked here; callers loop up to size().
    DomValue operator[](std::size_t i) const { return DomValue((*j_)[i]); }
    // A missing key and a value that is not an object both give the absent value, so a lookup
    // needs no kind check before it.
    DomValue find(std::string_view key) const {
        if (!j_->is_object()) return {};
        auto it = j_->find(key);
        return it == j_->end() ? DomValue() : DomValue(*it);
    }
    std::string dump() const { return j_->dump(); }

  private:
    const json* j_ = nullptr;
};

template <class V>
std::string kindError(const char* want, const V& v) {
    return std::string("expected ") + want + ", found " + v.dump();
}

// An integer that fits an int, or nothing (a value past 64 bits' signed range included).
template <class V>
std::optional<int> intOf(const V& v) {
    // Unsigned values are compared as unsigned first: 18446744073709551615 read as signed would
    // turn into -1 and pass the range test below. 3000000000 is above 2147483647 and gives
    // nothing.
    if (v.isUnsigned())
        return v.asUint64() > std::uint64_t(INT32_MAX) ? std::nullopt : std::optional<int>(int(v.asUint64()));
    const std::int64_t x = v.asInt64();
    return x < INT32_MIN || x > INT32_MAX ? std::nullopt : std::optional<int>(int(x));
}

json pathOf(const GameObject* g) { return g ? json(g->path()) : json(nullptr); }

// Reads an enum through an integer of its own width, since reading more bytes than enumBytes would
// pick up neighbouring memory. Any width other than 1, 2 or 8 is treated as 4 bytes.
long long enumGet(const FieldInfo& f, const void* p) {
    switch (f.enumBytes) {
        case 1:
            return f.enumSigned ? *static_cast<const std::int8_t*>(p) : *static_cast<const std::uint8_t*>(p);
        case 2:
            return f.enumSigned ? *static_cast<const std::int16_t*>(p)
                                : *static_cast<const std::uint16_t*>(p);
        case 8:
            return f.enumSigned ? *static_cast<const std::int64_t*>(p)
                                : (long long)*static_cast<const std::uint64_t*>(p);
        default:
            return f.enumSigned ? *static_cast<const std::int32_t*>(p)
                                : *static_cast<const std::uint32_t*>(p);
    }
}
// Signedness can be ignored when storing, because writeEnum passes only non-negative values and
// their bits are the same in either type.
void enumSet(const FieldInfo& f, void* p, int v) {
    switch (f.enumBytes) {
        case 1:
            *static_cast<std::uint8_t*>(p) = std::uint8_t(v);
            break;
        case 2:
            *static_cast<std::uint16_t*>(p) = std::uint16_t(v);
            break;
        case 8:
            *static_cast<std::int64_t*>(p) = v;
            break;
        default:
            *static_cast<std::int32_t*>(p) = v;
            break;
    }
}

// Null must be handled by the caller beforehand, as it is rejected here as not being a path. That
// order also lets a reference be cleared when there is no resolver.
template <class V>
std::shared_ptr<GameObject> resolvePath(const V& v, const RefResolver* res, std::string& err) {
    if (!v.isString()) {
        err = kindError("an object path", v);
        return nullptr;
    }
    if (!res) {
        err = "references can only be set while a scene loads";
        return nullptr;
    }
    return res->resolve(v.string(), err);
}

// An absent value (a binding without "target") empties the handle, as null does.
template <class V>
std::string writeObjectRef(Ref<GameObject>& r, const V& v, const RefResolver* res) {
    if (!v || v.isNull()) {
        r.reset();
        return {};
    }
    std::string err;
    auto p = resolvePath(v, res, err);
    // The handle keeps its old target on failure. The resolver has to fill err whenever it returns
    // null, or the caller would take the empty text for success.
    if (!p) return err;
    r = Ref<GameObject>(p);
    return {};
}

// One element (or the whole value of a scalar field) of kind f.kind at address v.
json readOne(const FieldInfo& f, const void* v) {
    switch (f.kind) {
        case FieldKind::Bool:
            return *static_cast<const bool*>(v);
        case FieldKind::Int:
            return *static_cast<const int*>(v);
        case FieldKind::Float:
            return *static_cast<const float*>(v);
        case FieldKind::String:
            return *static_cast<const std::string*>(v);
        case FieldKind::Enum:
            // Enums are read out as numbers rather than names; writeEnum accepts both, so the
            // result can be written back.
            return int(enumGet(f, v));
        case FieldKind::Vec2: {
            auto& x = *static_cast<const Vec2*>(v);
            return json::array({x.x, x.y});
        }
        case FieldKind::Vec3: {
            auto& x = *static_cast<const Vec3*>(v);
            return json::array({x.x, x.y, x.z});
        }
        case FieldKind::Color: {
            auto& c = *static_cast<const Color*>(v);
            return json::array({c.r, c.g, c.b, c.a});
        }
        case FieldKind::ObjectRef:
            return pathOf(static_cast<const Ref<GameObject>*>(v)->get());
        // Only the owning object's path is kept, not which component it was. Writing it back picks
        // the first component on that object that the field's type accepts.
        case FieldKind::ComponentRef: {
            auto* c = f.refOps->get(v);
            return pathOf(c ? &c->gameObject() : nullptr);
        }
        case FieldKind::Bindings: {
            auto& b = *static_cast<const Binding*>(v);
            json j = {{"target", pathOf(b.target.get())}, {"op", b.op}};
            // The key is left out when there is no argument, because writeBinding derives hasArg
            // from its presence.
            if (b.hasArg) j["arg"] = b.arg;
            return j;
        }
    }
    return nullptr;
}

template <class V>
std::string writeNumber(const FieldInfo& f, void* v, const V& j) {
    if (f.kind == FieldKind::Int) {
        if (!j.isInteger()) return kindError("an integer", j);
        auto x = intOf(j);
        if (!x) return "integer out of range: " + j.dump();
        *static_cast<int*>(v) = *x;
        return {};
    }
    if (!j.isNumber()) return kindError("a number", j);
    auto x = j.asFloat();
    // The check follows the narrowing to float: 1e39 is finite as a double but beyond a float's
    // largest value, about 3.4e38.
    if (!std::isfinite(x)) return "number is not finite: " + j.dump();
    *static_cast<float*>(v) = x;
    return {};
}

template <class V>
std::string writeEnum(const FieldInfo& f, void* v, const V& j) {
    // -1 stands for "no match" and is shared by an unknown name, an integer that does not fit an
    // int and a value of another kind. With two names, the second name gives 1, while the number 2
    // is refused. If the enum has no names listed, any non-negative int is accepted and strings
    // fail.
    int x = -1;
    if (j.isInteger()) x = intOf(j).value_or(-1);
    if (j.isString())
        for (size_t i = 0; i < f.enumNames.size(); ++i)
            if (f.enumNames[i] == j.string()) x = int(i);
    if (x < 0 || (!f.enumNames.empty() && x >= int(f.enumNames.size())))
        return kindError("one of the enum's names", j);
    enumSet(f, v, x);
    return {};
}

// An array of `lo` to `hi` numbers into `out`, which is left as it was when `j` is not one.
template <class V>
bool numbersOf(const V& j, std::size_t lo, std::size_t hi, float* out) {
    if (!j.isArray() || j.size() < lo || j.size() > hi) return false;
    // All elements are checked before the first is stored, which is why this is a separate loop.
    for (std::size_t i = 0; i < j.size(); ++i)
        if (!j[i].isNumber()) return false;
    for (std::size_t i = 0; i < j.size(); ++i) out[i] = j[i].asFloat();
    return true;
}

template <class V>
std::string writeBinding(Binding& b, const V& j, const RefResolver* res) {
    // {"target": "path", "op": "Class.Operation", "arg": 3}
    V op = j.isObject() ? j.find("op") : V();
    if (!op || !op.isString()) return kindError("{\"target\", \"op\", \"arg\"}", j);
    b.op = std::string(op.string());
    if (auto e = writeObjectRef(b.target, j.find("target"), res); !e.empty()) return e;
    V arg = j.find("arg");
    b.hasArg = bool(arg);
    if (b.hasArg) {
        if (!arg.isInteger()) return kindError("an integer arg", arg);
        b.arg = int(arg.asInt64());
    }
    // Resolved last, once op, target and argument are all in place; its text becomes the result of
    // the write.
    return b.resolve();
}

template <class V>
std::string writeOne(const FieldInfo& f, void* v, const V& j, const RefResolver* res) {
    switch (f.kind) {
        case FieldKind::Bool:
            if (!j.isBool()) return kindError("a boolean", j);
            *static_cast<bool*>(v) = j.boolean();
            return {};
        case FieldKind::Int:
        case FieldKind::Float:
            return writeNumber(f, v, j);
        case FieldKind::String:
            if (!j.isString()) return kindError("a string", j);
            *static_cast<std::string*>(v) = j.string();
            return {};
        case FieldKind::Enum:
            return writeEnum(f, v, j);
        case FieldKind::Vec2: {
            float x[2];
            if (!numbersOf(j, 2, 2, x)) return kindError("[x, y]", j);
            *static_cast<Vec2*>(v) = {x[0], x[1]};
            return {};
        }
        case FieldKind::Vec3: {
            float x[3];
            if (!numbersOf(j, 3, 3, x)) return kindError("[x, y, z]", j);
            *static_cast<Vec3*>(v) = {x[0], x[1], x[2]};
            return {};
        }
        case FieldKind::Color: {
            // Alpha starts at 1 and numbersOf leaves it alone when given three numbers, so [1, 0,
            // 0] becomes opaque red {1, 0, 0, 1}.
            float x[4] = {0, 0, 0, 1.f};
            if (!numbersOf(j, 3, 4, x)) return kindError("[r, g, b, a]", j);
            *static_cast<Color*>(v) = {x[0], x[1], x[2], x[3]};
            return {};
        }
        case FieldKind::ObjectRef:
            return writeObjectRef(*static_cast<Ref<GameObject>*>(v), j, res);
        case FieldKind::ComponentRef: {
            if (j.isNull()) {
                f.refOps->reset(v);
                return {};
            }
            std::string err;
            auto p = resolvePath(j, res, err);
            if (!p) return err;
            // assign reports whether the component suits the field's type; the first that does is
            // taken and the search ends.
            for (auto& c : p->components())
                if (f.refOps->assign(v, c)) return {};
            return "object \"" + std::string(j.string()) + "\" has no " + f.refType->name;
        }
        case FieldKind::Bindings:
            return writeBinding(*static_cast<Binding*>(v), j, res);
    }
    return "unknown field kind";
}

template <class V>
std::string writeAny(const FieldInfo& f, Component* c, const V& j, const RefResolver* refs) {
    void* v = f.value(c);
    if (!f.array) return writeOne(f, v, j, refs);
    if (!j.isArray()) return kindError("an array", j);
    // Built aside and moved in whole, so a bad element leaves the old array as it was.
    std::unique_ptr<void, void (*)(void*)> out(f.arrayOps->create(j.size()), f.arrayOps->destroy);
    for (size_t i = 0; i < j.size(); ++i)
        if (auto e = writeOne(f, f.arrayOps->at(out.get(), i), j[i], refs); !e.empty())
            return "[" + std::to_string(i) + "]: " + e;
    // Reached only after every element was written. The temporary array is still owned by out,
    // which destroys it on return.
    f.arrayOps->moveFrom(v, out.get());
    return {};
}

}  // namespace

// Uses the same rules as a Vec3 field: exactly three numbers, with out unchanged on an error.
std::string decodeVec3(JsonView v, Vec3& out) {
    float x[3];
    if (!numbersOf(v, 3, 3, x)) return kindError("[x, y, z]", v);
    out = {x[0], x[1], x[2]};
    return {};
}

json readField(const FieldInfo& f, const Component* c) {
    const void* v = f.value(c);
    if (!f.array) return readOne(f, v);
    // Starts as an explicit array so that an empty field reads as [] and not as null.
    json a = json::array();
    // The const is cast away only because at() is handed a mutable pointer; the elements are just
    // read.
    auto* vec = const_cast<void*>(v);
    for (std::size_t i = 0, n = f.arrayOps->size(v); i < n; ++i)
        a.push_back(readOne(f, f.arrayOps->at(vec, i)));
    return a;
}

std::string writeField(const FieldInfo& f, Component* c, const json& j, const RefResolver* refs) {
    // The wrapper points at j, which the caller keeps alive for the length of this call.
    return writeAny(f, c, DomValue(j), refs);
}

std::string writeField(const FieldInfo& f, Component* c, JsonView v, const RefResolver* refs) {
    return writeAny(f, c, v, refs);
}

}  // namespace engine
