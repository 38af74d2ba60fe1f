/*
 * Holds the CLAP entry state: a PluginEntry keeps the plug-in description, builds a
 * PluginDescriptor under `lock_` on first init or get_factory, and counts init calls so a final
 * deinit drops the descriptor again. An exception while building marks the entry poisoned, and
 * from then on init and get_factory refuse. The factory's callbacks get the entry back from the
 * factory pointer and offer exactly one plug-in, the built descriptor. The descriptor record
 * points into strings and a feature array that the PluginDescriptor owns, so it is only valid
 * while that object lives.
 */
#include "frescoline-clap/plugin_entry.hpp"

#include <cstring>
#include <string_view>

#include "frescoline-clap/plugin.hpp"

namespace fl {

PluginDescriptor::PluginDescriptor(const PluginDescription& d)
    : id_(d.plugin_id), name_(d.product), vendor_(d.maker), version_(d.version) {
    // All features are copied into owned strings before any pointer is taken, because growing
    // `features_` could move the strings and leave earlier c_str() pointers dangling.
    for (std::string_view f : d.features) features_.emplace_back(f);
    for (const std::string& f : features_) feature_ptrs_.push_back(f.c_str());
    // CLAP reads the feature list up to a null pointer.
    feature_ptrs_.push_back(nullptr);
    clap_.clap_version = CLAP_ENTRY_VERSION;
    clap_.id = id_.c_str();
    clap_.name = name_.c_str();
    clap_.vendor = vendor_.c_str();
    // The unused text fields point at an owned empty string, so the host never sees a null pointer
    // for them.
    clap_.url = empty_.c_str();
    clap_.manual_url = empty_.c_str();
    clap_.support_url = empty_.c_str();
    clap_.version = version_.c_str();
    clap_.description = empty_.c_str();
    clap_.features = feature_ptrs_.data();
}

PluginEntry::PluginEntry(const PluginDescription& description)
    : description_(description),
      factory_{{&get_plugin_count, &get_plugin_descriptor, &create_plugin}, this} {}

void PluginEntry::build_locked() {
    descriptor_ = std::make_unique<PluginDescriptor>(description_);
    // A build counts as one init, even when get_factory caused it. So get_factory, init, deinit
    // leaves the count at 1 and the descriptor still built.
    init_count_ = 1;
}

// A call that threw while holding the lock leaves the entry refused for good.
bool PluginEntry::init(const char*) {
    std::lock_guard guard(lock_);
    if (poisoned_) return false;
    try {
        if (!descriptor_) {
            build_locked();
        } else {
            ++init_count_;
        }
        return true;
    } catch (...) {
        poisoned_ = true;
        return false;
    }
}

void PluginEntry::deinit() {
    std::lock_guard guard(lock_);
    // Poisoned or unbuilt entries ignore deinit, so extra calls cannot drive the count below zero.
    if (poisoned_ || !descriptor_) return;
    // Counts of 0 or 1 both end in a reset.
    if (init_count_ < 2) {
        descriptor_.reset();
        init_count_ = 0;
    } else {
        --init_count_;
    }
}

const void* PluginEntry::get_factory(const char* factory_id) {
    if (factory_id == nullptr) return nullptr;
    std::lock_guard guard(lock_);
    if (poisoned_) return nullptr;
    try {
        // The descriptor is built even for factory ids that the strcmp below then refuses.
        if (!descriptor_) build_locked();
    } catch (...) {
        poisoned_ = true;
        return nullptr;
    }
    if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
    return &factory_.clap;
}

bool PluginEntry::built() const {
    std::lock_guard guard(lock_);
    return descriptor_ != nullptr;
}

uint64_t PluginEntry::init_count() const {
    std::lock_guard guard(lock_);
    return init_count_;
}

PluginEntry& PluginEntry::of(const clap_plugin_factory_t* f) {
    return *reinterpret_cast<const Factory*>(f)->entry;
}

uint32_t PluginEntry::get_plugin_count(const clap_plugin_factory_t* f) {
    // The count is 1 for any non-null factory, even while get_plugin_descriptor would still answer
    // null because nothing is built.
    return f ? 1 : 0;
}

const clap_plugin_descriptor_t* PluginEntry::get_plugin_descriptor(const clap_plugin_factory_t* f,
                                                                   uint32_t index) {
    if (f == nullptr || index != 0) return nullptr;
    PluginEntry& e = of(f);
    return e.descriptor_ ? e.descriptor_->get() : nullptr;
}

const clap_plugin_t* PluginEntry::create_plugin(const clap_plugin_factory_t* f,
                                                const clap_host_t* host, const char* plugin_id) {
    if (f == nullptr || host == nullptr || plugin_id == nullptr) return nullptr;
    PluginEntry& e = of(f);
    // Only the built descriptor's own id creates an instance.
    if (!e.descriptor_ || std::strcmp(plugin_id, e.descriptor_->get()->id) != 0) return nullptr;
    return create_plugin_instance(e.description_, e.descriptor_->get(), host);
}

}  // namespace fl
