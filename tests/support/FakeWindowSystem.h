// A window system without a display, for the tests of the dialog manager: it records what the
// dialog manager asks of it (windows made and shown, pixels presented, waits) in one journal, and
// plays a script of events into the window through WindowEvents, as a real window system
// delivers what it has read. Its window's pixels live in memory at the scale the script gives.
// Once the script has run out and the dialog would sleep, the connection fails ("the script has
// ended"), which ends the dialog's loop as a lost display does.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/dialog/WindowSystem.h"

// For GoogleTest's messages.
void PrintTo(const PixelRect& rect, std::ostream* out);

namespace test_support {

// The events a script plays, in the client area's logical pixels as WindowEvents takes them.
struct Expose {
    PixelRect area;
};
struct PointerPress {
    int x, y;
};
struct PointerMotion {
    int x, y;
};
struct PointerRelease {
    int x, y;
};
struct KeyPress {
    platform::Keysym symbol;
    unsigned modifiers = 0;
};
struct KeyRelease {
    platform::Keysym symbol;
    unsigned modifiers = 0;
};
struct CloseRequest {};
// The desktop's scale changes: the window takes new pixels at it, then tells the dialog.
struct ScaleChange {
    int dotsPerInch;
};
struct Activation {
    bool active;
};
struct Minimized {
    bool minimized;
};
using ScriptedEvent = std::variant<Expose, PointerPress, PointerMotion, PointerRelease, KeyPress,
                                   KeyRelease, CloseRequest, ScaleChange, Activation, Minimized>;

std::string Describe(const ScriptedEvent& event);

// One step of a script, taken by the dialog's waits in turn.
struct ScriptStep {
    enum class Kind {
        // The events arrive once the dialog has nothing left to do: at its first wait that may
        // sleep (a timeout other than 0). Looks in between find nothing.
        ArriveWhenIdle,
        // The events arrive at the dialog's very next wait, even a mere look: input that came
        // while the dialog was busy.
        ArriveAtNextLook,
        // The dialog's first wait that may sleep finds nothing and lasts its whole timeout, so
        // that timers fall due. A wait without limit cannot end so: the connection fails.
        TimeOut,
    };
    Kind kind;
    std::vector<ScriptedEvent> events;
};

ScriptStep ArriveWhenIdle(std::vector<ScriptedEvent> events);
ScriptStep ArriveAtNextLook(std::vector<ScriptedEvent> events);
ScriptStep TimeOut();

// One line of the journal.
struct JournalEntry {
    enum class Kind { CreateWindow, Show, Present, Wait, Delivery, DestroyWindow, Note };
    Kind kind;
    // CreateWindow: the requested frame; Present: the logical area asked for.
    PixelRect area{};
    // Present: the device pixels of that area at the window's scale then, and that scale.
    PixelRect deviceArea{};
    DeviceScale scale{};
    // Wait: the timeout asked for, and how many other descriptors came with it.
    int timeoutMs = 0;
    std::size_t alsoWatched = 0;
    // CreateWindow: the caption; Delivery: the event; Note: the test's own words.
    std::string text;

    static JournalEntry Of(Kind kind, std::string text = {});
    // What a window records for present(area) at this scale.
    static JournalEntry Presented(const PixelRect& area, DeviceScale scale);
};

std::string Describe(const JournalEntry& entry);
// For GoogleTest's messages.
void PrintTo(const JournalEntry& entry, std::ostream* out);

class FakeWindowSystem;

class FakeWindow final : public platform::TopLevelWindow {
  public:
    FakeWindow(FakeWindowSystem& system, const platform::WindowRequest& request,
               platform::WindowEvents& events, DeviceScale scale);
    ~FakeWindow() override;
    FakeWindow(const FakeWindow&) = delete;
    FakeWindow& operator=(const FakeWindow&) = delete;

    HDC__ pixels() const override;
    void present(const PixelRect& area) override;
    void show() override;

    const platform::WindowRequest& request() const { return request_; }
    DeviceScale scale() const { return scale_; }
    bool shown() const { return shown_; }
    // A device pixel of the client area.
    std::uint32_t pixelAt(int x, int y) const;

    void deliver(const ScriptedEvent& event);

  private:
    void takePixelsAt(DeviceScale scale);

    FakeWindowSystem& system_;
    platform::WindowRequest request_;
    platform::WindowEvents& events_;
    DeviceScale scale_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
    bool shown_ = false;
};

class FakeWindowSystem final : public platform::WindowSystem {
  public:
    explicit FakeWindowSystem(int dotsPerInch = LOGICAL_DOTS_PER_INCH);

    // Appends steps to the script.
    void script(std::vector<ScriptStep> steps);
    // Input that comes while the dialog is busy (from inside its dialog procedure): read at its
    // next wait, before the rest of the script.
    void arriveAtNextLook(std::vector<ScriptedEvent> events);
    // The next window asked for is refused, with this reason.
    void refuseWindows(std::string reason);
    // A line of the test's own in the journal, so that what a dialog procedure got falls in one
    // order with what the window system was asked.
    void note(std::string text);

    const std::vector<JournalEntry>& journal() const { return journal_; }
    std::vector<JournalEntry> entriesOf(JournalEntry::Kind kind) const;
    // The live window, or null.
    FakeWindow* window() const { return window_; }

    int desktopDotsPerInch() override { return dotsPerInch_; }
    std::unique_ptr<platform::TopLevelWindow> createWindow(const platform::WindowRequest& request,
                                                           platform::WindowEvents& events) override;
    bool dispatchQueuedEvent() override;
    bool waitForEvents(int timeoutMs, std::span<pollfd> alsoWatched) override;
    bool failed() const override { return failed_; }
    const std::string& failure() const override { return failure_; }

    // Waits in a row that a dialog may make without going idle before the fake takes it for a
    // dialog that never rests, and fails the connection rather than spin for ever.
    static constexpr int MAXIMUM_LOOKS_IN_A_ROW = 10000;
    // The longest timeout a TimeOut step sleeps through; a longer one fails the connection.
    static constexpr int LONGEST_TIMEOUT_MS = 1000;

  private:
    friend class FakeWindow;

    void record(JournalEntry entry) { journal_.push_back(std::move(entry)); }
    void fail(std::string reason);
    bool takeStep(int timeoutMs);

    int dotsPerInch_;
    std::deque<ScriptStep> script_;
    std::deque<ScriptedEvent> queued_;
    std::vector<JournalEntry> journal_;
    FakeWindow* window_ = nullptr;
    std::string refusal_;
    int looksInARow_ = 0;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace test_support
