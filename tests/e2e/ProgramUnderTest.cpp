/*
 * Starts the program under test, natively on Linux or through Wine, on an X server made for that
 * start, and lets a test case look at its window and wait for its end. A start brings up the
 * server, the X client, an optional window manager and, for Wine, a prefix, launches the program,
 * and polls until the window exists and shows the fan. The calls that look at the window rest on
 * the client and window id this leaves behind. Files made for a case live in its own folder, while
 * prepared Wine prefixes are shared between cases under a file lock.
 */
#include "tests/e2e/ProgramUnderTest.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/linux/DialogMetrics.h"
#include "platform/resources/Resources.h"
#include "res/ExecutableModule.h"
#include "res/resource.h"
#include "tests/e2e/Pictures.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;
using test_support::ChildProcess;
using test_support::WaitUntil;

// Starting Wine in a fresh prefix, or anything on a loaded machine, can take a while; the cases
// poll against these deadlines and go on as soon as the program is there.
constexpr auto WINDOW_DEADLINE = 60s;
// Counts from the moment the window is found, not from the launch.
constexpr auto FIRST_FRAMES_DEADLINE = 20s;
// Applies to each of the two commands that prepare a prefix, so one preparation may take twice
// this long.
constexpr auto PREFIX_DEADLINE = 300s;
// A window manager gives a new window the focus as soon as it manages it; Wine's window takes it
// a little later, through WM_TAKE_FOCUS.
constexpr auto FOCUS_DEADLINE = 30s;
constexpr auto CLIENT_DEADLINE = 30s;
// Enough strong green pixels that the fan, not a stray pixel of a picture, has been drawn.
constexpr int FAN_PIXELS_OF_A_FRAME = 20;

// Both results are unwrapped unconditionally, so IDD_MAIN must be among the module's resources and
// must parse.
platform::DialogTemplate ProgramTemplate() {
    const auto bytes = platform::FindResourceData(platform::ExecutableModule()->resources,
                                                  platform::RT_DIALOG_ID, IDD_MAIN);
    return platform::ParseDialogTemplate(bytes.value()).value();
}

// Returns an empty path when the folder cannot be made; start() checks for that before it does
// anything else.
fs::path MakeCaseFolder() {
    const fs::path root = fs::path(E2E_WORK_ROOT);
    fs::create_directories(root);
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and afterwards this
    // string holds the real name.
    std::string pattern = (root / "case-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    fs::create_directories(fs::path(pattern) / "data");
    return pattern;
}

// Holds an exclusive lock on a file for as long as it lives: the cases of one run share the
// prepared Wine prefixes and make each of them only once.
class FileLock {
  public:
    // flock blocks until the current holder lets go. The lock belongs to the open file
    // description, so a child that inherited the descriptor, such as a lingering wineserver, would
    // keep the lock held after this object is gone; O_CLOEXEC prevents that.
    explicit FileLock(const fs::path& path)
        : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) {
            flock(fd_, LOCK_EX);
        }
    }
    // Closing the descriptor releases the lock. The lock file itself stays on disk for the next
    // case.
    ~FileLock() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
};

// True only for an exit status of 0 within the timeout. A child that has not ended gives an empty
// optional, which compares unequal to 0 and so counts as a failure too.
bool RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& environment,
              std::chrono::milliseconds timeout) {
    ChildProcess child(program, arguments, environment);
    return child.started() && child.waitForExit(timeout) == 0;
}

// A prefix made once per build tree and copied, as hard links, for every case: each case then has
// a wineserver and a desktop of its own (Wine routes keyboard input through one foreground
// window per desktop, so cases sharing one would steal each other's keys), at the cost of a copy
// of directory entries. The registry files, which wineserver rewrites, are real copies.
fs::path PreparedTemplatePrefix(bool withArial) {
    const fs::path root = fs::path(E2E_WORK_ROOT) / "wine";
    fs::create_directories(root);
    const std::string name = withArial ? "prefix-arial" : "prefix-plain";
    const fs::path prefix = root / name;
    const fs::path ready = prefix / ".e2e-ready";
    // The lock file lies beside the prefix because remove_all below deletes the prefix itself. It
    // is taken before the marker is looked for, so a process that had to wait finds the finished
    // prefix and returns it.
    const FileLock lock(root / (name + ".e2e-lock"));
    if (fs::exists(ready)) {
        return prefix;
    }
    // With no marker, anything found here is left from an attempt that did not finish, so the work
    // starts again from nothing.
    fs::remove_all(prefix);
    const std::map<std::string, std::string> noDisplay{{"DISPLAY", ""}};
    // Wine ships no Arial; the replacement is what makes Liberation Sans answer to the name.
    const std::vector<std::string> first =
        withArial ? std::vector<std::string>{prefix.string(),
                                             "reg",
                                             "add",
                                             "HKCU\\Software\\Wine\\Fonts\\Replacements",
                                             "/v",
                                             "Arial",
                                             "/d",
                                             "Liberation Sans",
                                             "/f"}
                  : std::vector<std::string>{prefix.string(), "cmd", "/c", "exit"};
    // Whatever command runs first makes Wine fill the new prefix; "cmd /c exit" is there only for
    // that effect.
    if (!RunToEnd(E2E_WINE_RUN, first, noDisplay, PREFIX_DEADLINE)) {
        return {};
    }
    // The registry reaches the prefix's files when its wineserver ends.
    if (!RunToEnd("wineserver", {"-w"}, {{"WINEPREFIX", prefix.string()}}, PREFIX_DEADLINE)) {
        return {};
    }
    // Written last, so the marker's presence means both commands succeeded.
    std::ofstream(ready) << "prepared\n";
    return prefix;
}

// Hard links cannot cross file systems; both folders lie under E2E_WORK_ROOT. Symbolic links are
// copied as links because a prefix's drive z: points at the root directory, and following it would
// copy the whole machine.
bool ClonePrefix(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::create_hard_links |
                 fs::copy_options::copy_symlinks,
             error);
    if (error) {
        return false;
    }
    for (const auto& entry : fs::directory_iterator(from)) {
        if (entry.path().extension() == ".reg") {
            const fs::path copy = to / entry.path().filename();
            // At this point the name is still a hard link to the template's own file. Removing it
            // drops only this link, and copy_file without options would refuse a target that
            // exists.
            fs::remove(copy);
            fs::copy_file(entry.path(), copy, error);
            if (error) {
                return false;
            }
        }
    }
    return true;
}

// Matches at the start of the name only, ignoring case: "Liberation Sans Narrow" counts through
// "liberation sans", while "My Arial" does not.
bool NamesArialOrASubstitute(const std::string& family) {
    static constexpr std::array<const char*, 6> NAMES{"arial",     "liberation sans", "arimo",
                                                      "helvetica", "nimbus sans",     "albany"};
    std::string lower = family;
    // tolower is undefined for negative values, which the bytes of a non-ASCII name can be where
    // char is signed; hence the unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(NAMES.begin(), NAMES.end(),
                       [&](const char* name) { return lower.rfind(name, 0) == 0; });
}

// The installed font files whose families include neither Arial nor a metric twin of it.
std::vector<fs::path> FontFilesWithoutArial() {
    std::vector<fs::path> files;
    // An empty pattern matches every installed font.
    FcPattern* everything = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, everything, objects);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) {
            continue;
        }
        bool excluded = false;
        FcChar8* family = nullptr;
        // A font can carry several family names, for instance in different languages; one match
        // among them is enough to exclude it.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
             ++n) {
            excluded = excluded || NamesArialOrASubstitute(reinterpret_cast<const char*>(family));
        }
        if (!excluded) {
            // The string belongs to the font set, so it is copied into a path before the set is
            // destroyed.
            files.emplace_back(reinterpret_cast<const char*>(file));
        }
    }
    if (fonts != nullptr) {
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(everything);
    // A collection file is listed once for each of its faces. Sorting brings the repeats together,
    // which unique needs to drop them.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

}  // namespace

// Wine maps drive Z: to the root directory by default, so the path must be absolute: /a/b becomes
// Z:\a\b.
std::string WindowsPath(const fs::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string PlatformName(Platform platform) {
    return platform == Platform::Linux ? "Linux" : "Wine";
}

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the enum's raw
// value.
void PrintTo(Platform platform, std::ostream* stream) {
    *stream << PlatformName(platform);
}

// An empty result means the platform can be tested; otherwise the text says what is lacking. An
// empty Linux path marks a build without that program, while the Windows files are looked for on
// disk at run time.
std::optional<std::string> MissingProgram(Platform platform) {
    if (platform == Platform::Linux) {
        if (std::string(E2E_LINUX_PROGRAM).empty()) {
            return "this build has no Linux quorvantide program";
        }
        return std::nullopt;
    }
    for (const char* needed : {E2E_WINDOWS_PROGRAM, E2E_WINDOWS_TEMPLATE_PROBE}) {
        if (!fs::exists(needed)) {
            return std::string("no ") + needed +
                   " (build the windows preset, or set QUORVANTIDE_WINDOWS_PROGRAM and "
                   "QUORVANTIDE_WINDOWS_TEMPLATE_PROBE)";
        }
    }
    return std::nullopt;
}

ProgramUnderTest::ProgramUnderTest(Platform platform, WindowManagerKind windowManager)
    : platform_(platform), windowManager_(windowManager), folder_(MakeCaseFolder()) {}

ProgramUnderTest::~ProgramUnderTest() {
    program_.reset();  // kills the program if it still runs
    // prefix_ is set only once a clone is complete, so a case without one starts no wineserver
    // command here.
    if (!prefix_.empty()) {
        // Ends whatever Wine still runs in the case's prefix, its services included.
        RunToEnd("wineserver", {"-k"}, {{"WINEPREFIX", prefix_.string()}}, 30s);
    }
    client_.reset();
    windowManagerProcess_.reset();  // ends it and collects its exit, before its server goes
    server_.reset();
    // After a failure the folder stays, with any pictures that keep() wrote into it.
    if (::testing::Test::HasFailure()) {
        std::cerr << "the case's folder is kept: " << folder_ << "\n";
    } else if (!folder_.empty()) {
        // The overload with an error code does not throw, which matters in a destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

::testing::AssertionResult ProgramUnderTest::start(const LaunchOptions& options) {
    if (folder_.empty()) {
        return ::testing::AssertionFailure() << "no case folder";
    }
    if (options.copyImage) {
        fs::copy_file(E2E_SOURCE_IMAGE, imagePath(), fs::copy_options::overwrite_existing);
    }
    server_ = std::make_unique<test_support::XvfbServer>();
    if (!server_->running()) {
        return ::testing::AssertionFailure() << "Xvfb did not start";
    }
    client_ = std::make_unique<test_support::XClient>(server_->display());
    if (!options.resources.empty()) {
        client_->setResources(options.resources);
    }
    // The manager comes up before the program, so it is already there when the program's window
    // first appears.
    if (windowManager_ != WindowManagerKind::Absent) {
        windowManagerProcess_ = std::make_unique<test_support::WindowManager>(
            windowManager_, server_->display(), folder_);
        if (!windowManagerProcess_->started()) {
            return ::testing::AssertionFailure() << windowManagerProcess_->failure();
        }
    }
    std::map<std::string, std::string> environment{{"DISPLAY", server_->display()}};
    if (platform_ == Platform::Linux && !options.withArial) {
        environment["FONTCONFIG_FILE"] = writeFontConfigWithoutArial().string();
    }
    // Applied last, so a case can override DISPLAY or FONTCONFIG_FILE as set above.
    for (const auto& [name, value] : options.environment) {
        environment[name] = value;
    }
    // A prefix already prepared for this object is kept, and withArial then has no effect under
    // Wine.
    if (platform_ == Platform::Wine && prefix_.empty()) {
        if (auto prepared = prepareWinePrefix(options.withArial); !prepared) {
            return prepared;
        }
    }
    if (auto launched = launch(environment, options.shortcut, options.arguments); !launched) {
        return launched;
    }
    const auto window = client_->waitForWindow(CAPTION, WINDOW_DEADLINE);
    if (!window) {
        // A zero timeout only asks whether the program has already ended, so the message can tell
        // an early exit from a window that is merely late.
        const auto status = waitForExit(0ms);
        return ::testing::AssertionFailure()
               << "no window named \"" << CAPTION << "\" appeared; the program "
               << (status ? "ended with " + std::to_string(*status) : std::string("runs"))
               << "; stderr: " << standardError();
    }
    // Must be set before the polling below, because grab() captures this window.
    window_ = *window;
    // A window can exist before anything is drawn in it, so finding it is not enough.
    if (!WaitUntil([&] { return CountPixels(grab(), IsStrongFanGreen) >= FAN_PIXELS_OF_A_FRAME; },
                   FIRST_FRAMES_DEADLINE)) {
        keep(grab(), "no-frames");
        return ::testing::AssertionFailure() << "the window never showed the line fan";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ProgramUnderTest::prepareWinePrefix(bool withArial) {
    const fs::path prepared = PreparedTemplatePrefix(withArial);
    const fs::path prefix = folder_ / "wineprefix";
    if (folder_.empty() || prepared.empty() || !ClonePrefix(prepared, prefix)) {
        return ::testing::AssertionFailure() << "the Wine prefix could not be prepared";
    }
    // Assigned only after the whole clone succeeded; launch(), the probe and the destructor all
    // take the prefix from here.
    prefix_ = prefix;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ProgramUnderTest::startWithoutServer(
    const std::map<std::string, std::string>& environment) {
    // No DISPLAY is added to the given environment. Under Wine, prepareWinePrefix() has to come
    // first, since launch() uses prefix_.
    return launch(environment);
}

::testing::AssertionResult ProgramUnderTest::launch(
    const std::map<std::string, std::string>& environment, const std::string& shortcut,
    const std::vector<std::string>& programArguments) {
    // env -C changes to the case's folder and then replaces itself with the command, so the
    // child's exit status is the command's own.
    std::vector<std::string> arguments{"-C", folder_.string()};
    // A shortcut has no effect on Linux.
    if (platform_ == Platform::Linux) {
        arguments.emplace_back(E2E_LINUX_PROGRAM);
    } else if (shortcut.empty()) {
        arguments.insert(arguments.end(), {E2E_WINE_RUN, prefix_.string(), E2E_WINDOWS_PROGRAM});
    } else {
        // Wine's start returns at once for a shortcut, whatever /wait says: what ends with the
        // program is the prefix's Wine session, with an exit status of its own.
        arguments.insert(arguments.end(), {"WINEPREFIX=" + prefix_.string(), "sh", "-c",
                                           "\"$0\" \"$@\" && exec wineserver -w", E2E_WINE_RUN,
                                           prefix_.string(), "start", shortcut});
    }
    // In the shortcut form these land in the shell's "$@" after the shortcut, and the quotes keep
    // arguments with spaces whole. There "$0" is the Wine runner, and WINEPREFIX is set for the
    // wineserver call.
    arguments.insert(arguments.end(), programArguments.begin(), programArguments.end());
    program_ = std::make_unique<ChildProcess>("env", arguments, environment);
    // This speaks for env alone; a program that env cannot find shows up later as exit status 127.
    if (!program_->started()) {
        return ::testing::AssertionFailure() << "the program did not start";
    }
    return ::testing::AssertionSuccess();
}

fs::path ProgramUnderTest::writeFontConfigWithoutArial() {
    const fs::path fonts = folder_ / "fonts";
    fs::create_directories(fonts);
    int index = 0;
    // The running number keeps links apart when two directories hold files of the same name, as in
    // "0-Sans.ttf" and "1-Sans.ttf".
    for (const fs::path& file : FontFilesWithoutArial()) {
        fs::create_symlink(file,
                           fonts / (std::to_string(index++) + "-" + file.filename().string()));
    }
    const fs::path config = folder_ / "fonts.conf";
    // Only the case's folder is listed and no system configuration is included, so fontconfig sees
    // just the linked files. The temporary stream closes at the end of the statement, which puts
    // the text on disk before the path is handed out.
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n"
                          << "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                          << "<fontconfig>\n"
                          << "  <dir>" << fonts.string() << "</dir>\n"
                          << "  <cachedir>" << (folder_ / "fontcache").string() << "</cachedir>\n"
                          << "</fontconfig>\n";
    return config;
}

test_support::Capture ProgramUnderTest::grab() {
    return client_->capture(window_);
}

void ProgramUnderTest::keep(const test_support::Capture& capture, const std::string& name) {
    test_support::WritePng(capture, (folder_ / (name + ".png")).string());
}

Size ProgramUnderTest::clientSize() {
    const auto geometry = client_->geometry(window_);
    return Size{geometry.width, geometry.height};
}

// The size comes from the dialog template, not from the running window. On Linux it is computed in
// this process for the case's display; under Wine each call runs the probe program anew.
Size ProgramUnderTest::expectedClientSize() {
    if (platform_ == Platform::Linux) {
        SIZE size{0, 0};
        GetDialogTemplateClientSize(platform::ExecutableModule(), IDD_MAIN,
                                    server_->display().c_str(), &size);
        return Size{size.cx, size.cy};
    }
    return probeWineDialog().client;
}

std::uint32_t ProgramUnderTest::faceColour() {
    if (platform_ == Platform::Wine) {
        return probeWineDialog().face;
    }
    return PixelOfColorRef(GetSysColor(COLOR_BTNFACE));
}

::testing::AssertionResult ProgramUnderTest::waitForKeyboardFocus() {
    // Without a window manager nobody hands out the focus, so it is set directly; with one, this
    // only waits for the manager to do so.
    if (windowManager_ == WindowManagerKind::Absent) {
        client_->focus(window_);
        return ::testing::AssertionSuccess();
    }
    if (!WaitUntil([&] { return client_->hasFocus(window_); }, FOCUS_DEADLINE)) {
        return ::testing::AssertionFailure() << test_support::WindowManagerName(windowManager_)
                                             << " did not give the window the focus";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ProgramUnderTest::runClient(const std::string& program,
                                                       std::vector<std::string> arguments) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window_));
    // Only an argument that is exactly "{window}" is replaced, by the id in hexadecimal. The
    // vector is a copy, so the caller's list stays as it was.
    for (std::string& argument : arguments) {
        if (argument == "{window}") {
            argument = id;
        }
    }
    ChildProcess child(program, arguments, {{"DISPLAY", server_->display()}});
    const auto status = child.waitForExit(CLIENT_DEADLINE);
    // An empty status also differs from 0, so a client still running at the deadline fails here
    // and is reported as "no exit".
    if (status != 0) {
        return ::testing::AssertionFailure()
               << program << " ended with " << (status ? std::to_string(*status) : "no exit")
               << "; stderr: " << child.standardError();
    }
    return ::testing::AssertionSuccess();
}

// The probe runs in the case's own prefix and on its display, so it meets the same fonts and
// settings as the program. A line that does not come in time leaves its field as ProbeAnswer
// initialises it.
ProgramUnderTest::ProbeAnswer ProgramUnderTest::probeWineDialog() {
    ChildProcess probe("env",
                       {"-C", folder_.string(), E2E_WINE_RUN, prefix_.string(),
                        E2E_WINDOWS_TEMPLATE_PROBE, WindowsPath(E2E_WINDOWS_PROGRAM)},
                       {{"DISPLAY", server_->display()}});
    ProbeAnswer answer;
    if (const auto client = probe.waitForLine("client ", 60s)) {
        // Skips the seven characters of "client ": from "client 320 200" it reads width 320 and
        // height 200.
        std::istringstream(client->substr(7)) >> answer.client.width >> answer.client.height;
    }
    if (const auto face = probe.waitForLine("face ", 10s)) {
        // The digits are hexadecimal and the top byte is set to opaque: "face f0f0f0" gives
        // 0xFFF0F0F0.
        answer.face =
            0xFF000000u | static_cast<std::uint32_t>(std::stoul(face->substr(5), nullptr, 16));
    }
    probe.waitForExit(30s);
    return answer;
}

// Relies on the OK button being the first item of the template. Dialog units are scaled by the
// ratio of the window's real size to the template's: with a client 600 pixels wide and a dialog
// 200 units wide, x = 150 becomes 450. The division is done in double so that the fraction
// survives until rounding.
ProgramUnderTest::Rect ProgramUnderTest::okButton() {
    const platform::DialogTemplate dialog = ProgramTemplate();
    const platform::DialogItemTemplate& ok = dialog.items.at(0);
    const Size client = clientSize();
    const auto across = [&](int units) {
        return static_cast<int>(std::lround(units * static_cast<double>(client.width) / dialog.cx));
    };
    const auto down = [&](int units) {
        return static_cast<int>(
            std::lround(units * static_cast<double>(client.height) / dialog.cy));
    };
    return Rect{across(ok.x), down(ok.y), across(ok.cx), down(ok.cy)};
}

// Empty both when nothing was launched and when the program has not ended within the timeout.
std::optional<int> ProgramUnderTest::waitForExit(std::chrono::milliseconds timeout) {
    return program_ ? program_->waitForExit(timeout) : std::nullopt;
}

// Tests program_ first, because an empty status alone would make a program that was never launched
// look alive.
bool ProgramUnderTest::running() {
    return program_ && !program_->waitForExit(0ms);
}

}  // namespace e2e
