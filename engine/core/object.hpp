#pragma once
// Scene objects and components. An object owns its components and its children; other code holds
// Ref<> handles. Destroy takes effect at the end of the frame.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/assert.hpp"
#include "engine/core/math.hpp"
#include "engine/core/pool.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/reflect.hpp"

namespace engine {

class World;
class Scene;
class GameObject;

/// Told when a watched transform's world placement may have changed: its own local values, an
/// ancestor's, or its parent. It is told once per change after the placement was last read (a
/// second change before anyone reads it tells nothing more), from inside the setter that made it;
/// a watcher only notes the object and reads the new placement later.
class TransformWatcher {
  public:
    virtual void transformMoved(GameObject& go) = 0;

  protected:
    ~TransformWatcher() = default;
};

/// Placement of an object relative to its parent; world values walk the parents. The world
/// matrix is cached: a change of the local values marks this transform and its descendants, and
/// the matrix is recomputed on the next read. Setting the value already held marks nothing.
class Transform {
  public:
    explicit Transform(GameObject& owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    const Vec3& localPosition() const { return localPosition_; }
    void setLocalPosition(const Vec3& p);
    const Quat& localRotation() const { return localRotation_; }
    void setLocalRotation(const Quat& q);
    const Vec3& localScale() const { return localScale_; }
    void setLocalScale(const Vec3& s);

    Vec3 localEulerAngles() const { return eulerFromQuat(localRotation_); }
    void setLocalEulerAngles(const Vec3& deg) { setLocalRotation(quatFromEuler(deg)); }

    Vec3 position() const;
    void setPosition(const Vec3& p);
    Quat rotation() const;
    void setRotation(const Quat& q);
    Vec3 eulerAngles() const { return eulerFromQuat(rotation()); }
    void setEulerAngles(const Vec3& deg) { setRotation(quatFromEuler(deg)); }

    Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
    Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
    Vec3 up() const { return rotation() * Vec3(0, 1, 0); }

    Mat4 localMatrix() const;
    /// Parent chain times the local matrix, from the cache when nothing above changed.
    const Mat4& worldMatrix() const;
    Vec3 transformPoint(const Vec3& local) const;
    Vec3 inverseTransformPoint(const Vec3& world) const;
    void translate(const Vec3& d) { setPosition(position() + d); }
    /// Turns so that forward points at `target` (up = world up).
    void lookAt(const Vec3& target);

    /// Changes whenever the world placement may have changed since it was last read: compare it
    /// with a value kept from an earlier read to skip re-reading a placement that stayed put.
    std::uint64_t worldVersion() const {
        if (dirty_) refresh();
        return version_;
    }
    /// True while a change has not been read yet (the cached matrix is stale).
    bool moved() const { return dirty_; }

    /// The one watcher of this transform (null: none).
    void setWatcher(TransformWatcher* w) { watcher_ = w; }
    TransformWatcher* watcher() const { return watcher_; }

  private:
    friend class GameObject;
    friend class World;
    /// Marks this transform and every descendant whose cache is clean (a dirty one's descendants
    /// are dirty already: a cache is only refreshed after its parent's).
    void markMoved();
    void refresh() const;

    GameObject& owner_;
    Vec3 localPosition_{0, 0, 0};
    Quat localRotation_{1, 0, 0, 0};
    Vec3 localScale_{1, 1, 1};
    TransformWatcher* watcher_ = nullptr;
    mutable Mat4 world_{1};
    mutable Quat worldRotation_{1, 0, 0, 0};
    mutable std::uint64_t version_ = 0;
    mutable bool dirty_ = true;
};

/// Base of everything attached to an object. Lifecycle callbacks are named virtuals with empty
/// defaults, called by the World:
///  - awake: once, when the object is first active in the hierarchy (scene load or later), after
///    every field of the scene file has been set, before any start;
///  - onEnable / onDisable: when the component becomes live (enabled and object active) or stops;
///  - start: once, at the beginning of the first frame in which the component is live;
///  - update: every frame; fixedUpdate: every 0.02 s physics step; lateUpdate: after the steps;
///  - trigger and collision callbacks: during the fixed step, with the other collider;
///  - onDestroy: when the object or component is destroyed (end of frame) or its scene unloads.
class Component : public std::enable_shared_from_this<Component> {
  public:
    virtual ~Component();

    GameObject& gameObject() const { return *owner_; }
    Transform& transform() const;
    World& world() const;
    const TypeInfo& type() const { return *type_; }
    const std::string& name() const;
    const std::string& tag() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    /// Enabled and on an object that is active in the hierarchy.
    bool isActiveAndEnabled() const;

    template <class T>
    T* getComponent() const;

    /// A handle to this component as a T (it must be one); it empties when the component is
    /// destroyed.
    template <class T = Component>
    Ref<T> ref() {
        BUSLINE_ASSERT(dynamic_cast<T*>(this) != nullptr, "ref<T>() on a component that is not a T");
        return Ref<T>(std::static_pointer_cast<T>(shared_from_this()));
    }

    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    // The three per-frame callbacks: a type that does not override one is taken off that call
    // list the first time the empty default runs, so idle components cost nothing per frame.
    // (An override must therefore not call the base version.)
    virtual void update();
    virtual void fixedUpdate();
    virtual void lateUpdate();
    virtual void onDisable() {}
    virtual void onDestroy() {}
    /// Collider events; `other` is the other object's collider component.
    virtual void onTriggerEnter(Component& /*other*/) {}
    virtual void onTriggerStay(Component& /*other*/) {}
    virtual void onTriggerExit(Component& /*other*/) {}
    virtual void onCollisionEnter(Component& /*other*/) {}

  protected:
    /// Takes this component (not its type) off the late-update list until it next goes live, for
    /// a type that needs the call only in some set-ups. Safe from inside lateUpdate.
    void skipLateUpdatesWhileLive();

  private:
    friend class GameObject;
    friend class World;
    GameObject* owner_ = nullptr;
    const TypeInfo* type_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool live_ = false;
    bool destroyQueued_ = false;
    long listIndex_[3] = {-1, -1, -1};  // slots in the World's update, fixed and late lists
};

class GameObject : public std::enable_shared_from_this<GameObject> {
  public:
    GameObject(World& world, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    std::string name;
    const std::string& tag() const { return tag_; }
    /// Retags the object; the world's tag lookups see it at once.
    void setTag(std::string tag);

    World& world() const { return world_; }
    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    Ref<GameObject> ref() { return Ref<GameObject>(shared_from_this()); }
    std::uint64_t id() const { return id_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    /// Switches the object on or off; live components get onEnable/onDisable, sequences stop.
    void setActive(bool on);

    GameObject* parent() const { return parent_; }
    /// Re-parents; `keepWorld` keeps the world placement (else the local one is kept).
    void setParent(GameObject* newParent, bool keepWorld = true);
    int childCount() const { return int(children_.size()); }
    GameObject* child(int index) const;
    const std::vector<std::shared_ptr<GameObject>>& children() const { return children_; }
    /// Child by relative path "a/b/c" (inactive objects included).
    GameObject* find(std::string_view path) const;
    /// Path from the scene root, "Canvas/Loading".
    std::string path() const;
    Scene* scene() const { return scene_; }

    /// Adds a component of a registered type; it is awake at once when the object is active.
    template <class T>
    T* addComponent() {
        return static_cast<T*>(addComponent(typeOf<T>()));
    }
    Component* addComponent(const TypeInfo& type);

    template <class T>
    T* getComponent() const {
        for (auto& c : components_)
            if (auto* p = dynamic_cast<T*>(c.get())) return p;
        return nullptr;
    }
    Component* getComponent(const TypeInfo& type) const;
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    /// An object's components are a short list kept in a pool, not a heap block each: a large
    /// scene's objects then lie closer together, and freeing them leaves the heap nothing to sort.
    using ComponentList =
        std::vector<std::shared_ptr<Component>, detail::PoolAllocator<std::shared_ptr<Component>>>;
    const ComponentList& components() const { return components_; }

    /// Calls the operation `op` on every component of this object that has one (SendMessage).
    /// Returns whether any component had it.
    bool sendMessage(std::string_view op, const OpArg& arg = {});

    // --- Building objects the World does not see yet (what the scene loader uses).
    // These write an object's state as a file gives it and tell nobody: no awake or onEnable, no
    // World list, no hierarchy version, no transform watcher. They are only for an object that is
    // being built and that no running code can reach yet: made by the builder, and under a parent
    // that is not live either, or, for a new object under a live parent, one that the builder
    // hands to World::instantiate (which wakes it) or takes back with dropChildrenInternal before
    // the frame goes on. Anything else changes objects through setActive, setParent and
    // addComponent, which keep the World in step.

    /// The object's own switch, without onEnable/onDisable.
    void setActiveSelfInternal(bool on) { activeSelf_ = on; }
    /// Places this new object (parentless, in no scene) under `parent`, last of its children,
    /// and in the parent's scene; with no parent, or a parent in no scene, in `scene`. A root is
    /// not added to `scene.roots`: the builder adds its roots once they are all sound.
    void attachInternal(GameObject* parent, Scene& scene);
    /// Adds `c`, made by `type.create()` and owned by no object, last of this object's
    /// components, switched on or off as given; it is not awoken.
    Component* addComponentInternal(std::shared_ptr<Component> c, const TypeInfo& type, bool enabled);
    /// Drops the children after the first `keep`: what attachInternal added, taken back after a
    /// failed build. The dropped objects must not have been woken.
    void dropChildrenInternal(std::size_t keep);

  private:
    std::string tag_ = "Untagged";
    friend class World;
    friend class Scene;
    friend class Component;
    World& world_;
    Transform transform_;
    std::uint64_t id_;
    bool activeSelf_ = true;
    bool destroyQueued_ = false;
    GameObject* parent_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::shared_ptr<GameObject>> children_;
    ComponentList components_;
};

/// A handle to the component `c` points at, or an empty handle for null.
template <class T>
Ref<T> refTo(T* c) {
    return c ? c->template ref<T>() : Ref<T>();
}

template <class T>
T* Component::getComponent() const {
    return owner_->getComponent<T>();
}

template <class T>
T* GameObject::getComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* c = getComponent<T>()) return c;
    for (auto& ch : children_)
        if (auto* c = ch->getComponentInChildren<T>(includeInactive)) return c;
    return nullptr;
}

template <class T>
void GameObject::getComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (auto& c : components_)
        if (auto* p = dynamic_cast<T*>(c.get())) out.push_back(p);
    for (auto& ch : children_) ch->getComponentsInChildren<T>(out, includeInactive);
}

/// One loaded scene: its name, its build position and its root objects in order.
class Scene {
  public:
    std::string name;
    int buildIndex = -1;
    std::vector<std::shared_ptr<GameObject>> roots;
    /// Root by name, or object by path "Canvas/Loading" (inactive included).
    GameObject* find(std::string_view path) const;
};

}  // namespace engine
