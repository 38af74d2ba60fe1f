/*
 * Maps stable param ids to positions in the param table by keeping (id, index) pairs sorted by id
 * and binary-searching them. build rejects a table in which any param lacks an id or shares one
 * with another param, and names the offending params. Because of that check, index_of can rely on
 * at most one entry per id.
 */
#include "frescoline-model/param_lookup.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace fl {

Result<ParamLookup> ParamLookup::build(std::span<const ParamSpec> table) {
    ParamLookup lookup;
    lookup.entries_.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == NO_PARAM_ID)
            return error(fmt::format(
                "param {} (\"{}\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save "
                "automation and projects against it",
                i, table[i].name));
        lookup.entries_.push_back({table[i].id, static_cast<ParamIndex>(i)});
    }
    // Ties on id are ordered by index, so when two params share an id the duplicate pair is
    // reported with the earlier table position first.
    std::sort(lookup.entries_.begin(), lookup.entries_.end(), [](const Entry& a, const Entry& b) {
        return a.id != b.id ? a.id < b.id : a.index < b.index;
    });
    const auto same_id =
        std::adjacent_find(lookup.entries_.begin(), lookup.entries_.end(),
                           [](const Entry& a, const Entry& b) { return a.id == b.id; });
    // Sorting puts equal ids next to each other, so one adjacent scan is enough to find any
    // repeat.
    if (same_id != lookup.entries_.end())
        return error(fmt::format("params \"{}\" and \"{}\" share id {}. Param ids must be unique",
                                 table[same_id->index].name, table[(same_id + 1)->index].name,
                                 same_id->id));
    return lookup;
}

std::optional<ParamIndex> ParamLookup::index_of(ParamId id) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& e, ParamId v) { return e.id < v; });
    // lower_bound gives the first entry whose id is not below the one sought; it only counts as a
    // hit when the ids match exactly.
    if (it == entries_.end() || it->id != id) return std::nullopt;
    return it->index;
}

}  // namespace fl
