// Test data: bytes across the whole 0..255 range from a seeded generator, so that a failing
// case can be replayed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

inline std::vector<unsigned char> random_bytes(std::size_t count, std::mt19937_64& random)
{
    std::vector<unsigned char> data(count);
    std::generate(data.begin(), data.end(), [&random] { return static_cast<unsigned char>(random()); });
    return data;
}
