#pragma once
// BUSLINE_ASSERT(condition, "what went wrong"): a check for programmer errors only (never for
// bad data, which gets a Result). Debug and sanitizer builds stop at a failed check with the
// condition, the message and the place; release builds compile the check away (the condition is
// not evaluated). Define BUSLINE_ASSERTIONS=1 to keep checks in an optimised build.
#if !defined(BUSLINE_ASSERTIONS)
#if defined(NDEBUG)
#define BUSLINE_ASSERTIONS 0
#else
#define BUSLINE_ASSERTIONS 1
#endif
#endif

namespace engine::detail {
[[noreturn]] void assertionFailed(const char* condition, const char* message, const char* file, int line);
}  // namespace engine::detail

#if BUSLINE_ASSERTIONS
#define BUSLINE_ASSERT(condition, message)                                                            \
    do {                                                                                              \
        if (!(condition)) ::engine::detail::assertionFailed(#condition, message, __FILE__, __LINE__); \
    } while (false)
#else
#define BUSLINE_ASSERT(condition, message) \
    do {                                   \
        (void)sizeof(!(condition));        \
    } while (false)
#endif
