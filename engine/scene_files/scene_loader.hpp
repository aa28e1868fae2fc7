#pragma once
// Scene and prefab files (JSON) turned into objects. Every string wiring (types, fields,
// references, button bindings) is resolved here, once; a bad file fails with the file, the object
// path and the reason, and nothing of it reaches the running scene.
//
// Scene file content/scenes/<Name>.json: {"objects": [object, ...]}
// Object: {"name", "tag", "active", "position", "rotation" (Euler degrees), "scale",
//          "components": [{"type": "Text", "enabled": true, "fields": {"text": "Hi"}}],
//          "children": [object, ...]}
// Prefab use: {"prefab": "LevelHud", <any object member to override>,
//              "overrides": {"Child/Path": {"active": false, "fields": {"Text.text": "x"}}}}
// A prefab file content/prefabs/<name>.json is one object.
// References are object paths from the scene root ("Canvas/Loading"); inside a prefab, "./a/b" is
// relative to the prefab instance's root.
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/content_files.hpp"
#include "engine/core/reflect_impl.hpp"
#include "engine/core/result.hpp"
#include "engine/core/world.hpp"
#include "engine/scene_files/json_tree.hpp"

namespace engine {

class SceneLoader : public SceneProvider {
  public:
    /// `contentDir` holds scenes/ (with build.json) and prefabs/.
    explicit SceneLoader(std::string contentDir);
    /// Scenes and prefabs from `content` (a folder or an archive: engine/core/content_files.hpp).
    explicit SceneLoader(std::shared_ptr<const ContentFiles> content);

    /// Reads scenes/build.json.
    Status loadBuildOrder();
    Status build(World& world, std::string_view name, Scene& into) override;
    const std::vector<std::string>& buildOrder() const override { return order_; }
    Result<std::shared_ptr<GameObject>> instantiate(World& world, std::string_view prefab,
                                                    GameObject* parent) override;

    /// Builds a scene from JSON text already in memory (tests, benchmarks). `file` names it in errors.
    Status buildFromText(World& world, const std::string& text, const std::string& file, Scene& into);
    const ContentFiles& content() const { return *content_; }
    /// Gives back what is kept only to make later loads faster (the parsed prefab files); they are
    /// read again when next used. Between frames only.
    void dropCaches();

    /// Most objects one scene load or prefab instantiation may make, prefab expansion included.
    void setObjectBudget(std::size_t budget) { objectBudget_ = budget; }
    static constexpr std::size_t kDefaultObjectBudget = 100'000;

  private:
    class Batch;
    class SceneObjects;
    Result<nlohmann::json> readJson(const std::string& path);
    /// The prefab file's object, read once and cached.
    Result<JsonView> prefab(const std::string& name);

    std::shared_ptr<const ContentFiles> content_;
    std::vector<std::string> order_;
    std::size_t objectBudget_ = kDefaultObjectBudget;
    std::map<std::string, std::unique_ptr<JsonTree>, std::less<>> prefabCache_;
};

}  // namespace engine
