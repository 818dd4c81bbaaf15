// The dialog manager's window without a display: a small template run on the tests' own window
// system, which plays scripted events and records what the dialog asks of it, with a dialog
// procedure that notes each message it gets in the same journal.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"
#include "platform/dialog/DialogWindow.h"
#include "platform/dialog/SystemColors.h"
#include "tests/support/FakeWindowSystem.h"

namespace platform {

namespace {

using namespace std::chrono_literals;
using test_support::Activation;
using test_support::ArriveAtNextLook;
using test_support::ArriveWhenIdle;
using test_support::CloseRequest;
using test_support::Expose;
using test_support::FakeWindow;
using test_support::FakeWindowSystem;
using test_support::JournalEntry;
using test_support::KeyPress;
using test_support::KeyRelease;
using test_support::Minimized;
using test_support::PointerMotion;
using test_support::PointerPress;
using test_support::PointerRelease;
using test_support::ScaleChange;
using test_support::ScriptStep;
using test_support::TimeOut;
using Kind = JournalEntry::Kind;

// The dialog's accessibility bridge looks for the session's buses as the dialog shows, and would
// join their descriptors and deadlines to the waits these tests follow: the tests run without
// them, whatever session starts them.
class WithoutAccessibilityBuses : public ::testing::Environment {
  public:
    void SetUp() override {
        for (const char* name :
             {"AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            unsetenv(name);
        }
    }
};
[[maybe_unused]] ::testing::Environment* const withoutAccessibilityBuses =
    ::testing::AddGlobalTestEnvironment(new WithoutAccessibilityBuses);

constexpr WORD IDAPPLY = 3;
constexpr DWORD DIALOG_STYLE = 0x00C800C0;  // caption, system menu, modal frame, DS_SETFONT
constexpr DWORD DEFAULT_BUTTON_STYLE = 0x50030001;
constexpr DWORD BUTTON_STYLE = 0x50010000;
constexpr WORD BUTTON_CLASS_ATOM = 0x0080;
// What the procedure paints over the whole client area, apart from the dialog's own colours.
constexpr std::uint32_t FRAME_COLOR = 0xFF2040A0;

// In the 8-point System font's base units of 8 x 16: a 248 x 272 client area, as the program's.
constexpr RECT CLIENT_RECT{0, 0, 248, 272};
constexpr PixelRect CLIENT{0, 0, 248, 272};
constexpr PixelRect OK_BUTTON{130, 90, 60, 22};
constexpr PixelRect APPLY_BUTTON{20, 90, 60, 22};
constexpr int INSIDE_OK_X = 150, INSIDE_OK_Y = 100;
constexpr int INSIDE_APPLY_X = 40, INSIDE_APPLY_Y = 100;

DialogItemTemplate Button(WORD id, std::u16string text, std::int16_t x, DWORD style) {
    return DialogItemTemplate{style, 0, x, 45, 30, 11, id, BUTTON_CLASS_ATOM, {}, 0, text};
}

// The program's dialog with a second, plain push button left of its default OK.
DialogTemplate SmallDialog() {
    DialogTemplate dialog{};
    dialog.style = DIALOG_STYLE;
    dialog.x = 22;
    dialog.y = 17;
    dialog.cx = 124;
    dialog.cy = 136;
    dialog.caption = u"Small dialog";
    dialog.pointSize = 8;
    dialog.faceName = u"System";
    dialog.items = {Button(IDOK, u"OK", 65, DEFAULT_BUTTON_STYLE),
                    Button(IDAPPLY, u"&Apply", 10, BUTTON_STYLE)};
    return dialog;
}

// What a test's procedure answers a message with; nullopt leaves it to the usual answers.
using Handler = std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)>;

// Draws a frame as the program does: over the whole client area through GetDC, then validates
// the client area.
void DrawFrame(HWND window) {
    HDC dc = GetDC(window);
    std::fill_n(dc->pixels, (dc->strideBytes / 4) * dc->height, FRAME_COLOR);
    ReleaseDC(window, dc);
    RECT client;
    GetClientRect(window, &client);
    ValidateRect(window, &client);
}

// The small dialog on a window system of its own, with a dialog procedure that notes every
// message in the window system's journal and answers as the program's procedure does, unless
// the test's handler answers first: WM_COMMAND ends the dialog with the command's identifier, a
// tick invalidates the client area and draws a frame, and a paint draws one.
class ScriptedDialog {
  public:
    explicit ScriptedDialog(int dotsPerInch = LOGICAL_DOTS_PER_INCH, Handler handler = {},
                            const DialogTemplate& dialogTemplate = SmallDialog())
        : system_(dotsPerInch), handler_(std::move(handler)), dialog_(system_, DialogProc) {
        created_ = dialog_.create(dialogTemplate);
    }
    ~ScriptedDialog() { running_ = nullptr; }
    ScriptedDialog(const ScriptedDialog&) = delete;
    ScriptedDialog& operator=(const ScriptedDialog&) = delete;

    INT_PTR run(std::vector<ScriptStep> script) {
        EXPECT_TRUE(created_) << system_.failure();
        if (!created_) {
            return -1;
        }
        system_.script(std::move(script));
        running_ = this;
        const INT_PTR result = dialog_.run(0);
        running_ = nullptr;
        return result;
    }

    FakeWindowSystem& system() { return system_; }
    FakeWindow& window() { return *system_.window(); }
    DialogWindow& dialog() { return dialog_; }
    // The messages the procedure got, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const JournalEntry& entry : system_.entriesOf(Kind::Note)) {
            if (entry.text.starts_with("WM_")) {
                found.push_back(entry.text);
            }
        }
        return found;
    }
    long count(const std::string& message) const {
        const auto all = messages();
        return std::count(all.begin(), all.end(), message);
    }

    // The running dialog's window system, for the handlers.
    static FakeWindowSystem& Running() { return running_->system_; }

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return running_->answer(window, message, wParam, lParam);
    }

    INT_PTR answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        system_.note(Name(window, message, wParam, lParam));
        if (handler_) {
            if (const auto answer = handler_(window, message, wParam, lParam)) {
                return *answer;
            }
        }
        switch (message) {
            case WM_INITDIALOG:
                return TRUE;
            case WM_COMMAND:
                EndDialog(window, LOWORD(wParam));
                return TRUE;
            case WM_TIMER:
                InvalidateRect(window, &CLIENT_RECT, FALSE);
                DrawFrame(window);
                return TRUE;
            case WM_PAINT:
                DrawFrame(window);
                return TRUE;
            default:
                return FALSE;
        }
    }

    static std::string Name(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_INITDIALOG:
                return "WM_INITDIALOG";
            case WM_COMMAND:
                return "WM_COMMAND " + std::to_string(LOWORD(wParam)) + From(window, lParam);
            case WM_TIMER:
                return "WM_TIMER " + std::to_string(wParam);
            case WM_PAINT:
                return "WM_PAINT";
            default:
                return "WM_" + std::to_string(message);
        }
    }

    // A command's sender: one of the dialog's controls, or the dialog itself (none).
    static std::string From(HWND window, LPARAM lParam) {
        if (lParam == 0) {
            return "";
        }
        const auto sender = reinterpret_cast<HWND>(lParam);
        return sender != window && sender->dialog == window->dialog ? " from a button"
                                                                    : " from a stranger";
    }

    static inline ScriptedDialog* running_ = nullptr;
    FakeWindowSystem system_;
    Handler handler_;
    DialogWindow dialog_;
    bool created_ = false;
};

std::optional<INT_PTR> StartTimer(HWND window, UINT message, UINT_PTR id, UINT periodMs) {
    if (message != WM_INITDIALOG) {
        return std::nullopt;
    }
    SetTimer(window, id, periodMs, nullptr);
    return TRUE;
}

using Messages = std::vector<std::string>;

// Commands are noted and change nothing.
std::optional<INT_PTR> KeepOpen(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_COMMAND ? std::optional<INT_PTR>(TRUE) : std::nullopt;
}

TEST(DialogWindowCommands, EachWayOfClosingOrClickingEndsWithItsCommand) {
    const int outsideX = 5, outsideY = 5;
    struct Case {
        const char* what;
        std::vector<ScriptStep> script;
        // The one WM_COMMAND and what run returns with it; none: the script runs out.
        std::optional<std::string> command;
        INT_PTR result;
    } cases[] = {
        {"Escape", {ArriveWhenIdle({KeyPress{XK_Escape}})}, "WM_COMMAND 2", IDCANCEL},
        {"Alt+F4", {ArriveWhenIdle({KeyPress{XK_F4, KEY_MODIFIER_ALT}})}, "WM_COMMAND 2", IDCANCEL},
        {"the close box", {ArriveWhenIdle({CloseRequest{}})}, "WM_COMMAND 2", IDCANCEL},
        {"Return on the focused default button",
         {ArriveWhenIdle({KeyPress{XK_Return}})},
         "WM_COMMAND 1 from a button",
         IDOK},
        {"keypad Enter",
         {ArriveWhenIdle({KeyPress{XK_KP_Enter}})},
         "WM_COMMAND 1 from a button",
         IDOK},
        {"Space pressed and released on the focused button",
         {ArriveWhenIdle({KeyPress{XK_space}}), ArriveWhenIdle({KeyRelease{XK_space}})},
         "WM_COMMAND 1 from a button",
         IDOK},
        {"a click on OK",
         {ArriveWhenIdle({PointerPress{INSIDE_OK_X, INSIDE_OK_Y}}),
          ArriveWhenIdle({PointerRelease{INSIDE_OK_X, INSIDE_OK_Y}})},
         "WM_COMMAND 1 from a button",
         IDOK},
        {"a click on OK that leaves and comes back before the release",
         {ArriveWhenIdle({PointerPress{INSIDE_OK_X, INSIDE_OK_Y}, PointerMotion{outsideX, outsideY},
                          PointerMotion{INSIDE_OK_X + 1, INSIDE_OK_Y}}),
          ArriveWhenIdle({PointerRelease{INSIDE_OK_X + 1, INSIDE_OK_Y}})},
         "WM_COMMAND 1 from a button",
         IDOK},
        {"a click on the other button",
         {ArriveWhenIdle({PointerPress{INSIDE_APPLY_X, INSIDE_APPLY_Y},
                          PointerRelease{INSIDE_APPLY_X, INSIDE_APPLY_Y}})},
         "WM_COMMAND 3 from a button",
         IDAPPLY},
        {"Return once a press has moved the focus to the other button",
         {ArriveWhenIdle(
              {PointerPress{INSIDE_APPLY_X, INSIDE_APPLY_Y}, PointerRelease{outsideX, outsideY}}),
          ArriveWhenIdle({KeyPress{XK_Return}})},
         "WM_COMMAND 3 from a button",
         IDAPPLY},
        {"Escape while the button is held",
         {ArriveWhenIdle({PointerPress{INSIDE_OK_X, INSIDE_OK_Y}, KeyPress{XK_Escape}})},
         "WM_COMMAND 2",
         IDCANCEL},
        {"a press on OK released outside it",
         {ArriveWhenIdle({PointerPress{INSIDE_OK_X, INSIDE_OK_Y}}),
          ArriveWhenIdle({PointerRelease{outsideX, outsideY}})},
         std::nullopt,
         0},
        {"a click beside the buttons",
         {ArriveWhenIdle({PointerPress{outsideX, outsideY}, PointerRelease{outsideX, outsideY}})},
         std::nullopt,
         0},
        {"F4 without Alt, and a key a dialog ignores",
         {ArriveWhenIdle({KeyPress{XK_F4}, KeyRelease{XK_F4}, KeyPress{XK_a}})},
         std::nullopt,
         0},
        {"a release without a press",
         {ArriveWhenIdle({PointerRelease{INSIDE_OK_X, INSIDE_OK_Y}})},
         std::nullopt,
         0},
    };
    for (Case& c : cases) {
        ScriptedDialog dialog;
        EXPECT_EQ(dialog.run(std::move(c.script)), c.result) << c.what;
        Messages expected{"WM_INITDIALOG"};
        if (c.command) {
            expected.push_back(*c.command);
        }
        EXPECT_EQ(dialog.messages(), expected) << c.what;
        // Without a command the dialog goes on until its window system has nothing more.
        EXPECT_EQ(dialog.system().failed(), !c.command) << c.what;
    }
}

// A button held down lets go without a click when the dialog loses the keyboard focus, as a
// Windows button does when it loses the focus: the key's or the pointer's release then goes
// elsewhere, or comes late, and clicks nothing, and the dialog's keys work again.
TEST(DialogWindowCommands, LosingTheFocusLetsAHeldButtonGoWithoutAClick) {
    struct Case {
        const char* what;
        std::vector<test_support::ScriptedEvent> hold, release;
    } cases[] = {
        {"Space", {KeyPress{XK_space}}, {KeyRelease{XK_space}}},
        {"the pointer",
         {PointerPress{INSIDE_OK_X, INSIDE_OK_Y}},
         {PointerRelease{INSIDE_OK_X, INSIDE_OK_Y}}},
    };
    for (Case& c : cases) {
        for (const bool releasedElsewhere : {true, false}) {
            std::vector<ScriptStep> script = {ArriveWhenIdle({Activation{true}}),
                                              ArriveWhenIdle(c.hold),
                                              ArriveWhenIdle({Activation{false}})};
            if (!releasedElsewhere) {
                script.push_back(ArriveWhenIdle(c.release));
            }
            script.push_back(ArriveWhenIdle({Activation{true}}));
            // Return works again: one command, and that is Return's.
            script.push_back(ArriveWhenIdle({KeyPress{XK_Return}}));
            ScriptedDialog dialog(LOGICAL_DOTS_PER_INCH, KeepOpen);
            dialog.run(std::move(script));
            EXPECT_EQ(dialog.messages(), (Messages{"WM_INITDIALOG", "WM_COMMAND 1 from a button"}))
                << c.what << (releasedElsewhere ? ", released elsewhere" : ", released late");
            // Drawn up again: the default button's face, not its pressed look.
            EXPECT_EQ(dialog.window().pixelAt(OK_BUTTON.x + 1, OK_BUTTON.y + 1), COLOR_HIGHLIGHT)
                << c.what;
        }
    }
}

TEST(DialogWindowCommands, AnotherCommandChangesNothingUnlessTheProcedureEnds) {
    ScriptedDialog dialog(LOGICAL_DOTS_PER_INCH,
                          [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
                              if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
                                  return TRUE;
                              }
                              return std::nullopt;
                          });
    EXPECT_EQ(dialog.run({ArriveWhenIdle({KeyPress{XK_Return}}),
                          ArriveWhenIdle({KeyPress{XK_Return}}), ArriveWhenIdle({CloseRequest{}})}),
              IDCANCEL);
    EXPECT_EQ(dialog.messages(), (Messages{"WM_INITDIALOG", "WM_COMMAND 1 from a button",
                                           "WM_COMMAND 1 from a button", "WM_COMMAND 2"}));
}

TEST(DialogWindowLife, ShowsAfterInitialisingAndPaintsItsButtonsAtOnce) {
    ScriptedDialog dialog;
    EXPECT_EQ(dialog.run({ArriveWhenIdle({KeyPress{XK_Escape}})}), IDCANCEL);
    const auto& journal = dialog.system().journal();
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal[0].kind, Kind::CreateWindow);
    EXPECT_EQ(journal[0].text, "Small dialog");
    EXPECT_EQ(journal[0].area.width, CLIENT.width);
    EXPECT_EQ(journal[0].area.height, CLIENT.height);
    EXPECT_EQ(journal[1].text, "WM_INITDIALOG");
    EXPECT_EQ(journal[2].kind, Kind::Show);
    EXPECT_EQ(dialog.window().request().fillColor, COLOR_FACE);
    // Both buttons drawn before the dialog first sleeps, the focused default one framed.
    std::vector<PixelRect> presentedBeforeSleeping;
    for (const JournalEntry& entry : journal) {
        if (entry.kind == Kind::Wait && entry.timeoutMs != 0) {
            break;
        }
        if (entry.kind == Kind::Present) {
            presentedBeforeSleeping.push_back(entry.area);
        }
    }
    ASSERT_EQ(presentedBeforeSleeping.size(), 2u);
    EXPECT_EQ(dialog.window().pixelAt(OK_BUTTON.x, OK_BUTTON.y), COLOR_FRAME);
    EXPECT_EQ(dialog.window().pixelAt(APPLY_BUTTON.x, APPLY_BUTTON.y), COLOR_HIGHLIGHT);
    EXPECT_EQ(dialog.window().pixelAt(0, 0), COLOR_FACE);
    EXPECT_EQ(dialog.system().entriesOf(Kind::Show).size(), 1u);
}

TEST(DialogWindowLife, EndedWhileInitialisingItNeverShows) {
    ScriptedDialog dialog(LOGICAL_DOTS_PER_INCH,
                          [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
                              if (message == WM_INITDIALOG) {
                                  EndDialog(window, 7);
                                  return TRUE;
                              }
                              return std::nullopt;
                          });
    EXPECT_EQ(dialog.run({ArriveWhenIdle({KeyPress{XK_Escape}})}), 7);
    EXPECT_TRUE(dialog.system().entriesOf(Kind::Show).empty());
    EXPECT_TRUE(dialog.system().entriesOf(Kind::Wait).empty());
    EXPECT_EQ(dialog.messages(), Messages{"WM_INITDIALOG"});
}

TEST(DialogWindowLife, AWindowRefusedFailsTheCreationWithTheWindowSystemsReason) {
    FakeWindowSystem system;
    system.refuseWindows("no room for a window");
    DialogWindow dialog(system, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR {
        ADD_FAILURE() << "the procedure of a dialog never made was called";
        return FALSE;
    });
    EXPECT_FALSE(dialog.create(SmallDialog()));
    EXPECT_EQ(system.failure(), "no room for a window");
}

// Templates that no resource compiler would write from a sensible script still make a dialog
// that paints, takes clicks anywhere and ends: controls it cannot draw are left out, and a
// button laid out beyond the client area or with no room is drawn as far as it shows.
TEST(DialogWindowLife, OddTemplatesMakeADialogThatPaintsAndEnds) {
    constexpr DWORD CHECKBOX_STYLE = 0x50010003;
    constexpr DWORD HIDDEN_BUTTON_STYLE = 0x40010000;
    auto with = [](auto change) {
        DialogTemplate dialog = SmallDialog();
        change(dialog);
        return dialog;
    };
    struct Case {
        const char* what;
        DialogTemplate dialogTemplate;
        // Return's command: from the focused button, or IDOK from the dialog itself.
        std::string returnCommand;
    } cases[] = {
        {"no controls", with([](DialogTemplate& d) { d.items.clear(); }), "WM_COMMAND 1"},
        {"a check box and a hidden button alone", with([](DialogTemplate& d) {
             d.items = {Button(7, u"Check", 10, CHECKBOX_STYLE),
                        Button(8, u"Hidden", 65, HIDDEN_BUTTON_STYLE)};
         }),
         "WM_COMMAND 1"},
        {"a button of negative size", with([](DialogTemplate& d) {
             d.items = {Button(IDOK, u"OK", 65, DEFAULT_BUTTON_STYLE)};
             d.items[0].cx = -30;
             d.items[0].cy = -11;
         }),
         "WM_COMMAND 1 from a button"},
        {"a button beyond the client area", with([](DialogTemplate& d) {
             d.items = {Button(IDAPPLY, u"Apply", 120, BUTTON_STYLE)};
             d.items[0].y = 30000;
         }),
         "WM_COMMAND 3 from a button"},
        {"a dialog of no size, with its buttons outside",
         with([](DialogTemplate& d) { d.cx = d.cy = 0; }), "WM_COMMAND 1 from a button"},
        {"a dialog of negative size", with([](DialogTemplate& d) { d.cx = d.cy = -40; }),
         "WM_COMMAND 1 from a button"},
    };
    for (const Case& c : cases) {
        for (const int dotsPerInch : {96, 144}) {
            ScriptedDialog dialog(dotsPerInch, KeepOpen, c.dialogTemplate);
            std::vector<ScriptStep> script = {
                ArriveWhenIdle({Expose{PixelRect{-100, -100, 1000, 1000}}}),
                ArriveWhenIdle({ScaleChange{192}})};
            for (const int at : {-5, 0, 30, 100, 500}) {
                script.push_back(ArriveWhenIdle({PointerPress{at, at}, PointerRelease{at, at}}));
            }
            script.push_back(ArriveWhenIdle({KeyPress{XK_Return}, KeyPress{XK_Escape}}));
            dialog.run(std::move(script));
            EXPECT_EQ(dialog.count("WM_PAINT"), 2) << c.what << " at " << dotsPerInch;
            const auto messages = dialog.messages();
            ASSERT_GE(messages.size(), 2u) << c.what;
            EXPECT_EQ(messages[messages.size() - 2], c.returnCommand) << c.what;
            EXPECT_EQ(messages.back(), "WM_COMMAND 2") << c.what;
            EXPECT_EQ(dialog.system().failure(), "the script has ended") << c.what;
        }
    }
}

TEST(DialogWindowLife, FollowsTheWindowsActivation) {
    struct Case {
        const char* what;
        std::vector<test_support::ScriptedEvent> events;
        bool active;
    } cases[] = {
        {"never told", {}, false},
        {"activated", {Activation{true}}, true},
        {"activated and deactivated", {Activation{true}, Activation{false}}, false},
        {"deactivated and activated", {Activation{false}, Activation{true}}, true},
    };
    for (Case& c : cases) {
        ScriptedDialog dialog;
        dialog.run({ArriveWhenIdle(std::move(c.events))});
        EXPECT_EQ(dialog.dialog().isActive(), c.active) << c.what;
    }
}

// GetDC hands out the window's own pixels at its scale, and ReleaseDC shows the whole client
// area from them.
TEST(DialogWindowPixels, ReleaseDcPresentsTheClientAreaOfTheWindowsOwnPixels) {
    constexpr std::uint32_t MARK = 0xFF123456;
    for (const int dotsPerInch : {96, 120, 144, 192}) {
        const DeviceScale scale{dotsPerInch};
        const int markX = scale.DeviceEdge(10), markY = scale.DeviceEdge(20);
        int releases = 0;
        ScriptedDialog dialog(
            dotsPerInch, [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
                if (message != WM_PAINT) {
                    return std::nullopt;
                }
                FakeWindowSystem& system = ScriptedDialog::Running();
                HDC dc = GetDC(window);
                const HDC__ pixels = system.window()->pixels();
                EXPECT_EQ(dc->pixels, pixels.pixels) << dotsPerInch;
                EXPECT_EQ(dc->width, scale.DeviceEdge(CLIENT.width)) << dotsPerInch;
                EXPECT_EQ(dc->height, scale.DeviceEdge(CLIENT.height)) << dotsPerInch;
                EXPECT_EQ(dc->strideBytes, pixels.strideBytes) << dotsPerInch;
                EXPECT_EQ(dc->scale, scale);
                dc->pixels[markY * (dc->strideBytes / 4) + markX] = MARK;
                system.note("releasing");
                releases += ReleaseDC(window, dc);
                system.note("released");
                // Given back once only; and a device context never handed out is refused.
                releases += ReleaseDC(window, dc);
                HDC__ stranger = pixels;
                releases += ReleaseDC(window, &stranger);
                system.note("refused");
                ValidateRect(window, nullptr);
                return TRUE;
            });
        dialog.run({ArriveWhenIdle({Expose{PixelRect{0, 0, 1, 1}}})});
        EXPECT_EQ(releases, 1) << dotsPerInch;
        EXPECT_EQ(dialog.window().pixelAt(markX, markY), MARK) << dotsPerInch;
        const auto& journal = dialog.system().journal();
        const auto released =
            std::find_if(journal.begin(), journal.end(),
                         [](const JournalEntry& e) { return e.text == "releasing"; });
        ASSERT_NE(released, journal.end()) << dotsPerInch;
        ASSERT_EQ(released[1].kind, Kind::Present) << dotsPerInch;
        EXPECT_EQ(released[1].area, CLIENT) << dotsPerInch;
        EXPECT_EQ(released[1].deviceArea,
                  (PixelRect{0, 0, scale.DeviceEdge(248), scale.DeviceEdge(272)}))
            << dotsPerInch;
        EXPECT_EQ(released[2].text, "released") << dotsPerInch;
        EXPECT_EQ(released[3].text, "refused") << dotsPerInch;
    }
}

// The desktop's scale changes under a dialog that has drawn: the window's new pixels are shown at
// once, and the whole client area is painted afresh at the new scale, the procedure's frame
// first and the buttons over it.
TEST(DialogWindowPixels, AScaleChangeRepaintsTheWholeClientAtTheNewScale) {
    for (const int dotsPerInch : {120, 144, 192}) {
        const DeviceScale scale{dotsPerInch};
        std::vector<HDC__> paintedOn;
        ScriptedDialog dialog(
            LOGICAL_DOTS_PER_INCH,
            [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
                if (message == WM_PAINT) {
                    HDC dc = GetDC(window);
                    paintedOn.push_back(*dc);
                    ReleaseDC(window, dc);
                }
                return std::nullopt;
            });
        dialog.run({ArriveWhenIdle({Expose{CLIENT}}), ArriveWhenIdle({ScaleChange{dotsPerInch}})});
        ASSERT_EQ(paintedOn.size(), 2u) << dotsPerInch;
        EXPECT_EQ(paintedOn[1].scale, scale);
        EXPECT_EQ(paintedOn[1].width, scale.DeviceEdge(248)) << dotsPerInch;
        EXPECT_EQ(paintedOn[1].height, scale.DeviceEdge(272)) << dotsPerInch;

        const auto& journal = dialog.system().journal();
        const auto change = std::find_if(journal.begin(), journal.end(), [](const auto& e) {
            return e.kind == Kind::Delivery && e.text.starts_with("scale");
        });
        ASSERT_NE(change, journal.end());
        std::vector<std::string> after;
        for (auto entry = change + 1; entry != journal.end(); ++entry) {
            if (entry->kind == Kind::Present) {
                EXPECT_EQ(entry->scale, scale) << Describe(*entry);
                EXPECT_EQ(entry->deviceArea, DeviceRect(entry->area, scale)) << Describe(*entry);
            }
            if (entry->kind == Kind::Present || entry->kind == Kind::Note) {
                after.push_back(Describe(*entry));
            }
        }
        auto present = [&](const PixelRect& area) {
            return Describe(JournalEntry::Presented(area, scale));
        };
        // The new pixels at once, then the frame; then each button, in the template's order.
        EXPECT_EQ(after, (Messages{present(CLIENT), "WM_PAINT", present(CLIENT), present(CLIENT),
                                   present(OK_BUTTON), present(APPLY_BUTTON)}))
            << dotsPerInch;

        // Nothing of the window's new pixels is left unpainted: the frame's colour all over, but
        // for the buttons drawn at their device rectangles.
        const PixelRect ok = DeviceRect(OK_BUTTON, scale), apply = DeviceRect(APPLY_BUTTON, scale);
        long unpainted = 0;
        for (int y = 0; y < paintedOn[1].height; ++y) {
            for (int x = 0; x < paintedOn[1].width; ++x) {
                if (!ok.contains(x, y) && !apply.contains(x, y)) {
                    unpainted += dialog.window().pixelAt(x, y) != FRAME_COLOR ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(unpainted, 0) << dotsPerInch;
        EXPECT_EQ(dialog.window().pixelAt(ok.x, ok.y), COLOR_FRAME) << dotsPerInch;
        EXPECT_EQ(dialog.window().pixelAt(ok.x - 1, ok.y), FRAME_COLOR) << dotsPerInch;
        EXPECT_EQ(dialog.window().pixelAt(apply.x, apply.y), COLOR_HIGHLIGHT) << dotsPerInch;
    }
}

// Exposures of parts beyond the client area (another client's doing) count for the client area
// alone, so that the procedure's validation of its client area leaves nothing to paint.
TEST(DialogWindowUpdateRegion, AnExposeBeyondTheClientAreaIsClippedToIt) {
    struct Case {
        PixelRect area;
        long paints;
    } cases[] = {
        {{200, 200, 100, 100}, 1}, {{-10, -10, 20, 20}, 1}, {{-50, -50, 400, 400}, 1},
        {{247, 271, 1, 1}, 1},     {{248, 0, 10, 10}, 0},   {{0, 272, 10, 10}, 0},
        {{-20, 0, 20, 272}, 0},    {{300, 300, 5, 5}, 0},   {{5, 5, 0, 10}, 0},
    };
    for (const Case& c : cases) {
        ScriptedDialog dialog;
        dialog.run({ArriveWhenIdle({Expose{c.area}})});
        EXPECT_EQ(dialog.count("WM_PAINT"), c.paints)
            << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height;
        EXPECT_EQ(dialog.system().failure(), "the script has ended");
    }
}

TEST(DialogWindowUpdateRegion, AValidationOfTheClientAreaEmptiesWhatWasInvalidated) {
    struct Case {
        const char* what;
        // nullopt: the whole client area, as a null rectangle names it.
        std::optional<RECT> invalidated, validated;
        long paints;
    } cases[] = {
        {"the client area, validated", CLIENT_RECT, CLIENT_RECT, 0},
        {"all, validated as the client area", std::nullopt, CLIENT_RECT, 0},
        {"the client area, validated as all", CLIENT_RECT, std::nullopt, 0},
        {"more than the client area", RECT{-5, -5, 400, 400}, CLIENT_RECT, 0},
        {"a part reaching beyond it", RECT{100, 100, 300, 300}, CLIENT_RECT, 0},
        {"a part beyond it only", RECT{300, 300, 400, 400}, RECT{0, 0, 1, 1}, 0},
        {"the client area, validated in half", CLIENT_RECT, RECT{0, 0, 124, 272}, 1},
        {"a corner, validated in part", RECT{0, 0, 10, 10}, RECT{0, 0, 5, 5}, 1},
    };
    for (const Case& c : cases) {
        ScriptedDialog dialog(
            LOGICAL_DOTS_PER_INCH,
            [&](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
                if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
                    InvalidateRect(window, c.invalidated ? &*c.invalidated : nullptr, FALSE);
                    ValidateRect(window, c.validated ? &*c.validated : nullptr);
                    return TRUE;
                }
                return std::nullopt;
            });
        dialog.run({ArriveWhenIdle({KeyPress{XK_Return}})});
        EXPECT_EQ(dialog.count("WM_PAINT"), c.paints) << c.what;
        EXPECT_EQ(dialog.system().failure(), "the script has ended") << c.what;
    }
}

// A paint the procedure leaves to the dialog manager (FALSE) is validated by it, and erased where
// the invalidation asked: the face colour, and the buttons drawn again over it.
TEST(DialogWindowUpdateRegion, AnEraseLeftToTheDialogManagerFillsTheFaceColour) {
    constexpr RECT ERASED{0, 0, 100, 100};
    bool leaveToDialogManager = false;
    ScriptedDialog dialog(
        LOGICAL_DOTS_PER_INCH,
        [&](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
            if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
                InvalidateRect(window, &ERASED, TRUE);
                leaveToDialogManager = true;
                return TRUE;
            }
            if (message == WM_PAINT && leaveToDialogManager) {
                return FALSE;
            }
            return std::nullopt;
        });
    dialog.run({ArriveWhenIdle({Expose{CLIENT}}), ArriveWhenIdle({KeyPress{XK_Return}})});
    EXPECT_EQ(dialog.count("WM_PAINT"), 2);
    const FakeWindow& window = dialog.window();
    EXPECT_EQ(window.pixelAt(50, 50), COLOR_FACE);
    EXPECT_EQ(window.pixelAt(99, 80), COLOR_FACE);
    EXPECT_EQ(window.pixelAt(100, 50), FRAME_COLOR);
    EXPECT_EQ(window.pixelAt(150, 150), FRAME_COLOR);
    // The button the erase reached is whole again; the other was not touched.
    EXPECT_EQ(window.pixelAt(APPLY_BUTTON.x, APPLY_BUTTON.y), COLOR_HIGHLIGHT);
    EXPECT_EQ(window.pixelAt(APPLY_BUTTON.x + 59, APPLY_BUTTON.y + 21), COLOR_DARK_SHADOW);
    const auto presents = dialog.system().entriesOf(Kind::Present);
    ASSERT_GE(presents.size(), 2u);
    EXPECT_EQ(presents[presents.size() - 2].area, (PixelRect{0, 0, 100, 100}));
    EXPECT_EQ(presents.back().area, APPLY_BUTTON);
}

// Input that came while a frame was drawn goes to the procedure before the paint or the tick that
// has fallen due meanwhile, as Windows hands input out before WM_PAINT and WM_TIMER.
TEST(DialogWindowOrder, InputThatArrivedGoesBeforeADuePaint) {
    ScriptedDialog dialog(
        LOGICAL_DOTS_PER_INCH,
        [](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
            if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
                InvalidateRect(window, nullptr, FALSE);
                ScriptedDialog::Running().arriveAtNextLook({KeyPress{XK_Escape}});
                return TRUE;
            }
            if (message == WM_COMMAND) {
                return TRUE;
            }
            return std::nullopt;
        });
    dialog.run({ArriveWhenIdle({KeyPress{XK_Return}})});
    EXPECT_EQ(dialog.messages(), (Messages{"WM_INITDIALOG", "WM_COMMAND 1 from a button",
                                           "WM_COMMAND 2", "WM_PAINT"}));
}

TEST(DialogWindowOrder, InputThatArrivedGoesBeforeADueTick) {
    int ticks = 0;
    ScriptedDialog dialog(
        LOGICAL_DOTS_PER_INCH,
        [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
            if (message == WM_TIMER) {
                if (++ticks == 1) {
                    // A slow frame: the next tick is due as it ends, and a key came meanwhile.
                    std::this_thread::sleep_for(15ms);
                    ScriptedDialog::Running().arriveAtNextLook({KeyPress{XK_Return}});
                } else {
                    EndDialog(window, 0);
                }
                return TRUE;
            }
            if (message == WM_COMMAND) {
                return TRUE;
            }
            return StartTimer(window, message, 7, 10);
        });
    dialog.run({TimeOut()});
    EXPECT_EQ(dialog.messages(), (Messages{"WM_INITDIALOG", "WM_TIMER 7",
                                           "WM_COMMAND 1 from a button", "WM_TIMER 7"}));
}

// A tick invalidates the client area and draws a frame that validates it: one frame a tick, and
// no paint after it.
TEST(DialogWindowOrder, ATicksInvalidationValidatedByItsFrameMakesNoPaint) {
    int ticks = 0;
    ScriptedDialog dialog(LOGICAL_DOTS_PER_INCH,
                          [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
                              if (message == WM_TIMER && ++ticks == 3) {
                                  EndDialog(window, 0);
                              }
                              return StartTimer(window, message, 1000, 10);
                          });
    dialog.run({TimeOut(), TimeOut(), TimeOut()});
    EXPECT_EQ(dialog.messages(),
              (Messages{"WM_INITDIALOG", "WM_TIMER 1000", "WM_TIMER 1000", "WM_TIMER 1000"}));
    // Each frame shows once, through its ReleaseDC.
    long clientPresents = 0;
    for (const JournalEntry& entry : dialog.system().entriesOf(Kind::Present)) {
        clientPresents += entry.area == CLIENT ? 1 : 0;
    }
    EXPECT_EQ(clientPresents, 3);
}

// A timer with a procedure of its own calls that procedure, with the tick count, instead of
// sending WM_TIMER to the dialog's.
TEST(DialogWindowOrder, ATimersOwnProcedureTakesItsTicks) {
    struct Tick {
        HWND window;
        UINT message;
        UINT_PTR id;
        DWORD time, calledAt;
    };
    static std::vector<Tick> ticks;
    ticks.clear();
    const TIMERPROC onTick = [](HWND window, UINT message, UINT_PTR id, DWORD time) {
        ticks.push_back(Tick{window, message, id, time, GetTickCount()});
        if (ticks.size() == 2) {
            EndDialog(window, 0);
        }
    };
    HWND dialogWindow = nullptr;
    ScriptedDialog dialog(LOGICAL_DOTS_PER_INCH,
                          [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
                              if (message != WM_INITDIALOG) {
                                  return std::nullopt;
                              }
                              dialogWindow = window;
                              SetTimer(window, 5, 10, onTick);
                              return TRUE;
                          });
    const DWORD started = GetTickCount();
    dialog.run({TimeOut(), TimeOut()});
    EXPECT_EQ(dialog.count("WM_TIMER 5"), 0);
    ASSERT_EQ(ticks.size(), 2u);
    for (const Tick& tick : ticks) {
        EXPECT_EQ(tick.window, dialogWindow);
        EXPECT_EQ(tick.message, WM_TIMER);
        EXPECT_EQ(tick.id, 5u);
        EXPECT_LE(started, tick.time);
        EXPECT_LE(tick.time, tick.calledAt);
    }
}

// Windows sends WM_PAINT for as long as the update region is not empty: once when the procedure
// validates, or leaves the paint to the dialog manager, which validates; again and again while
// the procedure handles it without validating all.
TEST(DialogWindowOrder, APaintRepeatsUntilTheUpdateRegionIsEmpty) {
    constexpr RECT LEFT_HALF{0, 0, 124, 272}, RIGHT_HALF{124, 0, 248, 272};
    struct Case {
        const char* what;
        BOOL answer;
        // What the procedure validates at each paint, nothing for nullopt; the client area after
        // these.
        std::vector<std::optional<RECT>> validations;
        long paints;
    } cases[] = {
        {"left to the dialog manager", FALSE, {std::nullopt}, 1},
        {"validated by the procedure", TRUE, {CLIENT_RECT}, 1},
        {"validated in halves", TRUE, {LEFT_HALF, RIGHT_HALF}, 2},
        {"validated beside the client area first", TRUE, {RECT{248, 0, 300, 272}}, 2},
        {"not validated twice", TRUE, {std::nullopt, std::nullopt}, 3},
    };
    for (const Case& c : cases) {
        std::size_t paints = 0;
        ScriptedDialog dialog(
            LOGICAL_DOTS_PER_INCH,
            [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
                if (message != WM_PAINT) {
                    return std::nullopt;
                }
                const auto validation =
                    paints < c.validations.size() ? c.validations[paints] : CLIENT_RECT;
                ++paints;
                if (validation) {
                    ValidateRect(window, &*validation);
                }
                return c.answer;
            });
        dialog.run({ArriveWhenIdle({Expose{CLIENT}})});
        EXPECT_EQ(dialog.count("WM_PAINT"), c.paints) << c.what;
    }
}

// While paints repeat, input still reaches the procedure between them, and a due tick waits
// until the update region is empty.
TEST(DialogWindowOrder, RepeatedPaintsLetInputThroughAndHoldTicksBack) {
    int paints = 0;
    ScriptedDialog dialog(
        LOGICAL_DOTS_PER_INCH,
        [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
            switch (message) {
                case WM_INITDIALOG:
                    SetTimer(window, 1000, 10, nullptr);
                    InvalidateRect(window, nullptr, FALSE);
                    return TRUE;
                case WM_PAINT:
                    if (++paints == 2) {
                        std::this_thread::sleep_for(15ms);
                        ScriptedDialog::Running().arriveAtNextLook({KeyPress{XK_Return}});
                    }
                    if (paints == 5) {
                        ValidateRect(window, nullptr);
                    }
                    return TRUE;
                case WM_TIMER:
                    EndDialog(window, 0);
                    return TRUE;
                case WM_COMMAND:
                    return TRUE;
                default:
                    return std::nullopt;
            }
        });
    dialog.run({});
    EXPECT_EQ(dialog.messages(),
              (Messages{"WM_INITDIALOG", "WM_PAINT", "WM_PAINT", "WM_COMMAND 1 from a button",
                        "WM_PAINT", "WM_PAINT", "WM_PAINT", "WM_TIMER 1000"}));
}

// The messages, presents and deliveries between two deliveries, as the journal words them.
std::vector<std::string> Between(const FakeWindowSystem& system, const std::string& first,
                                 const std::string& last) {
    const auto& journal = system.journal();
    auto delivered = [&journal](auto from, const std::string& event) {
        return std::find_if(from, journal.end(), [&event](const JournalEntry& e) {
            return e.kind == Kind::Delivery && e.text == event;
        });
    };
    std::vector<std::string> found;
    const auto start = delivered(journal.begin(), first);
    if (start == journal.end()) {
        return {"no " + first};
    }
    const auto end = delivered(start, last);
    for (auto entry = start + 1; entry != end; ++entry) {
        if (entry->kind == Kind::Note || entry->kind == Kind::Present ||
            entry->kind == Kind::Delivery) {
            found.push_back(Describe(*entry));
        }
    }
    return found;
}

// A dialog held minimized has no client area, as a minimized window has none on Windows: its
// frames present nothing and leave no paint waiting; restored, all of it is painted afresh, the
// buttons over the frame.
TEST(DialogWindowMinimized, ItsFramesShowNothingUntilItIsRestoredAndPaintedWhole) {
    ScriptedDialog dialog(
        LOGICAL_DOTS_PER_INCH,
        [](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
            if (message == WM_TIMER || message == WM_PAINT) {
                RECT client;
                GetClientRect(window, &client);
                ScriptedDialog::Running().note("client " + std::to_string(client.right) + "x" +
                                               std::to_string(client.bottom));
            }
            if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
                // Invalidated as the dialog is minimized: no paint comes for it while minimized.
                InvalidateRect(window, nullptr, FALSE);
                return TRUE;
            }
            return StartTimer(window, message, 1000, 10);
        });
    dialog.run({ArriveWhenIdle({Expose{CLIENT}}),
                ArriveWhenIdle({KeyPress{XK_Return}, Minimized{true}}), TimeOut(), TimeOut(),
                ArriveWhenIdle({ScaleChange{192}}), TimeOut(), ArriveWhenIdle({Minimized{false}}),
                ArriveWhenIdle({KeyPress{XK_Escape}})});
    const FakeWindowSystem& system = dialog.system();
    // Minimized: ticks on an empty client area, no paint, and frames that show nothing.
    const auto minimized = Between(system, "minimized", "restored");
    EXPECT_GE(std::count(minimized.begin(), minimized.end(), "WM_TIMER 1000"), 3);
    for (std::size_t i = 0; i < minimized.size(); ++i) {
        const std::string& line = minimized[i];
        if (line.starts_with("WM_")) {
            EXPECT_EQ(line, "WM_TIMER 1000");
        }
        if (line.starts_with("client")) {
            EXPECT_EQ(line, "client 0x0");
            EXPECT_FALSE(i + 1 < minimized.size() && minimized[i + 1].starts_with("present"))
                << minimized[i + 1];
        }
    }
    // Restored: one paint of the whole client area at the scale it came back at, then the
    // buttons.
    const DeviceScale scale{192};
    auto present = [&](const PixelRect& area) {
        return Describe(JournalEntry::Presented(area, scale));
    };
    const auto restored = Between(system, "restored", "key press " + std::to_string(XK_Escape));
    ASSERT_GE(restored.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(restored.begin(), restored.begin() + 5),
              (Messages{"WM_PAINT", "client 248x272", present(CLIENT), present(OK_BUTTON),
                        present(APPLY_BUTTON)}));
    EXPECT_EQ(std::count(restored.begin(), restored.end(), "WM_PAINT"), 1);
}

// Between frames the dialog sleeps until its next tick, or without limit when it has no timer;
// with work due it only looks.
TEST(DialogWindowWaits, TheDialogSleepsUntilItsNextTickOrWithoutLimit) {
    ScriptedDialog withoutTimer;
    withoutTimer.run({ArriveWhenIdle({Expose{CLIENT}})});
    const auto untimed = withoutTimer.system().entriesOf(Kind::Wait);
    ASSERT_FALSE(untimed.empty());
    for (const JournalEntry& wait : untimed) {
        EXPECT_TRUE(wait.timeoutMs == 0 || wait.timeoutMs == -1) << Describe(wait);
    }
    EXPECT_EQ(untimed.back().timeoutMs, -1);

    int ticks = 0;
    ScriptedDialog withTimer(
        LOGICAL_DOTS_PER_INCH,
        [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
            if (message == WM_TIMER && ++ticks == 2) {
                EndDialog(window, 0);
                return TRUE;
            }
            return StartTimer(window, message, 1000, 20);
        });
    withTimer.run({TimeOut(), TimeOut()});
    EXPECT_EQ(ticks, 2);
    long sleeps = 0;
    for (const JournalEntry& wait : withTimer.system().entriesOf(Kind::Wait)) {
        EXPECT_GE(wait.timeoutMs, 0) << Describe(wait);
        EXPECT_LE(wait.timeoutMs, 20) << Describe(wait);
        sleeps += wait.timeoutMs > 0 ? 1 : 0;
    }
    EXPECT_GE(sleeps, 1);
}

}  // namespace

}  // namespace platform
