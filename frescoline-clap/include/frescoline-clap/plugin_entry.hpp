#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clap/plugin-factory.h"
#include "clap/plugin.h"
#include "frescoline-clap/plugin_description.hpp"

namespace fl {

// The CLAP version the entry record and descriptor declare.
inline constexpr clap_version_t CLAP_ENTRY_VERSION{1, 2, 2};

// The CLAP descriptor with its own copies of the strings; empty optional fields
// point to an empty text, never to null.
class PluginDescriptor {
public:
    explicit PluginDescriptor(const PluginDescription& d);
    PluginDescriptor(const PluginDescriptor&) = delete;
    PluginDescriptor& operator=(const PluginDescriptor&) = delete;

    const clap_plugin_descriptor_t* get() const { return &clap_; }

private:
    std::string id_, name_, vendor_, version_, empty_;
    std::vector<std::string> features_;
    std::vector<const char*> feature_ptrs_;
    clap_plugin_descriptor_t clap_{};
};

// The process-wide state behind the module's entry record: init counting under
// one lock, the descriptor built on first use and the plug-in factory.
// [thread-safe] init, deinit and get_factory.
class PluginEntry {
public:
    explicit PluginEntry(const PluginDescription& description);
    PluginEntry(const PluginEntry&) = delete;
    PluginEntry& operator=(const PluginEntry&) = delete;

    bool init(const char* module_path);
    void deinit();
    const void* get_factory(const char* factory_id);

    // For tests: whether the descriptor exists and how many inits are outstanding.
    bool built() const;
    uint64_t init_count() const;

private:
    struct Factory {
        clap_plugin_factory_t clap;
        PluginEntry* entry;
    };
    static PluginEntry& of(const clap_plugin_factory_t* f);
    static uint32_t get_plugin_count(const clap_plugin_factory_t* f);
    static const clap_plugin_descriptor_t* get_plugin_descriptor(const clap_plugin_factory_t* f,
                                                                 uint32_t index);
    static const clap_plugin_t* create_plugin(const clap_plugin_factory_t* f,
                                              const clap_host_t* host, const char* plugin_id);
    void build_locked();

    const PluginDescription& description_;
    mutable std::mutex lock_;
    bool poisoned_ = false;
    uint64_t init_count_ = 0;
    std::unique_ptr<PluginDescriptor> descriptor_;
    Factory factory_;
};

}  // namespace fl
