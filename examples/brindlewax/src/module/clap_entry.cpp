// The module's one export: the CLAP entry record of the instrument.
#include "brindlewax/plugin.hpp"
#include "clap/entry.h"
#include "frescoline-base/lasting.hpp"
#include "frescoline-clap/plugin_entry.hpp"

namespace {

// Never destroyed: a host may call deinit from its own exit-time destructor.
fl::PluginEntry& entry() {
    static fl::Lasting<fl::PluginEntry> e(bw::plugin_description());
    return *e;
}

bool entry_init(const char* path) {
    return entry().init(path);
}
void entry_deinit() {
    entry().deinit();
}
const void* entry_get_factory(const char* id) {
    return entry().get_factory(id);
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    {fl::CLAP_ENTRY_VERSION.major, fl::CLAP_ENTRY_VERSION.minor, fl::CLAP_ENTRY_VERSION.revision},
    &entry_init,
    &entry_deinit,
    &entry_get_factory,
};
