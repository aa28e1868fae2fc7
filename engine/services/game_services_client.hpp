#pragma once
// A game-services client (sign-in, achievements, leaderboards), shaped like a platform's own
// social client. No provider can exist on this machine, so this is a simulated one that keeps the
// local player's achievements and score submissions in <data-dir>/game_services.sqlite (its own
// tables, apart from the preference store) and shows its achievements and leaderboard screens as
// overlays in the active scene.
//
// Answers are never given from inside a call: they are queued and delivered by tick(), which the
// app calls once per frame on the main thread. Every request is traced as
// {"ev":"services","call":...}. Main thread only; no locking.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/result.hpp"
#include "engine/platform/sqlite_db.hpp"

namespace engine {

class World;
class GameObject;

class GameServicesClient {
  public:
    struct Config {
        /// The achievement identifiers the provider knows; reports for any other fail.
        std::vector<std::string> achievements;
        /// Every sign-in attempt fails (services.fail_sign_in).
        bool failSignIn = false;
    };
    enum class PopupPosition { Top, Bottom };
    using Result = std::function<void(bool success)>;

    struct Achievement {
        std::string id;
        double progress = 0;  // percent, 0..100
        bool unlocked = false;
    };

    /// Opens <dataDir>/game_services.sqlite, creating folder and file as needed. Never fails: a file
    /// that cannot be used is left alone and the client keeps its data in memory for the run, with
    /// one log line.
    GameServicesClient(World& world, const std::filesystem::path& dataDir, Config config);
    /// A client whose data lives in memory only (tests).
    GameServicesClient(World& world, Config config);
    ~GameServicesClient();
    GameServicesClient(const GameServicesClient&) = delete;
    GameServicesClient& operator=(const GameServicesClient&) = delete;

    /// Makes this client the platform's active social service.
    void activate();
    bool active() const { return active_; }
    /// Authenticates the local user; `done` gets the outcome on a later tick.
    void authenticate(Result done);
    bool authenticated() const { return signedIn_; }
    /// Reports progress in percent; 100 unlocks the achievement. Fails for an unknown id or a
    /// player who is not signed in. Progress never goes back.
    void reportProgress(const std::string& achievementId, double percent, Result done = {});
    /// Submits a score to a leaderboard (created on its first score). Fails when not signed in or
    /// for an empty leaderboard id.
    void reportScore(std::int64_t score, const std::string& leaderboardId, Result done = {});
    /// Opens the achievements or leaderboard overlay (nothing when not signed in).
    void showAchievementsUI();
    void showLeaderboardUI();
    void setPopupPosition(PopupPosition p) { popupPosition_ = p; }
    PopupPosition popupPosition() const { return popupPosition_; }

    /// Delivers queued answers and times the pop-ups; unscaled seconds.
    void tick(float unscaledDt);

    // --- what the provider holds (overlays, tests)
    std::vector<Achievement> achievements() const;
    /// Every score submitted to the board, oldest first.
    std::vector<std::int64_t> scores(const std::string& leaderboardId) const;
    std::vector<std::string> leaderboards() const;
    /// The open overlay ("achievements" or "leaderboard"), or "" when none is open.
    std::string overlayShown() const;
    void closeOverlay();
    /// The pop-up text on screen, or "".
    std::string popupShown() const;

    /// How long a pop-up stays on screen, unscaled seconds.
    float popupSeconds = 2.5f;

  private:
    /// Opens `file` into `db` with the client's tables; fails with SQLite's reason, `db` closed.
    static Status openFile(sqlite::Database& db, const std::filesystem::path& file);
    /// Opens `file`, or else a database in memory for the run, with one log line.
    void openDatabase(const std::filesystem::path& file);
    void trace(const std::string& call, bool ok, const nlohmann::json& extra = nlohmann::json::object());
    void answer(Result done, bool ok);
    GameObject* buildOverlay(const std::string& kind, const std::string& title,
                             const std::vector<std::string>& rows);
    void showPopup(const std::string& text);
    bool known(const std::string& id) const;

    World& world_;
    Config config_;
    sqlite::Database db_;
    bool active_ = false;
    bool signedIn_ = false;
    PopupPosition popupPosition_ = PopupPosition::Top;
    std::vector<std::function<void()>> queued_;
    Ref<GameObject> overlay_;
    std::string overlayKind_;
    Ref<GameObject> popup_;
    float popupLeft_ = 0;
};

/// The close control of a game-services overlay: removes the overlay it sits on.
class GameServicesOverlay : public Component {
  public:
    static constexpr std::string_view kTypeName = "GameServicesOverlay";
    std::string kind;  // "achievements" or "leaderboard"
    void Close();
    static void Reflect(TypeBuilder<GameServicesOverlay>& t);
};

}  // namespace engine
