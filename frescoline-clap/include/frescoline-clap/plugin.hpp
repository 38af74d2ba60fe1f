#pragma once
#include "clap/host.h"
#include "clap/plugin.h"
#include "frescoline-clap/plugin_description.hpp"

namespace fl {

// [main-thread] A new, not yet initialised plug-in instance for the host. The
// record is freed by its destroy callback.
const clap_plugin_t* create_plugin_instance(const PluginDescription& description,
                                            const clap_plugin_descriptor_t* descriptor,
                                            const clap_host_t* host);

}  // namespace fl
