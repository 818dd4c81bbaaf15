// A program run by a test, with its standard streams on pipes: lines of its output can be awaited
// with a deadline, lines written to its input, and its exit awaited. It is killed if still running
// when this goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using namespace std::chrono_literals;

class ChildProcess {
  public:
    // Starts program with arguments; environment entries given here override the inherited ones
    // (an empty value removes the variable), and each of extraDescriptors, a descriptor of ours,
    // reaches the program as the number paired with it. QUORVANTIDE_PLATFORM is x11 unless given
    // here: the program runs on its test's X server, whatever session the tests run in.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {},
                 const std::vector<std::pair<int, int>>& extraDescriptors = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line the program writes to standard output, or nullopt at the deadline or the
    // stream's end.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 5s);
    // Lines are read until one starts with prefix; that one is returned.
    std::optional<std::string> waitForLine(const std::string& prefix,
                                           std::chrono::milliseconds timeout = 5s);
    void writeLine(const std::string& line);
    // Ends the program's standard input, as the end of a file would.
    void closeInput();
    // The exit status (or 128 + signal), or nullopt if it has not ended by the deadline.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 5s);
    // Everything written to standard error so far (read when the program has ended).
    std::string standardError();
    void kill();
    // Asks the program to end (SIGTERM) and collects its exit status; killed if it has not ended
    // by the deadline, and then nullopt.
    std::optional<int> terminate(std::chrono::milliseconds timeout = 10s);

  private:
    bool fillOutput(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string outputBuffer_;
    std::string errorText_;
    std::optional<int> exitStatus_;
};

// What a program that has run to its end left: its exit status and its output.
struct Finished {
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs a program to its end, with input as its standard input; nullopt if it cannot start or
// has not ended by the deadline (it is killed then).
std::optional<Finished> RunProgram(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment = {},
                                   const std::string& input = "",
                                   std::chrono::milliseconds timeout = 10s);

}  // namespace test_support
