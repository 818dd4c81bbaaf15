// The start-up code of the Linux executable: it calls WinMain as the Windows start-up code
// does, with the module of the embedded resources and the command line after the program name.
#include <string>

#include "platform/Win32.h"
#include "platform/resources/Resources.h"

namespace {

constexpr INT SW_SHOWNORMAL = 1;

// The arguments joined back into one line, quoted where they hold spaces, as Windows passes it.
std::string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!line.empty()) {
            line += ' ';
        }
        const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        line += quote ? '"' + argument + '"' : argument;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine = CommandLine(argc, argv);
    return WinMain(ExecutableModule(), nullptr, commandLine.data(), SW_SHOWNORMAL);
}
