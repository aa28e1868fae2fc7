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

const std::vector<std::string> kObjectKeys = {"name",  "tag",        "active",   "position", "rotation", "scale",
                                              "components", "children", "prefab", "overrides", "comment"};

}  // namespace

/// A component whose fields are set once every object of the file exists.
struct SceneLoader::Pending {
    Component* component;
    const json* fields;
    std::string objectPath;
    GameObject* prefabRoot;  // instance root for "./" paths, or null
    std::string file;
};

SceneLoader::SceneLoader(std::string contentDir) : dir_(std::move(contentDir)) {}

std::string SceneLoader::readJson(const std::string& path, json& out) {
    return readJsonFile(path, "scene file", out);
}

std::string SceneLoader::loadBuildOrder() {
    json j;
    auto path = dir_ + "/scenes/build.json";
    if (auto e = readJson(path, j); !e.empty()) return e;
    if (!j.is_object() || !j.contains("scenes") || !j["scenes"].is_array())
        return path + ": expected {\"scenes\": [names]}";
    order_.clear();
    for (auto& s : j["scenes"]) {
        if (!s.is_string()) return path + ": scene names must be strings";
        order_.push_back(s.get<std::string>());
    }
    return {};
}

std::string SceneLoader::prefab(const std::string& name, const json*& out) {
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos || name.empty())
        return "bad prefab name \"" + name + "\"";
    auto it = prefabCache_.find(name);
    if (it == prefabCache_.end()) {
        json j;
        if (auto e = readJson(dir_ + "/prefabs/" + name + ".json", j); !e.empty()) return e;
        if (!j.is_object()) return "prefab " + name + ": expected one object";
        it = prefabCache_.emplace(name, std::move(j)).first;
    }
    out = &it->second;
    return {};
}

std::string SceneLoader::build(World& world, std::string_view name, Scene& into) {
    int index = -1;
    for (size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == name) index = int(i);
    if (index < 0) return "[engine] scene \"" + std::string(name) + "\" is not in the build";
    into.buildIndex = index;
    into.name = std::string(name);
    auto file = dir_ + "/scenes/" + std::string(name) + ".json";
    if (std::error_code ec; std::filesystem::is_directory(file, ec))
        return "[engine] scene \"" + std::string(name) + "\": " + file + " is a directory";
    std::ifstream f(file);
    if (!f) return "[engine] scene \"" + std::string(name) + "\": cannot read " + file;
    std::stringstream ss;
    ss << f.rdbuf();
    return buildFromText(world, ss.str(), file, into);
}

std::string SceneLoader::buildFromText(World& world, const std::string& text, const std::string& file,
                                       Scene& into) {
    json root;
    if (auto e = parseJsonText(text, root); !e.empty()) return "scene file " + file + ": " + e;
    if (!root.is_object() || !root.contains("objects") || !root["objects"].is_array())
        return "scene file " + file + ": expected {\"objects\": [...]}";
    return buildObjects(world, root["objects"], file, into, nullptr);
}

std::string SceneLoader::instantiate(World& world, std::string_view name, GameObject* parent,
                                     std::shared_ptr<GameObject>& out) {
    json list = json::array({json{{"prefab", std::string(name)}}});
    auto& scene = parent && parent->scene() ? *parent->scene() : world.activeScene();
    auto err = buildObjects(world, list, "prefab " + std::string(name), scene, parent);
    if (!err.empty()) return err;
    out = parent ? parent->children().back() : scene.roots.back();
    return {};
}

std::string SceneLoader::buildObjects(World& world, const json& list, const std::string& file, Scene& into,
                                      GameObject* attachTo) {
    std::vector<Pending> pending;
    std::vector<std::shared_ptr<GameObject>> made;  // roots made by this call
    std::vector<std::pair<GameObject*, const json*>> overrides;
    std::vector<std::unique_ptr<json>> overrideFields;
    std::vector<std::pair<Component*, std::string>> madeComponents;
    // Objects made so far against the budget, and the prefabs being expanded, outermost first.
    std::size_t objectCount = 0;
    std::vector<std::string> prefabChain;

    // Objects are made inactive-less: components are attached but nothing is awake until the
    // World activates the finished scene.
    std::function<std::string(const json&, GameObject*, GameObject*, int)> make =
        [&](const json& spec, GameObject* parent, GameObject* prefabRoot, int depth) -> std::string {
        if (depth > 64) return "scene file " + file + ": objects nested too deep";
        if (!spec.is_object()) return "scene file " + file + ": an object must be a JSON object";
        for (auto& [k, _] : spec.items())
            if (std::find(kObjectKeys.begin(), kObjectKeys.end(), k) == kObjectKeys.end()) {
                std::string n = spec.contains("name") && spec["name"].is_string() ? spec["name"].get<std::string>() : "?";
                return where(file, parent ? parent->path() + "/" + n : n) + "unknown member \"" + k + "\"";
            }
        const json* base = nullptr;
        if (spec.contains("prefab")) {
            if (!spec["prefab"].is_string()) return "scene file " + file + ": \"prefab\" must be a name";
            if (auto e = prefab(spec["prefab"].get<std::string>(), base); !e.empty()) return "scene file " + file + ": " + e;
            prefabChain.push_back(spec["prefab"].get<std::string>());
        }
        struct PopChain {
            std::vector<std::string>* chain;
            ~PopChain() {
                if (chain) chain->pop_back();
            }
        } popChain{base ? &prefabChain : nullptr};
        auto get = [&](const char* key) -> const json* {
            if (spec.contains(key)) return &spec[key];
            if (base && base->contains(key)) return &(*base)[key];
            return nullptr;
        };
        std::string name = "GameObject";
        if (auto* n = get("name")) {
            if (!n->is_string()) return "scene file " + file + ": \"name\" must be a string";
            name = n->get<std::string>();
        }
        std::string path = parent ? parent->path() + "/" + name : name;
        auto fail = [&](const std::string& why) { return where(file, path) + why; };
        // Prefabs that include prefabs multiply: stop at the budget rather than fill memory.
        if (++objectCount > objectBudget_) {
            std::string chain;
            for (auto& p : prefabChain) chain += (chain.empty() ? "" : " > ") + p;
            return fail("more than " + std::to_string(objectBudget_) + " objects (the object budget)" +
                        (chain.empty() ? std::string() : "; expanding prefab chain " + chain));
        }
        auto go = detail::makePooled<GameObject>(world, name);
        if (auto* t = get("tag")) {
            if (!t->is_string()) return fail("\"tag\" must be a string");
            go->tag = t->get<std::string>();
        }
        if (auto* a = get("active")) {
            if (!a->is_boolean()) return fail("\"active\" must be true or false");
            go->activeSelf_ = a->get<bool>();
        }
        for (auto [key, isRot] : {std::pair{"position", false}, std::pair{"rotation", true}, std::pair{"scale", false}}) {
            auto* v = get(key);
            if (!v) continue;
            Vec3 x;
            if (auto e = decodeVec3(*v, x); !e.empty()) return fail(std::string(key) + ": " + e);
            if (isRot)
                go->transform().setLocalEulerAngles(x);
            else if (std::string(key) == "position")
                go->transform().localPosition = x;
            else
                go->transform().localScale = x;
        }
        go->parent_ = parent;
        go->scene_ = parent && parent->scene_ ? parent->scene_ : &into;
        if (parent)
            parent->children_.push_back(go);
        else
            made.push_back(go);
        GameObject* myPrefabRoot = base ? go.get() : prefabRoot;

        auto addComponents = [&](const json& comps) -> std::string {
            if (!comps.is_array()) return fail("\"components\" must be an array");
            for (auto& c : comps) {
                if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                    return fail("a component needs a \"type\"");
                auto tn = c["type"].get<std::string>();
                auto* t = Registry::get().find(tn);
                if (!t || !t->create) return fail("unknown component type \"" + tn + "\"");
                for (auto& [k, _] : c.items())
                    if (k != "type" && k != "fields" && k != "enabled")
                        return fail(tn + ": unknown member \"" + k + "\"");
                auto comp = t->create();
                comp->owner_ = go.get();
                comp->type_ = t;
                if (c.contains("enabled")) {
                    if (!c["enabled"].is_boolean()) return fail(tn + ".enabled must be true or false");
                    comp->enabled_ = c["enabled"].get<bool>();
                }
                go->components_.push_back(comp);
                madeComponents.emplace_back(comp.get(), path);
                if (c.contains("fields")) {
                    if (!c["fields"].is_object()) return fail(tn + ": \"fields\" must be an object");
                    pending.push_back({comp.get(), &c["fields"], path, myPrefabRoot, file});
                }
            }
            return {};
        };
        // Prefab components first, then the ones the use adds.
        if (base && base->contains("components"))
            if (auto e = addComponents((*base)["components"]); !e.empty()) return e;
        if (spec.contains("components"))
            if (auto e = addComponents(spec["components"]); !e.empty()) return e;

        auto addChildren = [&](const json& kids) -> std::string {
            if (!kids.is_array()) return fail("\"children\" must be an array");
            for (auto& k : kids)
                if (auto e = make(k, go.get(), myPrefabRoot, depth + 1); !e.empty()) return e;
            return {};
        };
        if (base && base->contains("children"))
            if (auto e = addChildren((*base)["children"]); !e.empty()) return e;
        if (spec.contains("children"))
            if (auto e = addChildren(spec["children"]); !e.empty()) return e;
        if (base && base->contains("overrides")) overrides.emplace_back(go.get(), &(*base)["overrides"]);
        if (spec.contains("overrides")) overrides.emplace_back(go.get(), &spec["overrides"]);
        return {};
    };

    if (!list.is_array()) return "scene file " + file + ": expected an array of objects";
    for (auto& spec : list)
        if (auto e = make(spec, attachTo, nullptr, 0); !e.empty()) return e;

    // Resolves "./x" against the prefab root, anything else from the scene root (or the
    // persistent scene), inactive objects included.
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

    // Overrides: {"Child/Path": {"active": b, "name": s, "position": [...], "fields": {"Type.field": v}}}
    for (auto& [root, ov] : overrides) {
        if (!ov->is_object()) return where(file, root->path()) + "\"overrides\" must be an object";
        for (auto& [sub, o] : ov->items()) {
            GameObject* target = sub == "." ? root : root->find(sub);
            if (!target) return where(file, root->path()) + "override target \"" + sub + "\" not found";
            if (!o.is_object()) return where(file, target->path()) + "an override must be an object";
            for (auto& [k, v] : o.items()) {
                if (k == "active" && v.is_boolean())
                    target->activeSelf_ = v.get<bool>();
                else if (k == "name" && v.is_string())
                    target->name = v.get<std::string>();
                else if (k == "tag" && v.is_string())
                    target->tag = v.get<std::string>();
                else if (k == "position") {
                    if (auto e = decodeVec3(v, target->transform().localPosition); !e.empty())
                        return where(file, target->path()) + e;
                } else if (k == "rotation") {
                    Vec3 r;
                    if (auto e = decodeVec3(v, r); !e.empty()) return where(file, target->path()) + e;
                    target->transform().setLocalEulerAngles(r);
                } else if (k == "fields" && v.is_object()) {
                    for (auto& [tf, val] : v.items()) {
                        auto dot = tf.find('.');
                        auto* t = dot == std::string::npos ? nullptr : Registry::get().find(tf.substr(0, dot));
                        auto* c = t ? target->getComponent(*t) : nullptr;
                        if (!c) return where(file, target->path()) + "override \"" + tf + "\": no such component";
                        overrideFields.push_back(std::make_unique<json>(json{{tf.substr(dot + 1), val}}));
                        pending.push_back({c, overrideFields.back().get(), target->path(), root, file});
                    }
                } else {
                    return where(file, target->path()) + "unknown override \"" + k + "\"";
                }
            }
        }
    }

    std::string err;
    // An index, not a scan of every root per reference: loading stays linear in the scene's size.
    std::unordered_map<std::string_view, std::vector<GameObject*>> madeByName;
    madeByName.reserve(made.size());
    for (auto& m : made) madeByName[m->name].push_back(m.get());
    for (auto& p : pending) {
        Resolver r;
        r.scene = &into;
        r.world = &world;
        r.prefabRoot = p.prefabRoot;
        r.madeByName = &madeByName;
        if (err.empty())
            for (auto& [fname, val] : p.fields->items()) {
                auto* f = p.component->type().field(fname);
                if (!f) {
                    err = where(file, p.objectPath) + p.component->type().name + " has no field \"" + fname + "\"";
                    break;
                }
                if (auto e = writeField(*f, p.component, val, &r); !e.empty()) {
                    err = where(file, p.objectPath) + p.component->type().name + "." + fname + ": " + e;
                    break;
                }
            }
    }
    if (!err.empty()) return err;
    for (auto& [c, path] : madeComponents)
        if (c->type().validate)
            if (auto e = c->type().validate(*c); !e.empty()) return where(file, path) + c->type().name + ": " + e;
    if (!attachTo)
        for (auto& m : made) into.roots.push_back(m);
    return {};
}

}  // namespace engine
