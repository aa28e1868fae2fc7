#pragma once
// The engine's log. Game-defined lines are written exactly as the game spells them; engine
// diagnostics carry the "[engine]" prefix (use Log::engine). Sinks receive every line in order.
#include <string>
#include <string_view>

#include "engine/core/callback.hpp"

namespace engine {

class Log {
  public:
    using Sink = Callback<void(std::string_view line)>;

    /// Writes one line to every sink. Main thread only.
    static void write(std::string_view line);
    /// Writes "[engine] " + line.
    static void engine(std::string_view line);
    /// An error a person must see (a scene that cannot load, say): the line goes to stderr in
    /// place of stdout, and to every other sink (the trace, files) as write() sends it.
    static void error(std::string_view line);

    /// Adds a sink; returns an id for removeSink. stdout is a sink like any other.
    static int addSink(Sink sink);
    static void removeSink(int id);
    /// Installs the stdout sink (the app does this; tests usually do not).
    static int addStdoutSink();
};

}  // namespace engine
