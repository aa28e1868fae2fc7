#pragma once
// What both backends keep per playing source: a handle that empties when the source is destroyed
// (a world tears its scenes down without disabling them), and the once-per-name note about clips
// that do not exist.
#include <memory>
#include <set>
#include <string>

#include "engine/audio/audio_source.hpp"
#include "engine/core/log.hpp"
#include "engine/core/ref.hpp"

namespace engine::audio {

/// True while `r` still names the live object `s` (a new source may reuse a dead one's address).
inline bool same(const Ref<AudioSource>& r, const AudioSource& s) { return r.get() == &s; }

/// Logs "[engine] unknown audio clip ..." the first time each unknown name is played.
class UnknownClips {
  public:
    void note(const AudioSource& s) {
        if (seen_.insert(s.clip).second)
            Log::engine("unknown audio clip \"" + s.clip + "\" on " + s.name() + ": it plays silence");
    }

  private:
    std::set<std::string> seen_;
};

}  // namespace engine::audio
