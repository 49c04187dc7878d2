// Cutting a fuzzer's input into the strings a target needs, so one input file holds them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Each target's entry, which libFuzzer calls and the ordinary tests replay inputs through.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzzing {

// The input cut at every `separator` byte into at most `count` pieces; the last takes the rest.
inline std::vector<std::string> pieces(const std::uint8_t* data, std::size_t size, std::size_t count,
                                       char separator = '\0') {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    while (out.size() + 1 < count) {
        std::size_t cut = rest.find(separator);
        if (cut == std::string_view::npos)
            break;
        out.emplace_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 1);
    }
    out.emplace_back(rest);
    out.resize(count);
    return out;
}

// Abort with what went wrong, so libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);

} // namespace fuzzing
