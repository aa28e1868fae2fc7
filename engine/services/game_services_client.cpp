#include "engine/services/game_services_client.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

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

/// One prepared statement, finalised on scope exit.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) {
        if (db) sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    }
    ~Stmt() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
};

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
    std::filesystem::create_directories(dataDir, ec);
    openDatabase(dataDir / "game_services.sqlite");
}

GameServicesClient::GameServicesClient(World& world, Config config)
    : world_(world), config_(std::move(config)) {
    openDatabase(":memory:");
}

GameServicesClient::~GameServicesClient() {
    if (db_) sqlite3_close(db_);
}

engine::Result<sqlite3*> GameServicesClient::openFile(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        char* err = nullptr;
        if (file != ":memory:") sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &err);
        sqlite3_free(err);
    }
    if (rc == SQLITE_OK) return db;
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return fail(why);
}

void GameServicesClient::openDatabase(const std::filesystem::path& file) {
    auto opened = openFile(file);
    if (opened) {
        db_ = *opened;
        return;
    }
    Log::engine(
        fmt::format("game services: cannot use {} ({}); achievements and scores are kept for this "
                    "run only",
                    file.string(), opened.error()));
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK ||
        sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

void GameServicesClient::trace(const std::string& call, bool ok, const nlohmann::json& extra) {
    nlohmann::json ev = {{"ev", "services"}, {"call", call}, {"ok", ok}};
    for (auto& [k, v] : extra.items()) ev[k] = v;
    world_.trace().emit(std::move(ev));
}

void GameServicesClient::answer(Result done, bool ok) {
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
    signedIn_ = ok;
    trace("sign_in", ok);
    answer(std::move(done), ok);
}

void GameServicesClient::reportProgress(const std::string& id, double percent, Result done) {
    bool ok = signedIn_ && known(id) && db_;
    bool newlyUnlocked = false;
    if (ok) {
        double p = std::clamp(percent, 0.0, 100.0);
        bool wasUnlocked = false;
        {
            Stmt q(db_, "SELECT unlocked_at IS NOT NULL FROM gs_achievements WHERE id = ?1");
            sqlite3_bind_text(q.s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(q.s) == SQLITE_ROW) wasUnlocked = sqlite3_column_int(q.s, 0) != 0;
        }
        Stmt up(db_,
                "INSERT INTO gs_achievements (id, progress, unlocked_at) VALUES (?1, ?2, ?3)"
                " ON CONFLICT(id) DO UPDATE SET progress = max(progress, excluded.progress),"
                " unlocked_at = coalesce(unlocked_at, excluded.unlocked_at)");
        sqlite3_bind_text(up.s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(up.s, 2, p);
        if (p >= 100.0)
            sqlite3_bind_int64(up.s, 3, nowSeconds());
        else
            sqlite3_bind_null(up.s, 3);
        ok = up && sqlite3_step(up.s) == SQLITE_DONE;
        newlyUnlocked = ok && p >= 100.0 && !wasUnlocked;
    }
    trace("achievement", ok, {{"id", id}, {"progress", percent}});
    if (newlyUnlocked) showPopup("Achievement unlocked\n" + id);
    answer(std::move(done), ok);
}

void GameServicesClient::reportScore(std::int64_t score, const std::string& board, Result done) {
    bool ok = signedIn_ && !board.empty() && db_;
    if (ok) {
        Stmt ins(db_, "INSERT INTO gs_scores (leaderboard, score, posted_at) VALUES (?1, ?2, ?3)");
        sqlite3_bind_text(ins.s, 1, board.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins.s, 2, score);
        sqlite3_bind_int64(ins.s, 3, nowSeconds());
        ok = ins && sqlite3_step(ins.s) == SQLITE_DONE;
    }
    trace("score", ok, {{"leaderboard", board}, {"score", score}});
    answer(std::move(done), ok);
}

std::vector<GameServicesClient::Achievement> GameServicesClient::achievements() const {
    std::vector<Achievement> out;
    for (auto& id : config_.achievements) {
        Achievement a{id, 0, false};
        Stmt q(db_, "SELECT progress, unlocked_at IS NOT NULL FROM gs_achievements WHERE id = ?1");
        if (q) {
            sqlite3_bind_text(q.s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(q.s) == SQLITE_ROW) {
                a.progress = sqlite3_column_double(q.s, 0);
                a.unlocked = sqlite3_column_int(q.s, 1) != 0;
            }
        }
        out.push_back(a);
    }
    return out;
}

std::vector<std::int64_t> GameServicesClient::scores(const std::string& board) const {
    std::vector<std::int64_t> out;
    Stmt q(db_, "SELECT score FROM gs_scores WHERE leaderboard = ?1 ORDER BY seq");
    if (!q) return out;
    sqlite3_bind_text(q.s, 1, board.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(q.s) == SQLITE_ROW) out.push_back(sqlite3_column_int64(q.s, 0));
    return out;
}

std::vector<std::string> GameServicesClient::leaderboards() const {
    std::vector<std::string> out;
    Stmt q(db_, "SELECT DISTINCT leaderboard FROM gs_scores ORDER BY leaderboard");
    if (!q) return out;
    while (sqlite3_step(q.s) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0)));
    return out;
}

// --- overlays

GameObject* GameServicesClient::buildOverlay(const std::string& kind, const std::string& title,
                                             const std::vector<std::string>& rows) {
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
        rows.push_back(fmt::format("{}   best {}", board, *std::max_element(s.begin(), s.end())));
    }
    if (rows.empty()) rows.push_back("No scores yet");
    buildOverlay("leaderboard", "Leaderboards", rows);
}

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
    auto* t = g->find("Box/Text");
    return t && t->getComponent<Text>() ? t->getComponent<Text>()->text : std::string();
}

void GameServicesClient::tick(float dt) {
    auto due = std::move(queued_);
    queued_.clear();
    for (auto& f : due) f();
    if (auto* p = popup_.get(); p && p->activeSelf()) {
        popupLeft_ -= dt;
        if (popupLeft_ <= 0) {
            p->setActive(false);
            world_.destroy(p);
            popup_ = {};
        }
    }
}

void GameServicesOverlay::Close() {
    gameObject().setActive(false);
    world().destroy(&gameObject());
}

void GameServicesOverlay::Reflect(TypeBuilder<GameServicesOverlay>& t) {
    t.field("kind", &GameServicesOverlay::kind).op("Close", &GameServicesOverlay::Close);
}

}  // namespace engine
