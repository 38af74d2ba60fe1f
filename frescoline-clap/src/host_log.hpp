#pragma once
#include <atomic>

#include "clap/host.h"
#include "frescoline-clap/clap_ext.hpp"

namespace fl {

// Messages to the host's "clap.log", when it offers one. [thread-safe] The
// extension is looked up on first use (hosts answer get_extension from any
// thread); logging a static text allocates nothing, so the audio thread may use it.
class HostLog {
public:
    explicit HostLog(const clap_host_t* host) : host_(host) {}

    void log(clap_log_severity severity, const char* message) const;
    void error(const char* message) const { log(CLAP_LOG_ERROR, message); }
    void misbehaving(const char* message) const { log(CLAP_LOG_HOST_MISBEHAVING, message); }

private:
    const clap_host_t* host_;
    mutable std::atomic<const clap_host_log_t*> ext_{nullptr};
    mutable std::atomic<bool> looked_up_{false};
};

}  // namespace fl
