// Request-integrity proof of the "/rewardPoint" request: the game client computes it, the reward
// server checks it. Both sides must compute bit-identical values, so every step is done in 32-bit
// two's complement arithmetic that wraps on overflow, as the wire format defines it, never in
// undefined signed overflow. Pure functions, standard library only, usable from any target.
#pragma once

#include <cstdint>

namespace busline::reward {

// The five build-time constants; all positive, equal on client and server ([reward] in settings).
struct ProofConstants {
    std::int32_t sepo_multiplier = 1;
    std::int32_t sepo_addend = 0;
    std::int32_t seti_modulus = 1;
    std::int32_t seti_multiplier = 1;
    std::int32_t seti_addend = 0;
};

// Reduces any 64-bit value to 32 bits, keeping the low 32 bits (wrap-around).
constexpr std::int32_t wrap_to_int32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// sepo = point * sepo_multiplier + sepo_addend, wrapped to 32 bits. The 64-bit intermediate cannot
// overflow (|int32 * int32| + |int32| < 2^63), and wrapping it gives exactly the 32-bit result.
constexpr std::int32_t proof_sepo(std::int32_t point, const ProofConstants& k) {
    return wrap_to_int32(static_cast<std::int64_t>(point) * k.sepo_multiplier + k.sepo_addend);
}

// seti for a whole Unix second: the second as a 32-bit signed integer (wrapping after 2038, the
// same way on both sides), its remainder by seti_modulus (sign of the dividend, as C++ and C#
// define it; taken before the multiplication), then * seti_multiplier + seti_addend in 32 bits.
constexpr std::int32_t proof_seti_for_second(std::int64_t unix_second, const ProofConstants& k) {
    const std::int32_t seconds = wrap_to_int32(unix_second);
    const std::int32_t modulus = k.seti_modulus > 0 ? k.seti_modulus : 1;
    const std::int32_t remainder = seconds % modulus;
    return wrap_to_int32(static_cast<std::int64_t>(remainder) * k.seti_multiplier + k.seti_addend);
}

// seti from the device clock: Unix time in seconds (UTC) as a fraction, truncated toward zero.
// A value outside the 64-bit range (or NaN) counts as second 0 rather than being undefined.
constexpr std::int32_t proof_seti(double unix_seconds, const ProofConstants& k) {
    const bool in_range = unix_seconds > -9.0e18 && unix_seconds < 9.0e18;  // false for NaN
    const std::int64_t whole = in_range ? static_cast<std::int64_t>(unix_seconds) : 0;
    return proof_seti_for_second(whole, k);
}

}  // namespace busline::reward
