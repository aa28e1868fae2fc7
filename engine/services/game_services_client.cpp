/*
 * Runs a pretend social service over a small SQLite database. A request settles its outcome on the
 * spot, traces it and, when the caller passed a callback, queues the answer for a later tick().
 * Order matters: activate() must come before authenticate(), and sign-in must succeed before
 * reports are stored or overlays open. Overlays and pop-ups are plain object trees in the world,
 * held through refs that are checked with get() before use, since the objects can be destroyed
 * from elsewhere.
 */
#include "engine/services/game_services_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "engine/core/log.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"
#include "engine/ui/ui_builder.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine {

namespace {

// A null unlocked_at marks an achievement as still locked. The rising seq gives scores their order
// of submission. IF NOT EXISTS lets this run on every open without touching stored rows.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS gs_achievements ("
    " id TEXT PRIMARY KEY NOT NULL, progress REAL NOT NULL, unlocked_at INTEGER);"
    "CREATE TABLE IF NOT EXISTS gs_scores ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, leaderboard TEXT NOT NULL, score INTEGER NOT NULL,"
    " posted_at INTEGER NOT NULL);";

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

/// The statement, or an empty one when it cannot be prepared (no database): reads then find no
/// rows and writes fail.
sqlite::Statement prepared(const sqlite::Database& db, const char* sql) {
    auto st = db.prepare(sql);
    return st ? std::move(*st) : sqlite::Statement();
}

/// True when the statement ran to its end (a write that was made).
bool ran(sqlite::Statement& st) {
    auto done = st.step();
    // step() gives true for a waiting row and false at the end, or an error. Success therefore
    // needs a result that is present and holds false.
    return done && !*done;
}

/// True when the statement gave a row to read; false when done or failed.
bool row(sqlite::Statement& st) { return st.step().valueOr(false); }

using ui::place;

/// A dark label centred on `parent` at `pos`.
Text* label(World& w, GameObject* parent, const std::string& name, const std::string& text, Vec2 pos,
            Vec2 size, int fontSize) {
    auto* t = ui::label(ui::centred(w, name, parent, pos, size), text, fontSize);
    t->color = {0.16f, 0.19f, 0.24f, 1};
    return t;
}

}  // namespace

GameServicesClient::GameServicesClient(World& world, const std::filesystem::path& dataDir, Config config)
    : world_(world), config_(std::move(config)) {
    std::error_code ec;
    // The error code overload keeps a failure from throwing. It goes unread because an unusable
    // folder shows up when the database is opened.
    std::filesystem::create_directories(dataDir, ec);
    openDatabase(dataDir / "game_services.sqlite");
}

GameServicesClient::GameServicesClient(World& world, Config config)
    : world_(world), config_(std::move(config)) {
    openDatabase(":memory:");
}

// Answers still queued at this point are dropped without being called.
GameServicesClient::~GameServicesClient() = default;

Status GameServicesClient::openFile(sqlite::Database& db, const std::filesystem::path& file) {
    if (Status opened = db.open(file.string(), {}); !opened) return opened;
    db.setBusyTimeout(2000);
    // Without a write-ahead log (a file system that has none) the client still works.
    if (file != ":memory:") (void)db.exec("PRAGMA journal_mode=WAL");
    Status schema = db.exec(kSchema);
    // SQLite opens files lazily, so a file that is not a database may fail only here. Closing it
    // lets openDatabase() reuse the same object for the in-memory fallback.
    if (!schema) db.close();
    return schema;
}

void GameServicesClient::openDatabase(const std::filesystem::path& file) {
    auto opened = openFile(db_, file);
    if (opened) return;
    Log::engine(
        fmt::format("game services: cannot use {} ({}); achievements and scores are kept for this "
                    "run only",
                    file.string(), opened.error()));
    // If memory fails too, db_ stays closed: reports then answer false through their db_ check,
    // and reads come back empty.
    if (!db_.open(":memory:", {}) || !db_.exec(kSchema)) db_.close();
}

void GameServicesClient::trace(const std::string& call, bool ok, const nlohmann::json& extra) {
    nlohmann::json ev = {{"ev", "services"}, {"call", call}, {"ok", ok}};
    // Extra members are written last, so one named "ev", "call" or "ok" would replace the standard
    // value.
    for (auto& [k, v] : extra.items()) ev[k] = v;
    world_.trace().emit(std::move(ev));
}

void GameServicesClient::answer(Result done, bool ok) {
    // The outcome is captured by value, so later changes of state, such as a failed sign-in, do
    // not alter an answer already queued. An empty callback queues nothing.
    if (done) queued_.push_back([done = std::move(done), ok] { done(ok); });
}

bool GameServicesClient::known(const std::string& id) const {
    return std::find(config_.achievements.begin(), config_.achievements.end(), id) !=
           config_.achievements.end();
}

void GameServicesClient::activate() {
    active_ = true;
    trace("activate", true);
}

void GameServicesClient::authenticate(Result done) {
    bool ok = active_ && !config_.failSignIn;
    // Takes effect now, before the callback runs, so a report made in the same frame already
    // counts as signed in. A failed attempt also signs out a player who was signed in.
    signedIn_ = ok;
    trace("sign_in", ok);
    answer(std::move(done), ok);
}

void GameServicesClient::reportProgress(const std::string& id, double percent, Result done) {
    bool ok = signedIn_ && known(id) && db_;
    bool newlyUnlocked = false;
    if (ok) {
        // A report of 140 is stored as 100 and one of -5 as 0, while the trace below keeps the
        // caller's raw number.
        double p = std::clamp(percent, 0.0, 100.0);
        // Read before the write, because afterwards the row no longer tells whether this report or
        // an earlier one did the unlocking. The inner block ends the query before the write
        // starts.
        bool wasUnlocked = false;
        {
            auto q = prepared(db_, "SELECT unlocked_at IS NOT NULL FROM gs_achievements WHERE id = ?1");
            (void)q.bind(1, id);
            if (row(q)) wasUnlocked = q.int64(0) != 0;
        }
        // One statement covers first and repeated reports. With 60 stored, a report of 40 leaves
        // 60; a second report of 100 keeps the first unlock time, because coalesce prefers the
        // value already there.
        auto up = prepared(db_,
                           "INSERT INTO gs_achievements (id, progress, unlocked_at) VALUES (?1, ?2, ?3)"
                           " ON CONFLICT(id) DO UPDATE SET progress = max(progress, excluded.progress),"
                           " unlocked_at = coalesce(unlocked_at, excluded.unlocked_at)");
        // A value that cannot be bound fails the report, as a write that fails does.
        ok = up.bindAll(id, p) && (p >= 100.0 ? up.bind(3, nowSeconds()) : up.bind(3, nullptr)) && ran(up);
        // Only the step from locked to unlocked raises the pop-up, so repeating 100 succeeds
        // silently.
        newlyUnlocked = ok && p >= 100.0 && !wasUnlocked;
    }
    trace("achievement", ok, {{"id", id}, {"progress", percent}});
    if (newlyUnlocked) showPopup("Achievement unlocked\n" + id);
    answer(std::move(done), ok);
}

void GameServicesClient::reportScore(std::int64_t score, const std::string& board, Result done) {
    bool ok = signedIn_ && !board.empty() && db_;
    if (ok) {
        // Every submission adds a row, even a repeated or lower score; the best one is worked out
        // when the leaderboard is shown.
        auto ins = prepared(db_, "INSERT INTO gs_scores (leaderboard, score, posted_at) VALUES (?1, ?2, ?3)");
        ok = ins.bindAll(board, score, nowSeconds()) && ran(ins);
    }
    trace("score", ok, {{"leaderboard", board}, {"score", score}});
    answer(std::move(done), ok);
}

std::vector<GameServicesClient::Achievement> GameServicesClient::achievements() const {
    std::vector<Achievement> out;
    for (auto& id : config_.achievements) {
        // The configured list drives the result, so its order is kept, ids without a row appear as
        // 0 and locked, and stored ids no longer configured are left out.
        Achievement a{id, 0, false};
        auto q = prepared(db_, "SELECT progress, unlocked_at IS NOT NULL FROM gs_achievements WHERE id = ?1");
        if (q && q.bind(1, id) && row(q)) {
            a.progress = q.real(0);
            a.unlocked = q.int64(1) != 0;
        }
        out.push_back(a);
    }
    return out;
}

std::vector<std::int64_t> GameServicesClient::scores(const std::string& board) const {
    std::vector<std::int64_t> out;
    auto q = prepared(db_, "SELECT score FROM gs_scores WHERE leaderboard = ?1 ORDER BY seq");
    if (!q) return out;
    (void)q.bind(1, board);
    while (row(q)) out.push_back(q.int64(0));
    return out;
}

std::vector<std::string> GameServicesClient::leaderboards() const {
    std::vector<std::string> out;
    auto q = prepared(db_, "SELECT DISTINCT leaderboard FROM gs_scores ORDER BY leaderboard");
    if (!q) return out;
    while (row(q)) out.push_back(q.text(0));
    return out;
}

// --- overlays

GameObject* GameServicesClient::buildOverlay(const std::string& kind, const std::string& title,
                                             const std::vector<std::string>& rows) {
    // Only one overlay is open at a time, so the old one goes before its ref is overwritten below.
    closeOverlay();
    auto* root = world_.createObject("GameServicesOverlay");
    root->addComponent<Canvas>()->sortingOrder = 100;  // above the game's own screens
    root->addComponent<GameServicesOverlay>()->kind = kind;
    auto* shade = world_.createObject("Shade", root);
    place(shade, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    shade->addComponent<Image>()->color = {0.05f, 0.07f, 0.1f, 0.6f};
    auto* panel = world_.createObject("Panel", root);
    place(panel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {880, 600});
    auto* img = panel->addComponent<Image>();
    img->color = {0.94f, 0.95f, 0.93f, 1};
    label(world_, panel, "Title", title, {0, -240}, {800, 70}, 40);
    // Here y grows downwards: rows sit at -160, -98, -36 and so on. The step of 62 leaves a gap of
    // 6 between rows 56 high.
    float y = -160;
    int i = 0;
    for (auto& row : rows) {
        label(world_, panel, "Row" + std::to_string(i++), row, {0, y}, {800, 56}, 28);
        y += 62;
    }
    auto* close = world_.createObject("Close", panel);
    place(close, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 230}, {280, 84});
    auto* cimg = close->addComponent<Image>();
    cimg->sprite = "button";
    cimg->color = {0.36f, 0.56f, 0.66f, 1};
    auto* btn = close->addComponent<Button>();
    // The button reaches Close() by name, through the component on the root. The op string must
    // match kTypeName and the name given in Reflect(); a mismatch is only logged.
    Binding b;
    b.target = root->ref();
    b.op = "GameServicesOverlay.Close";
    if (auto err = b.resolve(); !err.empty()) Log::engine("game services overlay: " + err);
    btn->onClick.push_back(b);
    label(world_, close, "Label", "Close", {0, 0}, {260, 70}, 30)->color = {1, 1, 1, 1};
    overlay_ = root->ref();
    overlayKind_ = kind;
    return root;
}

void GameServicesClient::showAchievementsUI() {
    trace("show_achievements", signedIn_);
    if (!signedIn_) return;
    std::vector<std::string> rows;
    for (auto& a : achievements())
        rows.push_back(a.unlocked ? a.id + "   unlocked" : fmt::format("{}   {:.0f}%", a.id, a.progress));
    buildOverlay("achievements", "Achievements", rows);
}

void GameServicesClient::showLeaderboardUI() {
    trace("show_leaderboard", signedIn_);
    if (!signedIn_) return;
    std::vector<std::string> rows;
    for (auto& board : leaderboards()) {
        auto s = scores(board);
        // max_element must not get an empty list, since its result is dereferenced. Board names
        // are taken from the score rows themselves, so a listed board has at least one score.
        rows.push_back(fmt::format("{}   best {}", board, *std::max_element(s.begin(), s.end())));
    }
    if (rows.empty()) rows.push_back("No scores yet");
    buildOverlay("leaderboard", "Leaderboards", rows);
}

// The ref decides, not the string: the overlay's own Close() does not clear overlayKind_, which
// may be left over.
std::string GameServicesClient::overlayShown() const { return overlay_.get() ? overlayKind_ : std::string(); }

void GameServicesClient::closeOverlay() {
    if (auto* g = overlay_.get()) {
        g->setActive(false);  // gone from the screen at once; removed at the end of the frame
        world_.destroy(g);
    }
    overlay_ = {};
    overlayKind_.clear();
}

void GameServicesClient::showPopup(const std::string& text) {
    if (auto* old = popup_.get()) world_.destroy(old);
    auto* root = world_.createObject("GameServicesPopup");
    root->addComponent<Canvas>()->sortingOrder = 101;
    // The position is read when the pop-up is built, so a later setPopupPosition() affects the
    // next one only. Top hangs 60 below the upper edge, bottom 60 above the lower one.
    bool top = popupPosition_ == PopupPosition::Top;
    auto* box = world_.createObject("Box", root);
    place(box, {0.5f, top ? 0.f : 1.f}, {0.5f, top ? 0.f : 1.f}, {0, top ? 60.f : -60.f}, {560, 96});
    box->addComponent<Image>()->color = {0.2f, 0.24f, 0.3f, 0.92f};
    label(world_, box, "Text", text, {0, 0}, {540, 90}, 24)->color = {1, 1, 1, 1};
    popup_ = root->ref();
    popupLeft_ = popupSeconds;
}

std::string GameServicesClient::popupShown() const {
    auto* g = popup_.get();
    if (!g || !g->activeSelf()) return {};
    // This path repeats the object names used in showPopup(); they must change together.
    auto* t = g->find("Box/Text");
    return t && t->getComponent<Text>() ? t->getComponent<Text>()->text : std::string();
}

void GameServicesClient::tick(float dt) {
    // Callbacks may make new requests, which append to queued_. Moving the list out first keeps
    // this loop valid and leaves those answers for the next tick.
    auto due = std::move(queued_);
    queued_.clear();
    for (auto& f : due) f();
    if (auto* p = popup_.get(); p && p->activeSelf()) {
        // With 2.5 seconds and a dt of 0.5, the fifth tick removes the pop-up. One raised by a
        // callback above already loses this tick's dt.
        popupLeft_ -= dt;
        if (popupLeft_ <= 0) {
            p->setActive(false);
            world_.destroy(p);
            popup_ = {};
        }
    }
}

void GameServicesOverlay::Close() {
    // Hides the overlay before asking the world to destroy it, as closeOverlay() does.
    gameObject().setActive(false);
    world().destroy(&gameObject());
}

void GameServicesOverlay::Reflect(TypeBuilder<GameServicesOverlay>& t) {
    t.field("kind", &GameServicesOverlay::kind).op("Close", &GameServicesOverlay::Close);
}

}  // namespace engine
