// Small statistics over the rounds of a benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// The middle value, or the mean of the two middle ones; NaN for none.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
