#pragma once
// A small CLAP host that loads the built module with dlopen and drives it as a
// host would: entry, factory, instance, events, buffers and state streams.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/note-ports.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "frescoline-clap/clap_ext.hpp"
#include "frescoline-clap/host_event_list.hpp"

namespace bw::host {

inline constexpr const char* PLUGIN_ID = "labs.quillo.brindlewax";

// The module, loaded once for the whole test binary.
class Module {
public:
    static Module& get();
    const clap_plugin_entry_t* entry() const { return entry_; }

private:
    Module();
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
};

// The host record with "clap.log" and "clap.params"; it records what the
// plug-in asks of it.
class TestHost {
public:
    TestHost();
    const clap_host_t* clap() const { return &host_; }

    std::vector<std::string> log;
    std::vector<uint32_t> rescans;
    int flush_requests = 0;

private:
    static const void* get_extension(const clap_host_t* h, const char* id);
    clap_host_t host_;
};

// Host input events of any kind, kept in their own records, in list order.
using EventList = fl::HostEventList;

// Collects the plug-in's output events (copies of their headers and params).
class OutputList {
public:
    OutputList();
    const clap_output_events_t* out() const { return &out_; }
    struct Event {
        uint16_t type;
        uint32_t time;
        uint32_t param_id;
        double value;
    };
    std::vector<Event> events;

private:
    static bool try_push(const clap_output_events_t* l, const clap_event_header_t* e);
    clap_output_events_t out_;
};

struct MemoryOStream {
    MemoryOStream();
    std::vector<uint8_t> bytes;
    clap_ostream_t stream;
};

struct MemoryIStream {
    explicit MemoryIStream(std::vector<uint8_t> data, size_t chunk = 1 << 20);
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    size_t chunk;
    clap_istream_t stream;
};

// One plug-in instance created through the module's factory.
class Plugin {
public:
    explicit Plugin(TestHost& host);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const clap_plugin_t* p() const { return plugin_; }
    bool init() { return plugin_->init(plugin_); }
    bool activate(double rate = 48000.0, uint32_t max_frames = 4096);
    void deactivate();
    template <typename T>
    const T* ext(const char* id) const {
        return static_cast<const T*>(plugin_->get_extension(plugin_, id));
    }
    const clap_plugin_params_t* params() const {
        return ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    }
    const clap_plugin_state_t* state() const { return ext<clap_plugin_state_t>(CLAP_EXT_STATE); }

    double value(uint32_t id) const;
    std::vector<uint8_t> save() const;
    bool load(const std::vector<uint8_t>& blob) const;

    // Renders a stereo block with the events; returns the process status.
    clap_process_status process(std::vector<float>& left, std::vector<float>& right,
                                const EventList& events, OutputList* out = nullptr,
                                const clap_event_transport_t* transport = nullptr);

    // Processes with the given output port (none when null) and no inputs.
    clap_process_status process_ports(uint32_t frames, const clap_audio_buffer_t* output,
                                      const EventList& events) const;

private:
    TestHost& host_;
    const clap_plugin_t* plugin_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
};

const clap_plugin_factory_t* factory();

}  // namespace bw::host
