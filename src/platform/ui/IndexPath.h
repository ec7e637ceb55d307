#pragma once

#include <QHashFunctions>

// A row of a table: its section and its place in that section.
struct IndexPath {
    int section = 0;
    int row = 0;

    bool operator==(const IndexPath&) const = default;
    auto operator<=>(const IndexPath&) const = default;
};

inline size_t qHash(const IndexPath& path, size_t seed = 0) { return qHashMulti(seed, path.section, path.row); }
