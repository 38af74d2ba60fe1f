/*
 * Checks the plug-in's CLAP parameter extension through a plug-in object on a test host: the info
 * for each of the 238 parameters, conversion of values to text and back, and how flush applies
 * parameter events. Each test gets a fresh plug-in that SetUp has initialised, and makes its calls
 * through params() and p(). The tests compare plugin.value against info.default_value, min_value
 * and max_value. Most tests also probe the edges: unknown ids, non-finite values, missing or tiny
 * buffers, text that is not a number, and event lists that break their own rules.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host_fixture.hpp"

namespace bw::host {
namespace {

// Each test gets its own TestHost and a Plugin bound to it. host is declared before plugin, so
// host is constructed first and plugin can take it in its initialiser.
class HostParams : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp stops the test before its body runs, so no test body runs against a
    // plug-in whose init failed.
    void SetUp() override { ASSERT_TRUE(plugin.init()); }
    const clap_plugin_t* p() { return plugin.p(); }
    const clap_plugin_params_t* params() { return plugin.params(); }
    TestHost host;
    Plugin plugin{host};
};

// Fixed ids in the plug-in's table. SEED must be hidden and not automatable. LFO1_SYNC must be
// named "LFO 1 Sync" and must be a stepped enum over 0..1.
constexpr uint32_t SEED = 63;       // hidden
constexpr uint32_t LFO1_SYNC = 15;  // a toggle
// A stepped parameter must carry both of these flags together; the info test fails a parameter
// that has only one of them.
constexpr uint32_t ENUM_FLAGS = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;

TEST_F(HostParams, InfosForEveryParameter) {
    // The loops in this file hard-code 238 as the count, so a change to the parameter table means
    // changing each literal.
    ASSERT_EQ(params()->count(p()), 238u);
    int automatable = 0, hidden = 0, stepped = 0;
    for (uint32_t i = 0; i < 238; ++i) {
        clap_param_info_t info;
        ASSERT_TRUE(params()->get_info(p(), i, &info));
        // Ids are dense, so index i holds id i. The other tests rely on this when they pass an
        // index where an id is expected.
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.module, "");
        EXPECT_GT(std::strlen(info.name), 0u);
        EXPECT_LE(info.min_value, info.default_value);
        EXPECT_LE(info.default_value, info.max_value);
        const bool a = info.flags & CLAP_PARAM_IS_AUTOMATABLE;
        const bool h = info.flags & CLAP_PARAM_IS_HIDDEN;
        // Each parameter is exactly one of automatable or hidden, so the two counts below must add
        // up to 238 (85 + 153).
        EXPECT_NE(a, h) << i;
        automatable += a;
        hidden += h;
        const uint32_t steps = info.flags & ENUM_FLAGS;
        EXPECT_TRUE(steps == 0 || steps == ENUM_FLAGS) << i;
        stepped += steps != 0;
        // Any CLAP flag other than these four fails here, on any parameter.
        EXPECT_EQ(info.flags & ~(ENUM_FLAGS | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_HIDDEN),
                  0u);
        // A stepped parameter starts at 0 and ends on a whole number, so a rounded value inside
        // its range is still a valid step.
        if (steps != 0) {
            EXPECT_EQ(info.min_value, 0.0);
            EXPECT_EQ(info.max_value, std::round(info.max_value));
        }
    }
    EXPECT_EQ(automatable, 85);
    EXPECT_EQ(hidden, 153);
    EXPECT_EQ(stepped, 44 + 13);  // every Stepped and every Toggle record
    clap_param_info_t info;
    ASSERT_TRUE(params()->get_info(p(), LFO1_SYNC, &info));
    EXPECT_STREQ(info.name, "LFO 1 Sync");
    EXPECT_EQ(info.flags & ENUM_FLAGS, ENUM_FLAGS);
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
    // Index 238 is one past the last parameter and must be refused.
    EXPECT_FALSE(params()->get_info(p(), 238, &info));
    ASSERT_TRUE(params()->get_info(p(), SEED, &info));
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_HIDDEN);
    EXPECT_FALSE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
}

// For each parameter, the values at 0, 37% and 100% of the range are turned into text, read back,
// and turned into text again. For a stepped range of 0..4, t = 0.37 gives 1.48, which rounds to 1
// before conversion.
TEST_F(HostParams, TextRoundTripsForEveryParameter) {
    for (uint32_t id = 0; id < 238; ++id) {
        clap_param_info_t info;
        ASSERT_TRUE(params()->get_info(p(), id, &info));
        const bool steps = info.flags & CLAP_PARAM_IS_STEPPED;
        for (double t : {0.0, 0.37, 1.0}) {
            double v = info.min_value + (info.max_value - info.min_value) * t;
            if (steps) v = std::round(v);
            char text[256];
            ASSERT_TRUE(params()->value_to_text(p(), id, v, text, sizeof text)) << id;
            double back = -1;
            ASSERT_TRUE(params()->text_to_value(p(), id, text, &back)) << id << " '" << text << "'";
            char again[256];
            ASSERT_TRUE(params()->value_to_text(p(), id, back, again, sizeof again));
            // Text shows a rounded value, so the value read back must show the same text.
            EXPECT_STREQ(text, again) << info.name;
        }
    }
    double v;
    // The id just past the table, the largest uint32_t, and bytes that do not form a number must
    // all fail.
    EXPECT_FALSE(params()->text_to_value(p(), 238, "1", &v));
    EXPECT_FALSE(params()->text_to_value(p(), 0xFFFFFFFF, "1", &v));
    EXPECT_FALSE(params()->text_to_value(p(), 0, "\xff\xfe", &v));
}

TEST_F(HostParams, ToggleAndContinuousText) {
    // Find a toggle: stepped with range 0..1.
    uint32_t toggle = 238, continuous = 238;
    // 238 means "not found". The first stepped parameter with max 1.0 becomes the toggle, and the
    // first parameter that is not stepped becomes the continuous one.
    for (uint32_t i = 0; i < 238; ++i) {
        clap_param_info_t info;
        ASSERT_TRUE(params()->get_info(p(), i, &info));
        if ((info.flags & CLAP_PARAM_IS_STEPPED) && info.max_value == 1.0 && toggle == 238) {
            toggle = i;
        }
        if (!(info.flags & CLAP_PARAM_IS_STEPPED) && continuous == 238) continuous = i;
    }
    ASSERT_LT(toggle, 238u);
    ASSERT_LT(continuous, 238u);
    double v = -1;
    char text[64];
    // The text shown for the toggle's on value must read back as exactly 1.0.
    ASSERT_TRUE(params()->value_to_text(p(), toggle, 1.0, text, sizeof text));
    EXPECT_TRUE(params()->text_to_value(p(), toggle, text, &v));
    EXPECT_EQ(v, 1.0);
    // Letters are not a number, so reading them for a continuous parameter must fail.
    EXPECT_FALSE(params()->text_to_value(p(), continuous, "abc", &v));
}

TEST_F(HostParams, ValueToTextNeverWritesPastTheBuffer) {
    char full[256];
    ASSERT_TRUE(params()->value_to_text(p(), 0, 0.5, full, sizeof full));
    // The full text is at least four characters, so the four-byte buffer below must cut it short.
    ASSERT_GE(std::strlen(full), 4u);
    char buf[8];
    // buf is filled with 'x' and the calls write from buf + 1, so a write outside the size allowed
    // shows up as a changed 'x'.
    std::memset(buf, 'x', sizeof buf);
    // A size of 0 is refused, and not a single byte may be written.
    EXPECT_FALSE(params()->value_to_text(p(), 0, 0.5, buf + 1, 0));
    EXPECT_EQ(buf[1], 'x');
    // A size of 1 has room only for the terminator: the call succeeds, writes an empty string, and
    // leaves buf[2] alone.
    EXPECT_TRUE(params()->value_to_text(p(), 0, 0.5, buf + 1, 1));
    EXPECT_EQ(buf[1], '\0');
    EXPECT_EQ(buf[2], 'x');
    std::memset(buf, 'x', sizeof buf);
    // With size 4, the first three characters of the full text are kept and a terminator follows.
    // If full is "abcdef", buf becomes "abc\0" and buf[4] stays 'x'.
    EXPECT_TRUE(params()->value_to_text(p(), 0, 0.5, buf, 4));
    EXPECT_EQ(std::string(buf, 3), std::string(full, 3));
    EXPECT_EQ(buf[3], '\0');
    EXPECT_EQ(buf[4], 'x');
    EXPECT_FALSE(params()->value_to_text(p(), 238, 0.5, buf, sizeof buf));
}

// Before activation, flush applies parameter events to the model at once.
TEST_F(HostParams, FlushWhileInactiveChangesValuesAtOnce) {
    clap_param_info_t info;
    ASSERT_TRUE(params()->get_info(p(), 0, &info));
    EXPECT_EQ(plugin.value(0), info.default_value);
    EventList in;
    in.param(0, 0, info.max_value + 1000.0);  // clamped
    in.param(0, 1, std::nan(""));             // non-finite values are ignored
    in.param(0, 2, INFINITY);
    in.param(0, 5000, 1.0);  // not in the table
    in.note_on(0, 60);       // no engine: ignored
    OutputList out;
    params()->flush(p(), in.in(), out.out());
    // Only the clamped event changed parameter 0. The NaN and infinity sent to ids 1 and 2 left
    // those parameters at their defaults.
    EXPECT_EQ(plugin.value(0), info.max_value);
    clap_param_info_t info1, info2;
    ASSERT_TRUE(params()->get_info(p(), 1, &info1));
    ASSERT_TRUE(params()->get_info(p(), 2, &info2));
    EXPECT_EQ(plugin.value(1), info1.default_value);
    EXPECT_EQ(plugin.value(2), info2.default_value);
    double v;
    // get_value refuses an id past the table.
    EXPECT_FALSE(params()->get_value(p(), 238, &v));
}

// While active, non-finite values are dropped both in process and in flush. A finite value flushed
// afterwards must still apply.
TEST_F(HostParams, NonFiniteAutomationNeverReachesTheModel) {
    ASSERT_TRUE(plugin.activate());
    clap_param_info_t info;
    ASSERT_TRUE(params()->get_info(p(), 0, &info));
    std::vector<float> l(64), r(64);
    EventList in;
    in.param(0, 0, std::nan(""));
    in.param(10, 0, -INFINITY);
    ASSERT_EQ(plugin.process(l, r, in), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(plugin.value(0), info.default_value);
    OutputList out;
    params()->flush(p(), in.in(), out.out());  // flush while active
    EXPECT_EQ(plugin.value(0), info.default_value);
    // The list is cleared and reused for one finite event at the minimum, to show that a flush
    // while active does apply valid values.
    in.clear();
    in.param(0, 0, info.min_value);
    params()->flush(p(), in.in(), out.out());
    EXPECT_EQ(plugin.value(0), info.min_value);
}

// Every value a params call can carry: unknown ids, NaN and the infinities, values beyond the
// range and beyond a float, no buffer or one of no room, text that is not a number or not UTF-8.
TEST_F(HostParams, EveryValueOfEachCallIsAnsweredAsTheHeadersSay) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    clap_param_info_t info;
    char text[256];
    double v = -7;
    // Gives the text for a value. A refusal fails the test, and the lambda still returns whatever
    // is in out.
    const auto text_of = [&](uint32_t id, double value) {
        char out[256];
        EXPECT_TRUE(params()->value_to_text(p(), id, value, out, sizeof out)) << id << " " << value;
        return std::string(out);
    };
    // The ids are the first parameter, the toggle, the hidden seed, one from the middle of the
    // table and the last.
    for (uint32_t id : {0u, LFO1_SYNC, SEED, 61u, 237u}) {
        ASSERT_TRUE(params()->get_info(p(), id, &info));
        SCOPED_TRACE(id);
        // Beyond the range, and beyond a float, a value reads as the nearest end.
        for (double high : {info.max_value + 1, 1e30, 1e300, inf})
            EXPECT_EQ(text_of(id, high), text_of(id, info.max_value)) << high;
        for (double low : {info.min_value - 1, -1e30, -1e300, -inf})
            EXPECT_EQ(text_of(id, low), text_of(id, info.min_value)) << low;
        // NaN has no nearest end, so it gets no text.
        EXPECT_FALSE(params()->value_to_text(p(), id, nan, text, sizeof text));
        EXPECT_FALSE(params()->value_to_text(p(), id, 0.5, nullptr, sizeof text));
        EXPECT_FALSE(params()->value_to_text(p(), id, 0.5, text, 0));
        // 100000 nines exceed any double. Like "1e99999", such text may be refused or clamped, but
        // if it is accepted it must land in range.
        const std::string long_text(100000, '9');
        for (const std::string& bad :
             {std::string(), std::string(" "), std::string("abc"), std::string("\xff\xfe"),
              std::string("nan"), std::string("1e99999"), std::string("--1"), long_text}) {
            // v is reset to -7 before each call, so a refusal that still writes to v is caught in
            // the else branch.
            v = -7;
            if (params()->text_to_value(p(), id, bad.c_str(), &v)) {
                // Read as a number, it is one the parameter takes.
                EXPECT_GE(v, info.min_value) << bad.substr(0, 20);
                EXPECT_LE(v, info.max_value) << bad.substr(0, 20);
            } else {
                EXPECT_EQ(v, -7) << bad.substr(0, 20);
            }
        }
        EXPECT_FALSE(params()->text_to_value(p(), id, nullptr, &v));
        EXPECT_FALSE(params()->text_to_value(p(), id, "0.5", nullptr));
    }
    // CLAP_INVALID_ID is the largest uint32_t. Every call must refuse each of these ids.
    for (uint32_t unknown : {238u, 5000u, 0x7FFFFFFFu, CLAP_INVALID_ID}) {
        EXPECT_FALSE(params()->value_to_text(p(), unknown, 0.5, text, sizeof text)) << unknown;
        EXPECT_FALSE(params()->text_to_value(p(), unknown, "0.5", &v)) << unknown;
        EXPECT_FALSE(params()->get_value(p(), unknown, &v)) << unknown;
        EXPECT_FALSE(params()->get_info(p(), unknown, &info)) << unknown;
    }
    // Null output pointers must be refused, not written through.
    EXPECT_FALSE(params()->get_value(p(), 0, nullptr));
    EXPECT_FALSE(params()->get_info(p(), 0, nullptr));
}

// A flush reads only the events it knows, each no further than its own size says; a list
// that answers no event for an index, and no list at all, are no events.
TEST_F(HostParams, FlushTakesOnlyEventsItCanRead) {
    clap_param_info_t info;
    ASSERT_TRUE(params()->get_info(p(), 0, &info));
    // OddList is an input event list that reports claimed events from size() but returns null from
    // get() for any index past its headers.
    struct OddList {
        std::vector<clap_event_header_t> headers;
        uint32_t claimed;
        clap_input_events_t in{
            this,
            [](const clap_input_events_t* l) {
                return static_cast<const OddList*>(l->ctx)->claimed;
            },
            [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                const auto* self = static_cast<const OddList*>(l->ctx);
                return i < self->headers.size() ? &self->headers[i] : nullptr;
            }};
    };
    OddList odd;
    // A parameter event cut short, an event of another space, one of an unknown type.
    odd.headers.push_back(
        {sizeof(clap_event_header_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0});
    // Space id 77 is not the core space, so the event's type must not be taken as a core parameter
    // event.
    odd.headers.push_back({sizeof(clap_event_header_t), 0, 77, CLAP_EVENT_PARAM_VALUE, 0});
    odd.headers.push_back({sizeof(clap_event_header_t), 0, CLAP_CORE_EVENT_SPACE_ID, 999, 0});
    // size() reports 1000, but get() returns null from index 3 on; the flush must treat those as
    // no events.
    odd.claimed = 1000;  // more than the list holds
    // One pass runs inactive and one active, so both flush paths must survive the odd list and a
    // null list.
    for (bool active : {false, true}) {
        if (active) {
            ASSERT_TRUE(plugin.activate());
        }
        OutputList out;
        params()->flush(p(), &odd.in, out.out());
        params()->flush(p(), nullptr, out.out());
        EventList in;
        // 1e300 clamps parameter 0 to its max. The event for id 0xFFFFFFFF must be dropped without
        // touching parameter 0.
        in.param(0, 0, 1e300);
        in.param(0, 0xFFFFFFFF, 1.0);
        params()->flush(p(), in.in(), out.out());
        EXPECT_EQ(plugin.value(0), info.max_value) << active;
        in.clear();
        // Resetting to the default between passes makes the active pass's move to max a fresh
        // change.
        in.param(0, 0, info.default_value);
        params()->flush(p(), in.in(), out.out());
        EXPECT_EQ(plugin.value(0), info.default_value) << active;
    }
}

}  // namespace
}  // namespace bw::host
