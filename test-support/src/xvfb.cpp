#include "bw-test-support/xvfb.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "bw-test-support/child.hpp"

namespace fl::testing {

namespace {

struct Server {
    pid_t pid = -1;
    std::string display;

    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            // A server that does not go on SIGTERM is killed: nothing is left running.
            (void)wait_or_kill(pid, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        }
    }
};

std::string start(Server& s, const char* screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Dies with the test process, even when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        dup2(fds[1], 3);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        setpgid(0, 0);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", nullptr);
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {};
    }
    s.pid = pid;
    std::string number;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) {
        // The server is killed as the test ends; first, where it stopped on its way up.
        std::fputs(("Xvfb gave no display number; where it was:\n" + hang_report(pid)).c_str(),
                   stderr);
        return {};
    }
    return ":" + number;
}

Server& the_server() {
    static Server s;
    return s;
}

}  // namespace

const std::string& xvfb_display() {
    static const bool started = [] {
        Server& server = the_server();
        // The input method composes dead keys by the locale's compose table.
        std::setlocale(LC_CTYPE, "C.UTF-8");
        // Room for the editor at zoom 1.5 on a 144 dpi server: 2520 x 1283.
        server.display = start(server, "2600x1400x24");
        if (!server.display.empty()) setenv("DISPLAY", server.display.c_str(), 1);
        return !server.display.empty();
    }();
    if (!started) ADD_FAILURE() << "Xvfb did not start";
    return the_server().display;
}

XvfbServer::XvfbServer(const std::string& screen) {
    Server s;
    display_ = start(s, screen.c_str());
    pid_ = std::exchange(s.pid, -1);
}

XvfbServer::~XvfbServer() {
    Server s;
    s.pid = pid_;
}

pid_t xvfb_pid() {
    return the_server().pid;
}

}  // namespace fl::testing
