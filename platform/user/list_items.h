// A list box's strings, held in one buffer: a list of 100,000 names costs their bytes and four
// more each, where a string apiece cost 32 and more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ListItems {
public:
    ListItems() = default;
    explicit ListItems(const std::vector<std::string>& entries) {
        std::size_t bytes = 0;
        for (const std::string& e : entries)
            bytes += e.size();
        text.reserve(bytes);
        ends.reserve(entries.size());
        for (const std::string& e : entries) {
            text += e;
            ends.push_back(std::uint32_t(text.size()));
        }
    }

    std::size_t size() const { return ends.size(); }
    bool empty() const { return ends.empty(); }
    std::string_view operator[](std::size_t i) const {
        std::uint32_t start = i ? ends[i - 1] : 0;
        return std::string_view(text.data() + start, ends[i] - start);
    }

private:
    std::string text;               // every string, one after another
    std::vector<std::uint32_t> ends; // where each ends in `text`
};
