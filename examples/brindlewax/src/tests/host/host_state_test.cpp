/*
 * Tests how the plug-in saves and loads its state through the host's state extension. Blob builds
 * state images by hand, little-endian, and zoom_of and entries_of read the fields of a saved
 * version 3 image back. The HostState fixture gives each test an initialised plug-in on a
 * TestHost, which records log lines, rescans and flush requests. The tests cover a round trip into
 * a fresh instance and hand-built images of versions 1 to 3. They also check refused images and
 * streams that fail, stall or never end, and each refusal must leave the saved state as it was.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "host_fixture.hpp"

namespace bw::host {
namespace {

// The 12-byte header (tag, version, record count) plus 238 records of a u32 id and an f32 value
// each, so the zoom float starts at 12 + 1904 = 1916 in a saved image that holds all 238 values.
constexpr size_t ZOOM_OFFSET = 12 + 8 * 238;

// Appends fields to the byte vector b in little-endian order; each method returns *this, so a
// whole image is built in one chain and read out through .b.
struct Blob {
    std::vector<uint8_t> b;
    Blob& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Low byte first: 0x1234 appends 0x34 then 0x12.
    Blob& u16(uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Blob& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Copies the float's bits unchanged, so NaN and infinity reach the image as they are.
    Blob& f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    // A u16 length, then the bytes; the size is cut to 16 bits, so 65535 is the longest text this
    // can write faithfully.
    Blob& text(std::string_view s) { return u16(uint16_t(s.size())).raw(s); }
    // The tag, version and record count make the 12 bytes counted first in ZOOM_OFFSET.
    Blob& header(uint32_t version, uint32_t records) {
        return raw("FSCL").u32(version).u32(records);
    }
};

// Valid only for an image with all 238 records; it reads in host byte order, which matches the
// little-endian layout only on a little-endian host.
float zoom_of(const std::vector<uint8_t>& saved) {
    float z;
    std::memcpy(&z, saved.data() + ZOOM_OFFSET, 4);
    return z;
}

// The text pairs of a saved version 3 blob.
std::vector<std::pair<std::string, std::string>> entries_of(const std::vector<uint8_t>& saved) {
    std::vector<std::pair<std::string, std::string>> out;
    // The entry count follows the 4-byte zoom.
    size_t pos = ZOOM_OFFSET + 4;
    uint32_t count;
    std::memcpy(&count, saved.data() + pos, 4);
    pos += 4;
    auto text = [&] {
        // Each text is a little-endian u16 length, then that many bytes.
        const uint16_t n = uint16_t(saved[pos] | (saved[pos + 1] << 8));
        std::string s(reinterpret_cast<const char*>(saved.data() + pos + 2), n);
        pos += 2 + n;
        return s;
    };
    for (uint32_t i = 0; i < count; ++i) {
        // The key is read in its own statement because the order in which function arguments are
        // evaluated is unspecified; without it the value could be read first.
        std::string k = text();
        out.emplace_back(std::move(k), text());
    }
    return out;
}

// A fresh TestHost and initialised plug-in for each test; SetUp stops the test if init fails.
class HostState : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.init()); }
    // The parameter's declared default, read through the params extension.
    double default_of(uint32_t id) {
        clap_param_info_t info;
        EXPECT_TRUE(plugin.params()->get_info(plugin.p(), id, &info));
        return info.default_value;
    }
    // Sends one parameter event at time 0 through a params flush, outside of process.
    void set(Plugin& p, uint32_t id, double v) {
        EventList in;
        in.param(0, id, v);
        OutputList out;
        p.params()->flush(p.p(), in.in(), out.out());
    }
    TestHost host;
    Plugin plugin{host};
};

TEST_F(HostState, SaveAndLoadIntoAFreshInstance) {
    set(plugin, 0, 0.5);
    set(plugin, 61, -3.0);
    // Editor entries and the zoom arrive through a loaded blob first.
    std::vector<uint8_t> seed = plugin.save();
    // 1924 is 1916 bytes of header and values plus the zoom and entry count, so the image can be
    // cut at ZOOM_OFFSET.
    ASSERT_GE(seed.size(), 1924u);
    // Keeps the header and all values, then appends a 1.5 zoom and three entries.
    seed.resize(ZOOM_OFFSET);
    seed = Blob{seed}
               .f32(1.5f)
               .u32(3)
               .text("page.osc")
               .text("1")
               .text("preset.name")
               .text("Slow Tide")
               .text("preset.comment")
               .text("calm")
               .b;
    ASSERT_TRUE(plugin.load(seed));
    // A load asks the host for a values rescan exactly once and for one flush.
    EXPECT_EQ(host.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    EXPECT_EQ(host.flush_requests, 1);

    const std::vector<uint8_t> saved = plugin.save();
    EXPECT_EQ(zoom_of(saved), 1.5f);
    const auto entries = entries_of(saved);
    for (const auto& want : {std::pair<std::string, std::string>("page.osc", "1"),
                             {"preset.name", "Slow Tide"},
                             {"preset.comment", "calm"}}) {
        EXPECT_NE(std::find(entries.begin(), entries.end(), want), entries.end()) << want.first;
    }

    TestHost other_host;
    Plugin fresh(other_host);
    ASSERT_TRUE(fresh.init());
    ASSERT_TRUE(fresh.load(saved));
    // All 238 values match, not only the two that were set.
    for (uint32_t id = 0; id < 238; ++id) EXPECT_EQ(fresh.value(id), plugin.value(id)) << id;
    EXPECT_EQ(fresh.value(0), 0.5);
    EXPECT_EQ(fresh.value(61), -3.0);
    // A second save of the fresh instance reproduces the image byte for byte.
    EXPECT_EQ(fresh.save(), saved);  // values, entries and zoom

    // The next render of both is bit-identical.
    ASSERT_TRUE(plugin.activate());
    ASSERT_TRUE(fresh.activate());
    // Eight blocks of 300 frames with a note on at frame 3 of block 0 and a note off at frame 40
    // of block 5; 1200 bytes is 300 floats of 4 bytes.
    for (int block = 0; block < 8; ++block) {
        std::vector<float> l1(300), r1(300), l2(300), r2(300);
        EventList events;
        if (block == 0) events.note_on(3, 60, 0.9);
        if (block == 5) events.note_off(40, 60);
        ASSERT_EQ(plugin.process(l1, r1, events), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ(fresh.process(l2, r2, events), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ(std::memcmp(l1.data(), l2.data(), 1200), 0) << block;
        ASSERT_EQ(std::memcmp(r1.data(), r2.data(), 1200), 0) << block;
    }
}

// Ids 1000 and 0xFFFFFFFF are not parameters and 61 carries NaN, so only id 0 takes its value. Id
// 5, set to 0 first, returns to its default because a load resets every value it does not carry.
TEST_F(HostState, GoldenBlobsOfEveryVersionLoad) {
    // Version 1: records only; unknown ids and NaN values are skipped, the rest default.
    const Blob v1 = Blob()
                        .header(1, 4)
                        .u32(0)
                        .f32(0.25f)
                        .u32(1000)
                        .f32(0.5f)
                        .u32(0xFFFFFFFF)
                        .f32(0.5f)
                        .u32(61)
                        .f32(std::nanf(""));
    set(plugin, 5, 0.0);
    ASSERT_TRUE(plugin.load(v1.b));
    EXPECT_EQ(plugin.value(0), 0.25);
    EXPECT_EQ(plugin.value(61), default_of(61));
    EXPECT_EQ(plugin.value(5), default_of(5));
    EXPECT_EQ(zoom_of(plugin.save()), 1.0f);  // a version 1 blob keeps the zoom

    // Version 2: the zoom snaps to the nearest step, a tie to the smaller one.
    for (auto [stored, snapped] : {std::pair{1.3f, 1.25f}, {1.125f, 1.0f}, {2.0f, 2.0f}}) {
        const Blob v2 = Blob().header(2, 1).u32(0).f32(0.75f).f32(stored);
        ASSERT_TRUE(plugin.load(v2.b));
        EXPECT_EQ(zoom_of(plugin.save()), snapped) << stored;
        EXPECT_EQ(plugin.value(0), 0.75);
    }
    // An infinite zoom is not taken, so the 2.0 from the last loop pass stays.
    const Blob not_finite = Blob().header(2, 0).f32(INFINITY);
    ASSERT_TRUE(plugin.load(not_finite.b));
    EXPECT_EQ(zoom_of(plugin.save()), 2.0f);

    // Version 3 with entries; a later version 1 load clears them.
    const Blob v3 = Blob()
                        .header(3, 1)
                        .u32(0)
                        .f32(0.125f)
                        .f32(0.75f)
                        .u32(2)
                        .text("preset.name")
                        .text("Glass Harp")
                        .text("some.future.key")
                        .text("x");
    // The image carries one unknown key beside the preset name; only the last saved entry is
    // checked.
    ASSERT_TRUE(plugin.load(v3.b));
    EXPECT_EQ(plugin.value(0), 0.125);
    auto saved = plugin.save();
    EXPECT_EQ(zoom_of(saved), 0.75f);
    const auto entries = entries_of(saved);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), (std::pair<std::string, std::string>("preset.name", "Glass Harp")));
    // A version 1 image with no records carries no entries, so the preset name from before is
    // gone.
    ASSERT_TRUE(plugin.load(Blob().header(1, 0).b));
    for (const auto& [key, value] : entries_of(plugin.save())) EXPECT_NE(key, "preset.name");
}

TEST_F(HostState, BadBlobsAreRefusedAndChangeNothing) {
    set(plugin, 0, 0.5);
    const std::vector<uint8_t> good = plugin.save();
    std::mt19937 rng(7);
    // In order: empty, a wrong tag, version 4, cut at 100 bytes, one byte short, 239 records
    // claimed and none present, and a text claiming 5 bytes with only 3 there.
    std::vector<std::vector<uint8_t>> bad = {
        {},
        Blob().raw("FSCX").u32(3).u32(0).b,
        Blob().header(4, 0).b,
        std::vector<uint8_t>(good.begin(), good.begin() + 100),
        std::vector<uint8_t>(good.begin(), good.end() - 1),
        Blob().header(3, 239).b,
        Blob().header(3, 0).f32(1).u32(1).u16(5).raw("abc").b,
    };
    // Blobs from here on are random: up to 2999 bytes from a fixed seed, so every run sees the
    // same ones.
    const size_t crafted = bad.size();
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> r(rng() % 3000);
        for (auto& byte : r) byte = uint8_t(rng());
        // Every odd blob gets a valid tag and version 3, so the parse goes past the header.
        if (i % 2) std::memcpy(r.data(), "FSCL\x03\x00\x00\x00", std::min<size_t>(8, r.size()));
        bad.push_back(r);
    }
    for (size_t i = 0; i < bad.size(); ++i) {
        const auto& blob = bad[i];
        host.log.clear();
        host.rescans.clear();
        ::testing::internal::CaptureStderr();
        const bool loaded = plugin.load(blob);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Only the crafted blobs must fail; a random one may parse.
        EXPECT_FALSE(loaded && i < crafted) << "blob " << i;
        if (loaded) continue;  // a random blob may happen to be readable
        ASSERT_FALSE(host.log.empty());
        EXPECT_EQ(host.log.back(), "invalid state (details on stderr)");
        EXPECT_EQ(err.rfind("labs.quillo.brindlewax: ", 0), 0u) << err;
        EXPECT_TRUE(host.rescans.empty());
        // A refused load leaves the state exactly as the earlier save recorded it.
        EXPECT_EQ(plugin.save(), good);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(plugin.load(Blob().header(4, 0).b));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "labs.quillo.brindlewax: state version 4 is newer than this build supports (3)\n");
}

TEST_F(HostState, StreamFailures) {
    MemoryOStream refusing;
    // A write that takes 0 bytes counts as a failure, not a retry.
    refusing.stream.write = [](const clap_ostream_t*, const void*, uint64_t) -> int64_t {
        return 0;
    };
    EXPECT_FALSE(plugin.state()->save(plugin.p(), &refusing.stream));
    EXPECT_EQ(host.log.back(), "could not write state");

    MemoryIStream failing({});
    failing.stream.read = [](const clap_istream_t*, void*, uint64_t) -> int64_t { return -1; };
    EXPECT_FALSE(plugin.state()->load(plugin.p(), &failing.stream));
    EXPECT_EQ(host.log.back(), "could not read state");
}

// The longest state the plug-in writes holds every value, each page shown and the preset's
// name, comment and folder at their longest: far inside what a load reads.
TEST_F(HostState, TheLongestStateLoadsWithRoomToSpare) {
    // The longest text a u16 length allows.
    const std::string longest(65535, 'x');
    std::vector<uint8_t> seed = plugin.save();
    seed.resize(ZOOM_OFFSET);
    seed = Blob{seed}
               .f32(2.0f)
               .u32(4)
               .text("preset.name")
               .text(longest)
               .text("preset.comment")
               .text(longest)
               .text("preset.place")
               .text("user:" + longest.substr(5))
               .text("preset.modified")
               .text("1")
               .b;
    ASSERT_TRUE(plugin.load(seed));
    const std::vector<uint8_t> saved = plugin.save();
    // Three texts of 65535 bytes, so the image holds more than 196605 bytes.
    EXPECT_GT(saved.size(), 3 * 65535u);
    EXPECT_LT(saved.size(), 300000u) << "a load reads at most 1 MiB";
    TestHost other_host;
    Plugin fresh(other_host);
    ASSERT_TRUE(fresh.init());
    ASSERT_TRUE(fresh.load(saved));
    EXPECT_EQ(fresh.save(), saved);
}

// A stream the load reads from: `total` bytes of a good state then zeros (none: never
// ending), at most `chunk` bytes a call, or a failure after `fail_after` bytes.
struct FakeStream {
    // The bytes served first; reads past them give zeros.
    std::vector<uint8_t> head;
    std::optional<uint64_t> total;
    uint64_t chunk = UINT64_MAX;
    std::optional<uint64_t> fail_after;
    int64_t answer_past = 0;  // added to each answer: more than was asked for
    uint64_t given = 0;
    clap_istream_t stream{this,
                          [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                              auto* self = static_cast<FakeStream*>(s->ctx);
                              // Checked before any byte is given, so fail_after 0 fails the first
                              // read.
                              if (self->fail_after && self->given >= *self->fail_after) return -1;
                              uint64_t n = std::min(size, self->chunk);
                              // With a total, a read never passes it; at the total it answers 0,
                              // the end of the stream.
                              if (self->total) n = std::min(n, *self->total - self->given);
                              auto* out = static_cast<uint8_t*>(buffer);
                              for (uint64_t i = 0; i < n; ++i) {
                                  const uint64_t at = self->given + i;
                                  out[i] = at < self->head.size() ? self->head[at] : 0;
                              }
                              self->given += n;
                              // A positive answer_past makes each answer claim more than was
                              // written.
                              return static_cast<int64_t>(n) + self->answer_past;
                          }};
};

TEST_F(HostState, EveryStreamEndsTheLoadSoon) {
    set(plugin, 0, 0.5);
    const std::vector<uint8_t> good = plugin.save();
    const uint64_t gigabyte = uint64_t{1} << 30;
    // The bound on bytes read is one byte over 1 MiB.
    constexpr uint64_t MOST_READ = (uint64_t{1} << 20) + 1;
    const std::string too_long = "labs.quillo.brindlewax: state is longer than 1048576 bytes\n";
    struct Case {
        const char* what;
        std::optional<uint64_t> total;
        uint64_t chunk;
        std::optional<uint64_t> fail_after;
        int64_t answer_past;
        bool loads;
        const char* logged;
        std::string err;
    };
    const Case cases[] = {
        {"a good state a byte at a time", good.size(), 1, {}, 0, true, nullptr, ""},
        {"a good state, seven bytes at a time", good.size(), 7, {}, 0, true, nullptr, ""},
        {"zeros that never end",
         {},
         UINT64_MAX,
         {},
         0,
         false,
         "invalid state (details on stderr)",
         too_long},
        {"zeros that never end, a byte at a time",
         {},
         1,
         {},
         0,
         false,
         "invalid state (details on stderr)",
         too_long},
        {"a gigabyte",
         gigabyte,
         UINT64_MAX,
         {},
         0,
         false,
         "invalid state (details on stderr)",
         too_long},
        {"a failure at once", {}, UINT64_MAX, 0, 0, false, "could not read state", ""},
        {"a failure after a byte at a time", {}, 1, 1000, 0, false, "could not read state", ""},
        {"more than was asked for", {}, 1, {}, 1, false, "could not read state", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Aggregate order: head, total, chunk, fail_after, answer_past; given starts at 0.
        FakeStream in{good, c.total, c.chunk, c.fail_after, c.answer_past};
        host.log.clear();
        ::testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = plugin.state()->load(plugin.p(), &in.stream);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(loaded, c.loads);
        // Every stream, endless ones included, is read no further than MOST_READ.
        EXPECT_LE(in.given, MOST_READ);
        // A hang's bound only: a byte at a time under the sanitizers takes some hundred ms,
        // and more on a busy machine.
        EXPECT_LT(took, std::chrono::seconds(30));
        if (c.logged != nullptr) {
            ASSERT_FALSE(host.log.empty());
            EXPECT_EQ(host.log.back(), c.logged);
        }
        // Whether the load succeeds or not, the saved state equals good: a good load restores the
        // same values.
        EXPECT_EQ(plugin.save(), good);
    }
}

// A save through a stream that fails, takes a byte at a time or claims more than it was given.
TEST_F(HostState, SaveStreamsOfEveryAnswer) {
    // The image a plain save gives, for comparing what a stream received.
    const std::vector<uint8_t> whole = plugin.save();
    struct FakeOStream {
        int64_t answer;  // bytes taken a call; -1 fails, past the size claims more
        std::vector<uint8_t> bytes;
        clap_ostream_t stream{
            this, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                auto* self = static_cast<FakeOStream*>(s->ctx);
                // -1 and 0 go back to the plug-in unchanged, before any byte is taken.
                if (self->answer <= 0) return self->answer;
                const uint64_t n = std::min<uint64_t>(size, 1);
                const auto* b = static_cast<const uint8_t*>(buffer);
                self->bytes.insert(self->bytes.end(), b, b + n);
                // Answer 1 takes one byte a call and says so. Answer 2 takes one byte but claims
                // size + 1.
                return self->answer == 1 ? 1 : int64_t(size) + 1;
            }};
    };
    for (int64_t answer : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{2}}) {
        FakeOStream out{answer, {}};
        host.log.clear();
        const bool saved = plugin.state()->save(plugin.p(), &out.stream);
        // Only the stream that takes a byte at a time and answers truthfully gets a saved state.
        EXPECT_EQ(saved, answer == 1) << answer;
        if (saved) {
            EXPECT_EQ(out.bytes, whole);
        } else {
            ASSERT_FALSE(host.log.empty()) << answer;
            EXPECT_EQ(host.log.back(), "could not write state");
        }
    }
}

}  // namespace
}  // namespace bw::host
