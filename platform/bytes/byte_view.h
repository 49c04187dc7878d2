// The one way binary formats are read and written: little-endian fields through a view that
// checks every access against the end of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Whether `count` bytes from `at` lie within `size` bytes, without overflow.
constexpr bool fieldFits(std::size_t size, std::size_t at, std::size_t count) {
    return at <= size && count <= size - at;
}

// A field that is not all there reads as 0; `fits` says so beforehand.
struct ByteView {
    std::span<const std::uint8_t> bytes;

    bool fits(std::size_t at, std::size_t count) const { return fieldFits(bytes.size(), at, count); }
    std::uint8_t u8(std::size_t at) const { return fits(at, 1) ? bytes[at] : 0; }
    std::uint16_t u16(std::size_t at) const {
        return fits(at, 2) ? std::uint16_t(bytes[at] | (bytes[at + 1] << 8)) : 0;
    }
    std::uint32_t u32(std::size_t at) const {
        return fits(at, 4) ? std::uint32_t(u16(at)) | (std::uint32_t(u16(at + 2)) << 16) : 0;
    }
    std::int32_t s32(std::size_t at) const { return std::int32_t(u32(at)); }
    // The `count` bytes from `at`, or no bytes when they are not all there.
    ByteView sub(std::size_t at, std::size_t count) const {
        return fits(at, count) ? ByteView{bytes.subspan(at, count)} : ByteView{};
    }
};

// A field that would not all fit is not written.
struct ByteWriter {
    std::span<std::uint8_t> bytes;

    bool fits(std::size_t at, std::size_t count) const { return fieldFits(bytes.size(), at, count); }
    void u8(std::size_t at, std::uint8_t value) const { put(at, value, 1); }
    void u16(std::size_t at, std::uint16_t value) const { put(at, value, 2); }
    void u32(std::size_t at, std::uint32_t value) const { put(at, value, 4); }

private:
    void put(std::size_t at, std::uint32_t value, std::size_t count) const {
        if (!fits(at, count))
            return;
        for (std::size_t i = 0; i < count; ++i)
            bytes[at + i] = std::uint8_t(value >> (8 * i));
    }
};
