/*
 * Places objects in a tree, caches their world transforms and reports structural changes to the
 * World. A local setter only marks its transform and the subtree stale; the matrix is rebuilt when
 * it is next read, parents before children. Objects hold their children and components by shared
 * pointer, while the link to the parent is a plain pointer. setParent(), setActive() and
 * addComponent() notify the World, whereas the functions ending in Internal only link things up.
 */
#include "engine/core/object.hpp"

#include <atomic>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/world.hpp"

namespace engine {

namespace {
// Starts at 1, so no object gets id 0; the atomic counter keeps ids distinct even if objects are
// built on several threads.
std::atomic<std::uint64_t> nextObjectId{1};
}

// ---------------------------------------------------------------- Transform

void Transform::setLocalPosition(const Vec3& p) {
    if (p == localPosition_) return;
    localPosition_ = p;
    markMoved();
}

void Transform::setLocalRotation(const Quat& q) {
    if (q == localRotation_) return;
    localRotation_ = q;
    markMoved();
}

void Transform::setLocalScale(const Vec3& s) {
    if (s == localScale_) return;
    localScale_ = s;
    markMoved();
}

void Transform::markMoved() {
    // Stopping here relies on a stale transform having a stale subtree, which holds because
    // refresh() brings the parent up to date before the child. It also means the watcher hears of
    // one move, not of each setter call, until the placement is read again.
    if (dirty_) return;
    dirty_ = true;
    if (watcher_) watcher_->transformMoved(owner_);
    for (const auto& c : owner_.children()) c->transform().markMoved();
}

void Transform::refresh() const {
    const GameObject* p = owner_.parent();
    if (p) {
        const Transform& pt = p->transform();
        // worldMatrix() refreshes the parent, so it must come before the next line, which reads
        // the parent's cached rotation directly.
        world_ = pt.worldMatrix() * localMatrix();
        worldRotation_ = pt.worldRotation_ * localRotation_;
    } else {
        world_ = localMatrix();
        worldRotation_ = localRotation_;
    }
    dirty_ = false;
    // Counts rebuilds rather than changes: three setter calls between two reads raise it by one.
    ++version_;
}

// Scale applies first, then rotation, then translation. With scale 2, a quarter turn about Y and
// position (5, 0, 0), the point (1, 0, 0) becomes (2, 0, 0), then (0, 0, -2), then (5, 0, -2).
Mat4 Transform::localMatrix() const {
    Mat4 m = glm::translate(Mat4(1), localPosition_) * glm::mat4_cast(localRotation_);
    return glm::scale(m, localScale_);
}

const Mat4& Transform::worldMatrix() const {
    if (dirty_) refresh();
    return world_;
}

Vec3 Transform::position() const {
    if (!owner_.parent()) return localPosition_;
    return Vec3(worldMatrix()[3]);
}

void Transform::setPosition(const Vec3& pos) {
    auto* p = owner_.parent();
    if (!p) {
        setLocalPosition(pos);
        return;
    }
    // Takes the world point into the parent's space, which needs an invertible parent matrix.
    // Under an unrotated parent at (10, 0, 0) with scale 2, world (14, 0, 0) is stored as (2, 0,
    // 0).
    setLocalPosition(Vec3(glm::inverse(p->transform().worldMatrix()) * glm::vec4(pos, 1)));
}

Quat Transform::rotation() const {
    if (dirty_) refresh();
    return worldRotation_;
}

void Transform::setRotation(const Quat& q) {
    auto* p = owner_.parent();
    // World rotation is parent times local, so the parent's inverse goes on the left. Normalizing
    // keeps rounding errors from building up over repeated calls.
    setLocalRotation(p ? glm::normalize(glm::inverse(p->transform().rotation()) * q) : glm::normalize(q));
}

Vec3 Transform::transformPoint(const Vec3& local) const { return Vec3(worldMatrix() * glm::vec4(local, 1)); }

Vec3 Transform::inverseTransformPoint(const Vec3& w) const {
    return Vec3(glm::inverse(worldMatrix()) * glm::vec4(w, 1));
}

void Transform::lookAt(const Vec3& target) {
    Vec3 d = target - position();
    // A target at the object's own position gives no direction to normalize, so the rotation stays
    // as it was.
    if (glm::length(d) < 1e-6f) return;
    d = glm::normalize(d);
    // Rotation that turns +Z onto d with world up kept.
    float yaw = std::atan2(d.x, d.z);
    // Negative because a positive turn about X tips +Z downwards: a target straight above gives
    // -90 degrees. The clamp stops a rounded value just over 1 from making asin return NaN.
    float pitch = -std::asin(glm::clamp(d.y, -1.f, 1.f));
    setRotation(quatFromEuler({glm::degrees(pitch), glm::degrees(yaw), 0}));
}

// ---------------------------------------------------------------- Component

Component::~Component() = default;

Transform& Component::transform() const { return owner_->transform(); }
World& Component::world() const { return owner_->world(); }
const std::string& Component::name() const { return owner_->name; }
const std::string& Component::tag() const { return owner_->tag(); }

// This body runs when a class does not override update(), and asks the World to stop calling it.
// An override that calls the base would drop itself too. The numbers 0, 1 and 2 pick the update,
// fixed update and late update lists.
void Component::update() { owner_->world().dropFromCallList(*this, 0); }
void Component::fixedUpdate() { owner_->world().dropFromCallList(*this, 1); }
void Component::lateUpdate() { owner_->world().dropFromCallList(*this, 2); }
void Component::skipLateUpdatesWhileLive() { owner_->world().dropFromCallListWhileLive(*this, 2); }

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    owner_->world().componentEnabledChanged(*this);
}

bool Component::isActiveAndEnabled() const { return enabled_ && owner_->activeInHierarchy(); }

// ---------------------------------------------------------------- GameObject

GameObject::GameObject(World& world, std::string n)
    : name(std::move(n)), world_(world), transform_(*this), id_(nextObjectId++) {}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    for (auto* g = this; g; g = g->parent_)
        if (!g->activeSelf_) return false;
    return true;
}

void GameObject::setTag(std::string tag) {
    if (tag == tag_) return;
    tag_ = std::move(tag);
    world_.hierarchyChanged();
}

void GameObject::setActive(bool on) {
    if (activeSelf_ == on) return;
    bool parentActive = !parent_ || parent_->activeInHierarchy();
    activeSelf_ = on;
    // Under an inactive parent the object is inactive before and after, so only its own flag
    // changes and the World is not told.
    if (parentActive && scene_) world_.objectActivationChanged(*this, on);
}

void GameObject::setParent(GameObject* np, bool keepWorld) {
    if (np == parent_) return;
    for (auto* p = np; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    // World placement and activity are read before relinking, since afterwards they would be
    // computed through the new parent.
    Vec3 wp = transform_.position();
    Quat wr = transform_.rotation();
    bool wasActive = activeInHierarchy();
    // Holds a reference while the object is in no list; erasing the old parent's pointer could
    // otherwise destroy it.
    auto self = shared_from_this();
    // An object with neither parent nor scene is in no list, so its own children stand in and the
    // erase finds nothing.
    auto& from = parent_ ? parent_->children_ : (scene_ ? scene_->roots : children_);
    std::erase(from, self);
    parent_ = np;
    if (np) {
        np->children_.push_back(self);
        scene_ = np->scene_;
    } else if (scene_) {
        scene_->roots.push_back(self);
    }
    world_.hierarchyChanged();  // the visiting order changed
    // A new parent chain: the cached world placement of the whole subtree is stale even where
    // the local values below stay the same.
    transform_.markMoved();
    // The local scale is left alone, so moving from an unscaled parent to one of scale 2 doubles
    // the object's size in the world.
    if (keepWorld) {
        transform_.setPosition(wp);
        transform_.setRotation(wr);
    }
    bool nowActive = activeInHierarchy();
    if (wasActive != nowActive && scene_) world_.objectActivationChanged(*this, nowActive);
}

GameObject* GameObject::child(int i) const {
    return i >= 0 && i < int(children_.size()) ? children_[size_t(i)].get() : nullptr;
}

// An empty path returns this object. The first child with a matching name is followed without
// going back, so a later sibling of the same name is not searched.
GameObject* GameObject::find(std::string_view path) const {
    const GameObject* cur = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (auto& c : cur->children_)
            if (c->name == part) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        cur = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(cur);
}

std::string GameObject::path() const {
    std::string p = name;
    for (auto* g = parent_; g; g = g->parent_) p = g->name + "/" + p;
    return p;
}

Component* GameObject::addComponent(const TypeInfo& type) {
    auto c = type.create();
    c->owner_ = this;
    c->type_ = &type;
    components_.push_back(c);
    // Called last, so the World sees a component that already has its owner and type and is in the
    // list.
    world_.componentAdded(*c);
    return c.get();
}

// With no parent, the object gets its scene but is not added to the scene's roots here.
void GameObject::attachInternal(GameObject* parent, Scene& scene) {
    BUSLINE_ASSERT(!parent_ && !scene_, "attachInternal on an object already placed");
    parent_ = parent;
    scene_ = parent && parent->scene_ ? parent->scene_ : &scene;
    if (parent) parent->children_.push_back(shared_from_this());
}

Component* GameObject::addComponentInternal(std::shared_ptr<Component> c, const TypeInfo& type,
                                            bool enabled) {
    BUSLINE_ASSERT(!c->owner_, "addComponentInternal with a component another object owns");
    c->owner_ = this;
    c->type_ = &type;
    c->enabled_ = enabled;
    components_.push_back(std::move(c));
    return components_.back().get();
}

void GameObject::dropChildrenInternal(std::size_t keep) {
    if (keep < children_.size()) children_.resize(keep);
}

Component* GameObject::getComponent(const TypeInfo& type) const {
    for (auto& c : components_)
        if (c->type_ == &type) return c.get();
    return nullptr;
}

bool GameObject::sendMessage(std::string_view op, const OpArg& arg) {
    bool any = false;
    auto comps = components_;  // a handler may add components
    for (auto& c : comps)
        if (auto* o = c->type().op(op)) {
            o->call(*c, arg);
            any = true;
        }
    return any;
}

GameObject* Scene::find(std::string_view path) const {
    auto slash = path.find('/');
    auto head = path.substr(0, slash);
    for (auto& r : roots)
        if (r->name == head) {
            if (slash == std::string_view::npos) return r.get();
            // Unlike GameObject::find(), a failed search goes on to the next root of the same
            // name.
            if (auto* g = r->find(path.substr(slash + 1))) return g;
        }
    return nullptr;
}

}  // namespace engine
