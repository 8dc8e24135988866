// The median of a benchmark's figures over its rounds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Sorts the figures in place (the lowest and the highest are then front() and back()) and
// answers their median; 0 for none.
inline double mediana(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}
