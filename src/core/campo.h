#pragma once

#include "core/testo.h"

#include <array>
#include <cstring>

// Fixed-length text field of N characters. Before the first store every character is code 0
// (not a blank); storing pads a shorter text with blanks and cuts a longer one.
template <int N>
class CampoFisso
{
public:
    static constexpr int larghezza = N;

    void store(const Testo& valore)
    {
        const int n = valore.size() < N ? int(valore.size()) : N;
        std::memcpy(c_.data(), valore.constData(), size_t(n));
        std::memset(c_.data() + n, ' ', size_t(N - n));
    }
    CampoFisso& operator=(const Testo& valore)
    {
        store(valore);
        return *this;
    }

    // All N characters, trailing blanks (or code-0 characters) included.
    Testo get() const { return Testo(c_.data(), N); }
    operator Testo() const { return get(); }

    bool operator==(const CampoFisso&) const = default;

private:
    std::array<char, N> c_{};
};
