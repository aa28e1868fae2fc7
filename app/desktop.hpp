#pragma once
// The windowed front-end: an SDL window with the renderer, device input turned into the world's
// keys, pointers and typed text, and the desktop's URL opener.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/core/input.hpp"
#include "engine/core/platform.hpp"
#include "engine/core/result.hpp"
#include "game/level/ControlBindings.hpp"

namespace engine {
class World;
class PointerRouter;
namespace render {
class Window;
struct WindowOptions;
class RenderSystem;
}  // namespace render
}  // namespace engine

namespace app {

/// Opens links with xdg-open through posix_spawn (never a shell).
class DesktopPlatform : public engine::Platform {
  public:
    using engine::Platform::Platform;
    /// Headless runs trace opened links but start no opener.
    bool launchOpener = true;

  protected:
    void launchUrl(const std::string& url) override;
    void onScreenSleep(bool neverSleep) override;
};

class Desktop {
  public:
    /// Opens the window and the renderer and installs them in the world, or the reason one cannot.
    static engine::Result<std::unique_ptr<Desktop>> open(engine::World& world,
                                                         const engine::render::WindowOptions& options);
    ~Desktop();

    /// Starts gamepad support (once; a few ms of device probing, so the app calls it after the
    /// first frame is on screen). Pads already plugged in then arrive as connections. Mappings in
    /// `dataDir`/gamecontrollerdb.txt are added to SDL's own and SDL_GAMECONTROLLERCONFIG's.
    void startPads(const std::string& dataDir = {});
    /// Whether any pad or joystick is connected.
    bool anyPad() const;
    /// Sees every rumble played: the device's instance id, the motors, the length and whether
    /// SDL played it (false: the device has no motor). For tests and the trace.
    std::function<void(int device, float low, float high, int ms, bool played)> rumbleOut;
    /// Reads the device's events into the world's input; false when the window was closed.
    bool pumpEvents();
    /// Shows the drawn frame.
    void present();
    engine::render::RenderSystem& renderer() { return *render_; }
    engine::render::Window& window() { return *window_; }
    bool vsyncOn() const;

  private:
    explicit Desktop(engine::World& w);
    engine::World& world_;
    std::unique_ptr<engine::render::Window> window_;
    std::shared_ptr<engine::render::RenderSystem> render_;
    std::shared_ptr<engine::PointerRouter> router_;
    bool mouseDown_ = false;
    bool padsStarted_ = false;
    game::ControlBindings& bindings();
    void openPad(int deviceIndex);
    void openJoystick(int deviceIndex);
    void closePad(int instanceId);
    /// The pads' state through the bindings into the world's keys and axes.
    void applyPads();
    bool offerToCapture(const game::Binding& b);
    void rumble(float low, float high, int ms);
    /// A connected pad (SDL_GameController) or plain joystick (SDL_Joystick) and what it holds.
    struct Device {
        bool controller = false;
        void* handle = nullptr;
        std::map<int, int> axes, rest, hats;
        std::set<int> buttons;
    };
    std::map<int, Device> devices_;  // by SDL joystick instance id
    std::array<bool, game::kActionCount> padKeyHeld_{};
    bool captureRestTaken_ = false;
    std::shared_ptr<Desktop*> self_ = std::make_shared<Desktop*>(this);  // cleared when closed
    std::map<int, int> printed_;  // scancode -> the key code the layout last reported for it
};

/// Installs the pointer router with the renderer's layout for hit tests. Headless runs get a
/// renderer without a window (frames laid out, not drawn), so scripted pointers work there too.
engine::Result<std::shared_ptr<engine::render::RenderSystem>> installHeadlessUi(engine::World& world);

}  // namespace app
