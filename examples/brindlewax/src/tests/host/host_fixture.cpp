/*
 * Implements the test host that drives the plug-in. A process-wide Module dlopens the built
 * plug-in and looks up clap_entry. TestHost's clap_host_t carries the TestHost in host_data, so
 * the log and params callbacks can record into its fields. OutputList and the memory streams route
 * CLAP callbacks back to their C++ objects through ctx. Plugin inits the entry and creates one
 * instance, and its destructor undoes both, with stop_processing and deactivate called first only
 * when the flags it tracks say they are needed.
 */
#include "host_fixture.hpp"

#include <cstdlib>

namespace bw::host {

Module& Module::get() {
    // A function-local static, so the module is loaded on the first call and reused for the rest
    // of the process.
    static Module m;
    return m;
}

Module::Module() {
    // RTLD_NOW resolves every symbol at load time so that a missing one fails here, and RTLD_LOCAL
    // keeps the module's symbols out of the global namespace.
    handle_ = dlopen(BW_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", BW_MODULE_PATH, dlerror());
        // No test can run without the module, so loading failures abort the process.
        std::abort();
    }
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
    if (entry_ == nullptr) {
        std::fprintf(stderr, "%s exports no clap_entry\n", BW_MODULE_PATH);
        std::abort();
    }
}

const clap_plugin_factory_t* factory() {
    return static_cast<const clap_plugin_factory_t*>(
        Module::get().entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

namespace {

// host_data is the TestHost set by its constructor; the severity is not recorded.
void host_log(const clap_host_t* h, clap_log_severity, const char* msg) {
    static_cast<TestHost*>(h->host_data)->log.emplace_back(msg);
}
void host_rescan(const clap_host_t* h, clap_param_rescan_flags flags) {
    static_cast<TestHost*>(h->host_data)->rescans.push_back(flags);
}
void host_clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
void host_request_flush(const clap_host_t* h) {
    ++static_cast<TestHost*>(h->host_data)->flush_requests;
}
// get_extension returns the addresses of these tables, so they are static and live for the whole
// process.
const clap_host_log_t LOG = {&host_log};
const clap_host_params_t PARAMS = {&host_rescan, &host_clear, &host_request_flush};

}  // namespace

TestHost::TestHost() {
    // host_data is this, so a TestHost must stay at its address while a plug-in holds the record;
    // the three trailing lambdas make the restart, process and callback requests no-ops.
    host_ = {CLAP_VERSION,
             this,
             "test host",
             "tests",
             "",
             "1.0",
             &TestHost::get_extension,
             [](const clap_host_t*) {},
             [](const clap_host_t*) {},
             [](const clap_host_t*) {}};
}

// Only the log and params extensions are offered; any other id gets null.
const void* TestHost::get_extension(const clap_host_t*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &LOG;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &PARAMS;
    return nullptr;
}

OutputList::OutputList() : out_{this, &OutputList::try_push} {}

// The type and time are copied from every event; param_id and value are filled only for param
// value and gesture events and stay 0 otherwise. The push always succeeds, so the plug-in never
// sees a full queue.
bool OutputList::try_push(const clap_output_events_t* l, const clap_event_header_t* e) {
    auto* self = static_cast<OutputList*>(l->ctx);
    Event ev{e->type, e->time, 0, 0.0};
    if (e->type == CLAP_EVENT_PARAM_VALUE) {
        const auto* p = reinterpret_cast<const clap_event_param_value_t*>(e);
        ev.param_id = p->param_id;
        ev.value = p->value;
    } else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
               e->type == CLAP_EVENT_PARAM_GESTURE_END) {
        ev.param_id = reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id;
    }
    self->events.push_back(ev);
    return true;
}

MemoryOStream::MemoryOStream() {
    stream.ctx = this;
    stream.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
        auto* self = static_cast<MemoryOStream*>(s->ctx);
        const auto* b = static_cast<const uint8_t*>(buffer);
        // A host that takes at most 100 bytes per call.
        const uint64_t n = size < 100 ? size : 100;
        // The return value is the count actually taken, so the plug-in must loop: 250 bytes go in
        // as 100, 100 and 50.
        self->bytes.insert(self->bytes.end(), b, b + n);
        return static_cast<int64_t>(n);
    };
}

// chunk caps every read, so a plug-in must loop until a read returns 0.
MemoryIStream::MemoryIStream(std::vector<uint8_t> data, size_t c)
    : bytes(std::move(data)), chunk(c) {
    stream.ctx = this;
    stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto* self = static_cast<MemoryIStream*>(s->ctx);
        // For example, 1000 bytes with a chunk of 333 are read as 333, 333, 333 and 1, and then 0
        // marks the end.
        uint64_t n = self->bytes.size() - self->pos;
        if (n > size) n = size;
        if (n > self->chunk) n = self->chunk;
        // memcpy is skipped when nothing is left.
        if (n > 0) std::memcpy(buffer, self->bytes.data() + self->pos, n);
        self->pos += n;
        return static_cast<int64_t>(n);
    };
}

Plugin::Plugin(TestHost& host) : host_(host) {
    const clap_plugin_entry_t* entry = Module::get().entry();
    // Each Plugin holds one entry init, released by the destructor's deinit.
    if (!entry->init(BW_MODULE_PATH)) std::abort();
    plugin_ = factory()->create_plugin(factory(), host.clap(), PLUGIN_ID);
    if (plugin_ == nullptr) std::abort();
}

// The instance is torn down in CLAP's order: stop_processing, deactivate, destroy, and then the
// entry's deinit.
Plugin::~Plugin() {
    if (processing_) plugin_->stop_processing(plugin_);
    if (active_) plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
    Module::get().entry()->deinit();
}

bool Plugin::activate(double rate, uint32_t max_frames) {
    // The minimum frame count is fixed at 1, and processing_ takes start_processing's result,
    // which is also what activate returns.
    if (!plugin_->activate(plugin_, rate, 1, max_frames)) return false;
    active_ = true;
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void Plugin::deactivate() {
    if (processing_) plugin_->stop_processing(plugin_);
    processing_ = false;
    if (active_) plugin_->deactivate(plugin_);
    active_ = false;
}

double Plugin::value(uint32_t id) const {
    // The sentinel makes it visible when get_value fails and does not write v.
    double v = -12345.0;
    EXPECT_TRUE(params()->get_value(plugin_, id, &v)) << "param " << id;
    return v;
}

std::vector<uint8_t> Plugin::save() const {
    MemoryOStream out;
    // The save goes through 100-byte writes.
    EXPECT_TRUE(state()->save(plugin_, &out.stream));
    return out.bytes;
}

bool Plugin::load(const std::vector<uint8_t>& blob) const {
    // Chunks of 333 bytes make load read in pieces.
    MemoryIStream in(blob, 333);
    return state()->load(plugin_, &in.stream);
}

clap_process_status Plugin::process(std::vector<float>& left, std::vector<float>& right,
                                    const EventList& events, OutputList* out,
                                    const clap_event_transport_t* transport) {
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t output{};
    output.data32 = channels;
    output.channel_count = 2;
    OutputList sink;
    clap_process_t p{};
    p.steady_time = -1;
    // The frame count comes from left, so right must be at least as long; the block has no audio
    // inputs.
    p.frames_count = static_cast<uint32_t>(left.size());
    p.transport = transport;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = events.in();
    // Without an out list, the plug-in's output events go into a local sink and are dropped.
    p.out_events = out != nullptr ? out->out() : sink.out();
    return plugin_->process(plugin_, &p);
}

clap_process_status Plugin::process_ports(uint32_t frames, const clap_audio_buffer_t* output,
                                          const EventList& events) const {
    OutputList sink;
    clap_process_t p{};
    p.steady_time = -1;
    p.frames_count = frames;
    p.audio_outputs = const_cast<clap_audio_buffer_t*>(output);
    // A null output makes a block with no ports at all.
    p.audio_outputs_count = output != nullptr ? 1 : 0;
    p.in_events = events.in();
    p.out_events = sink.out();
    return plugin_->process(plugin_, &p);
}

}  // namespace bw::host
