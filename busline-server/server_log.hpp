// The server's log: one JSON object per line on stderr, so log collectors read it without
// patterns. Request lines carry time, method, path, HTTP status, outcome and milliseconds;
// events carry time, level and message. Never a token or a password: callers pass neither.
//
//   {"time":"2027-01-02T12:00:00Z","method":"POST","path":"/rewardPoint","status":200,
//    "outcome":"credited 30 to account 7","ms":0.41}
//   {"time":"2027-01-02T12:00:00Z","level":"info","message":"store postgresql://db.internal"}
#pragma once

#include <string_view>

namespace busline::reward {

enum class LogLevel { Info, Warning, Error };

void log_event(LogLevel level, std::string_view message);
void log_request(std::string_view method, std::string_view path, int status, std::string_view outcome,
                 double milliseconds);

}  // namespace busline::reward
