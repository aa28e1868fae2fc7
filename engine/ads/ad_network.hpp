#pragma once
// A direct ad-network client, shaped like a mobile network's own client library: banner views at
// six screen positions, interstitials and one shared rewarded-video object, each loaded with an
// (empty) ad request and reporting loaded / failed / opening / closed / ... events.
//
// No ad network can exist on this machine, so this is a simulated test network driven by the same
// mode as the ad facade (--ads ready | empty | skip). Nothing is delivered from inside a call:
// loads finish and shown ads close on later tick()s, which the app calls once per frame on the
// main thread, so every event reaction runs on the main thread between frames.
// Every call is traced as {"ev":"ad","call":...,"network":"direct"}.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class World;

/// The network's ad-unit form: "ca-app-pub-", a publisher number of 16 digits, "/", a unit
/// number of 10 digits. The settings check calls this for ads.banner_id, ads.interstitial_id and
/// ads.rewarded_id.
bool isAdUnitId(std::string_view id);

/// A list of reactions to one event; add() returns an id for remove().
template <class... Args>
class AdEvent {
  public:
    using Handler = std::function<void(Args...)>;
    int add(Handler h) {
        handlers_.emplace_back(next_, std::move(h));
        return next_++;
    }
    void remove(int id) {
        std::erase_if(handlers_, [id](auto& p) { return p.first == id; });
    }
    bool empty() const { return handlers_.empty(); }
    size_t size() const { return handlers_.size(); }
    void fire(Args... args) const {
        auto copy = handlers_;  // a reaction may subscribe or unsubscribe
        for (auto& [_, h] : copy) h(args...);
    }

  private:
    std::vector<std::pair<int, Handler>> handlers_;
    int next_ = 1;
};

class AdNetwork {
  public:
    enum class Mode { Ready, Empty, Skip };  // --ads ready | empty | skip
    /// Banner positions; the values are the integers the game passes around.
    enum class Position { Top = 0, Bottom = 1, TopLeft = 2, TopRight = 3, BottomLeft = 4, BottomRight = 5 };
    struct AdSize {
        int width = 320, height = 50;  // density-independent pixels
    };
    static constexpr AdSize kBanner{320, 50};
    /// Message of a failed load when the network has no ad to give.
    static constexpr std::string_view kNoFill = "No fill";

    class BannerView {
      public:
        const std::string& adUnitId() const { return unitId_; }
        Position position() const { return position_; }
        AdSize size() const { return size_; }
        /// Sends an ad request; the banner fills on a later tick (or stays empty without fill).
        void loadAd();
        void show();
        void hide();
        void destroy();
        bool loaded() const { return loaded_; }
        /// On screen: shown, filled, not hidden or destroyed.
        bool visible() const { return shown_ && loaded_ && !destroyed_; }
        bool shown() const { return shown_; }
        bool destroyed() const { return destroyed_; }

      private:
        friend class AdNetwork;
        AdNetwork* net_ = nullptr;
        std::string unitId_;
        AdSize size_;
        Position position_ = Position::Top;
        bool requested_ = false, loaded_ = false, shown_ = false, destroyed_ = false;
        float loadLeft_ = 0;
    };

    class InterstitialAd : public std::enable_shared_from_this<InterstitialAd> {
      public:
        AdEvent<> OnAdLoaded;
        AdEvent<const std::string&> OnAdFailedToLoad;
        AdEvent<> OnAdOpening;
        AdEvent<> OnAdClosed;
        AdEvent<> OnAdLeavingApplication;

        const std::string& adUnitId() const { return unitId_; }
        void loadAd();
        bool isLoaded() const { return loaded_; }
        /// Opens the ad full-screen when it is loaded and no other ad is open; else nothing.
        void show();

      private:
        friend class AdNetwork;
        AdNetwork* net_ = nullptr;
        std::string unitId_;
        bool loading_ = false, loaded_ = false, used_ = false;
        float loadLeft_ = 0;
    };

    /// The client's one shared rewarded-video object.
    class RewardBasedVideoAd {
      public:
        AdEvent<> OnAdLoaded;
        AdEvent<const std::string&> OnAdFailedToLoad;
        AdEvent<> OnAdOpening;
        AdEvent<> OnAdStarted;
        AdEvent<double, const std::string&> OnAdRewarded;  // amount, reward type
        AdEvent<> OnAdClosed;

        void loadAd(const std::string& adUnitId);
        bool isLoaded() const { return loaded_; }
        void show();
        const std::string& adUnitId() const { return unitId_; }

      private:
        friend class AdNetwork;
        AdNetwork* net_ = nullptr;
        std::string unitId_;
        bool loading_ = false, loaded_ = false;
        float loadLeft_ = 0;
    };

    explicit AdNetwork(World& world, Mode mode = Mode::Ready);
    ~AdNetwork();
    AdNetwork(const AdNetwork&) = delete;
    AdNetwork& operator=(const AdNetwork&) = delete;

    std::shared_ptr<BannerView> createBanner(const std::string& adUnitId, AdSize size, Position pos);
    std::shared_ptr<InterstitialAd> createInterstitial(const std::string& adUnitId);
    /// The shared rewarded-video object; holders may keep it past the client's lifetime (its
    /// reactions can still be removed, nothing else works then).
    std::shared_ptr<RewardBasedVideoAd> rewardBasedVideo() { return videoPtr_; }

    /// Called once per frame by the app with unscaled seconds: finishes loads, runs open ads and
    /// delivers their events.
    void tick(float unscaledDt);
    /// The player closes the open ad (the close control, or skipping a video early).
    void closeCurrent();
    /// The player taps the open interstitial, which leaves the application for the advertiser.
    void clickCurrent();

    enum class Showing { None, Interstitial, Rewarded };
    Showing showing() const { return showing_; }
    Mode mode() const { return mode_; }
    void setMode(Mode m) { mode_ = m; }
    /// Banners shown and neither hidden nor destroyed, oldest first.
    std::vector<const BannerView*> visibleBanners() const;

    /// Seconds from an ad request to its loaded / failed event; how long an interstitial stays
    /// open before the simulated player closes it; how long a video runs.
    float loadSeconds = 0.5f;
    float interstitialSeconds = 2.f;
    float videoSeconds = 5.f;
    /// What the test network's rewarded video pays.
    double rewardAmount = 1;
    std::string rewardType = "coins";

  private:
    void trace(const std::string& call, int position = -1);
    bool fill() const { return mode_ != Mode::Empty; }
    void finishVideo(bool completed);

    World& world_;
    Mode mode_;
    // Banners stay on screen until destroyed, even when the caller drops its handle.
    std::vector<std::shared_ptr<BannerView>> banners_;
    std::vector<std::weak_ptr<InterstitialAd>> interstitials_;
    std::vector<std::shared_ptr<InterstitialAd>> live_;  // tick's scratch, kept so ticks allocate nothing
    std::shared_ptr<RewardBasedVideoAd> videoPtr_ = std::make_shared<RewardBasedVideoAd>();
    RewardBasedVideoAd& video_ = *videoPtr_;
    Showing showing_ = Showing::None;
    std::shared_ptr<InterstitialAd> open_;  // the interstitial on screen
    float shownFor_ = 0;
    bool videoStarted_ = false;
};

}  // namespace engine
