// The frame contract: lifecycle order, sequences, delayed calls, activation and destroys.
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/behaviour.hpp"

using namespace engine;

namespace {

// Components are made by the world and have no way to the fixture, so they reach its vector
// through this pointer. It is null outside a test body. The fixture's vector is destroyed before
// its world, so a hook that ran during the world's destruction must find null here.
std::vector<std::string>* journal = nullptr;
void note(const std::string& s) {
    if (journal) journal->push_back(s);
}

// Writes each lifecycle call as "name.hook", so a test can compare the whole order with a list of
// strings.
struct Recorder : Behaviour {
    static constexpr std::string_view kTypeName = "TestRecorder";
    int hits = 0;
    void awake() override { note(name() + ".awake"); }
    void onEnable() override { note(name() + ".enable"); }
    void start() override { note(name() + ".start"); }
    void update() override { note(name() + ".update"); }
    void fixedUpdate() override { note(name() + ".fixed"); }
    void lateUpdate() override { note(name() + ".late"); }
    void onDisable() override { note(name() + ".disable"); }
    void onDestroy() override { note(name() + ".destroy"); }
    void Hit() { ++hits; }
    static void Reflect(TypeBuilder<Recorder>& t) {
        // The name given here is the one that Invoke, CancelInvoke and sendMessage are called
        // with, so the two must stay the same.
        t.field("hits", &Recorder::hits).op("Hit", &Recorder::Hit);
    }
};

struct Waiter : Behaviour {
    static constexpr std::string_view kTypeName = "TestWaiter";
    std::vector<long> resumedFrames;
    // A negative value means that no wait has ended yet. The tests set it back to -1 before they
    // start another one.
    double resumedAt = -1;
    // The parameter is held by value, so it lives in the coroutine's own frame and stays valid
    // after the caller's expression is gone.
    Co Run(float s) {
        co_await WaitSeconds{s};
        resumedFrames.push_back(world().time().frameCount);
        resumedAt = world().time().time;
    }
    static void Reflect(TypeBuilder<Waiter>&) {}
};

/// Needs its late call only while `wanted` is set (as a mesh renderer does only on vehicles).
struct SometimesLate : Behaviour {
    static constexpr std::string_view kTypeName = "TestSometimesLate";
    bool wanted = true;
    int calls = 0;
    void lateUpdate() override {
        ++calls;
        // The call is counted before the component leaves the list, so an instance that starts
        // with `wanted` false still gets exactly one call.
        if (!wanted) skipLateUpdatesWhileLive();
    }
    static void Reflect(TypeBuilder<SometimesLate>&) {}
};

struct Fixture : ::testing::Test {
    World w;
    std::vector<std::string> j;
    void SetUp() override { journal = &j; }
    void TearDown() override { journal = nullptr; }
    // The default step is a sixtieth of a second of unscaled time, so run(60) is one second before
    // timeScale is applied.
    void run(int frames, float dt = 1.f / 60) {
        for (int i = 0; i < frames; ++i) w.frame(dt);
    }
};

TEST_F(Fixture, LifecycleRunsInTheDocumentedOrder) {
    auto* go = w.createObject("A");
    go->addComponent<Recorder>();
    EXPECT_EQ(j, (std::vector<std::string>{"A.awake", "A.enable"}));
    j.clear();
    w.frame(0.02f);  // exactly one fixed step
    EXPECT_EQ(j, (std::vector<std::string>{"A.start", "A.update", "A.fixed", "A.late"}));
    j.clear();
    // destroy only marks the object. It still gets its update and late update in the next frame,
    // and disable and destroy follow at the end. That frame lasts 0.01 s, half a fixed step, so no
    // "A.fixed" is expected.
    w.destroy(go);
    w.frame(0.01f);
    EXPECT_EQ(j, (std::vector<std::string>{"A.update", "A.late", "A.disable", "A.destroy"}));
    EXPECT_EQ(w.find("A"), nullptr);
}

TEST_F(Fixture, FixedStepsFollowScaledTimeAndStopAtScaleZero) {
    auto* go = w.createObject("A");
    go->addComponent<Recorder>();
    // Counts over the whole journal, so it must be cleared before each stretch that is measured.
    auto fixedCount = [&] { return std::count(j.begin(), j.end(), "A.fixed"); };
    run(60);  // one second at 60 fps: 50 steps of 0.02 s
    EXPECT_EQ(fixedCount(), 50);
    j.clear();
    w.time().timeScale = 0;
    run(60);
    EXPECT_EQ(fixedCount(), 0);
    j.clear();
    // At half speed 60 frames bring 0.5 s of scaled time, which is 25 steps of 0.02 s.
    w.time().timeScale = 0.5f;
    run(60);
    EXPECT_EQ(fixedCount(), 25);
}

TEST_F(Fixture, SwitchingOffStopsSequencesForGood) {
    auto* go = w.createObject("A");
    auto* wt = go->addComponent<Waiter>();
    wt->StartCoroutine(wt->Run(0.5f));
    // Ten frames are about 0.17 s, so the 0.5 s wait is still open when the object is switched
    // off.
    run(10);
    go->setActive(false);
    run(60);
    go->setActive(true);
    // A full second would be enough for the wait to end had it merely been paused. The count of
    // zero shows that the sequence was dropped, not kept asleep.
    run(60);
    EXPECT_TRUE(wt->resumedFrames.empty());
    EXPECT_EQ(w.sequenceCount(), 0u);
}

TEST_F(Fixture, WaitsCountScaledTimeAndNeverEndInTheSameFrame) {
    auto* go = w.createObject("A");
    auto* wt = go->addComponent<Waiter>();
    w.frame(0.1f);
    // The frame number is taken between frames, so the next call of w.frame is number startFrame +
    // 1.
    long startFrame = w.time().frameCount;
    wt->StartCoroutine(wt->Run(0));  // zero wait still resumes on the next frame
    w.frame(0.1f);
    ASSERT_EQ(wt->resumedFrames.size(), 1u);
    EXPECT_EQ(wt->resumedFrames[0], startFrame + 1);

    wt->resumedAt = -1;
    double t0 = w.time().time;
    w.time().timeScale = 0.5f;
    wt->StartCoroutine(wt->Run(1));
    run(119, 1.f / 60);  // 0.99 scaled seconds
    EXPECT_LT(wt->resumedAt, 0);
    // Two more frames make 121 / 120 = 1.008 scaled seconds. Staying one frame clear of the limit
    // on either side keeps rounding from deciding the result.
    run(2, 1.f / 60);
    EXPECT_NEAR(wt->resumedAt - t0, 1.0, 0.02);
}

TEST_F(Fixture, DelayedCallsOnceAndRepeating) {
    auto* go = w.createObject("A");
    auto* r = go->addComponent<Recorder>();
    r->Invoke("Hit", 0.5f);
    // 29 frames are 0.483 s and 31 are 0.517 s, so the call at 0.5 s falls between the two checks.
    run(29);
    EXPECT_EQ(r->hits, 0);
    run(2);
    EXPECT_EQ(r->hits, 1);
    r->InvokeRepeating("Hit", 0, 0.25f);
    // 59 frames are 0.983 s, just short of the fifth call at 1.0 s.
    run(59);  // calls at +0, +0.25, +0.5, +0.75
    EXPECT_EQ(r->hits, 1 + 4);
    r->CancelInvoke("Hit");
    run(60);
    EXPECT_EQ(r->hits, 5);
    // The single call from above has run and the repeating one is cancelled, so nothing may be
    // left pending.
    EXPECT_FALSE(r->IsInvoking());
}

TEST_F(Fixture, HandlesEmptyAfterDestroyAtEndOfFrame) {
    auto* go = w.createObject("A");
    auto ref = go->ref();
    w.destroy(go);
    EXPECT_TRUE(bool(ref));  // still there until the frame ends
    w.frame(0.01f);
    EXPECT_FALSE(bool(ref));
}

TEST_F(Fixture, LookupsByNameTagTypeAndChild) {
    auto* root = w.createObject("Root");
    auto* a = w.createObject("Cars", root);
    a->setTag("Cars");
    auto* b = w.createObject("Bus1", a);
    b->addComponent<Recorder>();
    EXPECT_EQ(w.find("Cars"), a);
    EXPECT_EQ(w.find("Root/Cars/Bus1"), b);
    EXPECT_EQ(w.findWithTag("Cars"), a);
    EXPECT_EQ(a->child(0), b);
    // An index past the last child gives null.
    EXPECT_EQ(a->child(1), nullptr);
    EXPECT_NE(w.findObjectOfType<Recorder>(), nullptr);
    // Only the parent is switched off. The child keeps its own switch on, but counts as inactive
    // through the parent, and that is what the lookups go by.
    a->setActive(false);
    EXPECT_EQ(w.find("Bus1"), nullptr);  // by name finds active objects only
    EXPECT_EQ(w.findIncludingInactive("Bus1"), b);
    EXPECT_EQ(w.findObjectOfType<Recorder>(), nullptr);
    EXPECT_FALSE(b->activeInHierarchy());
    EXPECT_TRUE(b->activeSelf());
}

// A tag looked up every frame is answered from a cache: each kind of hierarchy change must still
// show in the very next lookup.
TEST_F(Fixture, TagLookupSeesEveryHierarchyChangeAtOnce) {
    auto* root = w.createObject("Root");
    auto* cam = w.createObject("Cam", root);
    cam->setTag("MainCamera");
    EXPECT_EQ(w.findWithTag("MainCamera"), cam);
    EXPECT_EQ(w.findWithTag("MainCamera"), cam);  // from the cache
    // The miss is asked for on purpose before the tag exists, so that a remembered "nothing found"
    // would show up in the next check.
    EXPECT_EQ(w.findWithTag("Nothing"), nullptr);

    auto* early = w.createObject("Early");  // a root after Root: visited later
    early->setTag("Nothing");
    EXPECT_EQ(w.findWithTag("Nothing"), early) << "retagged to a tag that was missing";
    cam->setTag("Untagged");
    EXPECT_EQ(w.findWithTag("MainCamera"), nullptr) << "retagged away";
    cam->setTag("MainCamera");
    root->setActive(false);
    EXPECT_EQ(w.findWithTag("MainCamera"), nullptr) << "parent switched off";
    root->setActive(true);
    EXPECT_EQ(w.findWithTag("MainCamera"), cam) << "parent switched back on";
    // The roots are now visited as Root, Early, First. Once the camera has moved under Other,
    // Root's subtree has no match left, and Other comes before its own child and before First.
    auto* other = w.createObject("Other", early);
    other->setTag("MainCamera");
    cam->setParent(other);  // now visited after Early's subtree
    auto* first = w.createObject("First");
    first->setTag("MainCamera");
    EXPECT_EQ(w.findWithTag("MainCamera"), other) << "scene order decides, after a re-parent";
    // Destroying Early takes Other and the camera below it along, which leaves First as the only
    // object with the tag. The frame is needed because destroys take effect at its end.
    w.destroy(early);
    w.frame(0.01f);
    EXPECT_EQ(w.findWithTag("MainCamera"), first) << "a destroyed object is never returned";
}

TEST_F(Fixture, SendMessageCallsOperationByName) {
    auto* go = w.createObject("A");
    auto* r = go->addComponent<Recorder>();
    EXPECT_TRUE(go->sendMessage("Hit"));
    // A name that no component offers is reported by the return value.
    EXPECT_FALSE(go->sendMessage("Missing"));
    EXPECT_EQ(r->hits, 1);
}

TEST(Transform, EulerDegreesRoundTripAndHierarchy) {
    World w;
    auto* p = w.createObject("P");
    auto* c = w.createObject("C", p);
    p->transform().setLocalPosition({10, 0, 0});
    // A quarter turn about y carries the child's local +z onto world +x, so (0, 0, 1) lands at (10
    // + 1, 0, 0).
    p->transform().setLocalEulerAngles({0, 90, 0});
    c->transform().setLocalPosition({0, 0, 1});
    auto pos = c->transform().position();
    EXPECT_NEAR(pos.x, 11, 1e-4);
    EXPECT_NEAR(pos.z, 0, 1e-4);
    // Different angles can describe the same turn, so the quaternions are compared instead. q and
    // -q are the same rotation too, hence the absolute value of the dot product.
    for (Vec3 e : {Vec3(10, 20, 30), Vec3(350, 180, 5), Vec3(0, 270, 0)}) {
        auto back = eulerFromQuat(quatFromEuler(e));
        auto q1 = quatFromEuler(e), q2 = quatFromEuler(back);
        EXPECT_NEAR(std::abs(glm::dot(q1, q2)), 1.0, 1e-4);
    }
    // With true the child keeps its place in the world, so its local position has to change from
    // (0, 0, 1) when the parent goes.
    c->setParent(nullptr, true);
    EXPECT_NEAR(c->transform().position().x, 11, 1e-4);
}

// Counts how often a watched transform reports a move.
struct MoveCounter : TransformWatcher {
    int moves = 0;
    void transformMoved(GameObject&) override { ++moves; }
};

TEST(Transform, TheCachedWorldPlacementFollowsEveryKindOfChange) {
    World w;
    auto* root = w.createObject("Root");
    auto* mid = w.createObject("Mid", root);
    auto* leaf = w.createObject("Leaf", mid);
    auto* other = w.createObject("Other");
    other->transform().setLocalPosition({0, 5, 0});
    mid->transform().setLocalPosition({0, 0, 2});
    leaf->transform().setLocalPosition({1, 0, 0});
    Transform& t = leaf->transform();
    MoveCounter watch;
    t.setWatcher(&watch);
    // Checks the position and the matrix's translation column against each other's source. Reading
    // them also brings the placement up to date, which re-arms the watcher for the next change.
    auto expectAt = [&](Vec3 want, const char* after) {
        const Vec3 got = t.position();
        EXPECT_NEAR(glm::distance(got, want), 0.f, 1e-4f)
            << after << ": at " << got.x << "," << got.y << "," << got.z;
        EXPECT_NEAR(glm::distance(Vec3(t.worldMatrix()[3]), want), 0.f, 1e-4f) << after;
    };
    expectAt({1, 0, 2}, "built");
    // Each change of an ancestor (position, turn, scale), and re-parenting, moves the leaf.
    struct Case {
        const char* what;
        std::function<void()> change;
        Vec3 want;
    };
    // The cases build on one another, so their order matters. The quarter turn takes the leaf's
    // offset (1, 0, 0) to (0, 0, -1), giving z = 2 - 1 = 1. Doubling the root's scale makes that
    // 2. Under Other, at height 5 and unscaled, the leaf is at (0, 5, 1).
    const std::vector<Case> cases = {
        {"root moved",
         [&] {
             root->transform().setLocalPosition({10, 0, 0});
         },
         {11, 0, 2}},
        {"mid turned",
         [&] {
             mid->transform().setLocalEulerAngles({0, 90, 0});
         },
         {10, 0, 1}},
        {"root scaled",
         [&] {
             root->transform().setLocalScale({2, 2, 2});
         },
         {10, 0, 2}},
        {"mid re-parented, local kept", [&] { mid->setParent(other, false); }, {0, 5, 1}},
        {"leaf set in world space",
         [&] {
             t.setPosition({3, 4, 5});
         },
         {3, 4, 5}},
    };
    for (const Case& c : cases) {
        const auto before = t.worldVersion();
        const int moves = watch.moves;
        c.change();
        // This must come before expectAt, because reading the placement clears the mark.
        EXPECT_TRUE(t.moved()) << c.what;
        EXPECT_EQ(watch.moves, moves + 1) << c.what << ": one report per change";
        expectAt(c.want, c.what);
        EXPECT_NE(t.worldVersion(), before) << c.what;
    }
    // The middle object still has its quarter turn, and a quaternion's w is the cosine of half the
    // angle, here cos 45° = 0.707.
    EXPECT_NEAR(std::abs(mid->transform().rotation().w), std::cos(glm::radians(45.f)), 1e-5f);

    // Values already held mark nothing, and reads do not count as changes.
    const auto settled = t.worldVersion();
    const int moves = watch.moves;
    t.setLocalPosition(t.localPosition());
    t.setLocalRotation(t.localRotation());
    other->transform().setLocalScale({1, 1, 1});
    mid->setParent(other, true);  // the parent it already has
    (void)t.rotation();
    EXPECT_FALSE(t.moved());
    EXPECT_EQ(t.worldVersion(), settled);
    EXPECT_EQ(watch.moves, moves);

    // Two changes before anyone reads report once; the read re-arms the report.
    other->transform().setLocalPosition({0, 6, 0});
    other->transform().setLocalPosition({0, 7, 0});
    EXPECT_EQ(watch.moves, moves + 1);
    (void)t.worldMatrix();
    other->transform().setLocalPosition({0, 8, 0});
    EXPECT_EQ(watch.moves, moves + 2);
    // The watcher is declared after the world and so is destroyed before it. Detaching it keeps
    // the transform from holding a pointer to a dead object.
    t.setWatcher(nullptr);
}

}  // namespace

TEST_F(Fixture, AComponentCanLeaveTheLateListUntilItNextGoesLive) {
    auto* kept = w.createObject("Kept")->addComponent<SometimesLate>();
    auto* quiet = w.createObject("Quiet")->addComponent<SometimesLate>();
    quiet->wanted = false;
    run(5);
    EXPECT_EQ(kept->calls, 5) << "another instance of the type keeps its calls";
    EXPECT_EQ(quiet->calls, 1);
    // Off and on again without a frame between is enough to put the component back on the list.
    quiet->gameObject().setActive(false);
    quiet->gameObject().setActive(true);
    quiet->wanted = true;
    // One call from before and three now make 4, and the other instance has 5 + 3 = 8.
    run(3);
    EXPECT_EQ(quiet->calls, 4) << "back on the list once live again";
    EXPECT_EQ(kept->calls, 8);
}

TEST_F(Fixture, ComponentHandlesEmptyWhenTheComponentIsDestroyed) {
    auto* g = w.createObject("Holder");
    auto* r = g->addComponent<Recorder>();
    // One handle is typed and one goes by the base class. Both must follow the same component and
    // empty together.
    Ref<Recorder> typed = r->ref<Recorder>();
    Ref<Component> plain = r->ref();
    EXPECT_EQ(typed.get(), r);
    EXPECT_EQ(plain.get(), r);
    EXPECT_FALSE(refTo<Recorder>(nullptr)) << "a null pointer makes an empty handle";
    w.destroy(r);
    EXPECT_EQ(typed.get(), r) << "destroy takes effect at the end of the frame";
    run(1);
    EXPECT_FALSE(typed);
    EXPECT_FALSE(plain);
}
