#include "engine/scene_files/scene_loader.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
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

const std::vector<std::string> kObjectKeys = {"name",     "tag",       "active",     "position",
                                              "rotation", "scale",     "components", "children",
                                              "prefab",   "overrides", "comment"};

// Resolves "./x" against the prefab root, anything else from the scene root (or the persistent
// scene), inactive objects included.
struct Resolver : RefResolver {
    Scene* scene;
    World* world;
    GameObject* prefabRoot;
    // The roots made by this call by name, in the order made (several may share a name).
    const std::unordered_map<std::string_view, std::vector<GameObject*>>* madeByName;
    std::shared_ptr<GameObject> resolve(std::string_view path, std::string& error) const override {
        GameObject* g = nullptr;
        if (path.rfind("./", 0) == 0 || path == ".") {
            if (prefabRoot) g = path == "." ? prefabRoot : prefabRoot->find(path.substr(2));
        } else {
            auto slash = path.find('/');
            auto head = path.substr(0, slash);
            if (auto it = madeByName->find(head); it != madeByName->end())
                for (GameObject* r : it->second) {
                    g = slash == std::string_view::npos ? r : r->find(path.substr(slash + 1));
                    if (g) break;
                }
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
    const json& spec;
    const json* base;
    const json* get(const char* key) const {
        if (auto it = spec.find(key); it != spec.end()) return &*it;
        if (base)
            if (auto it = base->find(key); it != base->end()) return &*it;
        return nullptr;
    }
};

}  // namespace

/// A component whose fields are set once every object of the file exists.
struct SceneLoader::Pending {
    Component* component;  // errors name its object's path
    const json* fields;
    GameObject* prefabRoot;  // instance root for "./" paths, or null
};

SceneLoader::SceneLoader(std::string contentDir) : dir_(std::move(contentDir)) {}

Result<json> SceneLoader::readJson(const std::string& path) { return readJsonFile(path, "scene file"); }

Status SceneLoader::loadBuildOrder() {
    auto path = dir_ + "/scenes/build.json";
    auto read = readJson(path);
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

Result<const json*> SceneLoader::prefab(const std::string& name) {
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos || name.empty())
        return fail("bad prefab name \"" + name + "\"");
    auto it = prefabCache_.find(name);
    if (it == prefabCache_.end()) {
        auto read = readJson(dir_ + "/prefabs/" + name + ".json");
        if (!read) return fail(read.error());
        if (!read->is_object()) return fail("prefab " + name + ": expected one object");
        it = prefabCache_.emplace(name, std::move(*read)).first;
    }
    return &it->second;
}

Status SceneLoader::build(World& world, std::string_view name, Scene& into) {
    int index = -1;
    for (size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == name) index = int(i);
    if (index < 0) return fail("[engine] scene \"" + std::string(name) + "\" is not in the build");
    into.buildIndex = index;
    into.name = std::string(name);
    auto file = dir_ + "/scenes/" + std::string(name) + ".json";
    if (std::error_code ec; std::filesystem::is_directory(file, ec))
        return fail("[engine] scene \"" + std::string(name) + "\": " + file + " is a directory");
    std::string text;
    if (!readWholeFile(file, text))
        return fail("[engine] scene \"" + std::string(name) + "\": cannot read " + file);
    return buildFromText(world, text, file, into);
}

Status SceneLoader::buildFromText(World& world, const std::string& text, const std::string& file,
                                  Scene& into) {
    auto root = parseJsonText(text);
    if (!root) return fail("scene file " + file + ": " + root.error());
    if (!root->is_object() || !root->contains("objects") || !(*root)["objects"].is_array())
        return fail("scene file " + file + ": expected {\"objects\": [...]}");
    return buildObjects(world, (*root)["objects"], file, into, nullptr);
}

Result<std::shared_ptr<GameObject>> SceneLoader::instantiate(World& world, std::string_view name,
                                                             GameObject* parent) {
    json list = json::array({json{{"prefab", std::string(name)}}});
    auto& scene = parent && parent->scene() ? *parent->scene() : world.activeScene();
    if (auto built = buildObjects(world, list, "prefab " + std::string(name), scene, parent); !built)
        return fail(built.error());
    return parent ? parent->children().back() : scene.roots.back();
}

/// One scene load or prefab instantiation: objects are made first (components attached, nothing
/// awake until the World activates the finished scene), then overrides are applied, then fields
/// are written once every object exists so references resolve, then components validate. Nothing
/// reaches the scene unless every step succeeds.
class SceneLoader::Batch {
  public:
    Batch(SceneLoader& loader, World& world, const std::string& file, Scene& into)
        : loader_(loader), world_(world), file_(file), into_(into) {}

    Status run(const json& list, GameObject* attachTo) {
        if (!list.is_array()) return fail("scene file " + file_ + ": expected an array of objects");
        for (auto& spec : list)
            if (auto made = makeObject(spec, attachTo, nullptr, 0); !made) return made;
        if (auto applied = applyOverrides(); !applied) return applied;
        if (auto written = writeFields(); !written) return written;
        if (auto valid = validate(); !valid) return valid;
        if (!attachTo)
            for (auto& m : made_) into_.roots.push_back(m);
        return {};
    }

  private:
    // Where an object is, and the parts shared by the steps that build it.
    struct Making {
        GameObject* go;
        std::string path;
        GameObject* prefabRoot;  // for "./" references below it
        int depth;
    };

    Failure at(const std::string& path, const std::string& why) const {
        return fail(where(file_, path) + why);
    }

    Status checkMembers(const json& spec, GameObject* parent) const {
        for (auto& [k, _] : spec.items())
            if (std::find(kObjectKeys.begin(), kObjectKeys.end(), k) == kObjectKeys.end()) {
                std::string n =
                    spec.contains("name") && spec["name"].is_string() ? spec["name"].get<std::string>() : "?";
                return at(parent ? parent->path() + "/" + n : n, "unknown member \"" + k + "\"");
            }
        return {};
    }

    // The prefab object `spec` uses, or null when it uses none.
    Result<const json*> prefabOf(const json& spec) {
        if (!spec.contains("prefab")) return static_cast<const json*>(nullptr);
        if (!spec["prefab"].is_string()) return fail("scene file " + file_ + ": \"prefab\" must be a name");
        auto base = loader_.prefab(spec["prefab"].get<std::string>());
        if (!base) return fail("scene file " + file_ + ": " + base.error());
        return base;
    }

    // Prefabs that include prefabs multiply: stop at the budget rather than fill memory.
    Status countObject(const std::string& path) {
        if (++objectCount_ <= loader_.objectBudget_) return {};
        std::string chain;
        for (auto& p : prefabChain_) chain += (chain.empty() ? "" : " > ") + p;
        return at(path, "more than " + std::to_string(loader_.objectBudget_) +
                            " objects (the object budget)" +
                            (chain.empty() ? std::string() : "; expanding prefab chain " + chain));
    }

    // Tag, active flag and local transform.
    Status setProperties(GameObject& go, const Layered& spec, const std::string& path) const {
        if (auto* t = spec.get("tag")) {
            if (!t->is_string()) return at(path, "\"tag\" must be a string");
            go.setTag(t->get<std::string>());
        }
        if (auto* a = spec.get("active")) {
            if (!a->is_boolean()) return at(path, "\"active\" must be true or false");
            go.activeSelf_ = a->get<bool>();
        }
        for (auto [key, isRot] :
             {std::pair{"position", false}, std::pair{"rotation", true}, std::pair{"scale", false}}) {
            auto* v = spec.get(key);
            if (!v) continue;
            Vec3 x;
            if (auto e = decodeVec3(*v, x); !e.empty()) return at(path, std::string(key) + ": " + e);
            if (isRot)
                go.transform().setLocalEulerAngles(x);
            else if (std::string(key) == "position")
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

    Status addComponents(const Making& m, const json& comps) {
        if (!comps.is_array()) return at(m.path, "\"components\" must be an array");
        for (auto& c : comps) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                return at(m.path, "a component needs a \"type\"");
            auto tn = c["type"].get<std::string>();
            auto* t = Registry::get().find(tn);
            if (!t || !t->create) return at(m.path, "unknown component type \"" + tn + "\"");
            for (auto& [k, _] : c.items())
                if (k != "type" && k != "fields" && k != "enabled")
                    return at(m.path, tn + ": unknown member \"" + k + "\"");
            auto comp = t->create();
            comp->owner_ = m.go;
            comp->type_ = t;
            if (c.contains("enabled")) {
                if (!c["enabled"].is_boolean()) return at(m.path, tn + ".enabled must be true or false");
                comp->enabled_ = c["enabled"].get<bool>();
            }
            m.go->components_.push_back(comp);
            madeComponents_.push_back(comp.get());
            if (c.contains("fields")) {
                if (!c["fields"].is_object()) return at(m.path, tn + ": \"fields\" must be an object");
                pending_.push_back({comp.get(), &c["fields"], m.prefabRoot});
            }
        }
        return {};
    }

    Status addChildren(const Making& m, const json& kids) {
        if (!kids.is_array()) return at(m.path, "\"children\" must be an array");
        for (auto& k : kids)
            if (auto made = makeObject(k, m.go, m.prefabRoot, m.depth + 1); !made) return made;
        return {};
    }

    // The prefab's part first, then what the use adds: components, children, then overrides
    // (applied once the whole batch exists).
    Status addContents(const Making& m, const json& spec, const json* base) {
        for (const json* layer : {base, &spec})
            if (layer && layer->contains("components"))
                if (auto added = addComponents(m, (*layer)["components"]); !added) return added;
        for (const json* layer : {base, &spec})
            if (layer && layer->contains("children"))
                if (auto added = addChildren(m, (*layer)["children"]); !added) return added;
        for (const json* layer : {base, &spec})
            if (layer && layer->contains("overrides")) overrides_.emplace_back(m.go, &(*layer)["overrides"]);
        return {};
    }

    Status makeObject(const json& spec, GameObject* parent, GameObject* prefabRoot, int depth) {
        if (depth > 64) return fail("scene file " + file_ + ": objects nested too deep");
        if (!spec.is_object()) return fail("scene file " + file_ + ": an object must be a JSON object");
        if (auto known = checkMembers(spec, parent); !known) return known;
        auto base = prefabOf(spec);
        if (!base) return fail(base.error());
        if (*base) prefabChain_.push_back(spec["prefab"].get<std::string>());
        struct PopChain {
            std::vector<std::string>* chain;
            ~PopChain() {
                if (chain) chain->pop_back();
            }
        } popChain{*base ? &prefabChain_ : nullptr};
        Layered layered{spec, *base};
        std::string name = "GameObject";
        if (auto* n = layered.get("name")) {
            if (!n->is_string()) return fail("scene file " + file_ + ": \"name\" must be a string");
            name = n->get<std::string>();
        }
        std::string path = parent ? parent->path() + "/" + name : name;
        if (auto counted = countObject(path); !counted) return counted;
        auto go = detail::makePooled<GameObject>(world_, name);
        if (auto set = setProperties(*go, layered, path); !set) return set;
        attach(go, parent);
        return addContents({go.get(), path, *base ? go.get() : prefabRoot, depth}, spec, *base);
    }

    // One entry of "overrides" on `root`: {"active": b, "name": s, "tag": s, "position": [...],
    // "rotation": [...], "fields": {"Type.field": v}}. Fields are queued with the rest.
    Status applyOverride(GameObject* root, const std::string& sub, const json& o) {
        GameObject* target = sub == "." ? root : root->find(sub);
        if (!target) return at(root->path(), "override target \"" + sub + "\" not found");
        if (!o.is_object()) return at(target->path(), "an override must be an object");
        for (auto& [k, v] : o.items()) {
            if (k == "active" && v.is_boolean())
                target->activeSelf_ = v.get<bool>();
            else if (k == "name" && v.is_string())
                target->name = v.get<std::string>();
            else if (k == "tag" && v.is_string())
                target->setTag(v.get<std::string>());
            else if (k == "position") {
                Vec3 p;
                if (auto e = decodeVec3(v, p); !e.empty()) return at(target->path(), e);
                target->transform().setLocalPosition(p);
            } else if (k == "rotation") {
                Vec3 r;
                if (auto e = decodeVec3(v, r); !e.empty()) return at(target->path(), e);
                target->transform().setLocalEulerAngles(r);
            } else if (k == "fields" && v.is_object()) {
                for (auto& [tf, val] : v.items()) {
                    auto dot = tf.find('.');
                    auto* t = dot == std::string::npos ? nullptr : Registry::get().find(tf.substr(0, dot));
                    auto* c = t ? target->getComponent(*t) : nullptr;
                    if (!c) return at(target->path(), "override \"" + tf + "\": no such component");
                    overrideFields_.push_back(std::make_unique<json>(json{{tf.substr(dot + 1), val}}));
                    pending_.push_back({c, overrideFields_.back().get(), root});
                }
            } else {
                return at(target->path(), "unknown override \"" + k + "\"");
            }
        }
        return {};
    }

    Status applyOverrides() {
        for (auto& [root, ov] : overrides_) {
            if (!ov->is_object()) return at(root->path(), "\"overrides\" must be an object");
            for (auto& [sub, o] : ov->items())
                if (auto applied = applyOverride(root, sub, o); !applied) return applied;
        }
        return {};
    }

    Status writeFields() {
        // An index, not a scan of every root per reference: loading stays linear in the scene's size.
        std::unordered_map<std::string_view, std::vector<GameObject*>> madeByName;
        madeByName.reserve(made_.size());
        for (auto& m : made_) madeByName[m->name].push_back(m.get());
        for (auto& p : pending_) {
            Resolver r;
            r.scene = &into_;
            r.world = &world_;
            r.prefabRoot = p.prefabRoot;
            r.madeByName = &madeByName;
            for (auto& [fname, val] : p.fields->items()) {
                auto* f = p.component->type().field(fname);
                if (!f)
                    return at(p.component->gameObject().path(),
                              p.component->type().name + " has no field \"" + fname + "\"");
                if (auto e = writeField(*f, p.component, val, &r); !e.empty())
                    return at(p.component->gameObject().path(),
                              p.component->type().name + "." + fname + ": " + e);
            }
        }
        return {};
    }

    Status validate() const {
        for (Component* c : madeComponents_)
            if (c->type().validate)
                if (auto e = c->type().validate(*c); !e.empty())
                    return at(c->gameObject().path(), c->type().name + ": " + e);
        return {};
    }

    SceneLoader& loader_;
    World& world_;
    const std::string& file_;
    Scene& into_;
    std::vector<Pending> pending_;
    std::vector<std::shared_ptr<GameObject>> made_;  // roots made by this batch
    std::vector<std::pair<GameObject*, const json*>> overrides_;
    std::vector<std::unique_ptr<json>> overrideFields_;
    std::vector<Component*> madeComponents_;
    // Objects made so far against the budget, and the prefabs being expanded, outermost first.
    std::size_t objectCount_ = 0;
    std::vector<std::string> prefabChain_;
};

Status SceneLoader::buildObjects(World& world, const json& list, const std::string& file, Scene& into,
                                 GameObject* attachTo) {
    return Batch(*this, world, file, into).run(list, attachTo);
}

}  // namespace engine
