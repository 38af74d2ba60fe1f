// "clap.state": the instrument's values, editor entries and zoom in the host's
// project. [main-thread]
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "frescoline-clap/state_blob.hpp"
#include "plugin_instance.hpp"

namespace fl {
namespace {

// Reported when neither a mutable nor a shared borrow of the editor state is available.
constexpr const char* BUSY = "editor state is busy";

bool write_all(const clap_ostream_t* stream, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // errno is cleared before each write, so a stale EINTR cannot cause a retry.
        errno = 0;
        const int64_t n = stream->write(stream, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A partial write continues from where it stopped. Zero, an error, or a count larger than
        // requested ends the save.
        if (n <= 0 || static_cast<uint64_t>(n) > bytes.size() - done) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// To the stream's end, or one byte past the longest state, which read_state
// then refuses: a stream that never ends is not waited out.
bool read_all(const clap_istream_t* stream, std::vector<uint8_t>& bytes) {
    uint8_t chunk[4096];
    while (bytes.size() <= STATE_BYTES_MAX) {
        // Requests are capped so that at most STATE_BYTES_MAX + 1 bytes are read in total. That
        // one extra byte makes read_state answer TooLong.
        const uint64_t want = std::min<uint64_t>(sizeof chunk, STATE_BYTES_MAX + 1 - bytes.size());
        const int64_t n = stream->read(stream, chunk, want);
        // A read of 0 means the stream has ended.
        if (n == 0) return true;
        if (n < 0 || static_cast<uint64_t>(n) > want) return false;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return true;
}

bool save(PluginInstance* self, const clap_ostream_t* stream) {
    PluginMainThread& main = self->main();
    std::vector<uint8_t> blob;
    {
        // A mutable borrow lets pending host changes be pulled in before saving. The shared borrow
        // is only tried when that fails.
        auto editor = main.editor.try_borrow_mut();
        if (editor) (*editor)->pull_host_changes();
        auto reader = editor ? std::nullopt : main.editor.try_borrow();
        if (!editor && !reader) {
            self->fail(BUSY);
            return false;
        }
        const EditorState& state = editor ? **editor : **reader;
        const auto entries = state.state_entries();
        // The model's values are taken in table order, which write_state requires to match the
        // table in size.
        blob = write_state(self->description().params, state.model.values(), main.zoom, entries);
    }
    if (!write_all(stream, blob)) {
        self->fail("could not write state");
        return false;
    }
    return true;
}

bool load(PluginInstance* self, const clap_istream_t* stream) {
    std::vector<uint8_t> bytes;
    if (!read_all(stream, bytes)) {
        self->fail("could not read state");
        return false;
    }
    auto read = read_state(bytes, self->shared().lookup);
    if (const StateError* error = std::get_if<StateError>(&read)) {
        // Details go to stderr, and the host gets only the short text.
        self->report(error->message());
        self->fail("invalid state (details on stderr)");
        return false;
    }
    StateData& data = std::get<StateData>(read);
    PluginMainThread& main = self->main();
    {
        // The loaded values are applied only under a mutable borrow, after pending host changes
        // are pulled, so those changes cannot overwrite what was loaded.
        auto editor = main.editor.try_borrow_mut();
        if (!editor) {
            self->fail(BUSY);
            return false;
        }
        (*editor)->pull_host_changes();
        (*editor)->apply_host_values(IncomingValues{IncomingValues::All{std::move(data.values)}});
        (*editor)->restore_entries(data.entries);
    }
    const auto* params =
        static_cast<const clap_host_params_t*>(self->host_extension(CLAP_EXT_PARAMS));
    // The host is asked to reread the values only when it offers a params extension with a rescan
    // function.
    if (params != nullptr && params->rescan != nullptr) {
        params->rescan(main.host, CLAP_PARAM_RESCAN_VALUES);
    }
    // Zoom is applied only when the state carries one that differs from the current zoom.
    if (data.zoom && *data.zoom != main.zoom) zoom_after_load(*self, *data.zoom);
    // The editor is borrowed again after the zoom step, and a flush is asked for only if the
    // editor set `flush_wanted`.
    if (auto editor = main.editor.try_borrow_mut(); editor && (*editor)->flush_wanted) {
        (*editor)->flush_wanted = false;
        self->request_flush_if_idle();
    }
    return true;
}

// [main-thread]
bool state_save(const clap_plugin_t* p, const clap_ostream_t* stream) {
    PluginInstance* self = PluginInstance::ready(p, "state.save");
    if (self == nullptr || stream == nullptr || stream->write == nullptr) return false;
    // guarded turns any exception into false and logs it with the host.
    return guarded(*self, false, [&] { return save(self, stream); });
}

// [main-thread]
bool state_load(const clap_plugin_t* p, const clap_istream_t* stream) {
    PluginInstance* self = PluginInstance::ready(p, "state.load");
    if (self == nullptr || stream == nullptr || stream->read == nullptr) return false;
    return guarded(*self, false, [&] { return load(self, stream); });
}

}  // namespace

const clap_plugin_state_t STATE_EXTENSION = {&state_save, &state_load};

}  // namespace fl
