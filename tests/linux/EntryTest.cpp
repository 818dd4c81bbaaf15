// The Linux start-up code calls WinMain as Windows does and exits with its result; --help and
// --version, alone on the command line, are answered before WinMain.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ProjectIdentity.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;

// Everything the program writes to standard output until it closes it.
std::string AllOutput(ChildProcess& program) {
    std::string text;
    // The loop ends when readLine yields no line; the 10 seconds apply to each line, not to the
    // whole output.
    while (const auto line = program.readLine(10s)) {
        text += *line + "\n";
    }
    return text;
}

TEST(EntryTest, CallsWinMainWithTheModuleAndTheCommandLine) {
    ChildProcess program(ENTRY_PROBE, {"one", "two words", ""});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.readLine(), "module executable");
    EXPECT_EQ(program.readLine(), "previous none");
    EXPECT_EQ(program.readLine(), "show 1");
    // The program's own name is not part of the line. An argument that contains a space or is
    // empty gets quotes, so that argument boundaries survive.
    EXPECT_EQ(program.readLine(), "line [one \"two words\" \"\"]");
    // 3 is what the probe's WinMain returns, so this status also tells its runs from the options
    // answered with 0.
    EXPECT_EQ(program.waitForExit(10s), 3);
}

TEST(EntryTest, VersionAloneAnswersWithTheProjectsVersion) {
    ChildProcess program(ENTRY_PROBE, {"--version"});
    ASSERT_TRUE(program.started());
    // Comparing the whole output also proves that WinMain did not run, since the probe would have
    // added its own lines.
    EXPECT_EQ(AllOutput(program), std::string("quorvantide ") + QUORVANTIDE_VERSION + "\n");
    EXPECT_EQ(program.waitForExit(10s), 0);
}

TEST(EntryTest, HelpAloneDescribesTheProgramItsPictureAndExitCodes) {
    ChildProcess program(ENTRY_PROBE, {"--help"});
    ASSERT_TRUE(program.started());
    const std::string help = AllOutput(program);
    // Searching backwards from position 0 can match only at the start, so this requires the help
    // to begin with the usage line.
    EXPECT_EQ(help.rfind("Usage: quorvantide\n", 0), 0u) << help;
    for (const char* part : {"data/image.jpg", "current working directory", "--help", "--version",
                             "QUORVANTIDE_PLATFORM=wayland", "QUORVANTIDE_PLATFORM=x11",
                             "Exit status:\n 0 ", "\n 1 "}) {
        EXPECT_NE(help.find(part), std::string::npos) << "no \"" << part << "\" in\n" << help;
    }
    EXPECT_EQ(help.find("module "), std::string::npos) << "WinMain ran";
    EXPECT_EQ(program.waitForExit(10s), 0);
}

// Anything else, the two options among them, goes to WinMain as the command line it ignores.
struct OtherCommandLine {
    // Used as the suffix of the test's name, so it must be unique and limited to letters, digits
    // and underscores.
    const char* name;
    std::vector<std::string> arguments;
    std::string line;
};

// GoogleTest prints the parameter through this operator when a case fails, instead of dumping its
// bytes.
std::ostream& operator<<(std::ostream& out, const OtherCommandLine& c) {
    return out << c.name;
}

// Most rows are near misses of a lone option: repeated, accompanied, shortened, in another case or
// with something appended. "--help " with its trailing space is a different argument, and the
// space is why it comes back in quotes.
const OtherCommandLine OTHER_COMMAND_LINES[] = {
    {"None", {}, ""},
    {"HelpTwice", {"--help", "--help"}, "--help --help"},
    {"VersionFirst", {"--version", "now"}, "--version now"},
    {"HelpLast", {"picture.jpg", "--help"}, "picture.jpg --help"},
    {"ShortHelp", {"-h"}, "-h"},
    {"ShortVersion", {"-V"}, "-V"},
    {"OtherCase", {"--Help"}, "--Help"},
    {"WithValue", {"--version="}, "--version="},
    {"TrailingSpace", {"--help "}, "\"--help \""},
    {"Abbreviated", {"--hel"}, "--hel"},
};

class EntryOtherCommandLines : public ::testing::TestWithParam<OtherCommandLine> {};

TEST_P(EntryOtherCommandLines, GoToWinMain) {
    ChildProcess program(ENTRY_PROBE, GetParam().arguments);
    ASSERT_TRUE(program.started());
    // Waiting for the prefix passes over the module, previous and show lines that the probe prints
    // first.
    EXPECT_EQ(program.waitForLine("line ", 10s), "line [" + GetParam().line + "]");
    EXPECT_EQ(program.waitForExit(10s), 3);
}

INSTANTIATE_TEST_SUITE_P(Entry, EntryOtherCommandLines, ::testing::ValuesIn(OTHER_COMMAND_LINES),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
