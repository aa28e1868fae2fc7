/*
 * Drives the engine's objects through their lives, one frame at a time. A frame advances the
 * clock, then runs input, starts, updates, sequences, delayed calls, fixed steps, late updates and
 * rendering, and only at its end carries out the destroys and the scene switch asked for earlier.
 * Components move between a pending-start queue and three call lists; removal empties a slot, and
 * a later compaction closes the gaps, so callbacks may change the world while a list is being
 * walked. Sequences and delayed calls are likewise marked dead first and freed later. A version
 * counter, raised when the hierarchy changes, keeps cached tag lookups honest.
 */
#include "engine/core/world.hpp"

#include <algorithm>
#include <functional>

#include "engine/core/log.hpp"
#include "engine/core/pool.hpp"
#include "engine/core/replay.hpp"
#include "engine/core/trace.hpp"

namespace engine {

// Set and restored together with currentWorld by CurrentGuard.
thread_local detail::SequenceClock* detail::currentClock = nullptr;

namespace {
thread_local World* currentWorld = nullptr;
// Makes a world and its clock current for a scope and puts the former pair back, so nested entries
// (a sequence started inside a frame, say) leave the outer one as it was.
struct CurrentGuard {
    World* prev;
    detail::SequenceClock* prevClock;
    CurrentGuard(World* w, detail::SequenceClock* c) : prev(currentWorld), prevClock(detail::currentClock) {
        currentWorld = w;
        detail::currentClock = c;
    }
    ~CurrentGuard() {
        currentWorld = prev;
        detail::currentClock = prevClock;
    }
};
}  // namespace

// One coroutine run for a component. `owner` tells whether the component still exists; `ownerRaw`
// is only compared, never followed, so it may outlive its target. `running` is set around each
// resume, which keeps stopCoroutines from destroying a coroutine that is still executing.
struct World::Sequence {
    Ref<Component> owner;
    Component* ownerRaw;
    Co::Handle h;
    bool dead = false;
    bool running = false;
};

// A delayed call. `at` is in scaled time, so it stands still while timeScale is 0; a `rate` above
// 0 repeats the call, anything else makes it run once.
struct World::Invocation {
    Ref<Component> owner;
    Component* ownerRaw;
    std::string op;
    const OpInfo* info;
    double at;
    float rate;
    bool dead = false;
};

World* World::current() { return currentWorld; }

// Empties the slot instead of erasing it, so indexes held by a running runCallList and by other
// components stay right until compactLive. The pointer comparison keeps an outdated index from
// emptying another component's slot.
void World::dropSlot(Component& c, int k) {
    long i = c.listIndex_[k];
    auto& l = lists_[k];
    if (i >= 0 && size_t(i) < l.items.size() && l.items[size_t(i)] == &c) {
        l.items[size_t(i)] = nullptr;
        l.dirty = true;
    }
    c.listIndex_[k] = -1;
}

World::World()
    : trace_(std::make_unique<Trace>()),
      active_(std::make_unique<Scene>()),
      persistent_(std::make_unique<Scene>()) {
    persistent_->name = "DontDestroyOnLoad";
    // The trace keeps these pointers and not copies, so time_ has to live as long as the trace
    // uses them.
    trace_->setClock(&time_.unscaledTime, &time_.frameCount);
}

World::~World() {
    // Coroutines go first, while the components their locals may refer to still exist. The call
    // lists hold plain pointers and are emptied before the scenes that own the objects.
    CurrentGuard g(this, &clock_);
    for (auto& s : sequences_)
        if (s->h) s->h.destroy();
    sequences_.clear();
    // Scenes unload without callbacks into half-destroyed systems.
    for (auto& s : systems_) s->onSceneUnload(*this);
    for (auto& l : lists_) l.items.clear();
    active_.reset();
    persistent_.reset();
}

// ---------------------------------------------------------------- frame

void World::restoreClock(double time, double unscaledTime, long frameCount, double fixedAccumulator) {
    // These are the values from before a frame: the next frameOnce adds 1 to frameCount and its
    // own dt to the times.
    time_.time = time;
    time_.unscaledTime = unscaledTime;
    time_.frameCount = frameCount;
    fixedAccumulator_ = fixedAccumulator;
}

void World::frame(float dt) {
    // A replay may run several frames in one tick (fast playback) or none (paused: the picture
    // is drawn again), and gives each frame the time it had when it was recorded.
    const int n = services.replay ? services.replay->framesPerTick() : 1;
    // Only rendering runs here: clock, input, destroys and a pending scene switch all wait for a
    // tick with a frame in it.
    if (n <= 0) {
        CurrentGuard g(this, &clock_);
        for (auto& s : systems_) s->onRender(*this);
        return;
    }
    // The frame time is asked for once per frame, not once per tick, since recorded frames may
    // differ in length.
    for (int i = 0; i < n; ++i) frameOnce(services.replay ? services.replay->frameTime(dt) : dt);
}

void World::frameOnce(float dt) {
    CurrentGuard g(this, &clock_);
    time_.frameCount++;
    time_.unscaledDeltaTime = dt;
    // With timeScale 0 the scaled time stands still while the unscaled time runs on, which is what
    // lets realtime waits end during a pause.
    time_.deltaTime = dt * time_.timeScale;
    time_.time += double(time_.deltaTime);
    time_.unscaledTime += double(dt);
    clock_ = {time_.frameCount, time_.time, time_.unscaledTime};

    // 1. input
    input_.beginFrame();
    for (auto& s : systems_) s->onInput(*this);

    // 2. start and update
    runStarts();
    runCallList(0);
    compactLive();

    // 3. sequences and delayed calls
    runSequences();
    runInvocations();

    // 4. fixed steps
    if (time_.timeScale > 0) {
        // Whole steps are taken out and the rest carried over: with a step of 0.02 and an empty
        // accumulator, a frame of 0.05 runs two steps and keeps 0.01. The 1e-9 keeps a rounding
        // error from pushing a due step into the next frame.
        fixedAccumulator_ += double(time_.deltaTime);
        int steps = 0;
        const double fdt = time_.fixedDeltaTime;
        while (fixedAccumulator_ + 1e-9 >= fdt && steps < 8) {
            fixedAccumulator_ -= fdt;
            ++steps;
            time_.inFixedStep = true;
            // Code that reads deltaTime during a step sees the step length; the frame's own value
            // comes back afterwards for late update.
            float saved = time_.deltaTime;
            time_.deltaTime = time_.fixedDeltaTime;
            runCallList(1);
            for (auto& s : systems_) s->onFixedStep(*this, time_.fixedDeltaTime);
            time_.deltaTime = saved;
            time_.inFixedStep = false;
        }
        // With a step of 0.02, a stall of 0.5 runs 8 steps (0.16) and drops the remaining 0.34. A
        // remainder of one step or less is still carried over.
        if (steps == 8 && fixedAccumulator_ > fdt) fixedAccumulator_ = 0;  // never spiral after a stall
    }
    // Compaction sits between passes, when no loop holds an index into the lists.
    compactLive();

    // 5. late update
    runCallList(2);
    for (auto& s : systems_) s->onLateUpdate(*this);
    compactLive();

    // 6. render
    for (auto& s : systems_) s->onRender(*this);

    // 7. destroys, then a scene switch
    runDestroys();
    // Last in the frame, so the old scene is not torn down under a running pass. Rendering has
    // already happened, so objects destroyed this frame were still drawn in it.
    runSceneSwitch();
}

void World::runStarts() {
    // Starts may make further components live; those start in the next frame.
    // The two lists swap storage, so a component going live does not allocate once both have grown.
    if (pendingStart_.empty()) return;
    // After the swap, makeLive adds to the other list, so the loop below never sees its own
    // storage grow.
    startBatch_.swap(pendingStart_);
    for (auto& r : startBatch_) {
        auto* c = r.get();
        // A component switched off and on again before its start is queued twice; started_ drops
        // the second entry. One that is off now is skipped, and makeLive queues it again later.
        if (!c || c->started_ || !c->live_) continue;
        // Set before the call, so a component that switches itself off and on inside start() goes
        // straight to the call lists and is not started again.
        c->started_ = true;
        c->start();
        if (c->live_) addToCallLists(*c);
    }
    startBatch_.clear();
}

// `k` picks the list and the callback: 0 update, 1 fixedUpdate, 2 lateUpdate.
void World::runCallList(int k) {
    auto& items = lists_[k].items;
    // Index loop: callbacks may add (appended, called this pass) or remove (slot emptied) entries.
    for (size_t i = 0; i < items.size(); ++i) {
        Component* c = items[i];
        if (!c) continue;
        if (k == 0)
            c->update();
        else if (k == 1)
            c->fixedUpdate();
        else
            c->lateUpdate();
    }
}

// Adding twice is harmless: a list where the component already has an index is passed over.
void World::addToCallLists(Component& c) {
    for (int k = 0; k < 3; ++k) {
        if (c.type_->skipsCall[k] || c.listIndex_[k] >= 0) continue;
        c.listIndex_[k] = long(lists_[k].items.size());
        lists_[k].items.push_back(&c);
    }
}

void World::removeFromCallLists(Component& c) {
    for (int k = 0; k < 3; ++k) dropSlot(c, k);
}

// The mark goes on the type, so later components of that type are never added to list `k`. Those
// already listed stay until they are dropped themselves.
void World::dropFromCallList(Component& c, int k) {
    c.type_->skipsCall[k] = true;
    dropSlot(c, k);
}

// Closes the gaps without changing the call order and rewrites each moved component's index: [A,
// null, C] becomes [A, C], and C's index goes from 2 to 1. Run during a runCallList pass, it would
// make that pass skip entries.
void World::compactLive() {
    for (int k = 0; k < 3; ++k) {
        auto& l = lists_[k];
        if (!l.dirty) continue;
        size_t w = 0;
        for (size_t i = 0; i < l.items.size(); ++i)
            if (l.items[i]) {
                l.items[w] = l.items[i];
                l.items[w]->listIndex_[k] = long(w);
                ++w;
            }
        l.items.resize(w);
        l.dirty = false;
    }
}

// ---------------------------------------------------------------- liveness

void World::makeLive(Component& c) {
    if (c.live_) return;
    if (!c.awoken_) {
        c.awoken_ = true;
        c.awake();
        // awake() may have disabled the component, switched its object off or queued its
        // destruction, so the conditions are tested again.
        if (!c.enabled_ || !c.owner_->activeInHierarchy() || c.destroyQueued_) return;
    }
    // Set before onEnable, so a component that disables itself there is seen as live and gets its
    // onDisable.
    c.live_ = true;
    // Only components that have started get called; the others wait for runStarts, which adds them
    // to the lists after start().
    if (c.started_)
        addToCallLists(c);
    else
        pendingStart_.push_back(c.ref());
    c.onEnable();
}

void World::makeDead(Component& c) {
    if (!c.live_) return;
    // Cleared before onDisable, so a nested call returns at once. An entry left in pendingStart_
    // is filtered out by runStarts.
    c.live_ = false;
    removeFromCallLists(c);
    c.onDisable();
}

// Tree walks copy each object's components and children before calling out (a callback may add
// or remove some). The copies live on one stack kept by the world, so switching objects on and
// off allocates nothing once it has grown.
struct World::TreeFrame {
    // Positions are kept as offsets, since a nested walk may grow a stack and move its storage.
    // comps() and kids() measure up to the top of the stack, so they are right only while this is
    // the innermost frame; the destructor restores that by cutting back to its base.
    World& w;
    std::size_t compBase, kidBase;
    TreeFrame(World& world, GameObject& go)
        : w(world), compBase(w.compStack_.size()), kidBase(w.kidStack_.size()) {
        w.compStack_.insert(w.compStack_.end(), go.components_.begin(), go.components_.end());
    }
    void takeChildren(GameObject& go) {
        w.kidStack_.insert(w.kidStack_.end(), go.children_.begin(), go.children_.end());
    }
    std::size_t comps() const { return w.compStack_.size() - compBase; }
    Component& comp(std::size_t i) const { return *w.compStack_[compBase + i]; }
    std::size_t kids() const { return w.kidStack_.size() - kidBase; }
    GameObject& kid(std::size_t i) const { return *w.kidStack_[kidBase + i]; }
    ~TreeFrame() {
        w.compStack_.resize(compBase);
        w.kidStack_.resize(kidBase);
    }
};

void World::activateTree(GameObject& go) {
    if (!go.activeSelf_) return;
    // Keeps the object alive through the walk, even if a callback removes its last other owner.
    auto keep = go.shared_from_this();
    TreeFrame f(*this, go);
    for (std::size_t i = 0; i < f.comps(); ++i) {
        Component& c = f.comp(i);
        if (!go.activeInHierarchy()) return;  // a callback switched the object off again
        // awake() runs for disabled components too, once their object is active; only makeLive
        // below depends on enabled_.
        if (!c.awoken_ && !c.destroyQueued_) {
            c.awoken_ = true;
            c.awake();
        }
        if (c.enabled_ && !c.destroyQueued_ && go.activeInHierarchy()) makeLive(c);
    }
    // Children are copied only after the components' callbacks, so a child added by an awake() is
    // visited too. One that has moved to another parent since the copy is skipped.
    f.takeChildren(go);
    for (std::size_t i = 0; i < f.kids(); ++i)
        if (GameObject& ch = f.kid(i); ch.parent_ == &go) activateTree(ch);
}

void World::deactivateTree(GameObject& go) {
    auto keep = go.shared_from_this();
    TreeFrame f(*this, go);
    for (std::size_t i = 0; i < f.comps(); ++i) {
        // Switching an object off ends its sequences for good; delayed calls are kept.
        stopCoroutines(f.comp(i));
        makeDead(f.comp(i));
    }
    f.takeChildren(go);
    // A child that is switched off itself already had its subtree taken down, so it needs no
    // visit.
    for (std::size_t i = 0; i < f.kids(); ++i)
        if (GameObject& ch = f.kid(i); ch.activeSelf_) deactivateTree(ch);
}

void World::objectActivationChanged(GameObject& go, bool nowActive) {
    // Outdates the cached tag lookups, which hold only active objects.
    ++hierarchyVersion_;
    if (nowActive)
        activateTree(go);
    else
        deactivateTree(go);
}

void World::componentEnabledChanged(Component& c) {
    if (!c.owner_->scene_) return;
    if (c.enabled_ && c.owner_->activeInHierarchy() && !c.destroyQueued_)
        makeLive(c);
    else
        makeDead(c);
}

void World::componentAdded(Component& c) {
    // On an inactive object, or one outside a scene, nothing happens yet; activateTree wakes the
    // component when the object is switched on.
    if (c.owner_->scene_ && c.owner_->activeInHierarchy()) {
        if (!c.awoken_) {
            c.awoken_ = true;
            c.awake();
        }
        if (c.enabled_ && c.owner_->activeInHierarchy()) makeLive(c);
    }
}

// ---------------------------------------------------------------- objects

GameObject* World::createObject(std::string name, GameObject* parent) {
    ++hierarchyVersion_;
    auto go = detail::makePooled<GameObject>(*this, std::move(name));
    if (parent) {
        go->parent_ = parent;
        go->scene_ = parent->scene_;
        parent->children_.push_back(go);
    } else {
        // The parent or the scene holds the owning pointer; callers get a plain one.
        go->scene_ = active_.get();
        active_->roots.push_back(go);
    }
    return go.get();
}

void World::destroy(GameObject* go) {
    if (!go || go->destroyQueued_) return;
    // The flag makes repeated requests harmless. The object stays usable until runDestroys at the
    // end of the frame.
    go->destroyQueued_ = true;
    destroyObjects_.push_back(go->ref());
}

void World::destroy(Component* c) {
    if (!c || c->destroyQueued_) return;
    c->destroyQueued_ = true;
    destroyComponents_.push_back(c->ref());
}

void World::destroyNow(GameObject& go) {
    ++hierarchyVersion_;
    auto keep = go.shared_from_this();
    // Deactivating first means that each live component gets onDisable before any onDestroy in the
    // tree.
    if (go.activeInHierarchy()) deactivateTree(go);
    std::function<void(GameObject&)> fire = [&](GameObject& g) {
        for (auto& c : g.components_) {
            stopCoroutines(*c);
            // A component that never woke gets no onDestroy, so the two callbacks stay paired.
            if (c->awoken_) c->onDestroy();
        }
        for (auto& ch : g.children_) fire(*ch);
    };
    fire(go);
    if (go.parent_)
        std::erase(go.parent_->children_, keep);
    else if (go.scene_)
        std::erase(go.scene_->roots, keep);
    go.parent_ = nullptr;
    go.scene_ = nullptr;
    go.transform_.markMoved();  // off its parent: a handle still held reads the local placement
}

void World::runDestroys() {
    // The queue is moved out before the loop, so a component destroy requested by a callback waits
    // for the next frame. The object queue is taken only after this loop, so objects queued by
    // these callbacks still go now.
    auto comps = std::move(destroyComponents_);
    destroyComponents_.clear();
    for (auto& r : comps)
        if (auto sp = r.lock()) {
            stopCoroutines(*sp);
            makeDead(*sp);
            if (sp->awoken_) sp->onDestroy();
            std::erase(sp->owner_->components_, sp);
        }
    auto objs = std::move(destroyObjects_);
    destroyObjects_.clear();
    for (auto& r : objs)
        if (auto sp = r.lock()) destroyNow(*sp);
    compactLive();
}

void World::dontDestroyOnLoad(GameObject* go) {
    ++hierarchyVersion_;
    if (!go) return;
    while (go->parent_) go = go->parent_;  // only roots survive; a child takes its root along
    if (go->scene_ == persistent_.get()) return;
    auto sp = go->shared_from_this();
    std::erase(go->scene_->roots, sp);
    // unloadActive destroys only the active scene's roots, so moving the root here is what lets
    // the tree survive.
    persistent_->roots.push_back(sp);
    std::function<void(GameObject&)> mark = [&](GameObject& g) {
        g.scene_ = persistent_.get();
        for (auto& c : g.children_) mark(*c);
    };
    mark(*go);
}

// Walks parents before children, the active scene before the persistent one, inactive objects
// included. The child lists are not copied, so `fn` must not add, remove or move objects.
void World::visit(FunctionRef<void(GameObject&)> fn) const {
    std::function<void(GameObject&)> walk = [&](GameObject& g) {
        fn(g);
        for (auto& c : g.children_) walk(*c);
    };
    for (auto* s : {active_.get(), persistent_.get()})
        for (auto& r : s->roots) walk(*r);
}

GameObject* World::find(std::string_view name) const {
    // A name with a slash is searched as a path in each scene; an inactive match counts as none,
    // and the next scene is tried.
    if (name.find('/') != std::string_view::npos) {
        for (auto* s : {active_.get(), persistent_.get()})
            if (auto* g = s->find(name); g && g->activeInHierarchy()) return g;
        return nullptr;
    }
    GameObject* found = nullptr;
    std::function<void(GameObject&)> walk = [&](GameObject& g) {
        // Skipping a switched-off object skips its whole subtree, so whatever is reached is active
        // in the hierarchy.
        if (found || !g.activeSelf_) return;
        if (g.name == name) {
            found = &g;
            return;
        }
        for (auto& c : g.children_) walk(*c);
    };
    for (auto* s : {active_.get(), persistent_.get()})
        for (auto& r : s->roots) walk(*r);
    return found;
}

GameObject* World::findIncludingInactive(std::string_view name) const {
    GameObject* found = nullptr;
    visit([&](GameObject& g) {
        if (!found && (g.name == name || g.path() == name)) found = &g;
    });
    return found;
}

GameObject* World::findWithTag(std::string_view tag) const {
    // An entry holds only for the hierarchyVersion_ it was made at, so code that adds, removes or
    // switches objects must raise the version, or a stale pointer could be returned. A search that
    // found nothing is cached as well, as null.
    for (auto& l : tagLookups_)
        if (l.version == hierarchyVersion_ && l.tag == tag) return l.found;
    GameObject* found = nullptr;
    visit([&](GameObject& g) {
        if (!found && g.activeInHierarchy() && g.tag() == tag) found = &g;
    });
    // Entries are overwritten in turn; assigning into the old string lets its storage be reused.
    auto& slot = tagLookups_[nextTagLookup_++ % tagLookups_.size()];
    slot.tag.assign(tag);
    slot.found = found;
    slot.version = hierarchyVersion_;
    return found;
}

std::vector<GameObject*> World::findGameObjectsWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    visit([&](GameObject& g) {
        if (g.activeInHierarchy() && g.tag() == tag) out.push_back(&g);
    });
    return out;
}

Component* World::findObjectOfType(const TypeInfo& t, bool includeInactive) const {
    Component* found = nullptr;
    visit([&](GameObject& g) {
        if (found || (!includeInactive && !g.activeInHierarchy())) return;
        found = g.getComponent(t);
    });
    return found;
}

GameObject* World::instantiate(std::string_view prefab, GameObject* parent) {
    if (!provider_) {
        Log::engine("no scene provider to instantiate \"" + std::string(prefab) + "\"");
        return nullptr;
    }
    auto made = provider_->instantiate(*this, prefab, parent);
    // A failed result brings its own reason; a successful one holding a null pointer gets a
    // message here.
    if (!made || !*made) {
        Log::engine(!made ? made.error() : "prefab \"" + std::string(prefab) + "\" made nothing");
        return nullptr;
    }
    std::shared_ptr<GameObject>& out = *made;
    // Components already awake are not woken again, so each awake() still runs once.
    if (out->activeInHierarchy()) activateTree(*out);
    return out.get();
}

// ---------------------------------------------------------------- scenes

void World::loadScene(std::string_view name) {
    // Only notes the request, replacing any earlier one; runSceneSwitch acts on it at the end of
    // the frame.
    pendingScene_ = std::string(name);
    pendingHow_ = "immediate";
    pendingFrame_ = time_.frameCount;
}

void World::loadSceneAsync(std::string_view name) {
    if (!pendingScene_.empty() && pendingHow_ != "background") return;  // an immediate load wins
    pendingScene_ = std::string(name);
    pendingHow_ = "background";
    // Held one frame longer than an immediate load: asked for in frame 100, the switch comes at
    // the end of frame 101.
    pendingFrame_ = time_.frameCount + 1;
}

void World::reloadActiveScene() {
    std::string name = active_->name;
    if (provider_) {
        auto& order = provider_->buildOrder();
        // An index outside the build order leaves the scene's own name in use.
        if (active_->buildIndex >= 0 && size_t(active_->buildIndex) < order.size())
            name = order[size_t(active_->buildIndex)];
    }
    pendingScene_ = name;
    pendingHow_ = "reload";
    pendingFrame_ = time_.frameCount;
}

void World::runSceneSwitch() {
    if (pendingScene_.empty() || time_.frameCount < pendingFrame_) return;
    std::string name = std::move(pendingScene_);
    std::string how = std::move(pendingHow_);
    // Cleared before the build, so a load requested by the new scene's callbacks is kept for a
    // later frame.
    pendingScene_.clear();
    buildAndActivate(std::move(name), how);
}

void World::unloadActive() {
    ++hierarchyVersion_;
    // Systems hear of the unload while the scene's objects still exist.
    for (auto& s : systems_) s->onSceneUnload(*this);
    // A copy, because destroyNow erases each root from the scene's own list.
    auto roots = active_->roots;
    for (auto& r : roots) destroyNow(*r);
    active_->roots.clear();
    compactLive();
}

std::string World::loadSceneNow(std::string_view name, std::string_view how) {
    // This can be called outside a frame, so it makes the world current itself.
    CurrentGuard g(this, &clock_);
    return buildAndActivate(std::string(name), how);
}

// Builds the next scene before touching the active one, so a failed build without an errorScene
// leaves the old scene running. Returns the error text, empty on success.
std::string World::buildAndActivate(std::string name, std::string_view how) {
    ++hierarchyVersion_;
    auto next = std::make_unique<Scene>();
    next->name = name;
    std::string err;
    if (!provider_)
        err = "[engine] no scene provider to load scene \"" + name + "\"";
    else
        err = provider_->build(*this, name, *next).error();
    if (!err.empty()) {
        if (onLoadError)
            onLoadError(err);
        else
            Log::write(err);
        failedScene_ = name;
        if (!errorScene) return err;
        // A fresh scene drops whatever the failed build had put into the first one.
        next = std::make_unique<Scene>();
        next->name = "Error";
        unloadActive();
        // Made active before errorScene runs, because createObject puts parentless objects into
        // the active scene.
        active_ = std::move(next);
        ++hierarchyVersion_;
        errorScene(*this, *active_, err);
        trace_->emit({{"ev", "scene"}, {"name", "Error"}, {"how", std::string(how)}});
        for (auto& r : std::vector(active_->roots)) activateTree(*r);
        for (auto& s : systems_) s->onSceneLoaded(*this);
        return err;
    }
    // Here both scenes exist: the new one is built but not yet active, the old one not yet
    // unloaded.
    for (auto& s : systems_) s->onSceneBuilt(*this, *next);
    unloadActive();
    active_ = std::move(next);
    ++hierarchyVersion_;
    for (auto& r : active_->roots) r->scene_ = active_.get();
    // Emitted before activation, so events caused by awake() follow the scene's own event in the
    // trace.
    trace_->emit({{"ev", "scene"}, {"name", active_->name}, {"how", std::string(how)}});
    // Iterates over a copy, since callbacks may add or remove roots.
    for (auto& r : std::vector(active_->roots)) activateTree(*r);
    for (auto& s : systems_) s->onSceneLoaded(*this);
    return {};
}

// ---------------------------------------------------------------- sequences

void World::startCoroutine(Component& owner, Co co) {
    // From here the world owns the coroutine and must destroy it on every path.
    auto h = co.release();
    if (!h) return;
    if (!owner.owner_->activeInHierarchy()) {
        Log::engine("sequence not started: \"" + owner.owner_->name + "\" is inactive");
        h.destroy();
        return;
    }
    auto s = std::make_unique<Sequence>();
    s->owner = owner.ref();
    s->ownerRaw = &owner;
    s->h = h;
    // The sequence may start others and make the vector grow; the object behind the unique_ptr
    // stays where it is.
    auto* raw = s.get();
    sequences_.push_back(std::move(s));
    // Runs at once up to its first wait, as a sequence started from a handler would.
    CurrentGuard g(this, &clock_);
    clock_ = {time_.frameCount, time_.time, time_.unscaledTime};
    raw->running = true;
    h.resume();
    raw->running = false;
    if (h.done()) raw->dead = true;
}

// Marks first and frees only when no sequence at all is running, since this may be called from
// inside one, whose frame and list entry are still in use.
void World::stopCoroutines(Component& owner) {
    for (auto& s : sequences_)
        if (s->ownerRaw == &owner) s->dead = true;
    // Storage is reclaimed by the next runSequences (a sequence may be stopping itself).
    if (std::none_of(sequences_.begin(), sequences_.end(), [](auto& s) { return s->running; })) {
        for (auto& s : sequences_)
            if (s->dead && s->h) {
                s->h.destroy();
                s->h = {};
            }
        std::erase_if(sequences_, [](auto& s) { return s->dead; });
    }
}

size_t World::sequenceCount() const {
    return size_t(std::count_if(sequences_.begin(), sequences_.end(), [](auto& s) { return !s->dead; }));
}

void World::runSequences() {
    clock_ = {time_.frameCount, time_.time, time_.unscaledTime};
    // Goes by index because a resumed sequence may append new ones; those are looked at in this
    // same pass and held back by their own wait conditions.
    for (size_t i = 0; i < sequences_.size(); ++i) {
        auto* s = sequences_[i].get();
        if (s->dead) continue;
        auto* owner = s->owner.get();
        // An inactive object ends the sequence; a merely disabled component does not.
        if (!owner || !owner->owner_->activeInHierarchy()) {
            s->dead = true;
            continue;
        }
        auto& p = s->h.promise();
        // A wait has two gates, a lowest frame number and a time, and both must be passed.
        // `realtime` measures the time on the unscaled clock, so such a wait ends even at
        // timeScale 0.
        if (time_.frameCount < p.minFrame) continue;
        double now = p.realtime ? time_.unscaledTime : time_.time;
        if (now + 1e-9 < p.resumeAt) continue;
        s->running = true;
        s->h.resume();
        s->running = false;
        if (s->h.done()) s->dead = true;
    }
    for (auto& s : sequences_)
        if (s->dead && s->h) {
            s->h.destroy();
            // Cleared so that no later cleanup destroys the same coroutine twice.
            s->h = {};
        }
    std::erase_if(sequences_, [](auto& s) { return s->dead; });
}

void World::invoke(Component& owner, std::string_view op, float delay, float rate) {
    auto* info = owner.type().op(op);
    // Only operations without an argument can be delayed; others are logged and ignored.
    if (!info || info->arg != OpArg::Kind::None) {
        Log::engine("Invoke: " + owner.type().name + " has no operation \"" + std::string(op) + "\"");
        return;
    }
    auto inv = std::make_unique<Invocation>();
    inv->owner = owner.ref();
    inv->ownerRaw = &owner;
    inv->op = std::string(op);
    inv->info = info;
    // A negative delay counts as 0. At time 10 a delay of 0.5 gives 10.5.
    inv->at = time_.time + double(std::max(0.f, delay));
    inv->rate = rate;
    invocations_.push_back(std::move(inv));
}

void World::cancelInvoke(Component& owner, std::string_view op) {
    // An empty `op` cancels all of the owner's calls. Entries are only marked, so an operation may
    // cancel itself while runInvocations is in its loop.
    for (auto& i : invocations_)
        if (i->ownerRaw == &owner && (op.empty() || i->op == op)) i->dead = true;
}

bool World::isInvoking(const Component& owner, std::string_view op) const {
    for (auto& i : invocations_)
        if (!i->dead && i->ownerRaw == &owner && (op.empty() || i->op == op)) return true;
    return false;
}

void World::runInvocations() {
    size_t n = invocations_.size();  // calls added by a call wait for the next frame
    for (size_t k = 0; k < n; ++k) {
        auto* i = invocations_[k].get();
        if (i->dead) continue;
        auto* c = i->owner.get();
        if (!c) {
            i->dead = true;
            continue;
        }
        if (time_.time + 1e-9 < i->at) continue;
        // Counts on from the due time, not from now, so a late frame causes no drift: due at 10.0
        // with rate 0.5 and run at 10.2, the next call is due at 10.5. A call runs at most once a
        // frame, so missed repeats catch up one per frame.
        if (i->rate > 0)
            i->at += double(i->rate);
        else
            i->dead = true;
        // Delayed calls run on switched-off objects too, like the engines the game grew up on,
        // but never on a component whose object is gone.
        i->info->call(*c, {});
    }
    // Erased only after the loop, which relies on positions staying put.
    std::erase_if(invocations_, [](auto& i) { return i->dead; });
}

}  // namespace engine
