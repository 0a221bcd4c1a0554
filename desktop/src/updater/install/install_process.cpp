/*
 * Starts a helper program with posix_spawnp and waits for it, its standard streams either
 * inherited or wired to /dev/null and one pipe. SpawnSetup collects the file actions and signal
 * attributes before spawn. After spawning, the caller closes its own copy of the child's pipe end,
 * so end of file and broken-pipe conditions reach the right side. Output is read to end of file,
 * or input written in full, before waitpid, and a child that was started is waited for even when
 * the pipe transfer fails.
 */
#include "updater/install/install_process.h"

#include "base/environment.h"
#include "base/file.h"
#include "base/text.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace brindal::updater {

namespace {

struct Pipe {
    files::FileDescriptor read_end;
    files::FileDescriptor write_end;
};

Result<void> open_pipe(Pipe& pipe) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the exec'd program; the adddup2 action puts the needed end
    // on a standard stream number.
    if (pipe2(fds, O_CLOEXEC) != 0) return text::os_error(errno);
    pipe.read_end.reset(fds[0]);
    pipe.write_end.reset(fds[1]);
    return success();
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
        // Children start with no blocked signals and SIGPIPE at its default,
        // whatever the calling thread has set up.
        sigset_t none;
        sigemptyset(&none);
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &pipe_signal);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void null_stream(int target, int flags) {
        // The open happens in the child, so the parent's descriptors stay as they are.
        posix_spawn_file_actions_addopen(&m_actions, target, "/dev/null", flags, 0);
    }
    void stream_from(int fd, int target) { posix_spawn_file_actions_adddup2(&m_actions, fd, target); }

    Result<pid_t> spawn(const std::vector<std::string>& argv) {
        // An empty argv leaves no program name for posix_spawnp.
        if (argv.empty()) return text::os_error(EINVAL);
        std::vector<char*> pointers;
        pointers.reserve(argv.size() + 1);
        for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
        pointers.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting
        // errno.
        int error =
            posix_spawnp(&pid, pointers[0], &m_actions, &m_attributes, pointers.data(), child_environment());
        if (error != 0) return text::os_error(error);
        return pid;
    }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// A child killed by a signal and one exiting non-zero both give false; only a normal exit with
// status 0 gives true. EINTR repeats waitpid.
Result<bool> wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return text::os_error(errno);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child that stops reading would otherwise end this process with SIGPIPE;
// the signal is held back on this thread for the write and a SIGPIPE the
// write caused is taken off again.
Result<void> write_all(int fd, std::string_view data) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous_mask;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending before the write is left alone; only one the write itself raised is taken
    // off below.
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    int error = 0;
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    if (error == EPIPE && !was_pending) {
        timespec no_wait{};
        // A zero timeout makes sigtimedwait take the queued signal without blocking; EINTR
        // retries.
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    // The pending SIGPIPE is consumed before the old mask returns, so it is never delivered.
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    if (error != 0) return text::os_error(error);
    return success();
}

Result<void> read_all(int fd, SecretBytes& output) {
    char chunk[512];
    int error = 0;
    for (;;) {
        // End of file arrives only after every write end is closed, the parent's copy included.
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        output.append(std::string_view(chunk, static_cast<size_t>(got)));
    }
    // The stack buffer held output that may be a password, so it is zeroed before returning.
    explicit_bzero(chunk, sizeof chunk);
    if (error != 0) return text::os_error(error);
    return success();
}

}  // namespace

Result<bool> run_inherited(const std::vector<std::string>& argv) {
    SpawnSetup setup;
    auto pid = setup.spawn(argv);
    if (!pid.ok()) return std::move(pid).take_error();
    return wait_for(pid.value());
}

Result<bool> run_capturing_output(const std::vector<std::string>& argv, SecretBytes& output) {
    Pipe out;
    if (auto opened = open_pipe(out); !opened.ok()) return std::move(opened).take_error();
    SpawnSetup setup;
    setup.null_stream(STDIN_FILENO, O_RDONLY);
    setup.stream_from(out.write_end.get(), STDOUT_FILENO);
    setup.null_stream(STDERR_FILENO, O_WRONLY);
    auto pid = setup.spawn(argv);
    if (!pid.ok()) return std::move(pid).take_error();
    // Closing the parent's write end is what lets read_all see end of file when the child exits;
    // without it the read would block for good.
    out.write_end.reset();
    auto read = read_all(out.read_end.get(), output);
    out.read_end.reset();
    // The child is waited for even after a read error, and that error then takes precedence over
    // the exit status.
    auto exited = wait_for(pid.value());
    if (!read.ok()) return std::move(read).take_error();
    return exited;
}

Result<bool> run_with_input(const std::vector<std::string>& argv, std::string_view input) {
    Pipe in;
    if (auto opened = open_pipe(in); !opened.ok()) return std::move(opened).take_error();
    SpawnSetup setup;
    setup.stream_from(in.read_end.get(), STDIN_FILENO);
    setup.null_stream(STDOUT_FILENO, O_WRONLY);
    setup.null_stream(STDERR_FILENO, O_WRONLY);
    auto pid = setup.spawn(argv);
    if (!pid.ok()) return std::move(pid).take_error();
    // With the parent's read end closed, a child that exits without reading makes the write fail
    // with EPIPE instead of blocking once the pipe is full.
    in.read_end.reset();
    auto written = write_all(in.write_end.get(), input);
    // Closing the write end gives the child end of file on its standard input.
    in.write_end.reset();
    auto exited = wait_for(pid.value());
    if (!written.ok()) return std::move(written).take_error();
    return exited;
}

}  // namespace brindal::updater
