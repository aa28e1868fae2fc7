// libFuzzer target for the reward server's reply reader: any bytes a server (or something
// pretending to be one) sends must read as a reply or be dropped, never crash or hang.
// Built and run by bench/fuzz_reply.sh; also linked into the reward tests, which call it on seeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/reward/ServerResponse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto reply = game::ServerResponse::read(body);
    if (reply) {
        // What the handlers use must be readable; a reply that round-trips keeps its members.
        auto again = game::ServerResponse::read(std::string("{\"message\":\"\",\"data\":") +
                                                reply->data.toJson() + "}");
        if (!again || again->data.score != reply->data.score ||
            again->data.username != reply->data.username || again->data.wallet != reply->data.wallet ||
            again->data.initPoint != reply->data.initPoint)
            __builtin_trap();
    }
    return 0;
}
