#pragma once
// An index of keys held elsewhere, for collections too large to search:
// open addressing over the numbers of their entries, which the caller maps
// to keys. A node per key would cost more than many of the entries it
// indexes.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace config::formats {

class KeyIndex {
public:
    bool empty() const { return slots_.empty(); }

    // Makes room for `n` entries at once.
    void reserve(std::size_t n) {
        if (slots_.empty() && n > 0) slots_.assign(std::bit_ceil(std::max<std::size_t>(32, 2 * n)), 0);
    }

    // The number of the entry whose key is `key`, or nothing; keyOf(n) is
    // the key of entry n. Where a key is missing, the free slot that ends
    // the search is kept for it.
    template <typename KeyOf>
    std::optional<std::size_t> find(std::string_view key, const KeyOf& keyOf) {
        if (slots_.empty()) return std::nullopt;
        for (std::size_t i = hash(key) & mask();; i = (i + 1) & mask()) {
            if (slots_[i] == 0) {
                freeSlot_ = i;
                return std::nullopt;
            }
            if (keyOf(slots_[i] - 1) == key) return slots_[i] - 1;
        }
    }

    // Indexes entry n, whose key is not indexed yet, growing as needed.
    // `searched`: the last search was for its key and found nothing, so the
    // slot where it ended is taken, unless the index grows.
    template <typename KeyOf>
    void add(std::size_t n, const KeyOf& keyOf, bool searched = false) {
        const auto slot = static_cast<std::uint32_t>(n + 1);
        if (2 * (count_ + 1) > slots_.size()) {
            std::vector<std::uint32_t> old =
                std::exchange(slots_, std::vector<std::uint32_t>(std::max<std::size_t>(32, 2 * slots_.size())));
            for (const std::uint32_t s : old)
                if (s != 0) place(s, keyOf(s - 1));
            place(slot, keyOf(n));
        } else if (searched) {
            slots_[freeSlot_] = slot;
        } else {
            place(slot, keyOf(n));
        }
        ++count_;
    }

private:
    static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
    std::size_t mask() const { return slots_.size() - 1; }
    void place(std::uint32_t slot, std::string_view key) {
        std::size_t i = hash(key) & mask();
        while (slots_[i] != 0) i = (i + 1) & mask();
        slots_[i] = slot;
    }

    // An entry's number and one, or 0 for none. A file that kiv reads is
    // far too small to hold 2^32 entries.
    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
    std::size_t freeSlot_ = 0;
};

}  // namespace config::formats
