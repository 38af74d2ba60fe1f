/*
 * Forwards messages to the host's log extension, which is looked up on the first call and cached
 * in atomics. Without a host, a lookup function or a log callback, the message is dropped.
 */
#include "host_log.hpp"

namespace fl {

void HostLog::log(clap_log_severity severity, const char* message) const {
    if (host_ == nullptr || host_->get_extension == nullptr) return;
    if (!looked_up_.load(std::memory_order_acquire)) {
        ext_.store(static_cast<const clap_host_log_t*>(host_->get_extension(host_, CLAP_EXT_LOG)),
                   std::memory_order_release);
        looked_up_.store(true, std::memory_order_release);
    }
    const clap_host_log_t* ext = ext_.load(std::memory_order_acquire);
    if (ext != nullptr && ext->log != nullptr) ext->log(host_, severity, message);
}

}  // namespace fl
