// The Windows packages as a user gets them, made by the Windows build's `package` target (the
// fixture runs it before these cases): what the zip holds and what its executable is, and the
// installer's whole life under Wine, each case in a private prefix of its own with "Arial" mapped:
// a silent install, the program started through its Start-menu shortcut, an install over an
// installed copy and a silent uninstall, as Add/Remove Programs runs it.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProjectIdentity.h"
#include "tests/e2e/Pictures.h"
#include "tests/e2e/ProgramUnderTest.h"
#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Platform;
using e2e::ProgramUnderTest;
using test_support::ChildProcess;

// A Wine start in a fresh copy of a prefix, or an installer's run, on a loaded machine.
constexpr auto WINE_DEADLINE = 120s;
// Under Wine a key reaches the dialog about 2 s late (see tests/e2e/ProgramTest.cpp); then the
// prefix's Wine session ends, its server a few seconds after its last program.
constexpr auto SESSION_END_DEADLINE = 30s;
// Frames come every 40 ms or so under Wine; the wait polls, and ends at the first that moved.
constexpr auto BACKGROUND_MOVES_DEADLINE = 10s;
// The title's ink ends near row 134; below it only the background and the fan change.
constexpr int BELOW_TITLE = 140;

constexpr const char* PRODUCT = "ZK Quorvantide";
// Written as `reg query` writes them.
constexpr const char* UNINSTALL_KEY =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Where the installer keeps its folder, below the vendor's key.
constexpr const char* INSTALL_FOLDER_KEY =
    "HKEY_LOCAL_MACHINE\\Software\\" QUORVANTIDE_VENDOR "\\" QUORVANTIDE_PRODUCT_NAME;
// Wine's places for Program Files and the Start menu of all users, in a 32-bit prefix.
constexpr const char* INSTALL_FOLDER = "drive_c/Program Files/ZK Quorvantide";
constexpr const char* START_MENU_FOLDER =
    "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZK Quorvantide";
constexpr const char* SHORTCUT =
    "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\ZK Quorvantide\\ZK Quorvantide.lnk";

const std::set<std::string> PROGRAM_FOLDER{"quorvantide.exe", "data", "data/image.jpg",
                                           "README.txt", "LICENSE.txt"};

struct Finished {
    std::optional<int> status;
    std::string output;
};

// Runs a program to its end and collects what it wrote to standard output.
Finished RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment = {},
                  std::chrono::milliseconds timeout = WINE_DEADLINE) {
    ChildProcess child(program, arguments, environment);
    Finished finished;
    if (!child.started()) {
        return finished;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (const auto line = child.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now()))) {
        std::string text = *line;
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        finished.output += text + "\n";
    }
    finished.status =
        child.waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
            deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{})));
    return finished;
}

// Waits until every process of the prefix has ended, the wineserver too.
bool WaitUntilWineIsIdle(const fs::path& prefix) {
    return RunToEnd("wineserver", {"-w"}, {{"WINEPREFIX", prefix.string()}}).status == 0;
}

// A Windows program (by a Unix path or a Windows one) in the prefix, with no display, and
// whatever it started in turn: an uninstaller goes on in a copy of itself after the one started
// has returned. The prefix is idle afterwards, so that a program started later with a display
// does not join a Wine session that has none.
Finished RunInWine(const fs::path& prefix, const std::vector<std::string>& command) {
    std::vector<std::string> arguments{prefix.string()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    Finished finished = RunToEnd(E2E_WINE_RUN, arguments, {{"DISPLAY", ""}});
    if (!WaitUntilWineIsIdle(prefix)) {
        finished.status.reset();
    }
    return finished;
}

::testing::AssertionResult EndedWithZero(const Finished& run, const char* what) {
    if (run.status == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << what
           << (run.status ? " ended with " + std::to_string(*run.status)
                          : std::string(" did not end in time"));
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every file and folder below root, by its path relative to root with '/' between names.
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        entries.insert(fs::relative(it->path(), root).generic_string());
    }
    return entries;
}

std::string Describe(const std::set<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        text += (text.empty() ? "" : ", ") + entry;
    }
    return "{" + text + "}";
}

bool HasOnlyCrlfLineEnds(const std::string& text) {
    if (text.find('\n') == std::string::npos) {
        return false;
    }
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') {
            return false;
        }
    }
    return true;
}

std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Unpacks the zip, or the named files of its folder, into a folder; the zip's folder there.
std::optional<fs::path> Unzip(const fs::path& into, const std::vector<std::string>& files = {}) {
    std::vector<std::string> arguments{"-q", PACKAGES_ZIP};
    for (const std::string& file : files) {
        arguments.push_back(std::string(PACKAGES_ZIP_FOLDER) + "/" + file);
    }
    arguments.insert(arguments.end(), {"-d", into.string()});
    if (RunToEnd(PACKAGES_UNZIP, arguments).status != 0) {
        return std::nullopt;
    }
    return into / PACKAGES_ZIP_FOLDER;
}

std::optional<std::string> MissingPackages() {
    for (const char* needed :
         {PACKAGES_ZIP, PACKAGES_INSTALLER, PACKAGES_EARLIER_INSTALLER, PACKAGES_VERSION_PROBE}) {
        if (!fs::exists(needed)) {
            return std::string("no ") + needed +
                   " (build the windows preset and its package target)";
        }
    }
    return e2e::MissingProgram(Platform::Wine);
}

// The keys below a registry key, each with its values, from `reg query KEY /s`.
using RegistryValues = std::map<std::string, std::string>;
std::map<std::string, RegistryValues> ParseRegistryQuery(const std::string& output) {
    std::map<std::string, RegistryValues> keys;
    std::string key;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("HKEY_", 0) == 0) {
            key = line;
            keys[key];
            continue;
        }
        // "    Name    REG_SZ    Value"
        const std::size_t type = line.find("    REG_");
        if (key.empty() || type == std::string::npos) {
            continue;
        }
        const std::size_t name = line.find_first_not_of(' ');
        const std::size_t value = line.find("    ", type + 4);
        keys[key][line.substr(name, type - name)] =
            value == std::string::npos ? std::string() : line.substr(value + 4);
    }
    return keys;
}

TEST(WindowsZip, HoldsOneFolderWithTheProgramItsPictureAndItsTexts) {
    if (auto missing = MissingPackages()) {
        GTEST_SKIP() << *missing;
    }
    ProgramUnderTest unpacked(Platform::Wine);  // for its case folder
    const fs::path into = unpacked.folder() / "unpacked";
    const auto folder = Unzip(into);
    ASSERT_TRUE(folder);

    std::set<std::string> expected{PACKAGES_ZIP_FOLDER};
    for (const std::string& entry : PROGRAM_FOLDER) {
        expected.insert(std::string(PACKAGES_ZIP_FOLDER) + "/" + entry);
    }
    EXPECT_EQ(Tree(into), expected);

    EXPECT_TRUE(ReadFile(*folder / "data" / "image.jpg") == ReadFile(E2E_SOURCE_IMAGE))
        << "data/image.jpg is not the shipped picture";
    const std::string readme = ReadFile(*folder / "README.txt");
    const std::string license = ReadFile(*folder / "LICENSE.txt");
    EXPECT_TRUE(HasOnlyCrlfLineEnds(readme)) << "README.txt";
    EXPECT_NE(readme.find(QUORVANTIDE_PRODUCT_NAME " " QUORVANTIDE_VERSION), std::string::npos)
        << readme;
    EXPECT_TRUE(HasOnlyCrlfLineEnds(license)) << "LICENSE.txt";
    EXPECT_EQ(WithoutCarriageReturns(license), ReadFile(PACKAGES_LICENSE));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The section names of a PE file's headers as objdump -h prints them:
//   "  0 .text         0001c7c8  00401000 ..."
std::vector<std::string> SectionNames(const std::string& headers) {
    std::vector<std::string> names;
    for (const std::string& line : Lines(headers)) {
        std::istringstream words(line);
        std::string index, name;
        if (words >> index >> name && std::all_of(index.begin(), index.end(), [](unsigned char c) {
                return std::isdigit(c) != 0;
            })) {
            names.push_back(name);
        }
    }
    return names;
}

TEST(WindowsZip, ExecutableHasNoDebugSectionsAndReadsItsVersion) {
    if (auto missing = MissingPackages()) {
        GTEST_SKIP() << *missing;
    }
    ProgramUnderTest unpacked(Platform::Wine);
    const auto folder = Unzip(unpacked.folder() / "unpacked", {"quorvantide.exe"});
    ASSERT_TRUE(folder);
    const fs::path program = *folder / "quorvantide.exe";

    const Finished headers = RunToEnd(PACKAGES_OBJDUMP, {"-f", "-h", program.string()});
    ASSERT_EQ(headers.status, 0);
    const std::vector<std::string> sections = SectionNames(headers.output);
    EXPECT_NE(std::find(sections.begin(), sections.end(), ".rsrc"), sections.end());
    for (const std::string& section : sections) {
        EXPECT_FALSE(section.rfind(".debug", 0) == 0 || section.rfind(".stab", 0) == 0) << section;
    }
    // The file header's flags: no symbol table, no debugging information.
    EXPECT_EQ(headers.output.find("HAS_SYMS"), std::string::npos) << headers.output;
    EXPECT_EQ(headers.output.find("HAS_DEBUG"), std::string::npos) << headers.output;

    ASSERT_TRUE(unpacked.prepareWinePrefix());
    const Finished probe =
        RunInWine(unpacked.winePrefix(), {PACKAGES_VERSION_PROBE, e2e::WindowsPath(program)});
    ASSERT_EQ(probe.status, 0) << probe.output;
    const std::string version = std::to_string(QUORVANTIDE_VERSION_MAJOR) + "." +
                                std::to_string(QUORVANTIDE_VERSION_MINOR) + "." +
                                std::to_string(QUORVANTIDE_VERSION_PATCH) + ".0";
    const std::vector<std::string> expected{
        "fixed FileVersion " + version,
        "fixed ProductVersion " + version,
        "translation 040904B0",
        "string CompanyName " QUORVANTIDE_VENDOR,
        "string FileDescription " QUORVANTIDE_DESCRIPTION,
        "string FileVersion " QUORVANTIDE_VERSION,
        "string InternalName quorvantide",
        "string LegalCopyright " QUORVANTIDE_COPYRIGHT,
        "string OriginalFilename quorvantide.exe",
        "string ProductName ZK Quorvantide",
        "string ProductVersion " QUORVANTIDE_VERSION,
    };
    EXPECT_EQ(Lines(probe.output), expected);
}

// A case with the installer in a prefix of its own: whatever it installs stays in the case.
class WindowsInstaller : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto missing = MissingPackages()) {
            GTEST_SKIP() << *missing;
        }
        program_ = std::make_unique<ProgramUnderTest>(Platform::Wine);
        ASSERT_TRUE(program_->prepareWinePrefix());
    }

    const fs::path& prefix() const { return program_->winePrefix(); }
    fs::path installFolder() const { return prefix() / INSTALL_FOLDER; }
    fs::path startMenuFolder() const { return prefix() / START_MENU_FOLDER; }

    ::testing::AssertionResult install(const char* installerPath = PACKAGES_INSTALLER) {
        entries_.reset();
        return EndedWithZero(RunInWine(prefix(), {installerPath, "/S"}), "the installer");
    }

    // As Add/Remove Programs does: the entry's UninstallString, here with /S.
    ::testing::AssertionResult uninstall() {
        const auto entries = entriesNamedLikeTheProduct();
        if (entries.size() != 1 || entries.begin()->second.count("UninstallString") == 0) {
            return ::testing::AssertionFailure() << "not one Add/Remove Programs entry";
        }
        std::string command = entries.begin()->second.at("UninstallString");
        command.erase(std::remove(command.begin(), command.end(), '"'), command.end());
        entries_.reset();
        return EndedWithZero(RunInWine(prefix(), {command, "/S"}), "the uninstaller");
    }

    // The keys below Uninstall whose DisplayName names the product, with their values; read
    // once after each install or uninstall, since every Wine start costs seconds.
    std::map<std::string, RegistryValues> entriesNamedLikeTheProduct() {
        if (!entries_) {
            entries_ = ParseRegistryQuery(
                RunInWine(prefix(), {"reg", "query", UNINSTALL_KEY, "/s"}).output);
        }
        std::map<std::string, RegistryValues> found;
        for (const auto& [key, values] : *entries_) {
            const auto name = values.find("DisplayName");
            if (name != values.end() && name->second.find(PRODUCT) != std::string::npos) {
                found[key] = values;
            }
        }
        return found;
    }

    bool keyExists(const std::string& key) {
        return RunInWine(prefix(), {"reg", "query", key}).status == 0;
    }

    void expectInstalledOnce() {
        std::set<std::string> installed = PROGRAM_FOLDER;
        installed.insert("Uninstall.exe");
        EXPECT_EQ(Tree(installFolder()), installed);
        EXPECT_EQ(Tree(startMenuFolder()),
                  (std::set<std::string>{"ZK Quorvantide.lnk", "Uninstall.lnk"}));
        // The very program of the zip, stripped as it is there.
        const auto zipped = Unzip(program_->folder() / "zipped", {"quorvantide.exe"});
        ASSERT_TRUE(zipped);
        EXPECT_TRUE(ReadFile(installFolder() / "quorvantide.exe") ==
                    ReadFile(*zipped / "quorvantide.exe"))
            << "the installed quorvantide.exe is not the zip's";
        const auto entries = entriesNamedLikeTheProduct();
        ASSERT_EQ(entries.size(), 1u) << "Add/Remove Programs entries";
        const auto& [key, entry] = *entries.begin();
        // No version in the key: a later version's installer finds this entry and replaces it.
        EXPECT_EQ(key, std::string(UNINSTALL_KEY) + "\\" + PRODUCT);
        EXPECT_EQ(entry.at("DisplayName"), PRODUCT);
        EXPECT_EQ(entry.at("DisplayVersion"), QUORVANTIDE_VERSION);
        EXPECT_EQ(entry.at("Publisher"), QUORVANTIDE_VENDOR);
        EXPECT_EQ(entry.at("URLInfoAbout"), QUORVANTIDE_HOMEPAGE);
        EXPECT_EQ(entry.at("UninstallString"),
                  "\"C:\\Program Files\\ZK Quorvantide\\Uninstall.exe\"");
    }

    std::unique_ptr<ProgramUnderTest> program_;
    std::optional<std::map<std::string, RegistryValues>> entries_;
};

TEST_F(WindowsInstaller, InstallsSilentlyAndItsShortcutStartsTheProgramInItsFolder) {
    ASSERT_TRUE(install());
    expectInstalledOnce();

    // Started from the case's folder, which holds no picture: the picture shows only if the
    // shortcut gives the program the install folder to work in.
    ASSERT_TRUE(program_->start({.copyImage = false, .shortcut = SHORTCUT}));
    const test_support::Capture shot = program_->grab();
    program_->keep(shot, "from-shortcut");
    const std::uint32_t face = program_->faceColour();
    EXPECT_NE(e2e::MostCommonPixel(shot).pixel, face) << "the dialog's face, not the picture";
    const double neutral = e2e::FractionOfPixels(shot, e2e::IsNeutral);
    RecordProperty("neutral_fraction", std::to_string(neutral));
    EXPECT_LT(neutral, 0.2) << "greys cover the window, not the shipped picture";
    // The picture moves under the fan, as the background does, within a few frames.
    EXPECT_TRUE(test_support::WaitUntil(
        [&] {
            return e2e::FractionChangedOutside(shot, program_->grab(), e2e::IsStrongFanGreen,
                                               BELOW_TITLE) > 0.2;
        },
        BACKGROUND_MOVES_DEADLINE))
        << "the background did not move";

    program_->client().focus(program_->window());
    program_->client().typeKey(XK_Escape);
    const auto ended = program_->waitForExit(SESSION_END_DEADLINE);
    ASSERT_TRUE(ended) << "still running after Escape";
    EXPECT_EQ(*ended, 0) << program_->standardError();
}

TEST_F(WindowsInstaller, SilentUninstallRemovesTheFolderTheShortcutAndTheEntry) {
    ASSERT_TRUE(install());
    ASSERT_TRUE(fs::exists(installFolder() / "quorvantide.exe"));
    ASSERT_TRUE(uninstall());
    EXPECT_FALSE(fs::exists(installFolder())) << Describe(Tree(installFolder()));
    EXPECT_FALSE(fs::exists(startMenuFolder())) << Describe(Tree(startMenuFolder()));
    EXPECT_TRUE(entriesNamedLikeTheProduct().empty());
    EXPECT_FALSE(keyExists(std::string(UNINSTALL_KEY) + "\\" + PRODUCT));
    EXPECT_FALSE(keyExists(INSTALL_FOLDER_KEY));
}

// What is installed first, before the current installer runs over it.
struct Installed {
    const char* name;
    const char* installer;
    const char* version;
};

const Installed INSTALLED[] = {
    {"SameVersion", PACKAGES_INSTALLER, QUORVANTIDE_VERSION},
    {"EarlierVersion", PACKAGES_EARLIER_INSTALLER, PACKAGES_EARLIER_VERSION},
};

void PrintTo(const Installed& installed, std::ostream* stream) {
    *stream << installed.name;
}

class WindowsInstallerOver : public WindowsInstaller,
                             public ::testing::WithParamInterface<Installed> {};

TEST_P(WindowsInstallerOver, AnInstalledCopyLeavesOneCopyAndOneEntry) {
    const Installed& before = GetParam();
    ASSERT_TRUE(install(before.installer));
    const auto first = entriesNamedLikeTheProduct();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first.begin()->second.at("DisplayVersion"), before.version);

    ASSERT_TRUE(install());
    expectInstalledOnce();
    // One copy: its uninstaller takes everything.
    ASSERT_TRUE(uninstall());
    EXPECT_FALSE(fs::exists(installFolder())) << Describe(Tree(installFolder()));
    EXPECT_FALSE(fs::exists(startMenuFolder())) << Describe(Tree(startMenuFolder()));
    EXPECT_TRUE(entriesNamedLikeTheProduct().empty());
}

INSTANTIATE_TEST_SUITE_P(Packages, WindowsInstallerOver, ::testing::ValuesIn(INSTALLED),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
