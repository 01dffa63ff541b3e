#pragma once

// Each target defines `fuzz`. An exception that leaves it is a finding.

#include <cstdint>
#include <stdexcept>
#include <string_view>

void fuzz(std::string_view input);

inline void require(bool holds, const char* claim) {
    if (!holds) throw std::logic_error(claim);
}

/// Runs `parse`, which may refuse its input with one kind of error only.
template <class Refusal>
void may_refuse(const auto& parse) {
    try {
        parse();
    } catch (const Refusal&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz({reinterpret_cast<const char*>(data), size});
    return 0;
}
