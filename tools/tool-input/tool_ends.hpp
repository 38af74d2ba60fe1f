#pragma once
// How every tool starts and ends, as the shell's own tools do: its standard descriptors are
// never a trap, a failed write to standard output is a failure said in one line, and a
// signal that ends a process ends the tool by that signal, with nothing left behind.
#include <sys/types.h>

#include <csignal>
#include <span>

namespace bw {

// First thing in every tool's main, before anything is opened. A standard descriptor closed
// at the start is opened on /dev/null the wrong way round (standard input for writing, the
// others for reading), so that no file or connection the tool opens lands on it, and a
// read or write there still fails as on a closed descriptor. From here on a failed write
// to standard output ends the tool at its exit with status 1 and "TOOL: cannot write
// standard output: REASON"; a broken pipe ends it by SIGPIPE. A filesystem error nothing
// caught ends it with status 1 and one line too, never by an abort.
void start_tool();

// Every signal whose default action ends a process, the real-time ones too.
std::span<const int> ending_signals();

// True when the signal is the kernel's own for a write past the file size limit: that write
// fails with EFBIG and the tool says it cannot write, as under any other limit.
bool is_own_file_size_signal(int sig, const siginfo_t* info);

// True when the signal is no interruption but the process's own end: a fault of its code
// or an abort, which stay unexplained by "interrupted".
bool is_own_end(int sig, const siginfo_t* info);

// Installs the action for each of ending_signals() but those the tool was started to
// ignore (nohup), which stay ignored.
void take_ending_signals(const struct sigaction& action);

// Ends the process by sig as its default action does; the status 128 + sig only where the
// signal cannot end it.
[[noreturn]] void end_by_signal(int sig);

// From here on, each of ending_signals() first removes every temporary file the process
// holds, says "TOOL: interrupted" and then ends the process as the signal would; a broken
// pipe, an abort and a fault of the tool's own do so silently. A signal the tool was started
// to ignore stays ignored, and the kernel's own file size signal lets the write past the
// limit fail instead. OutputFile::prepare calls it; a tool that takes those signals itself
// does so later.
void clean_up_on_signals();

// fork(), with each of ending_signals() in the child doing again what it did before the tool
// took it, so that the child neither says "interrupted" for the tool nor removes its files; a
// signal that comes meanwhile waits until then.
pid_t fork_leaving_signals();

}  // namespace bw
