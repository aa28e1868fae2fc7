/*
 * Prints a label and the monotonic time in milliseconds to stderr, provided BUSLINE_PHASES was set
 * at the first call.
 */
#pragma once
#include <cstdio>
#include <cstdlib>
#include <ctime>
inline void phaseProbe(const char* n) {
    static const bool on = std::getenv("BUSLINE_PHASES") != nullptr;
    if (!on) return;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::fprintf(stderr, "PH %.3f %s\n", double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6, n);
}
