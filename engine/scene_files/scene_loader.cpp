#include "engine/scene_files/scene_loader.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "engine/core/log.hpp"
#include "engine/core/pool.hpp"
#include "engine/core/trace.hpp"
#include "engine/scene_files/field_codec.hpp"
#include "engine/scene_files/json_text.hpp"

namespace engine {

using nlohmann::json;

namespace {

std::string where(const std::string& file, const std::string& path) {
    return "scene file " + file + ": object \"" + path + "\": ";
}
Failure at(const std::string& file, const std::string& path, const std::string& why) {
    return fail(where(file, path) + why);
}

constexpr std::string_view kObjectKeys[] = {"name",     "tag",       "active",     "position",
                                            "rotation", "scale",     "components", "children",
                                            "prefab",   "overrides", "comment"};

// Reference paths. "." or "./a/b" is relative to the prefab instance it was written in; anything
// else starts with the name of a root, "Root/a/b", inactive objects included.
bool inPrefab(std::string_view path) { return path == "." || path.rfind("./", 0) == 0; }
GameObject* findInPrefab(GameObject* prefabRoot, std::string_view path) {
    if (!prefabRoot) return nullptr;
    return path == "." ? prefabRoot : prefabRoot->find(path.substr(2));
}
std::string_view headOf(std::string_view path) { return path.substr(0, path.find('/')); }
// What `path` names in `root`, a root of the path's head name; null when it has no such object.
GameObject* findInRoot(GameObject* root, std::string_view path) {
    const auto slash = path.find('/');
    return slash == std::string_view::npos ? root : root->find(path.substr(slash + 1));
}

// Roots by name, in the order made (several may share a name): the first that has the path wins.
using RootsByName = std::unordered_map<std::string_view, std::vector<GameObject*>>;
GameObject* findInRoots(const std::vector<GameObject*>& roots, std::string_view path) {
    for (GameObject* r : roots)
        if (GameObject* g = findInRoot(r, path)) return g;
    return nullptr;
}

// An object's member, from the object itself or else from the prefab it uses.
struct Layered {
    JsonView spec;
    JsonView base;
    JsonView get(std::string_view key) const {
        if (auto v = spec.find(key)) return v;
        return base.find(key);
    }
};

/// The references of one load, from the moment they are read to the moment they are written:
/// the half of a load that links what the other half builds. A reference is written as soon as
/// the root it names is complete, while both ends are still in the cache, rather than in a last
/// pass over the whole scene, which for a large one comes back from memory; it lands where that
/// pass would put it: the first root of that name, in the order made, that has the path, and a
/// field's last value. What cannot be settled so early (arrays, bindings, a field given twice, a
/// path no root of the batch has) waits for the last pass, which also looks in the scene and the
/// persistent scene.
///
/// This is also the one resolver the field codec asks, for every reference of the load.
class Links final : public RefResolver {
  public:
    Links(const std::string& file, Scene& scene, World& world) : file_(file), scene_(scene), world_(world) {}

    /// A reference field as the file gives it; its value is copied, as the text it was read from
    /// is gone by the time it is written.
    void add(Component* c, const FieldInfo* f, JsonView value, GameObject* prefabRoot) {
        pending_.push_back({c, f, values_.keepCopy(value), prefabRoot});
    }
    std::size_t count() const { return pending_.size(); }

    /// `root` and everything under it exist: it is indexed, and what waited for its name written.
    Status rootComplete(GameObject* root) {
        madeByName_[root->name].push_back(root);
        haveLast_ = false;  // its name may have been looked up before it came, and its waiting list goes
        auto w = waiting_.find(std::string_view(root->name));
        if (w == waiting_.end()) return {};
        auto& list = w->second;
        std::size_t kept = 0;
        for (std::uint32_t k : list) {
            Pending& p = pending_[k];
            if (GameObject* g = locate(p.value.string(), p.prefabRoot, Reach::Root, root)) {
                if (auto written = write(p, g); !written) return written;
            } else {
                list[kept++] = k;
            }
        }
        list.resize(kept);
        if (list.empty()) waiting_.erase(w);
        return {};
    }

    /// The references of the object just made, from `first` on, written where what they name
    /// exists already; `overridden` when its overrides queued some.
    Status writeOwn(std::size_t first, bool overridden) {
        // A field written twice (a prefab's value, then an override: only overrides write a field
        // again) keeps its order by waiting for the last pass.
        round_.clear();
        for (std::size_t k = first; k < pending_.size(); ++k) {
            const Pending& p = pending_[k];
            const bool single = !p.field->array && p.field->kind != FieldKind::Bindings && p.value.isString();
            if (single) round_.push_back({p.component, p.field, std::uint32_t(k)});
        }
        if (overridden)
            std::sort(round_.begin(), round_.end(), [](const Early& a, const Early& b) {
                return std::tie(a.component, a.field, a.index) < std::tie(b.component, b.field, b.index);
            });
        for (std::size_t r = 0; r < round_.size(); ++r) {
            const bool twice = overridden && ((r > 0 && round_[r - 1].sameField(round_[r])) ||
                                              (r + 1 < round_.size() && round_[r + 1].sameField(round_[r])));
            if (twice) continue;
            Pending& p = pending_[round_[r].index];
            if (GameObject* g = locate(p.value.string(), p.prefabRoot, Reach::Made)) {
                if (auto written = write(p, g); !written) return written;
            } else if (const std::string_view path = p.value.string(); !inPrefab(path)) {
                waitFor(headOf(path), round_[r].index);
            }  // a path into a prefab that does not resolve now never will: the last pass says so
        }
        return {};
    }

    /// Every reference not written yet, now that the whole batch exists.
    Status writeRest() {
        for (auto& p : pending_)
            if (p.component)
                if (auto written = write(p, nullptr); !written) return written;
        return {};
    }

    /// The field codec's question, for the reference being written: what the early steps found
    /// for it, or else what the path names now that the whole batch exists.
    std::shared_ptr<GameObject> resolve(std::string_view path, std::string& error) const override {
        GameObject* g = target_ ? target_ : locate(path, writing_->prefabRoot, Reach::Everywhere);
        if (g) return g->shared_from_this();
        error = "reference \"" + std::string(path) + "\" does not resolve";
        return nullptr;
    }

  private:
    /// A reference field, written once what it names exists (at the latest, once the whole batch
    /// does); `component` is cleared once it is.
    struct Pending {
        Component* component;  // errors name its object's path
        const FieldInfo* field;
        JsonView value;          // in `values_`
        GameObject* prefabRoot;  // instance root for "./" paths, or null
    };
    // Where a lookup may look: the roots made so far; the one root just completed (`onlyRoot`),
    // which a path waiting for its name is looked up in; or, in the last pass, the scene and the
    // persistent scene as well.
    enum class Reach { Made, Root, Everywhere };

    // The one lookup of a reference path, written below `prefabRoot` (or in no prefab): null when
    // it names nothing within `reach`.
    GameObject* locate(std::string_view path, GameObject* prefabRoot, Reach reach,
                       GameObject* onlyRoot = nullptr) const {
        if (inPrefab(path)) return findInPrefab(prefabRoot, path);
        if (reach == Reach::Root) return findInRoot(onlyRoot, path);  // the root the path's head names
        GameObject* g = nullptr;
        if (const auto* roots = rootsNamed(headOf(path))) g = findInRoots(*roots, path);
        if (!g && reach == Reach::Everywhere) g = scene_.find(path);
        if (!g && reach == Reach::Everywhere) g = world_.persistentScene().find(path);
        return g;
    }

    // Writes `p` through the field codec, which asks resolve(): to `target` when the early steps
    // found it (they take single paths only), else to what the last pass finds for each path the
    // value holds.
    Status write(Pending& p, GameObject* target) {
        writing_ = &p;
        target_ = target;
        auto e = writeField(*p.field, p.component, p.value, this);
        if (!e.empty())
            return at(file_, p.component->gameObject().path(),
                      p.component->type().name + "." + p.field->name + ": " + e);
        p.component = nullptr;  // written
        return {};
    }

    // `index` waits for a root named `head`, the name just looked up.
    void waitFor(std::string_view head, std::uint32_t index) {
        rootsNamed(head);
        if (!lastWaiting_) {
            auto w = waiting_.find(head);
            if (w == waiting_.end())
                w = waiting_.emplace(std::string(head), std::vector<std::uint32_t>()).first;
            lastWaiting_ = &w->second;
        }
        lastWaiting_->push_back(index);
    }

    // The roots made so far named `head`, or null. References come in runs into one part of a
    // scene: the last name looked up is kept, with the roots found for it and the references
    // waiting for it (the lists stay put as the maps grow; a root completing clears it).
    const std::vector<GameObject*>* rootsNamed(std::string_view head) const {
        if (!haveLast_ || head != lastHead_) {
            auto it = madeByName_.find(head);
            lastRoots_ = it != madeByName_.end() ? &it->second : nullptr;
            lastWaiting_ = nullptr;
            lastHead_.assign(head);
            haveLast_ = true;
        }
        return lastRoots_;
    }

    const std::string& file_;
    Scene& scene_;
    World& world_;
    std::deque<Pending> pending_;  // grows without moving what it holds
    JsonTree values_;              // of the pending references
    // The roots complete so far: an index, not a scan of every root per reference, so loading
    // stays linear in the scene's size.
    RootsByName madeByName_;
    // Pending references that name a root not made yet, by that name.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, std::vector<std::uint32_t>, NameHash, std::equal_to<>> waiting_;
    // The references one object made, by field, to find a field given twice.
    struct Early {
        Component* component;
        const FieldInfo* field;
        std::uint32_t index;
        bool sameField(const Early& o) const { return component == o.component && field == o.field; }
    };
    std::vector<Early> round_;
    // The write under way, for resolve().
    const Pending* writing_ = nullptr;
    GameObject* target_ = nullptr;
    // The last root name looked up (rootsNamed).
    mutable bool haveLast_ = false;
    mutable std::string lastHead_;
    mutable const std::vector<GameObject*>* lastRoots_ = nullptr;
    mutable std::vector<std::uint32_t>* lastWaiting_ = nullptr;
};

}  // namespace

SceneLoader::SceneLoader(std::string contentDir) : SceneLoader(contentFolder(std::move(contentDir))) {}

SceneLoader::SceneLoader(std::shared_ptr<const ContentFiles> content) : content_(std::move(content)) {}

Result<json> SceneLoader::readJson(const std::string& path) {
    std::string text;
    if (auto r = content_->read(path, text); !r) return fail(r.error());
    auto parsed = parseJsonText(text);
    if (!parsed) return fail("scene file " + content_->describe(path) + ": " + parsed.error());
    return parsed;
}

Status SceneLoader::loadBuildOrder() {
    const std::string path = content_->describe("scenes/build.json");
    auto read = readJson("scenes/build.json");
    if (!read) return fail(read.error());
    json& j = *read;
    if (!j.is_object() || !j.contains("scenes") || !j["scenes"].is_array())
        return fail(path + ": expected {\"scenes\": [names]}");
    order_.clear();
    for (auto& s : j["scenes"]) {
        if (!s.is_string()) return fail(path + ": scene names must be strings");
        order_.push_back(s.get<std::string>());
    }
    return {};
}

Result<JsonView> SceneLoader::prefab(const std::string& name) {
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos || name.empty())
        return fail("bad prefab name \"" + name + "\"");
    auto it = prefabCache_.find(name);
    if (it == prefabCache_.end()) {
        const std::string path = "prefabs/" + name + ".json";
        std::string text;
        if (auto r = content_->read(path, text); !r) return fail(r.error());
        auto read = parseJsonTree(text);
        if (!read) return fail("scene file " + content_->describe(path) + ": " + read.error());
        if (!(*read)->root().isObject()) return fail("prefab " + name + ": expected one object");
        (*read)->compact();  // kept until memory runs low (dropCaches)
        it = prefabCache_.emplace(name, std::move(*read)).first;
    }
    return it->second->root();
}

void SceneLoader::dropCaches() {
    // A prefab tree is only read while a load runs; none runs between frames, when this is called.
    prefabCache_.clear();
}

Status SceneLoader::build(World& world, std::string_view name, Scene& into) {
    int index = -1;
    for (size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == name) index = int(i);
    if (index < 0) return fail("[engine] scene \"" + std::string(name) + "\" is not in the build");
    into.buildIndex = index;
    into.name = std::string(name);
    const std::string path = "scenes/" + std::string(name) + ".json";
    std::string text;
    if (auto r = content_->read(path, text); !r)
        return fail("[engine] scene \"" + std::string(name) + "\": " + r.error());
    return buildFromText(world, text, content_->describe(path), into);
}

/// One scene load or prefab instantiation. Objects are built first (components attached with
/// their plain fields, nothing awake until the World activates the finished scene), each with its
/// overrides as soon as it is complete; the references they hold are linked (Links) once what
/// they name exists; then components validate. Nothing reaches the scene unless every step
/// succeeds.
class SceneLoader::Batch {
  public:
    Batch(SceneLoader& loader, World& world, const std::string& file, Scene& into, GameObject* attachTo)
        : loader_(loader),
          world_(world),
          file_(file),
          into_(into),
          attachTo_(attachTo),
          keptChildren_(attachTo ? attachTo->children().size() : 0),
          links_(file, into, world) {}

    /// One object of the file's list.
    Status add(JsonView spec) {
        const Marks marks = mark();
        if (auto made = makeObject(spec, attachTo_, nullptr, 0); !made) return made;
        return settle(marks);
    }

    /// The prefab `name` as it stands, as one object.
    Status addPrefab(std::string_view name) {
        const Marks marks = mark();
        if (auto made = makeFromPrefab(JsonView(), name, attachTo_, 0); !made) return made;
        return settle(marks);
    }

    /// Once every object is made: the references left are written, components validate, and the
    /// roots join the scene.
    Status finish() {
        if (auto written = links_.writeRest(); !written) return written;
        if (auto valid = validate(); !valid) return valid;
        if (!attachTo_)
            for (auto& m : made_) into_.roots.push_back(m);
        return {};
    }

    /// After a failure: objects are attached to a live parent as they are made, so they are
    /// taken back.
    void takeBack() {
        if (attachTo_) attachTo_->dropChildrenInternal(keptChildren_);
    }

  private:
    // The object being made, and the parts shared by the steps that build it. Its path is only
    // spelled out for a message: most objects never need it.
    struct Making {
        GameObject* go;
        GameObject* prefabRoot;  // for "./" references below it
        int depth;
    };
    // Where an object of the list starts in the batch's lists.
    struct Marks {
        std::size_t pending, roots;
    };

    Failure at(const std::string& path, const std::string& why) const { return engine::at(file_, path, why); }
    static std::string pathIn(const GameObject* parent, const std::string& name) {
        return parent ? parent->path() + "/" + name : name;
    }

    // --- making objects

    Status makeObject(JsonView spec, GameObject* parent, GameObject* prefabRoot, int depth) {
        if (depth > 64) return fail("scene file " + file_ + ": objects nested too deep");
        if (!spec.isObject()) return fail("scene file " + file_ + ": an object must be a JSON object");
        if (auto known = checkMembers(spec, parent); !known) return known;
        JsonView prefab = spec.find("prefab");
        if (!prefab) return makeFrom(spec, JsonView(), parent, prefabRoot, depth);
        if (!prefab.isString()) return fail("scene file " + file_ + ": \"prefab\" must be a name");
        return makeFromPrefab(spec, prefab.string(), parent, depth);
    }

    // An object that uses the prefab `name`, with what `spec` (when given) adds and overrides.
    Status makeFromPrefab(JsonView spec, std::string_view name, GameObject* parent, int depth) {
        auto base = loader_.prefab(std::string(name));
        if (!base) return fail("scene file " + file_ + ": " + base.error());
        prefabChain_.emplace_back(name);
        auto made = makeFrom(spec, *base, parent, nullptr, depth);
        prefabChain_.pop_back();
        return made;
    }

    // `spec` over `base` (its prefab's object, or empty): the object, then what it holds. A
    // prefab's object is the root its "./" references start from.
    Status makeFrom(JsonView spec, JsonView base, GameObject* parent, GameObject* prefabRoot, int depth) {
        Layered layered{spec, base};
        std::string name = "GameObject";
        if (auto n = layered.get("name")) {
            if (!n.isString()) return fail("scene file " + file_ + ": \"name\" must be a string");
            name = n.string();
        }
        if (auto counted = countObject(parent, name); !counted) return counted;
        auto go = detail::makePooled<GameObject>(world_, std::move(name));
        if (auto set = setProperties(*go, layered, parent); !set) return set;
        go->attachInternal(parent, into_);
        if (!parent) made_.push_back(go);
        return addContents({go.get(), base ? go.get() : prefabRoot, depth}, spec, base);
    }

    Status checkMembers(JsonView spec, GameObject* parent) const {
        for (std::size_t i = 0; i < spec.size(); ++i) {
            std::string_view k = spec.key(i);
            if (std::find(std::begin(kObjectKeys), std::end(kObjectKeys), k) == std::end(kObjectKeys)) {
                JsonView name = spec.find("name");
                std::string n = name.isString() ? std::string(name.string()) : "?";
                return at(pathIn(parent, n), "unknown member \"" + std::string(k) + "\"");
            }
        }
        return {};
    }

    // Prefabs that include prefabs multiply: stop at the budget rather than fill memory.
    Status countObject(const GameObject* parent, const std::string& name) {
        if (++objectCount_ <= loader_.objectBudget_) return {};
        std::string chain;
        for (auto& p : prefabChain_) chain += (chain.empty() ? "" : " > ") + p;
        return at(pathIn(parent, name),
                  "more than " + std::to_string(loader_.objectBudget_) + " objects (the object budget)" +
                      (chain.empty() ? std::string() : "; expanding prefab chain " + chain));
    }

    // Tag, active flag and local transform.
    Status setProperties(GameObject& go, const Layered& spec, const GameObject* parent) const {
        auto path = [&] { return pathIn(parent, go.name); };
        if (auto t = spec.get("tag")) {
            if (!t.isString()) return at(path(), "\"tag\" must be a string");
            go.setTag(std::string(t.string()));
        }
        if (auto a = spec.get("active")) {
            if (!a.isBool()) return at(path(), "\"active\" must be true or false");
            go.setActiveSelfInternal(a.boolean());
        }
        enum Part { Position, Rotation, Scale };
        for (auto [key, part] :
             {std::pair{"position", Position}, std::pair{"rotation", Rotation}, std::pair{"scale", Scale}}) {
            auto v = spec.get(key);
            if (!v) continue;
            Vec3 x;
            if (auto e = decodeVec3(v, x); !e.empty()) return at(path(), std::string(key) + ": " + e);
            if (part == Rotation)
                go.transform().setLocalEulerAngles(x);
            else if (part == Position)
                go.transform().setLocalPosition(x);
            else
                go.transform().setLocalScale(x);
        }
        return {};
    }

    // The prefab's part first, then what the use adds: components, children, then overrides
    // (applied once the whole object exists).
    Status addContents(const Making& m, JsonView spec, JsonView base) {
        for (JsonView layer : {base, spec})
            if (JsonView comps = layer.find("components"))
                if (auto added = addComponents(m, comps); !added) return added;
        for (JsonView layer : {base, spec})
            if (JsonView kids = layer.find("children"))
                if (auto added = addChildren(m, kids); !added) return added;
        for (JsonView layer : {base, spec})
            if (JsonView ov = layer.find("overrides")) overrides_.emplace_back(m.go, ov);
        return {};
    }

    Status addComponents(const Making& m, JsonView comps) {
        if (!comps.isArray()) return at(m.go->path(), "\"components\" must be an array");
        for (std::size_t i = 0; i < comps.size(); ++i)
            if (auto added = addComponent(m, comps[i]); !added) return added;
        return {};
    }

    // {"type": "Text", "enabled": true, "fields": {"text": "Hi"}}
    Status addComponent(const Making& m, JsonView c) {
        JsonView type = c.find("type");
        if (!type.isString()) return at(m.go->path(), "a component needs a \"type\"");
        std::string_view tn = type.string();
        auto* t = Registry::get().find(tn);
        if (!t || !t->create) return at(m.go->path(), "unknown component type \"" + std::string(tn) + "\"");
        for (std::size_t k = 0; k < c.size(); ++k)
            if (c.key(k) != "type" && c.key(k) != "fields" && c.key(k) != "enabled")
                return at(m.go->path(),
                          std::string(tn) + ": unknown member \"" + std::string(c.key(k)) + "\"");
        bool enabled = true;
        if (JsonView on = c.find("enabled")) {
            if (!on.isBool()) return at(m.go->path(), std::string(tn) + ".enabled must be true or false");
            enabled = on.boolean();
        }
        Component* comp = m.go->addComponentInternal(t->create(), *t, enabled);
        if (t->validate) toValidate_.push_back(comp);
        JsonView fields = c.find("fields");
        if (!fields) return {};
        if (!fields.isObject()) return at(m.go->path(), std::string(tn) + ": \"fields\" must be an object");
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (auto set = setField(comp, fields.key(f), fields.value(f), m.prefabRoot); !set) return set;
        return {};
    }

    Status addChildren(const Making& m, JsonView kids) {
        if (!kids.isArray()) return at(m.go->path(), "\"children\" must be an array");
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (auto made = makeObject(kids[i], m.go, m.prefabRoot, m.depth + 1); !made) return made;
        return {};
    }

    // One field of a component: a plain value is written at once, while its object is at hand; a
    // reference goes to the links. A later write of the same field (an override) comes later in
    // either case.
    Status setField(Component* c, std::string_view name, JsonView value, GameObject* prefabRoot) {
        auto* f = c->type().field(name);
        if (!f)
            return at(c->gameObject().path(), c->type().name + " has no field \"" + std::string(name) + "\"");
        if (f->isReference()) {
            links_.add(c, f, value, prefabRoot);
            return {};
        }
        if (auto e = writeField(*f, c, value, nullptr); !e.empty())
            return at(c->gameObject().path(), c->type().name + "." + f->name + ": " + e);
        return {};
    }

    // --- overrides

    Status applyOverrides() {
        for (auto& [root, ov] : overrides_) {
            if (!ov.isObject()) return at(root->path(), "\"overrides\" must be an object");
            for (std::size_t i = 0; i < ov.size(); ++i)
                if (auto applied = applyOverride(root, ov.key(i), ov.value(i)); !applied) return applied;
        }
        overrides_.clear();
        return {};
    }

    // One entry of "overrides" on `root`: {"active": b, "name": s, "tag": s, "position": [...],
    // "rotation": [...], "fields": {"Type.field": v}}. Fields are queued with the rest.
    Status applyOverride(GameObject* root, std::string_view sub, JsonView o) {
        GameObject* target = sub == "." ? root : root->find(sub);
        if (!target) return at(root->path(), "override target \"" + std::string(sub) + "\" not found");
        if (!o.isObject()) return at(target->path(), "an override must be an object");
        for (std::size_t i = 0; i < o.size(); ++i)
            if (auto set = overrideMember(root, target, o.key(i), o.value(i)); !set) return set;
        return {};
    }

    Status overrideMember(GameObject* root, GameObject* target, std::string_view k, JsonView v) {
        if (k == "active" && v.isBool()) {
            target->setActiveSelfInternal(v.boolean());
        } else if (k == "name" && v.isString()) {
            target->name = v.string();
        } else if (k == "tag" && v.isString()) {
            target->setTag(std::string(v.string()));
        } else if (k == "position" || k == "rotation") {
            Vec3 x;
            if (auto e = decodeVec3(v, x); !e.empty()) return at(target->path(), e);
            if (k == "position")
                target->transform().setLocalPosition(x);
            else
                target->transform().setLocalEulerAngles(x);
        } else if (k == "fields" && v.isObject()) {
            return overrideFields(root, target, v);
        } else {
            return at(target->path(), "unknown override \"" + std::string(k) + "\"");
        }
        return {};
    }

    // {"Type.field": value, ...}
    Status overrideFields(GameObject* root, GameObject* target, JsonView fields) {
        for (std::size_t f = 0; f < fields.size(); ++f) {
            std::string_view tf = fields.key(f);
            auto dot = tf.find('.');
            auto* t = dot == std::string_view::npos ? nullptr : Registry::get().find(tf.substr(0, dot));
            auto* c = t ? target->getComponent(*t) : nullptr;
            if (!c) return at(target->path(), "override \"" + std::string(tf) + "\": no such component");
            if (auto set = setField(c, tf.substr(dot + 1), fields.value(f), root); !set) return set;
        }
        return {};
    }

    // --- after each object of the list

    Marks mark() const { return {links_.count(), made_.size()}; }

    // The object made since `marks`, complete: its overrides are applied (they only reach into it,
    // so its text is not needed after this), and what it completes or holds is linked.
    Status settle(const Marks& marks) {
        const std::size_t overriding = links_.count();
        if (auto applied = applyOverrides(); !applied) return applied;
        // Under a live parent, references resolve in the live scene: all of them at the end.
        if (attachTo_) return {};
        for (std::size_t i = marks.roots; i < made_.size(); ++i)
            if (auto written = links_.rootComplete(made_[i].get()); !written) return written;
        return links_.writeOwn(marks.pending, links_.count() > overriding);
    }

    Status validate() const {
        for (Component* c : toValidate_)
            if (auto e = c->type().validate(*c); !e.empty())
                return at(c->gameObject().path(), c->type().name + ": " + e);
        return {};
    }

    SceneLoader& loader_;
    World& world_;
    const std::string& file_;
    Scene& into_;
    GameObject* attachTo_;
    std::size_t keptChildren_;  // of attachTo_, before the batch
    Links links_;
    std::vector<std::shared_ptr<GameObject>> made_;  // roots made by this batch
    std::vector<std::pair<GameObject*, JsonView>> overrides_;
    std::vector<Component*> toValidate_;  // components whose type checks itself, in order made
    // Objects made so far against the budget, and the prefabs being expanded, outermost first.
    std::size_t objectCount_ = 0;
    std::vector<std::string> prefabChain_;
};

Result<std::shared_ptr<GameObject>> SceneLoader::instantiate(World& world, std::string_view name,
                                                             GameObject* parent) {
    auto& scene = parent && parent->scene() ? *parent->scene() : world.activeScene();
    const std::string file = "prefab " + std::string(name);
    Batch batch(*this, world, file, scene, parent);
    Status done = batch.addPrefab(name);
    if (done) done = batch.finish();
    if (!done) {
        batch.takeBack();
        return fail(done.error());
    }
    return parent ? parent->children().back() : scene.roots.back();
}

/// A scene file's "objects", each built as soon as the reader hands it over, while its part of the
/// file is still in the cache: a large scene then costs what many small ones do. A failure stops
/// the building, not the reading, so a file that is not sound JSON still says so first.
class SceneLoader::SceneObjects final : public JsonStream {
  public:
    SceneObjects(SceneLoader& loader, World& world, const std::string& file, Scene& into)
        : loader_(loader), world_(world), file_(file), into_(into) {}

    void begin() override {
        batch_.emplace(loader_, world_, file_, into_, nullptr);
        made_ = {};
    }
    void element(JsonView spec) override {
        if (made_) made_ = batch_->add(spec);
    }
    /// The list of a tree read whole, handed over the same way.
    void replay(JsonView list) {
        if (!list.isArray()) return;
        begin();
        for (std::size_t i = 0; i < list.size(); ++i) element(list[i]);
    }
    Status finish() {
        if (!made_) return made_;
        return batch_->finish();
    }

  private:
    SceneLoader& loader_;
    World& world_;
    const std::string& file_;
    Scene& into_;
    std::optional<Batch> batch_;  // of the list read last: a repeated "objects" starts again
    Status made_;
};

Status SceneLoader::buildFromText(World& world, const std::string& text, const std::string& file,
                                  Scene& into) {
    SceneObjects objects(*this, world, file, into);
    auto tree = JsonTree::parsePlain(text, kMaxJsonDepth, "objects", objects);
    if (!tree) {
        // Declined by the fast reader: nlohmann's reader words what is wrong, or reads what is
        // unusual (integers past 64 bits), and the objects it read go the same way.
        auto whole = parseJsonTree(text);
        if (!whole) return fail("scene file " + file + ": " + whole.error());
        tree = std::move(*whole);
        objects.replay(tree->root().find("objects"));
    }
    if (!tree->root().find("objects").isArray())
        return fail("scene file " + file + ": expected {\"objects\": [...]}");
    return objects.finish();
}

}  // namespace engine
