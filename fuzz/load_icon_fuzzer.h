// The fuzz target's entry, which libFuzzer calls and the ordinary tests replay crashers through.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
