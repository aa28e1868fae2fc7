#pragma once

// The World owns the scenes, the clock, the timed sequences and delayed calls, the injected
// services, and runs one frame in a fixed order:
//   1. input      systems read devices; queued keys and pointers become this frame's input
//   2. update     start() for components live for the first time, then update() on every live one
//   3. sequences  timed sequences whose wait ended, then delayed calls that are due
//   4. fixed      physics steps of 0.02 s from an accumulator of scaled time (none at time scale 0):
//                 fixedUpdate() on every live component, then the systems' step (physics, triggers)
//   5. late       lateUpdate() on every live component
//   6. render     systems draw
//   7. end        queued destroys, then a pending scene switch
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/callback.hpp"
#include "engine/core/coroutine.hpp"
#include "engine/core/input.hpp"
#include "engine/core/object.hpp"
#include "engine/core/result.hpp"

namespace engine {

class PrefStore;
class HttpClient;
class CredentialStore;
class Settings;
class Platform;
class AdMediation;
class AdNetwork;
class GameServicesClient;
class ReplayTap;
class Trace;
class Languages;

/// Services the behaviours use; owned by the app (or a test), injected into the world.
struct Services {
    PrefStore* prefs = nullptr;
    HttpClient* http = nullptr;
    CredentialStore* credentials = nullptr;
    const Settings* settings = nullptr;
    Platform* platform = nullptr;
    AdMediation* ads = nullptr;
    AdNetwork* adNetwork = nullptr;
    GameServicesClient* gameServices = nullptr;
    /// The language the UI shows its texts in; English (the texts as written) when null.
    Languages* languages = nullptr;
    /// Set while a run is recorded or played back (engine/core/replay.hpp).
    ReplayTap* replay = nullptr;
};

struct Time {
    float timeScale = 1;
    float deltaTime = 0;  // scaled frame time (the fixed step inside fixedUpdate)
    float unscaledDeltaTime = 0;
    double time = 0;  // scaled seconds since start
    double unscaledTime = 0;
    float fixedDeltaTime = 0.02f;
    long frameCount = 0;
    bool inFixedStep = false;
};

/// An engine subsystem driven by the frame (physics, renderer, audio, UI input).
class System {
  public:
    virtual ~System() = default;
    virtual void onInput(World&) {}
    /// After every live component's fixedUpdate, once per step of `dt` seconds.
    virtual void onFixedStep(World&, float /*dt*/) {}
    virtual void onLateUpdate(World&) {}
    virtual void onRender(World&) {}
    /// After a new active scene's objects were activated (still inside the load, before its
    /// first frame): the place for load-time work such as building static geometry.
    virtual void onSceneLoaded(World&) {}
    /// After the next scene's objects were built and before any of them goes live (the old scene
    /// is still active): the place to prepare in bulk what their activation will ask for.
    virtual void onSceneBuilt(World&, Scene& /*next*/) {}
    /// Before the scene's objects are destroyed.
    virtual void onSceneUnload(World&) {}
};

/// Builds scenes by name (from scene files) and instantiates prefabs.
class SceneProvider {
  public:
    virtual ~SceneProvider() = default;
    /// Fills `into` with the scene's objects (not yet awake); fails naming the file, the object
    /// path and the reason.
    virtual Status build(World& world, std::string_view name, Scene& into) = 0;
    virtual const std::vector<std::string>& buildOrder() const = 0;
    /// Creates an instance of a prefab under `parent` (or the active scene's root).
    virtual Result<std::shared_ptr<GameObject>> instantiate(World& world, std::string_view prefab,
                                                            GameObject* parent) = 0;
};

class World {
  public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Services services;
    /// Fixed-step time carried over to the next frame, seconds.
    double fixedAccumulator() const { return fixedAccumulator_; }
    /// Puts the clock where a recorded run found it, so a playback's waits and steps fall on the
    /// same frames (between frames only).
    void restoreClock(double time, double unscaledTime, long frameCount, double fixedAccumulator);
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Input& input() { return input_; }
    Trace& trace() { return *trace_; }

    /// Runs one frame of `unscaledDt` seconds (a replay's tap may run more, or none).
    void frame(float unscaledDt);

    // --- systems
    void addSystem(std::shared_ptr<System> s) { systems_.push_back(std::move(s)); }
    template <class S>
    S* system() const {
        for (auto& s : systems_)
            if (auto* p = dynamic_cast<S*>(s.get())) return p;
        return nullptr;
    }

    // --- objects
    /// Creates an active object under `parent` or at the root of the active scene.
    GameObject* createObject(std::string name, GameObject* parent = nullptr);
    /// Queues the object (and its children) for destruction at the end of the frame.
    void destroy(GameObject* go);
    void destroy(Component* c);
    /// Moves a root object to the scene that survives scene changes.
    void dontDestroyOnLoad(GameObject* go);
    /// First active object with this name (or path "a/b"), active scene first.
    GameObject* find(std::string_view nameOrPath) const;
    /// First object with this name, switched off ones included.
    GameObject* findIncludingInactive(std::string_view name) const;
    /// First active object with this tag. Repeated lookups of a tag are answered from a small cache
    /// that any change to the hierarchy (objects made, destroyed, switched, re-parented, retagged,
    /// scenes swapped) invalidates, so a per-frame lookup costs nothing that grows with the scene.
    GameObject* findWithTag(std::string_view tag) const;
    std::vector<GameObject*> findGameObjectsWithTag(std::string_view tag) const;
    /// The live instance of a component type (first in scene order); null when none.
    Component* findObjectOfType(const TypeInfo& t, bool includeInactive = false) const;
    template <class T>
    T* findObjectOfType(bool includeInactive = false) const {
        T* found = nullptr;
        visit([&](GameObject& g) {
            if (found || (!includeInactive && !g.activeInHierarchy())) return;
            found = g.getComponent<T>();
        });
        return found;
    }
    template <class T>
    std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        visit([&](GameObject& g) {
            if (!includeInactive && !g.activeInHierarchy()) return;
            for (auto& c : g.components())
                if (auto* p = dynamic_cast<T*>(c.get())) out.push_back(p);
        });
        return out;
    }
    /// Calls fn for every object of the active and persistent scenes, parents before children.
    void visit(FunctionRef<void(GameObject&)> fn) const;
    /// Changes whenever the set, order, activity or tags of the visited objects may have changed.
    std::uint64_t hierarchyVersion() const { return hierarchyVersion_; }
    void hierarchyChanged() { ++hierarchyVersion_; }

    // --- scenes
    void setSceneProvider(SceneProvider* p) { provider_ = p; }
    SceneProvider* sceneProvider() const { return provider_; }
    /// Replaces the active scene at the end of this frame.
    void loadScene(std::string_view name);
    /// Replaces the active scene on a later frame; the current one keeps running until then.
    void loadSceneAsync(std::string_view name);
    /// Reloads the active scene by its build position, at the end of this frame.
    void reloadActiveScene();
    /// Loads a scene now (app start, tests). Returns "" or the load error.
    std::string loadSceneNow(std::string_view name, std::string_view how = "immediate");
    Scene& activeScene() { return *active_; }
    Scene& persistentScene() { return *persistent_; }
    bool sceneSwitchPending() const { return !pendingScene_.empty(); }
    /// Called with the message when a scene fails to load (default: log it). The active scene
    /// is then whatever `errorScene` built, or the old one when none is set.
    Callback<void(const std::string&)> onLoadError;
    Callback<void(World&, Scene&, const std::string&)> errorScene;
    /// The name of the scene whose load failed last ("" before any failure).
    const std::string& failedSceneName() const { return failedScene_; }
    /// Instantiates a prefab by name (through the scene provider).
    GameObject* instantiate(std::string_view prefab, GameObject* parent = nullptr);

    // --- sequences and delayed calls
    void startCoroutine(Component& owner, Co co);
    void stopCoroutines(Component& owner);
    /// Calls operation `op` of `owner` after `delay` seconds of scaled time, then every `rate`
    /// seconds when rate > 0. Unknown operations are a programmer error and are logged.
    void invoke(Component& owner, std::string_view op, float delay, float rate = -1);
    void cancelInvoke(Component& owner, std::string_view op = {});
    bool isInvoking(const Component& owner, std::string_view op = {}) const;
    size_t sequenceCount() const;

    // --- internal hooks used by GameObject and Component
    void objectActivationChanged(GameObject& go, bool nowActive);
    void componentEnabledChanged(Component& c);
    void componentAdded(Component& c);
    /// Takes a component off call list `k` (0 update, 1 fixed, 2 late) for good: its type does
    /// not override that callback.
    void dropFromCallList(Component& c, int k);
    /// Takes this one component off call list `k` until it next goes live.
    void dropFromCallListWhileLive(Component& c, int k) { dropSlot(c, k); }
    static World* current();  // the world whose frame is running (for detail code only)

  private:
    void frameOnce(float unscaledDt);
    struct Sequence;
    struct Invocation;
    void makeLive(Component& c);
    void makeDead(Component& c);
    void activateTree(GameObject& go);
    void deactivateTree(GameObject& go);
    void destroyNow(GameObject& go);
    void runStarts();
    void runSequences();
    void runInvocations();
    void runDestroys();
    void runSceneSwitch();
    void unloadActive();
    std::string buildAndActivate(std::string name, std::string_view how);
    void compactLive();
    void addToCallLists(Component& c);
    void removeFromCallLists(Component& c);
    void runCallList(int k);
    void dropSlot(Component& c, int k);

    Time time_;
    Input input_;
    std::unique_ptr<Trace> trace_;
    double fixedAccumulator_ = 0;
    std::vector<std::shared_ptr<System>> systems_;
    std::unique_ptr<Scene> active_, persistent_;
    std::uint64_t hierarchyVersion_ = 1;
    struct TagLookup {
        std::string tag;
        GameObject* found = nullptr;
        std::uint64_t version = 0;  // 0: empty
    };
    mutable std::array<TagLookup, 4> tagLookups_{};
    mutable unsigned nextTagLookup_ = 0;
    SceneProvider* provider_ = nullptr;
    struct CallList {
        std::vector<Component*> items;
        bool dirty = false;
    };
    CallList lists_[3];  // started, live components by callback
    std::vector<Ref<Component>> pendingStart_;
    std::vector<Ref<Component>> startBatch_;  // the starts runStarts is running
    std::vector<std::unique_ptr<Sequence>> sequences_;
    std::vector<std::unique_ptr<Invocation>> invocations_;
    std::vector<Ref<GameObject>> destroyObjects_;
    std::vector<Ref<Component>> destroyComponents_;
    std::string pendingScene_;
    std::string failedScene_;
    std::string pendingHow_;
    long pendingFrame_ = 0;
    detail::SequenceClock clock_;
    struct TreeFrame;
    std::vector<std::shared_ptr<Component>> compStack_;  // activateTree / deactivateTree copies
    std::vector<std::shared_ptr<GameObject>> kidStack_;
};

}  // namespace engine
