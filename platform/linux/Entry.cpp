// The start-up code of the Linux executable: it calls WinMain as the Windows start-up code
// does, with the module of the embedded resources and the command line after the program name.
// Alone on the command line, --help and --version answer as Linux programs do, for users and for
// help2man, which writes the manual page from them; every other command line goes to WinMain,
// which ignores it.
#include <cstdio>
#include <string>
#include <string_view>

#include "ProjectIdentity.h"
#include "platform/Win32.h"
#include "res/ExecutableModule.h"

namespace platform {
namespace {

constexpr INT SW_SHOWNORMAL = 1;

constexpr const char* USAGE =
    "Usage: " QUORVANTIDE_PROGRAM_NAME
    "\n"
    "  or:  " QUORVANTIDE_PROGRAM_NAME
    " --help | --version\n"
    "Open one dialog, \"ZK Quorvantide GDI+\", and animate a picture in it until it is closed:\n"
    "the picture tiled, drifting and turning, a fan of 32 green lines and the title\n"
    "\"ZK Quorvantide\", redrawn every 20 ms. OK, Enter, Escape and the close box end it.\n"
    "\n"
    "The picture is read from data/image.jpg below the current working directory, afresh\n"
    "for every frame; any format the GDI+ decoders read serves (JPEG, PNG, BMP, GIF, TIFF).\n"
    "Without it the lines and the title are drawn over the dialog's face. The desktop\n"
    "menu's entry starts the program in the folder of the picture installed with it.\n"
    "Any other command line is ignored.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "The dialog opens on Wayland where a compositor answers with what it needs, else on\n"
    "the X display. QUORVANTIDE_PLATFORM=wayland or QUORVANTIDE_PLATFORM=x11 chooses one,\n"
    "and then the other is not tried.\n"
    "\n"
    "Exit status:\n"
    " 0  if the dialog was closed,\n"
    " 1  if the dialog could not open (for example, with neither a Wayland nor an X display).\n";

constexpr const char* VERSION = QUORVANTIDE_PROGRAM_NAME " " QUORVANTIDE_VERSION "\n";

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

// The answer to a command line that asks for one instead of the dialog, or null.
const char* Answer(int argc, char** argv) {
    if (argc != 2) {
        return nullptr;
    }
    const std::string_view argument = argv[1];
    if (argument == "--help") {
        return USAGE;
    }
    if (argument == "--version") {
        return VERSION;
    }
    return nullptr;
}

}  // namespace
}  // namespace platform

int main(int argc, char** argv) {
    if (const char* answer = platform::Answer(argc, argv)) {
        std::fputs(answer, stdout);
        return 0;
    }
    std::string commandLine = platform::CommandLine(argc, argv);
    return WinMain(platform::ExecutableModule(), nullptr, commandLine.data(),
                   platform::SW_SHOWNORMAL);
}
