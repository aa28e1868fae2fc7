/*
 * Turns reflected fields into JSON and back by switching on the field's kind and casting its
 * untyped address to the matching type. readField and writeField handle a scalar field directly,
 * or walk an array field through its arrayOps, and leave single values to readOne and writeOne.
 * Writers report failure by returning a message, and an empty string means success. Object and
 * component references travel as object paths, so setting a non-null one needs a RefResolver,
 * while clearing one does not.
 */
#include "engine/scene_files/field_codec.hpp"

#include <cmath>
#include <cstdint>

#include "engine/core/binding.hpp"
#include "engine/core/object.hpp"

namespace engine {

namespace {

// Quotes the offending value as JSON text: kindError("a boolean", 3) gives "expected a boolean,
// found 3".
std::string kindError(const char* want, const json& v) {
    return std::string("expected ") + want + ", found " + v.dump();
}

// No object becomes JSON null, which writeOne takes as a request to clear the reference, so an
// empty reference survives being read and written back.
json pathOf(const GameObject* g) { return g ? json(g->path()) : json(nullptr); }

// Reads exactly enumBytes bytes, since the enum's underlying type may be narrower or wider than
// int. Signedness decides how the top bit counts: the byte 0xC8 is 200 unsigned but -56 signed.
// Widths other than 1, 2 and 8 are read as 4 bytes.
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
// The width must match the enum's real size, or the store would spill into neighbouring members.
// Signedness does not matter here, because the same bits are stored either way.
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

// Returns null with the reason in `err` when `j` is not a string or no resolver was given.
// Otherwise the resolver decides, and it is handed `err` for its own reason.
std::shared_ptr<GameObject> resolvePath(const json& j, const RefResolver* res, std::string& err) {
    if (!j.is_string()) {
        err = kindError("an object path", j);
        return nullptr;
    }
    if (!res) {
        err = "references can only be set while a scene loads";
        return nullptr;
    }
    return res->resolve(j.get<std::string>(), err);
}

// Null clears the reference and works without a resolver. Any other value must resolve first; `r`
// is assigned after that, so a bad path leaves it as it was.
std::string writeObjectRef(Ref<GameObject>& r, const json& j, const RefResolver* res) {
    if (j.is_null()) {
        r.reset();
        return {};
    }
    std::string err;
    auto p = resolvePath(j, res, err);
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
            // Written as a number even when the enum has names; writeOne accepts either form.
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
        case FieldKind::ComponentRef: {
            // The concrete component type is not known here, so refOps does the typed access. The
            // path written is that of the owning object, and writeOne finds the component again by
            // type.
            auto* c = f.refOps->get(v);
            return pathOf(c ? &c->gameObject() : nullptr);
        }
        case FieldKind::Bindings: {
            auto& b = *static_cast<const Binding*>(v);
            json j = {{"target", pathOf(b.target.get())}, {"op", b.op}};
            // The key is left out when there is no argument, because writeOne derives hasArg from
            // its presence.
            if (b.hasArg) j["arg"] = b.arg;
            return j;
        }
    }
    return nullptr;
}

std::string writeOne(const FieldInfo& f, void* v, const json& j, const RefResolver* res) {
    switch (f.kind) {
        case FieldKind::Bool:
            if (!j.is_boolean()) return kindError("a boolean", j);
            *static_cast<bool*>(v) = j.get<bool>();
            return {};
        case FieldKind::Int: {
            // Tests the JSON type, not the value: 3 passes, while 3.0 is a floating-point number
            // and is refused.
            if (!j.is_number_integer()) return kindError("an integer", j);
            auto x = j.get<long long>();
            // The range is checked on the wider type before narrowing: 3000000000 is reported here
            // instead of turning into some other int.
            if (x < INT32_MIN || x > INT32_MAX) return "integer out of range: " + j.dump();
            *static_cast<int*>(v) = int(x);
            return {};
        }
        case FieldKind::Float: {
            if (!j.is_number()) return kindError("a number", j);
            auto x = j.get<float>();
            // Checked after conversion to float: 1e39 is a valid double but becomes infinity as a
            // float, so it is refused.
            if (!std::isfinite(x)) return "number is not finite: " + j.dump();
            *static_cast<float*>(v) = x;
            return {};
        }
        case FieldKind::String:
            if (!j.is_string()) return kindError("a string", j);
            *static_cast<std::string*>(v) = j.get<std::string>();
            return {};
        case FieldKind::Enum: {
            // -1 stands for "no match" and is what an unknown name or a value of another JSON type
            // leaves behind. With three names, index 2 is accepted and 3 refused; an enum
            // registered without names has no upper limit here.
            int x = -1;
            if (j.is_number_integer()) x = j.get<int>();
            if (j.is_string())
                for (size_t i = 0; i < f.enumNames.size(); ++i)
                    if (f.enumNames[i] == j.get<std::string>()) x = int(i);
            if (x < 0 || (!f.enumNames.empty() && x >= int(f.enumNames.size())))
                return kindError("one of the enum's names", j);
            enumSet(f, v, x);
            return {};
        }
        case FieldKind::Vec2:
            // The size is tested before the elements, since indexing a const JSON array past its
            // end is undefined.
            if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
                return kindError("[x, y]", j);
            *static_cast<Vec2*>(v) = {j[0].get<float>(), j[1].get<float>()};
            return {};
        case FieldKind::Vec3:
            if (!j.is_array() || j.size() != 3) return kindError("[x, y, z]", j);
            // Elements are all checked before the assignment, so a bad one cannot leave the vector
            // half written.
            for (auto& e : j)
                if (!e.is_number()) return kindError("[x, y, z]", j);
            *static_cast<Vec3*>(v) = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
            return {};
        case FieldKind::Color:
            // [r, g, b] or [r, g, b, a], each 0..1.
            if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return kindError("[r, g, b, a]", j);
            // Three numbers are enough: [1, 0, 0] is stored with alpha 1, that is, opaque.
            for (auto& e : j)
                if (!e.is_number()) return kindError("[r, g, b, a]", j);
            *static_cast<Color*>(v) = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(),
                                       j.size() == 4 ? j[3].get<float>() : 1.f};
            return {};
        case FieldKind::ObjectRef:
            return writeObjectRef(*static_cast<Ref<GameObject>*>(v), j, res);
        case FieldKind::ComponentRef: {
            if (j.is_null()) {
                f.refOps->reset(v);
                return {};
            }
            std::string err;
            auto p = resolvePath(j, res, err);
            if (!p) return err;
            // The components are offered in order and the first one that refOps accepts wins, so
            // an object with two of the wanted type yields the earlier one.
            for (auto& c : p->components())
                if (f.refOps->assign(v, c)) return {};
            return "object \"" + j.get<std::string>() + "\" has no " + f.refType->name;
        }
        case FieldKind::Bindings: {
            // {"target": "path", "op": "Class.Operation", "arg": 3}
            auto& b = *static_cast<Binding*>(v);
            // The order of the tests matters: contains() guards the lookup, because operator[] on
            // a const object requires the key to exist.
            if (!j.is_object() || !j.contains("op") || !j["op"].is_string())
                return kindError("{\"target\", \"op\", \"arg\"}", j);
            b.op = j["op"].get<std::string>();
            // A missing "target" counts as null and clears the target.
            if (auto e = writeObjectRef(b.target, j.value("target", json(nullptr)), res); !e.empty())
                return e;
            b.hasArg = j.contains("arg");
            if (b.hasArg) {
                if (!j["arg"].is_number_integer()) return kindError("an integer arg", j["arg"]);
                b.arg = j["arg"].get<int>();
            }
            // Comes last because the operation, target and argument have to be in place first; its
            // message becomes the result of the write.
            return b.resolve();
        }
    }
    return "unknown field kind";
}

}  // namespace

// Borrows the Vec3 case of writeOne, which looks at nothing in the FieldInfo but its kind and
// needs no resolver.
std::string decodeVec3(const json& j, Vec3& out) {
    FieldInfo f;
    f.kind = FieldKind::Vec3;
    return writeOne(f, &out, j, nullptr);
}

json readField(const FieldInfo& f, const Component* c) {
    const void* v = f.value(c);
    if (!f.array) return readOne(f, v);
    // Starts as an array so that a field with no elements gives [] and not null.
    json a = json::array();
    // arrayOps->at is passed a non-const pointer, as writeField also needs it; nothing is modified
    // through it here.
    auto* vec = const_cast<void*>(v);
    for (std::size_t i = 0, n = f.arrayOps->size(v); i < n; ++i)
        a.push_back(readOne(f, f.arrayOps->at(vec, i)));
    return a;
}

std::string writeField(const FieldInfo& f, Component* c, const json& j, const RefResolver* refs) {
    void* v = f.value(c);
    if (!f.array) return writeOne(f, v, j, refs);
    if (!j.is_array()) return kindError("an array", j);
    // Built aside and moved in whole, so a bad element leaves the old array as it was.
    std::unique_ptr<void, void (*)(void*)> out(f.arrayOps->create(j.size()), f.arrayOps->destroy);
    // The index goes in front of the reason, as in "[2]: expected a number, found true". Returning
    // early destroys the new array through its deleter.
    for (size_t i = 0; i < j.size(); ++i)
        if (auto e = writeOne(f, f.arrayOps->at(out.get(), i), j[i], refs); !e.empty())
            return "[" + std::to_string(i) + "]: " + e;
    // Reached once every element has been accepted. An empty JSON array gets here directly and
    // empties the field.
    f.arrayOps->moveFrom(v, out.get());
    return {};
}

}  // namespace engine
