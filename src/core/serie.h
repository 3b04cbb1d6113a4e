#pragma once

#include <array>

// Fixed-capacity array numbered from 1, as the records are. An index outside 1..N is a fault in
// the caller: at() throws rather than touch memory outside the array.
template <typename T, int N>
class Serie
{
public:
    static constexpr int capacita = N;

    T& operator()(int i) { return v_.at(size_t(i - 1)); }
    const T& operator()(int i) const { return v_.at(size_t(i - 1)); }

    bool operator==(const Serie&) const = default;

private:
    std::array<T, N> v_{};
};
