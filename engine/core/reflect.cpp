// The registry of component types and the lookups on their records.
#include "engine/core/reflect.hpp"

#include <map>

#include "engine/core/binding.hpp"
#include "engine/core/object.hpp"

namespace engine {

namespace {
template <class Info>
const Info* byName(const std::vector<Info>& list, std::string_view n) {
    for (auto& i : list)
        if (i.name == n) return &i;
    return nullptr;
}

// Takes the address of a single value; for an array field, object() has already stepped from the
// vector to one element.
GameObject* referencedObject(FieldKind kind, const FieldInfo& f, const void* v) {
    switch (kind) {
        case FieldKind::ObjectRef:
            return static_cast<const Ref<GameObject>*>(v)->get();
        case FieldKind::Bindings:
            return static_cast<const Binding*>(v)->target.get();
        case FieldKind::ComponentRef: {
            // The handle's component type is not known here, so refOps reads it; an empty handle
            // gives null.
            auto* c = f.refOps->get(v);
            return c ? &c->gameObject() : nullptr;
        }
        default:
            return nullptr;
    }
}
}  // namespace

const FieldInfo* TypeInfo::field(std::string_view n) const { return byName(fields, n); }
const FieldInfo* TypeInfo::staticField(std::string_view n) const { return byName(staticFields, n); }
const OpInfo* TypeInfo::op(std::string_view n) const { return byName(ops, n); }

GameObject* FieldInfo::object(const Component* c, int index) const {
    if (!isReference()) return nullptr;
    // The const is dropped only because arrayOps->at takes a mutable address; nothing is written
    // through it.
    auto* v = const_cast<void*>(value(c));
    if (!array) return referencedObject(kind, *this, v);
    // In an array of three, indexes 0 to 2 are valid while -1 and 3 give null. A field that is not
    // an array ignores the index.
    if (index < 0 || std::size_t(index) >= arrayOps->size(v)) return nullptr;
    return referencedObject(kind, *this, arrayOps->at(v, std::size_t(index)));
}

struct Registry::Table {
    // The transparent comparison lets find() search by string_view without building a std::string.
    std::map<std::string, const TypeInfo*, std::less<>> byName;
};

Registry& Registry::get() {
    static Registry r;
    // Never deleted, so lookups still work while other statics are being destroyed.
    if (!r.table_) r.table_ = new Table;
    return r;
}
const TypeInfo* Registry::find(std::string_view name) const {
    auto it = table_->byName.find(name);
    return it == table_->byName.end() ? nullptr : it->second;
}
// Keeps the pointer, not a copy, so the record must outlive the registry's use. A second record of
// the same name replaces the first.
void Registry::add(const TypeInfo* t) { table_->byName[t->name] = t; }
std::vector<const TypeInfo*> Registry::all() const {
    std::vector<const TypeInfo*> v;
    for (auto& [_, t] : table_->byName) v.push_back(t);
    return v;
}

}  // namespace engine
