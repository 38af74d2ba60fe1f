/*
 * Renders through a built CLAP module. open loads the module, calls its entry's init, creates the
 * plug-in by its id and initialises it. Parameters set before start are queued and sent in one
 * flush after any saved state is loaded; then the plug-in is activated at the session's rate and
 * block size and starts processing. Each process call merges the block's note events with the
 * session's sorted automation points into one event list, using offsets within the block, and
 * advances a running frame position. The destructor undoes only the steps that were reached, in
 * reverse order.
 */
#include "plugin_renderer.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "clap/entry.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "frescoline-clap/clap_ext.hpp"
#include "frescoline-clap/host_event_list.hpp"
#include "module_file.hpp"
#include "shown_text.hpp"
#include "user_file.hpp"

namespace bw::render {

namespace {

constexpr const char* PLUGIN_ID = "labs.quillo.brindlewax";

// An output event list that accepts and drops every event the plug-in sends back, used for both
// flush and process.
const clap_output_events_t DISCARD = {
    nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

// Plug-in log messages go to standard error through shown, with a length cap. A null message is
// shown as empty.
void host_log(const clap_host_t*, clap_log_severity, const char* msg) {
    std::fprintf(stderr, "brindlewax-render: the plug-in says: %s\n",
                 shown(msg ? msg : "", SHOWN_MESSAGE_MOST).c_str());
}
const clap_host_log_t LOG = {&host_log};
// Parameter requests from the plug-in (rescan, clear, flush) are accepted and ignored.
const clap_host_params_t PARAMS = {[](const clap_host_t*, clap_param_rescan_flags) {},
                                   [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                   [](const clap_host_t*) {}};

}  // namespace

struct PluginRenderer::Host {
    // get_extension answers only the log and params extensions. Any other id gets null.
    clap_host_t clap{CLAP_VERSION,
                     nullptr,
                     "brindlewax-render",
                     "Quillo Labs",
                     "",
                     "1.0",
                     [](const clap_host_t*, const char* id) -> const void* {
                         if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &LOG;
                         if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &PARAMS;
                         return nullptr;
                     },
                     [](const clap_host_t*) {},
                     [](const clap_host_t*) {},
                     [](const clap_host_t*) {}};
    // Reused by the flush in start and by every process call, and each of them clears it first.
    fl::HostEventList events;
};

PluginRenderer::PluginRenderer(PluginSession session)
    : session_(std::move(session)), host_(std::make_unique<Host>()) {}

fl::Result<std::unique_ptr<PluginRenderer>> PluginRenderer::open(PluginSession session) {
    // The object exists before any step, so an early return destroys it and its destructor undoes
    // whatever was already done.
    std::unique_ptr<PluginRenderer> r(new PluginRenderer(std::move(session)));
    const std::string& path = r->session_.path;
    r->module_ = dlopen(bw::module_file(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (r->module_ == nullptr) return fl::error(module_load_error(path, dlerror()));
    r->entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(r->module_, "clap_entry"));
    if (r->entry_ == nullptr) return fl::error(quoted_path(path) + " has no clap_entry");
    if (!r->entry_->init(path.c_str())) {
        // Cleared so that the destructor does not call deinit on an entry whose init failed.
        r->entry_ = nullptr;
        return fl::error("the plug-in's entry refused init");
    }
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(r->entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr) return fl::error("the module has no plug-in factory");
    // The host struct lives in host_, and the destructor body destroys the plug-in before the
    // members go, so the host outlives the plug-in.
    r->plugin_ = factory->create_plugin(factory, &r->host_->clap, PLUGIN_ID);
    if (r->plugin_ == nullptr) return fl::error(std::string("the factory has no ") + PLUGIN_ID);
    if (!r->plugin_->init(r->plugin_)) return fl::error("the plug-in's init failed");
    return r;
}

// Each step is undone only if it was reached: stop only while processing, deactivate only while
// active.
PluginRenderer::~PluginRenderer() {
    if (plugin_ != nullptr) {
        if (processing_) plugin_->stop_processing(plugin_);
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    if (entry_ != nullptr) entry_->deinit();
    if (module_ != nullptr) dlclose(module_);
}

void PluginRenderer::set_param(uint32_t index, float value) {
    // Values are only queued and reach the plug-in in start, which then empties the queue.
    pending_.emplace_back(index, value);
}

fl::Result<void> PluginRenderer::start() {
    const auto* params =
        static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    const auto* state =
        static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    if (params == nullptr || state == nullptr)
        return fl::error("the plug-in lacks params or state");
    // Saved state is loaded before the queued parameters are flushed, so the --set and preset
    // values come after it.
    if (session_.load_state) {
        struct Reader {
            const std::string* bytes;
            size_t pos = 0;
        } reader{&session_.state_bytes};
        clap_istream_t stream{
            &reader, [](const clap_istream_t* s, void* buf, uint64_t size) -> int64_t {
                auto* r = static_cast<Reader*>(s->ctx);
                // Each read gives up to size bytes from pos. At the end of the bytes it returns 0.
                const uint64_t n = std::min<uint64_t>(size, r->bytes->size() - r->pos);
                if (n > 0) std::memcpy(buf, r->bytes->data() + r->pos, n);
                r->pos += n;
                return int64_t(n);
            }};
        if (!state->load(plugin_, &stream)) {
            return fl::error("the plug-in refused the state " + input_name(*session_.load_state));
        }
    }
    fl::HostEventList& events = host_->events;
    events.clear();
    for (const auto& [index, value] : pending_) {
        clap_param_info_t info;
        // Each table index is turned into the plug-in's own parameter id. An index the plug-in
        // gives no info for is skipped.
        if (!params->get_info(plugin_, index, &info)) continue;
        events.param(0, info.id, value);
    }
    // The parameters are sent through flush, with no audio, before activation.
    params->flush(plugin_, events.in(), &DISCARD);
    pending_.clear();
    // The minimum frame count is 1 and the maximum is the session's block size.
    if (!plugin_->activate(plugin_, session_.sample_rate, 1, session_.max_block)) {
        return fl::error("the plug-in refused activation (see above)");
    }
    active_ = true;
    if (!plugin_->start_processing(plugin_)) return fl::error("the plug-in refused to process");
    processing_ = true;
    return fl::success();
}

void PluginRenderer::process(std::span<const NoteEvent> notes, std::span<float> left,
                             std::span<float> right) {
    // end is the frame just after this block, so every point before it belongs to this block.
    const uint64_t end = position_ + left.size();
    fl::HostEventList& events = host_->events;
    events.clear();
    // Notes and automation merged by time; automation first among equal times.
    const auto& points = session_.automation;
    size_t n = 0;
    // Runs until the block's notes and the points inside the block are all used.
    while (n < notes.size() || (next_point_ < points.size() && points[next_point_].frame < end)) {
        const bool point_next =
            next_point_ < points.size() && points[next_point_].frame < end &&
            (n >= notes.size() || points[next_point_].frame - position_ <= notes[n].offset);
        if (point_next) {
            const AutomationPoint& p = points[next_point_++];
            // Points are taken in order, and each block takes every point before its end, so a
            // remaining point is never before position_.
            events.param(uint32_t(p.frame - position_), p.id, p.value);
        } else {
            if (notes[n].on)
                events.note_on(notes[n].offset, notes[n].key, notes[n].velocity, 0, 0);
            else
                events.note_off(notes[n].offset, notes[n].key, notes[n].velocity, 0);
            ++n;
        }
    }
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t out{};
    out.data32 = channels;
    out.channel_count = 2;
    clap_process_t p{};
    // steady_time counts frames from the first processed block.
    p.steady_time = int64_t(position_);
    p.frames_count = uint32_t(left.size());
    p.audio_outputs = &out;
    p.audio_outputs_count = 1;
    p.in_events = events.in();
    p.out_events = &DISCARD;
    // Any result other than CONTINUE silences the block, replacing whatever the plug-in wrote.
    if (plugin_->process(plugin_, &p) != CLAP_PROCESS_CONTINUE) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
    }
    // The position advances by the block length whatever the result.
    position_ = end;
}

fl::Result<std::vector<uint8_t>> PluginRenderer::save_state() {
    const auto* state =
        static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    std::vector<uint8_t> bytes;
    // Each write appends the whole chunk and reports all of it as written.
    clap_ostream_t stream{&bytes,
                          [](const clap_ostream_t* s, const void* buf, uint64_t size) -> int64_t {
                              auto* out = static_cast<std::vector<uint8_t>*>(s->ctx);
                              const auto* b = static_cast<const uint8_t*>(buf);
                              out->insert(out->end(), b, b + size);
                              return int64_t(size);
                          }};
    // A missing state extension and a refused save give the same error.
    if (state == nullptr || !state->save(plugin_, &stream))
        return fl::error("the plug-in could not save its state");
    return bytes;
}

}  // namespace bw::render
