// The goal line every benchmark prints after its figures: what is measured, against which peer, the
// goal and whether this run meets it.
#pragma once

#include <cstdio>

namespace benchgoal {

// `value` against `goal`; larger is better unless `atMost`.
inline bool Report(const char* what, double value, double goal, bool atMost = false) {
    const bool holds = atMost ? value <= goal : value >= goal;
    std::printf("goal: %s %s %.2f: %.3f, %s\n", what, atMost ? "<=" : ">=", goal, value,
                holds ? "holds" : "MISSED");
    std::fflush(stdout);
    return holds;
}

}  // namespace benchgoal
