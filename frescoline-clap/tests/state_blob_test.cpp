/*
 * Tests write_state and read_state, the byte format of saved plug-in state, against hand-built
 * blobs. Bytes writes little-endian integers, floats by bit pattern, and text as a 16-bit length
 * followed by raw bytes. Each expected blob therefore spells out the layout field by field: magic,
 * version, record count, then an id and value per record. Version 2 adds a zoom factor, and
 * version 3 also adds a counted list of key-value text entries. read_state maps ids to indexes
 * through a ParamLookup and returns either StateData or a StateError whose message the tests
 * compare.
 */
#include "frescoline-clap/state_blob.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace fl {
namespace {

// Three parameters with ids 10, 20, 30 at indexes 0, 1, 2.
struct SmallTable {
    std::vector<ParamSpec> specs{ParamSpec::continuous("A", 0, 1, 0.5f).with_id(10),
                                 ParamSpec::continuous("B", 0, 1, 0.5f).with_id(20),
                                 ParamSpec::continuous("C", 0, 1, 0.5f).with_id(30)};
    ParamLookup lookup = ParamLookup::build(specs).value();
};

struct Bytes {
    std::vector<uint8_t> b;
    // Appends the bytes with no length prefix.
    Bytes& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Low byte first.
    Bytes& u16(uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Copies the float's bits so the exact pattern, NaN included, is written.
    Bytes& f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes& text(std::string_view s) { return u16(uint16_t(s.size())).raw(s); }
};

// Reports an error as a test failure but returns empty data so the test can go on.
StateData data_of(std::variant<StateData, StateError> r) {
    if (const StateError* e = std::get_if<StateError>(&r)) ADD_FAILURE() << e->message();
    return std::holds_alternative<StateData>(r) ? std::get<StateData>(std::move(r)) : StateData{};
}

std::string error_of(const std::variant<StateData, StateError>& r) {
    if (const StateError* e = std::get_if<StateError>(&r)) return e->message();
    return "no error";
}

TEST(StateBlob, WritesVersion3Layout) {
    SmallTable t;
    const float values[] = {0.25f, 0.5f, 1.0f};
    const std::vector<StateEntry> entries = {{"page.osc", "1"}, {"preset.name", "Slow Tide"}};
    // Records appear in table order as id and value pairs, followed by zoom 1.5 and the two
    // entries.
    const auto blob = write_state(t.specs, values, 1.5f, entries);
    const Bytes want = Bytes()
                           .raw("FSCL")
                           .u32(3)
                           .u32(3)
                           .u32(10)
                           .f32(0.25f)
                           .u32(20)
                           .f32(0.5f)
                           .u32(30)
                           .f32(1.0f)
                           .f32(1.5f)
                           .u32(2)
                           .text("page.osc")
                           .text("1")
                           .text("preset.name")
                           .text("Slow Tide");
    EXPECT_EQ(blob, want.b);
    const StateData d = data_of(read_state(blob, t.lookup));
    EXPECT_EQ(d.values,
              (std::vector<std::pair<ParamIndex, float>>{{0, 0.25f}, {1, 0.5f}, {2, 1.0f}}));
    EXPECT_EQ(d.zoom, 1.5f);
    EXPECT_EQ(d.entries, entries);
}

TEST(StateBlob, GoldenVersionsLoad) {
    SmallTable t;
    // Version 1: records only; an unknown id and the no-id marker are skipped.
    const Bytes v1 = Bytes()
                         .raw("FSCL")
                         .u32(1)
                         .u32(4)
                         .u32(30)
                         .f32(0.75f)
                         .u32(1000)
                         .f32(0.1f)
                         .u32(0xFFFFFFFF)
                         .f32(0.2f)
                         .u32(10)
                         .f32(std::nanf(""));
    // Id 30 maps to index 2 and id 10 to index 0; records keep their order in the blob.
    const StateData d1 = data_of(read_state(v1.b, t.lookup));
    ASSERT_EQ(d1.values.size(), 2u);
    EXPECT_EQ(d1.values[0], (std::pair<ParamIndex, float>{2, 0.75f}));
    EXPECT_EQ(d1.values[1].first, 0u);
    EXPECT_TRUE(std::isnan(d1.values[1].second));  // values are judged by the loader
    EXPECT_FALSE(d1.zoom.has_value());
    EXPECT_TRUE(d1.entries.empty());

    // Version 2: zoom snapped; trailing bytes ignored.
    struct Z {
        float stored;
        std::optional<float> zoom;
    } zooms[] = {{1.3f, 1.25f}, {1.125f, 1.0f}, {9.0f, 2.0f}, {INFINITY, {}}, {std::nanf(""), {}}};
    for (const Z& z : zooms) {
        // One record, a zoom, then two stray bytes.
        const Bytes v2 =
            Bytes().raw("FSCL").u32(2).u32(1).u32(20).f32(0.5f).f32(z.stored).raw("xx");
        const StateData d2 = data_of(read_state(v2.b, t.lookup));
        EXPECT_EQ(d2.zoom, z.zoom) << z.stored;
        EXPECT_EQ(d2.values.size(), 1u);
    }

    // Version 3 with invalid UTF-8 in a value.
    const Bytes v3 = Bytes()
                         .raw("FSCL")
                         .u32(3)
                         .u32(0)
                         .f32(0.75f)
                         .u32(1)
                         .text("preset.name")
                         .text(
                             "a\xff"
                             "b");
    // The invalid byte is replaced by a three-byte sequence, and the text around it is kept.
    const StateData d3 = data_of(read_state(v3.b, t.lookup));
    EXPECT_EQ(d3.zoom, 0.75f);
    ASSERT_EQ(d3.entries.size(), 1u);
    EXPECT_EQ(d3.entries[0].second,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(StateBlob, RefusesBadBlobs) {
    SmallTable t;
    const std::string bad_magic = "not a saved state of this plug-in";
    const std::string truncated = "state is truncated";
    const Bytes v3 = Bytes()
                         .raw("FSCL")
                         .u32(3)
                         .u32(1)
                         .u32(10)
                         .f32(0.5f)
                         .f32(1.0f)
                         .u32(1)
                         .text("preset.name")
                         .text("abc");
    // The first n bytes of the valid version 3 blob.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(v3.b.begin(), v3.b.begin() + long(n)); };
    struct Case {
        std::vector<uint8_t> blob;
        std::string message;
    } cases[] = {
        {{}, bad_magic},
        {{'F', 'S', 'C'}, bad_magic},
        {Bytes().raw("FSCX").u32(3).u32(0).b, bad_magic},
        {cut(11), truncated},
        {Bytes().raw("FSCL").u32(4).u32(0).b,
         "state version 4 is newer than this build supports (3)"},
        {Bytes().raw("FSCL").u32(0).u32(0).b,
         "state version 0 is newer than this build supports (3)"},
        {Bytes().raw("FSCL").u32(2).u32(0).b, truncated},                    // no zoom
        {Bytes().raw("FSCL").u32(1).u32(2).u32(10).f32(0.5f).b, truncated},  // N one too many
        {Bytes().raw("FSCL").u32(1).u32(0xFFFFFFFF).b, truncated},
        {cut(20), truncated},               // no pair count
        {cut(v3.b.size() - 1), truncated},  // one byte short of the last value
        {cut(22), truncated},               // inside the first key's length
        {Bytes().raw("FSCL").u32(3).u32(0).f32(1).u32(0xFFFFFFFF).b, truncated},
    };
    // Each bad blob yields exactly its message. An empty blob or a short magic counts as bad
    // magic, not truncation, and an oversized count reads as truncated.
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(read_state(c.blob, t.lookup)), c.message) << c.blob.size();
    }
    EXPECT_EQ(data_of(read_state(v3.b, t.lookup)).entries.size(), 1u);

    // Bytes past the last entry are read over, up to the longest state a load takes.
    std::vector<uint8_t> longest = v3.b;
    // Zero padding up to STATE_BYTES_MAX still loads, while one byte more is refused on length
    // alone.
    longest.resize(STATE_BYTES_MAX, 0);
    EXPECT_EQ(data_of(read_state(longest, t.lookup)).entries.size(), 1u);
    longest.push_back(0);
    EXPECT_EQ(error_of(read_state(longest, t.lookup)), "state is longer than 1048576 bytes");
}

TEST(StateBlob, LongTextIsCutAtACharacterBoundary) {
    SmallTable t;
    // 65533 'k' plus two 2-byte characters makes 65537 bytes, over the 65535 a 16-bit length
    // allows. A cut at 65535 falls right after the first character, so it stays whole. The
    // 70000-byte value is cut to 65535.
    std::string key(65533, 'k');
    key += "\xC3\xA9\xC3\xA9";  // two 2-byte characters: 65537 bytes
    const std::vector<StateEntry> entries = {{key, std::string(70000, 'v')}};
    const float values[] = {0, 0, 0};
    const auto blob = write_state(t.specs, values, 1.0f, entries);
    const StateData d = data_of(read_state(blob, t.lookup));
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].first.size(), 65535u);
    EXPECT_EQ(d.entries[0].first, key.substr(0, 65535));  // one é kept whole
    EXPECT_EQ(d.entries[0].second.size(), 65535u);
}

}  // namespace
}  // namespace fl
