/*
 * Runs a program with its standard streams on pipes and talks to it line by line under time
 * limits. Output passes from the pipe through fillOutput into a buffer, from which readLine cuts
 * lines. The recorded exit status is shared by the waiting and killing methods: once it is set,
 * the process is neither waited for nor signalled again. RunProgram joins the steps into one run
 * under a single deadline.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

// The program under test runs on the X server its test gives it, never on a Wayland session the
// tests happen to run in; a test of the window system's choice says otherwise.
const std::map<std::string, std::string> DEFAULT_ENVIRONMENT = {{"QUORVANTIDE_PLATFORM", "x11"}};

// The caller's entries win over the defaults, because insert leaves existing keys alone. An entry
// with an empty value removes the variable, inherited or default, from the child's environment.
std::vector<std::string> MergedEnvironment(std::map<std::string, std::string> overrides) {
    overrides.insert(DEFAULT_ENVIRONMENT.begin(), DEFAULT_ENVIRONMENT.end());
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (overrides.find(name) == overrides.end()) {
            merged.push_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        if (!value.empty()) {
            merged.push_back(name + "=" + value);
        }
    }
    return merged;
}

// The pointers go into the given strings, which must stay alive and unchanged until the spawn. The
// null at the end marks where the list stops.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Never negative, because poll would take a negative timeout as no limit at all.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::vector<std::pair<int, int>>& extraDescriptors) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 stay
    // open. Otherwise the child would hold the write end of its own input and never see it end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (const auto& [ours, theirs] : extraDescriptors) {
        posix_spawn_file_actions_adddup2(&actions, ours, theirs);
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = MergedEnvironment(environment);
    auto argvPointers = Pointers(argv);
    auto envPointers = Pointers(envp);
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argvPointers.data(),
                     envPointers.data()) != 0) {
        // Marks the process as not started: the waiting and killing methods do nothing for a pid
        // that is not positive.
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies. If the write ends stayed open here, reading its output would
    // never reach the end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
    // A child that stops reading must not block or kill the test.
    signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
    kill();
    for (int fd : {input_, output_, error_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Does one read of at most 4096 bytes. Timeout, end of output and error all return false, and the
// caller cannot tell them apart.
bool ChildProcess::fillOutput(std::chrono::steady_clock::time_point deadline) {
    pollfd descriptor{output_, POLLIN, 0};
    if (poll(&descriptor, 1, RemainingMs(deadline)) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t count = read(output_, buffer, sizeof buffer);
    if (count <= 0) {
        return false;
    }
    outputBuffer_.append(buffer, static_cast<std::size_t>(count));
    return true;
}

// Serves buffered lines before it polls, so a line already received is returned even with no time
// left. Text without a newline stays in the buffer: "a\nb" yields "a" and keeps "b".
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto newline = outputBuffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = outputBuffer_.substr(0, newline);
            outputBuffer_.erase(0, newline + 1);
            return line;
        }
        if (output_ < 0 || !fillOutput(deadline)) {
            return std::nullopt;
        }
    }
}

// Lines that do not start with the prefix are consumed and lost to later calls. One deadline
// covers them all.
std::optional<std::string> ChildProcess::waitForLine(const std::string& prefix,
                                                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto line = readLine(std::chrono::milliseconds(RemainingMs(deadline)))) {
        if (line->rfind(prefix, 0) == 0) {
            return line;
        }
    }
    return std::nullopt;
}

void ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    if (input_ >= 0) {
        [[maybe_unused]] const ssize_t written = write(input_, text.data(), text.size());
    }
}

void ChildProcess::closeInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (exitStatus_ || pid_ <= 0) {
        return exitStatus_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
            // The status is kept because a process can be reaped only once.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus_;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::string ChildProcess::standardError() {
    char buffer[4096];
    while (error_ >= 0) {
        pollfd descriptor{error_, POLLIN, 0};
        // While the child runs, this takes only what is there. After its exit is recorded, it
        // waits up to 100 ms for each further piece.
        if (poll(&descriptor, 1, exitStatus_ ? 100 : 0) <= 0) {
            break;
        }
        const ssize_t count = read(error_, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        errorText_.append(buffer, static_cast<std::size_t>(count));
    }
    return errorText_;
}

void ChildProcess::kill() {
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !exitStatus_) {
        ::kill(pid_, SIGKILL);
        waitForExit(5s);
    }
}

std::optional<int> ChildProcess::terminate(std::chrono::milliseconds timeout) {
    if (pid_ <= 0 || exitStatus_) {
        return exitStatus_;
    }
    ::kill(pid_, SIGTERM);
    if (const auto status = waitForExit(timeout)) {
        return status;
    }
    // The child ignored SIGTERM for the whole timeout. The result is empty even though the forced
    // kill may record a status.
    kill();
    return std::nullopt;
}

std::optional<Finished> RunProgram(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment,
                                   const std::string& input, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ChildProcess process(program, arguments, environment);
    if (!process.started()) {
        return std::nullopt;
    }
    if (!input.empty()) {
        process.writeLine(input);
    }
    // Must come before the reading: a child that reads its input to the end would otherwise wait
    // until the deadline.
    process.closeInput();
    Finished finished;
    while (auto line = process.readLine(std::chrono::milliseconds(RemainingMs(deadline)))) {
        finished.output += *line + "\n";
    }
    const auto status = process.waitForExit(std::chrono::milliseconds(RemainingMs(deadline)));
    if (!status) {
        return std::nullopt;
    }
    finished.status = *status;
    // Read after waitForExit, so that standardError allows for late text.
    finished.errors = process.standardError();
    return finished;
}

}  // namespace test_support
