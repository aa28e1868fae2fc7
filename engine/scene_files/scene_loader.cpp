#include "engine/scene_files/scene_loader.hpp"

#include <deque>
#include <functional>
#include <sstream>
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

// Resolves "./x" against the prefab root, anything else from the roots this call made, then the
// scene (or the persistent scene).
struct Resolver : RefResolver {
    Scene* scene;
    World* world;
    GameObject* prefabRoot;
    const RootsByName* madeByName;
    // The last root name found: references come in runs into the same part of a scene. The
    // name is the root's own, so it outlives the path that asked.
    mutable std::string_view lastHead;
    mutable const std::vector<GameObject*>* lastRoots = nullptr;
    std::shared_ptr<GameObject> resolve(std::string_view path, std::string& error) const override {
        GameObject* g = nullptr;
        if (inPrefab(path)) {
            g = findInPrefab(prefabRoot, path);
        } else {
            const auto head = headOf(path);
            if (!lastRoots || head != lastHead) {
                auto it = madeByName->find(head);
                lastRoots = it != madeByName->end() ? &it->second : nullptr;
                if (lastRoots) lastHead = it->first;
            }
            if (lastRoots) g = findInRoots(*lastRoots, path);
            if (!g) g = scene->find(path);
            if (!g) g = world->persistentScene().find(path);
        }
        if (!g) {
            error = "reference \"" + std::string(path) + "\" does not resolve";
            return nullptr;
        }
        return g->shared_from_this();
    }
};

// An object's member, from the object itself or else from the prefab it uses.
struct Layered {
    JsonView spec;
    JsonView base;
    JsonView get(std::string_view key) const {
        if (auto v = spec.find(key)) return v;
        return base.find(key);
    }
};

// An [x, y, z] triple: read here when it is one, else by the field codec, which words the error.
std::string readVec3(JsonView v, Vec3& out) {
    if (v.isArray() && v.size() == 3 && v[0].isNumber() && v[1].isNumber() && v[2].isNumber()) {
        out = {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()};
        return {};
    }
    return decodeVec3(v.toJson(), out);
}

}  // namespace

/// A reference field, written once what it names exists (at the latest, once the whole batch
/// does). Its value is a copy kept by the batch: the text it was read from is gone by then.
struct SceneLoader::Pending {
    Component* component;  // errors name its object's path
    const FieldInfo* field;
    JsonView value;
    GameObject* prefabRoot;  // instance root for "./" paths, or null
};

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

Result<std::shared_ptr<GameObject>> SceneLoader::instantiate(World& world, std::string_view name,
                                                             GameObject* parent) {
    auto list = JsonTree::fromJson(json::array({json{{"prefab", std::string(name)}}}));
    auto& scene = parent && parent->scene() ? *parent->scene() : world.activeScene();
    if (auto built = buildObjects(world, list->root(), "prefab " + std::string(name), scene, parent); !built)
        return fail(built.error());
    return parent ? parent->children().back() : scene.roots.back();
}

/// One scene load or prefab instantiation: objects are made first (components attached with their
/// plain fields, nothing awake until the World activates the finished scene), then overrides are
/// applied, then reference fields are written once every object exists so they resolve, then
/// components validate. Nothing reaches the scene unless every step succeeds.
class SceneLoader::Batch {
  public:
    Batch(SceneLoader& loader, World& world, const std::string& file, Scene& into, GameObject* attachTo)
        : loader_(loader), world_(world), file_(file), into_(into), attachTo_(attachTo) {}

    Status run(JsonView list) {
        if (!list.isArray()) return fail("scene file " + file_ + ": expected an array of objects");
        const std::size_t before = attachTo_ ? attachTo_->children_.size() : 0;
        Status done;
        for (std::size_t i = 0; i < list.size() && done; ++i) done = add(list[i]);
        if (done) done = finish();
        // Objects are attached to a live parent as they are made: a failure takes them back.
        if (!done && attachTo_) attachTo_->children_.resize(before);
        return done;
    }

    /// One object of the list, made at once with its overrides: they only reach into the object
    /// itself, so `spec` is not needed after this. References it makes resolvable are written.
    Status add(JsonView spec) {
        const std::size_t firstPending = pending_.size(), firstRoot = made_.size();
        if (auto made = makeObject(spec, attachTo_, nullptr, 0); !made) return made;
        const std::size_t overriding = pending_.size();
        if (auto applied = applyOverrides(); !applied) return applied;
        // Under a live parent, references resolve in the live scene: all of them at the end.
        if (attachTo_) return {};
        return writeEarly(firstPending, firstRoot, pending_.size() > overriding);
    }

    /// Once every object is made.
    Status finish() {
        if (auto written = writeFields(); !written) return written;
        if (auto valid = validate(); !valid) return valid;
        if (!attachTo_)
            for (auto& m : made_) into_.roots.push_back(m);
        return {};
    }

  private:
    // The object being made, and the parts shared by the steps that build it. Its path is only
    // spelled out for a message: most objects never need it.
    struct Making {
        GameObject* go;
        GameObject* prefabRoot;  // for "./" references below it
        int depth;
    };

    Failure at(const std::string& path, const std::string& why) const {
        return fail(where(file_, path) + why);
    }
    static std::string pathIn(const GameObject* parent, const std::string& name) {
        return parent ? parent->path() + "/" + name : name;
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

    // The prefab object `spec` uses, or null when it uses none.
    Result<JsonView> prefabOf(JsonView spec) {
        JsonView name = spec.find("prefab");
        if (!name) return JsonView();
        if (!name.isString()) return fail("scene file " + file_ + ": \"prefab\" must be a name");
        auto base = loader_.prefab(std::string(name.string()));
        if (!base) return fail("scene file " + file_ + ": " + base.error());
        return base;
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
            go.activeSelf_ = a.boolean();
        }
        enum Part { Position, Rotation, Scale };
        for (auto [key, part] :
             {std::pair{"position", Position}, std::pair{"rotation", Rotation}, std::pair{"scale", Scale}}) {
            auto v = spec.get(key);
            if (!v) continue;
            Vec3 x;
            if (auto e = readVec3(v, x); !e.empty()) return at(path(), std::string(key) + ": " + e);
            if (part == Rotation)
                go.transform().setLocalEulerAngles(x);
            else if (part == Position)
                go.transform().setLocalPosition(x);
            else
                go.transform().setLocalScale(x);
        }
        return {};
    }

    void attach(const std::shared_ptr<GameObject>& go, GameObject* parent) {
        go->parent_ = parent;
        go->scene_ = parent && parent->scene_ ? parent->scene_ : &into_;
        if (parent)
            parent->children_.push_back(go);
        else
            made_.push_back(go);
    }

    Status addComponents(const Making& m, JsonView comps) {
        if (!comps.isArray()) return at(m.go->path(), "\"components\" must be an array");
        for (std::size_t i = 0; i < comps.size(); ++i) {
            JsonView c = comps[i];
            JsonView type = c.find("type");
            if (!type.isString()) return at(m.go->path(), "a component needs a \"type\"");
            std::string_view tn = type.string();
            auto* t = Registry::get().find(tn);
            if (!t || !t->create)
                return at(m.go->path(), "unknown component type \"" + std::string(tn) + "\"");
            for (std::size_t k = 0; k < c.size(); ++k)
                if (c.key(k) != "type" && c.key(k) != "fields" && c.key(k) != "enabled")
                    return at(m.go->path(),
                              std::string(tn) + ": unknown member \"" + std::string(c.key(k)) + "\"");
            auto comp = t->create();
            comp->owner_ = m.go;
            comp->type_ = t;
            if (JsonView enabled = c.find("enabled")) {
                if (!enabled.isBool())
                    return at(m.go->path(), std::string(tn) + ".enabled must be true or false");
                comp->enabled_ = enabled.boolean();
            }
            m.go->components_.push_back(comp);
            if (t->validate) toValidate_.push_back(comp.get());
            if (JsonView fields = c.find("fields")) {
                if (!fields.isObject())
                    return at(m.go->path(), std::string(tn) + ": \"fields\" must be an object");
                for (std::size_t f = 0; f < fields.size(); ++f)
                    if (auto set = setField(comp.get(), fields.key(f), fields.value(f), m.prefabRoot); !set)
                        return set;
            }
        }
        return {};
    }

    Status addChildren(const Making& m, JsonView kids) {
        if (!kids.isArray()) return at(m.go->path(), "\"children\" must be an array");
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (auto made = makeObject(kids[i], m.go, m.prefabRoot, m.depth + 1); !made) return made;
        return {};
    }

    // The prefab's part first, then what the use adds: components, children, then overrides
    // (applied once the whole batch exists).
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

    Status makeObject(JsonView spec, GameObject* parent, GameObject* prefabRoot, int depth) {
        if (depth > 64) return fail("scene file " + file_ + ": objects nested too deep");
        if (!spec.isObject()) return fail("scene file " + file_ + ": an object must be a JSON object");
        if (auto known = checkMembers(spec, parent); !known) return known;
        auto base = prefabOf(spec);
        if (!base) return fail(base.error());
        if (*base) prefabChain_.emplace_back(spec.find("prefab").string());
        struct PopChain {
            std::vector<std::string>* chain;
            ~PopChain() {
                if (chain) chain->pop_back();
            }
        } popChain{*base ? &prefabChain_ : nullptr};
        Layered layered{spec, *base};
        std::string name = "GameObject";
        if (auto n = layered.get("name")) {
            if (!n.isString()) return fail("scene file " + file_ + ": \"name\" must be a string");
            name = n.string();
        }
        if (auto counted = countObject(parent, name); !counted) return counted;
        auto go = detail::makePooled<GameObject>(world_, std::move(name));
        if (auto set = setProperties(*go, layered, parent); !set) return set;
        attach(go, parent);
        return addContents({go.get(), *base ? go.get() : prefabRoot, depth}, spec, *base);
    }

    // One entry of "overrides" on `root`: {"active": b, "name": s, "tag": s, "position": [...],
    // "rotation": [...], "fields": {"Type.field": v}}. Fields are queued with the rest.
    Status applyOverride(GameObject* root, std::string_view sub, JsonView o) {
        GameObject* target = sub == "." ? root : root->find(sub);
        if (!target) return at(root->path(), "override target \"" + std::string(sub) + "\" not found");
        if (!o.isObject()) return at(target->path(), "an override must be an object");
        for (std::size_t i = 0; i < o.size(); ++i) {
            std::string_view k = o.key(i);
            JsonView v = o.value(i);
            if (k == "active" && v.isBool())
                target->activeSelf_ = v.boolean();
            else if (k == "name" && v.isString())
                target->name = v.string();
            else if (k == "tag" && v.isString())
                target->setTag(std::string(v.string()));
            else if (k == "position") {
                Vec3 p;
                if (auto e = readVec3(v, p); !e.empty()) return at(target->path(), e);
                target->transform().setLocalPosition(p);
            } else if (k == "rotation") {
                Vec3 r;
                if (auto e = readVec3(v, r); !e.empty()) return at(target->path(), e);
                target->transform().setLocalEulerAngles(r);
            } else if (k == "fields" && v.isObject()) {
                for (std::size_t f = 0; f < v.size(); ++f) {
                    std::string_view tf = v.key(f);
                    auto dot = tf.find('.');
                    auto* t =
                        dot == std::string_view::npos ? nullptr : Registry::get().find(tf.substr(0, dot));
                    auto* c = t ? target->getComponent(*t) : nullptr;
                    if (!c)
                        return at(target->path(), "override \"" + std::string(tf) + "\": no such component");
                    if (auto set = setField(c, tf.substr(dot + 1), v.value(f), root); !set) return set;
                }
            } else {
                return at(target->path(), "unknown override \"" + std::string(k) + "\"");
            }
        }
        return {};
    }

    Status applyOverrides() {
        for (auto& [root, ov] : overrides_) {
            if (!ov.isObject()) return at(root->path(), "\"overrides\" must be an object");
            for (std::size_t i = 0; i < ov.size(); ++i)
                if (auto applied = applyOverride(root, ov.key(i), ov.value(i)); !applied) return applied;
        }
        overrides_.clear();
        return {};
    }

    // One field of a component: a plain value is written at once, while its object is at hand; a
    // reference waits until every object of the batch exists. A later write of the same field
    // (an override) comes later in either case.
    Status setField(Component* c, std::string_view name, JsonView value, GameObject* prefabRoot) {
        auto* f = c->type().field(name);
        if (!f)
            return at(c->gameObject().path(), c->type().name + " has no field \"" + std::string(name) + "\"");
        if (f->isReference()) {
            pending_.push_back({c, f, values_.keepCopy(value), prefabRoot});
            return {};
        }
        if (auto e = writeField(*f, c, value.toJson(), nullptr); !e.empty())
            return at(c->gameObject().path(), c->type().name + "." + f->name + ": " + e);
        return {};
    }

    // A pending reference to `target`, written now.
    Status writeTo(Pending& p, GameObject* target) {
        struct Found : RefResolver {
            GameObject* target;
            std::shared_ptr<GameObject> resolve(std::string_view, std::string&) const override {
                return target->shared_from_this();
            }
        } found;
        found.target = target;
        if (auto e = writeField(*p.field, p.component, p.value.toJson(), &found); !e.empty())
            return at(p.component->gameObject().path(),
                      p.component->type().name + "." + p.field->name + ": " + e);
        p.component = nullptr;  // written
        return {};
    }

    // A reference is written once the root it names is complete, while both ends are still in
    // the cache, instead of in a last pass over the whole scene, which for a large one comes back
    // from memory. It resolves to what the last pass would find: the first root of that name, in
    // the order made, that has the path. What cannot be settled so early (arrays, bindings, a field
    // given twice, a path no root of the batch has) is left to the last pass.
    Status writeEarly(std::size_t firstPending, std::size_t firstRoot, bool overridden) {
        for (std::size_t i = firstRoot; i < made_.size(); ++i)
            if (auto written = rootComplete(made_[i].get()); !written) return written;
        return writeOwn(firstPending, overridden);
    }

    // `root` and everything under it exist: it is indexed, and what waited for its name is written.
    Status rootComplete(GameObject* root) {
        madeByName_[root->name].push_back(root);
        auto w = waiting_.find(std::string_view(root->name));
        if (w == waiting_.end()) return {};
        auto& list = w->second;
        std::size_t kept = 0;
        for (std::uint32_t k : list) {
            Pending& p = pending_[k];
            GameObject* g = findInRoot(root, p.value.string());
            if (!g)
                list[kept++] = k;
            else if (auto written = writeTo(p, g); !written)
                return written;
        }
        list.resize(kept);
        if (list.empty()) waiting_.erase(w);
        return {};
    }

    // The references of the object just made, from `firstPending` on; `overridden` when its
    // overrides queued some.
    Status writeOwn(std::size_t firstPending, bool overridden) {
        // This object's own references. A field written twice (a prefab's value, then an
        // override: only overrides write a field again) keeps its order by waiting for the last pass.
        round_.clear();
        for (std::size_t k = firstPending; k < pending_.size(); ++k) {
            const Pending& p = pending_[k];
            const bool single = !p.field->array && p.field->kind != FieldKind::Bindings && p.value.isString();
            if (single) round_.push_back({p.component, p.field, std::uint32_t(k)});
        }
        if (overridden)
            std::sort(round_.begin(), round_.end(), [](const Early& a, const Early& b) {
                return std::tie(a.component, a.field, a.index) < std::tie(b.component, b.field, b.index);
            });
        // References come in runs into one part of a scene: the last root name is kept, with
        // what was found for it (the lists stay put as the maps grow).
        std::string_view lastHead;
        const std::vector<GameObject*>* lastRoots = nullptr;
        std::vector<std::uint32_t>* lastWaiting = nullptr;
        bool haveLast = false;
        for (std::size_t r = 0; r < round_.size(); ++r) {
            const bool twice = overridden && ((r > 0 && round_[r - 1].sameField(round_[r])) ||
                                              (r + 1 < round_.size() && round_[r + 1].sameField(round_[r])));
            if (twice) continue;
            Pending& p = pending_[round_[r].index];
            const std::string_view path = p.value.string();
            GameObject* g = nullptr;
            if (inPrefab(path)) {
                g = findInPrefab(p.prefabRoot, path);
            } else {
                const auto head = headOf(path);
                if (!haveLast || head != lastHead) {
                    auto roots = madeByName_.find(head);
                    lastRoots = roots != madeByName_.end() ? &roots->second : nullptr;
                    lastWaiting = nullptr;
                    lastHead = head;  // in the batch's copy of the value: nothing is added to it here
                    haveLast = true;
                }
                if (lastRoots) g = findInRoots(*lastRoots, path);
                if (!g) {
                    if (!lastWaiting) lastWaiting = &waiting_[std::string(head)];
                    lastWaiting->push_back(round_[r].index);
                }
            }
            if (g)
                if (auto written = writeTo(p, g); !written) return written;
        }
        return {};
    }

    Status writeFields() {
        Resolver r;
        r.scene = &into_;
        r.world = &world_;
        r.madeByName = &madeByName_;
        for (auto& p : pending_) {
            if (!p.component) continue;  // written early
            r.prefabRoot = p.prefabRoot;
            if (auto e = writeField(*p.field, p.component, p.value.toJson(), &r); !e.empty())
                return at(p.component->gameObject().path(),
                          p.component->type().name + "." + p.field->name + ": " + e);
        }
        return {};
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
    std::vector<std::shared_ptr<GameObject>> made_;  // roots made by this batch
    std::vector<std::pair<GameObject*, JsonView>> overrides_;
    std::vector<Component*> toValidate_;  // components whose type checks itself, in order made
    // Objects made so far against the budget, and the prefabs being expanded, outermost first.
    std::size_t objectCount_ = 0;
    std::vector<std::string> prefabChain_;
};

Status SceneLoader::buildObjects(World& world, JsonView list, const std::string& file, Scene& into,
                                 GameObject* attachTo) {
    return Batch(*this, world, file, into, attachTo).run(list);
}

Status SceneLoader::buildFromText(World& world, const std::string& text, const std::string& file,
                                  Scene& into) {
    const auto notAList = [&] { return fail("scene file " + file + ": expected {\"objects\": [...]}"); };
    std::unique_ptr<JsonTree> tree;
    {
        // Each object is made as soon as the parser has read it, while its part of the file is
        // still in the cache: a large scene then costs what many small ones do. A failure stops
        // the making, not the reading, so a file that is not sound JSON still says so first.
        Batch batch(*this, world, file, into, nullptr);
        Status made;
        bool repeated = false;
        tree = JsonTree::parsePlain(
            text, kMaxJsonDepth, "objects",
            [&](JsonView spec) {
                if (made) made = batch.add(spec);
            },
            repeated);
        if (tree && !repeated) {
            if (!tree->root().find("objects").isArray()) return notAList();
            if (!made) return made;
            return batch.finish();
        }
    }
    if (tree) {
        // "objects" given twice: the last one counts, and the streamed objects are gone.
        tree = JsonTree::parsePlain(text, kMaxJsonDepth);
    } else {
        // Left to nlohmann's reader: read the whole file first.
        auto whole = parseJsonTree(text);
        if (!whole) return fail("scene file " + file + ": " + whole.error());
        tree = std::move(*whole);
    }
    // Read whole: its objects are made from the tree.
    JsonView objects = tree->root().find("objects");
    if (!objects.isArray()) return notAList();
    return buildObjects(world, objects, file, into, nullptr);
}

}  // namespace engine
