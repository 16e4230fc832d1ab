#pragma once
// A bound on what deep flow nesting costs the YAML reader. libyaml's scanner
// looks at every open flow collection ([...] or {...}) for each token, so its
// time grows with the number of tokens times the flow depth they sit at: a
// 600 KB file of scalars inside 9,998 flow sequences keeps it busy for many
// seconds. The reader counts, for each event it pulls, the flow collections
// open around it, and rejects the document once the sum passes both bounds
// below, so the time per byte stays bounded. Block collections cost libyaml
// nothing of the kind and are not counted.
#include <cstdint>

namespace config::formats {

class FlowNestingCost {
public:
    // Above the 150 million of a 10,000-level nest of flow mappings (100
    // million of sequences), which takes libyaml about half a second.
    static constexpr std::uint64_t kFloor = 160'000'000;
    // An average of 64 levels per event adds at most about half a flat
    // event's time, so files nesting a few dozen levels are read at any size.
    static constexpr std::uint64_t kPerEvent = 64;

    // Counts one event with `flowDepth` flow collections open around it;
    // false once the sum has passed both bounds.
    bool add(std::uint64_t flowDepth) {
        ++events_;
        sum_ += flowDepth;
        return sum_ <= kFloor || sum_ <= kPerEvent * events_;
    }

private:
    std::uint64_t events_ = 0, sum_ = 0;
};

}  // namespace config::formats
