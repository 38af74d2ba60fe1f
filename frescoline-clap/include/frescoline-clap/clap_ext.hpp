#pragma once
// What the installed CLAP headers predate: the "clap.log" and
// "clap.posix-fd-support" extensions and the enum flag of parameter infos. The
// layouts are the CLAP ABI's; the static_asserts below keep them so.
#include <cstddef>
#include <cstdint>

#include "clap/ext/params.h"
#include "clap/host.h"
#include "clap/plugin.h"

extern "C" {

// A stepped parameter whose values are named choices.
static constexpr uint32_t CLAP_PARAM_IS_ENUM = 1u << 16;

static constexpr const char CLAP_EXT_LOG[] = "clap.log";

typedef int32_t clap_log_severity;
enum {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

// Host side. [thread-safe]
typedef struct clap_host_log {
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

static constexpr const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

typedef uint32_t clap_posix_fd_flags_t;
enum {
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};

// Plug-in side. [main-thread]
typedef struct clap_plugin_posix_fd_support {
    void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

// Host side. [main-thread]
typedef struct clap_host_posix_fd_support {
    bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

}  // extern "C"

static_assert(sizeof(clap_log_severity) == 4);
static_assert(sizeof(clap_host_log_t) == 8 && offsetof(clap_host_log_t, log) == 0);
static_assert(sizeof(clap_posix_fd_flags_t) == 4);
static_assert(sizeof(clap_plugin_posix_fd_support_t) == 8 &&
              offsetof(clap_plugin_posix_fd_support_t, on_fd) == 0);
static_assert(sizeof(clap_host_posix_fd_support_t) == 24 &&
              offsetof(clap_host_posix_fd_support_t, register_fd) == 0 &&
              offsetof(clap_host_posix_fd_support_t, modify_fd) == 8 &&
              offsetof(clap_host_posix_fd_support_t, unregister_fd) == 16);
