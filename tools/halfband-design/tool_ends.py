"""How halfband-design ends, in the C++ tools' words (tools/tool-input/tool_ends.cpp).

Needs nothing beyond the standard library, so that --help and the header's write run (and
are tested) where numpy and scipy are not installed.
"""
import errno
import os
import signal
import sys
import tempfile
import threading

TOOL = "halfband-design"


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def say(message):
    print(f"{TOOL}: {message}", file=sys.stderr)


class _StandardError:
    """Standard error as the C library's: a line that cannot go out is lost, and no fault."""

    def write(self, text):
        try:
            write_all(2, text.encode(errors="surrogateescape"))
        except OSError:
            pass
        return len(text)

    def flush(self):
        pass


def start_tool():
    """Before anything else: no file the tool opens lands on a closed standard descriptor."""
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
            continue
        except OSError as e:
            if e.errno != errno.EBADF:
                continue
        # Opened for the other direction, so that using it fails as on a closed one.
        null = os.open("/dev/null", (os.O_WRONLY if fd == 0 else os.O_RDONLY) | os.O_NOCTTY)
        if null != fd:
            os.dup2(null, fd)
            os.close(null)
        else:
            os.set_inheritable(fd, True)
    # Without it a message goes to standard output when standard error was closed, and a
    # failed one ends the tool with a traceback.
    sys.stderr = _StandardError()


def write_standard_output(text):
    """Writes text whole, or ends the tool: silently by SIGPIPE on a broken pipe, else status 1."""
    try:
        write_all(1, text.encode())
    except OSError as e:
        if e.errno == errno.EPIPE:
            end_by_signal(signal.SIGPIPE)
        say(f"cannot write standard output: {os.strerror(e.errno)}")
        sys.exit(1)


def ending_signals():
    """Term and Core in signal(7): every signal but these, and the C library's own below SIGRTMIN."""
    others = {signal.SIGKILL, signal.SIGCHLD, signal.SIGCONT, signal.SIGSTOP, signal.SIGTSTP,
              signal.SIGTTIN, signal.SIGTTOU, signal.SIGURG, signal.SIGWINCH}
    return [s for s in range(1, signal.SIGRTMAX + 1)
            if (s < 32 or s >= signal.SIGRTMIN) and s not in others]


def end_by_signal(sig):
    if threading.current_thread() is threading.main_thread():
        signal.signal(sig, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {sig})
    signal.pthread_kill(threading.get_ident(), sig)
    os._exit(128 + sig)


_temporary = []  # this run's temporary files
# Held while a temporary file is made and named here, and while it is renamed into place.
_naming = threading.Lock()
_waiting = None


def _wait_for_ending_signals(taken):
    # A Python handler would run only between two steps of the main thread, and a fault's
    # handler that returns would fault again for ever: the signals wait blocked for this thread.
    while True:
        # The kernel's own file size and broken pipe signals go to the thread that wrote,
        # where they stay blocked: that write fails and is said.
        info = signal.sigwaitinfo(taken)
        sig = info.si_signo
        own = info.si_code <= 0 and info.si_pid == os.getpid()
        with _naming:
            for temp in _temporary:
                try:
                    os.unlink(temp)
                except OSError:
                    pass
            if sig != signal.SIGPIPE and not own:
                try:
                    os.write(2, f"{TOOL}: interrupted\n".encode())
                except OSError:
                    pass
            end_by_signal(sig)


def clean_up_on_signals():
    """Every ending signal from now on removes the temporary files, says `interrupted` (a
    broken pipe silently) and ends the tool by that signal; one ignored at the start stays so."""
    global _waiting
    if _waiting is not None:
        return
    # The interpreter ignores these two itself, whatever the tool was started with.
    ours = {signal.SIGPIPE, signal.SIGXFSZ}
    taken = {s for s in ending_signals() if s in ours or signal.getsignal(s) != signal.SIG_IGN}
    # Blocked before any other thread starts (numpy's too), so that each inherits it.
    signal.pthread_sigmask(signal.SIG_BLOCK, taken)
    for s in taken:
        if signal.getsignal(s) != signal.SIG_DFL:
            signal.signal(s, signal.SIG_DFL)
    _waiting = threading.Thread(target=_wait_for_ending_signals, args=(taken,), daemon=True)
    _waiting.start()


def write_whole(text, path):
    """Whole or not at all: a killed or failed run leaves the old file as it was."""
    clean_up_on_signals()
    with _naming:
        fd, temp = tempfile.mkstemp(prefix=f".{path.name}.", suffix=".tmp", dir=path.parent)
        _temporary.append(temp)
    try:
        try:
            write_all(fd, text.encode())
            os.fsync(fd)
        finally:
            os.close(fd)
        os.chmod(temp, 0o644)
        with _naming:
            os.replace(temp, path)
            _temporary.remove(temp)
    except BaseException:
        with _naming:
            if temp in _temporary:
                os.unlink(temp)
                _temporary.remove(temp)
        raise
