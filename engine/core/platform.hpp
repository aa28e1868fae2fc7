#pragma once
// What the game asks of the device: quit, open a URL, keep the screen awake, the package id.
// The base class traces and logs; a desktop build overrides `launchUrl` to start the opener.
#include <string>

namespace engine {

class World;

class Platform {
  public:
    virtual ~Platform() = default;
    explicit Platform(World& w) : world_(w) {}

    /// Ends the main loop after this frame.
    void quit();
    bool quitRequested() const { return quit_; }
    /// Opens http/https addresses in the browser; anything else is refused with a log line.
    void openURL(const std::string& url);
    void setScreenNeverSleeps(bool on) {
        neverSleep_ = on;
        onScreenSleep(on);
    }
    bool screenNeverSleeps() const { return neverSleep_; }
    std::string packageId;
    /// Frames a second the front-end holds at most (the player's setting: 30 or 60).
    int frameCap = 60;
    /// Share of the window's pixels the 3D view is drawn at (0.5 .. 1), scaled up to fill it.
    float resolutionScale = 1.f;
    /// Size of every UI text against its laid-out size (the player's setting: 1, 1.25 or 1.5).
    float textScale = 1.f;

  protected:
    /// Starts the desktop's opener; the headless platform opens nothing.
    virtual void launchUrl(const std::string& /*url*/) {}
    virtual void onScreenSleep(bool /*neverSleep*/) {}
    World& world_;

  private:
    bool quit_ = false;
    bool neverSleep_ = false;
};

}  // namespace engine
