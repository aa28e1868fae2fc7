#pragma once
// The ad mediation layer the game's screens call (consent, initialise, banner, interstitial,
// rewarded video). No ad network can exist on this machine, so this is a simulated test network:
// `Mode` decides whether ads are ready and how rewarded videos end. Ads are overlays: scene
// changes, timers and requests go on behind them. Every call is traced as {"ev":"ad",...}.
#include <functional>
#include <string>

namespace engine {

class World;

class AdMediation {
  public:
    enum class Mode { Ready, Empty, Skip };  // --ads ready | empty | skip
    enum class BannerPosition { Top = 0, Bottom = 1 };
    enum class BannerType { Standard = 0, Smart = 1, Adaptive = 2 };
    using RewardCallback = std::function<void(bool completed, const std::string& advertiser)>;

    explicit AdMediation(World& world, Mode mode = Mode::Ready) : world_(world), mode_(mode) {}
    virtual ~AdMediation() = default;

    void setConsent(bool granted);
    void initialize();
    /// One banner at that edge; it stays across scene changes until hidden.
    void showBanner(BannerPosition pos, BannerType type);
    void hideBanner();
    /// Shows a full-screen test interstitial when one is ready; returns at once.
    void showInterstitial(std::function<void()> onClosed = {});
    /// Shows a test video when one is ready; `done` is called once, on the main thread, when it closes.
    void showRewardedVideo(RewardCallback done);

    /// Called once per frame by the app (unscaled seconds): counts down open ads.
    void tick(float unscaledDt);
    /// The player closes the ad on screen: an interstitial once its close control is shown, a
    /// video at any time (before its end that is a skip: the reward is not earned). Returns
    /// whether an ad was closed.
    bool closeCurrent();

    bool initialized() const { return initialized_; }
    bool consent() const { return consent_; }
    bool bannerShown() const { return bannerShown_; }
    BannerPosition bannerPosition() const { return bannerPos_; }
    BannerType bannerType() const { return bannerType_; }
    enum class Showing { None, Interstitial, Rewarded };
    Showing showing() const { return showing_; }
    /// Seconds the open ad has been on screen.
    float shownFor() const { return shownFor_; }
    /// What the overlay draws: seconds left before the interstitial's close control appears
    /// (0 once it is shown), whether it is shown, and the test video's progress 0 ... 1.
    float closeCountdown() const;
    bool closeControlShown() const {
        return showing_ == Showing::Interstitial && shownFor_ >= closeAfterSeconds;
    }
    float videoProgress() const;
    Mode mode() const { return mode_; }
    void setMode(Mode m) { mode_ = m; }

    /// How long a test interstitial waits before its close control appears, how long the
    /// simulated player then takes to press it (the interstitial closes by itself at
    /// `interstitialSeconds`), and how long a test video runs.
    float closeAfterSeconds = 1.5f;
    float interstitialSeconds = 2.f;
    float videoSeconds = 5.f;
    /// Name passed to the rewarded-video callback.
    std::string advertiser = "Busline Test Network";

  private:
    void trace(const std::string& call, int position = -1, int type = -1);
    bool adReady() const { return initialized_ && mode_ != Mode::Empty; }
    World& world_;
    Mode mode_;
    bool consent_ = false;
    bool initialized_ = false;
    bool bannerShown_ = false;
    BannerPosition bannerPos_ = BannerPosition::Top;
    BannerType bannerType_ = BannerType::Standard;
    Showing showing_ = Showing::None;
    float shownFor_ = 0;
    std::function<void()> onInterstitialClosed_;
    RewardCallback onReward_;
};

}  // namespace engine
