#pragma once
// The entries of a table that a reader looks up while it builds them (keys
// met again merge with what they hold, values refer to earlier keys): kept
// in the order they come, with an index by key, and made a table once.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/value.h"

namespace config::formats {

class IndexedEntries {
public:
    // The value under `key`, or null.
    Value* find(std::string_view key) {
        const auto [first, last] = byHash_.equal_range(hash(key));
        for (auto it = first; it != last; ++it)
            if (entries_[it->second].first == key) return &entries_[it->second].second;
        return nullptr;
    }
    const Value* find(std::string_view key) const { return const_cast<IndexedEntries*>(this)->find(key); }

    // Adds an entry whose key is not there yet; the reference holds until
    // the next addition.
    Value& add(std::string key, Value value) {
        byHash_.emplace(hash(key), entries_.size());
        return entries_.emplace_back(std::move(key), std::move(value)).second;
    }

    // The value under `key`, replaced by `value` or added.
    Value& set(std::string key, Value value) {
        if (Value* v = find(key)) return *v = std::move(value);
        return add(std::move(key), std::move(value));
    }

    // The entries as a table; leaves this empty.
    Table take() {
        byHash_.clear();
        return Table(std::exchange(entries_, {}));
    }

private:
    static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    std::vector<Table::value_type> entries_;
    std::unordered_multimap<std::size_t, std::size_t> byHash_;  // hash of a key, its entry
};

}  // namespace config::formats
