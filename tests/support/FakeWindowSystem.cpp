/*
 * Plays a window system from a script and keeps a journal of what the code under test asks of it.
 * Steps wait in script_ until waitForEvents lets takeStep move their events to queued_;
 * dispatchQueuedEvent then hands them one at a time to the window, which calls the matching
 * WindowEvents handler. FakeWindow draws nothing itself: it lends out its pixel buffer and records
 * shows and presents in the system's journal. The first failure is kept and ends both waiting and
 * dispatching, so a loop that waits wrongly or outlives its script stops instead of hanging.
 */
#include "tests/support/FakeWindowSystem.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

// Used by GoogleTest to show a rectangle in a failed comparison, for instance as 3,4 10x20.
void PrintTo(const PixelRect& rect, std::ostream* out) {
    *out << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
}

namespace test_support {

namespace {

// Gathers the call operators of several lambdas in one object for std::visit. With one lambda per
// event type, an event added to the variant does not compile until it is handled here too.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Lets the lambda types, which cannot be written down, be deduced from the braces.
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

std::string Rectangle(const PixelRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

std::string Point(int x, int y) {
    return std::to_string(x) + "," + std::to_string(y);
}

// Modifiers are left out when zero: symbol 97 gives "97", and with modifiers 1 it gives "97 +1".
std::string Key(platform::Keysym symbol, unsigned modifiers) {
    return std::to_string(symbol) + (modifiers != 0 ? " +" + std::to_string(modifiers) : "");
}

}  // namespace

// std::visit needs the same return type from each handler, which is why the plain literals are
// wrapped in std::string. The text also goes into the journal with each delivery, so changing it
// changes what tests compare.
std::string Describe(const ScriptedEvent& event) {
    return std::visit(
        Overloaded{
            [](const Expose& e) { return "expose " + Rectangle(e.area); },
            [](const PointerPress& e) { return "press " + Point(e.x, e.y); },
            [](const PointerMotion& e) { return "motion " + Point(e.x, e.y); },
            [](const PointerRelease& e) { return "release " + Point(e.x, e.y); },
            [](const KeyPress& e) { return "key press " + Key(e.symbol, e.modifiers); },
            [](const KeyRelease& e) { return "key release " + Key(e.symbol, e.modifiers); },
            [](const CloseRequest&) { return std::string("close request"); },
            [](const ScaleChange& e) { return "scale " + std::to_string(e.dotsPerInch) + " dpi"; },
            [](const Activation& e) { return std::string(e.active ? "activated" : "deactivated"); },
            [](const Minimized& e) { return std::string(e.minimized ? "minimized" : "restored"); },
        },
        event);
}

ScriptStep ArriveWhenIdle(std::vector<ScriptedEvent> events) {
    return ScriptStep{ScriptStep::Kind::ArriveWhenIdle, std::move(events)};
}

ScriptStep ArriveAtNextLook(std::vector<ScriptedEvent> events) {
    return ScriptStep{ScriptStep::Kind::ArriveAtNextLook, std::move(events)};
}

ScriptStep TimeOut() {
    return ScriptStep{ScriptStep::Kind::TimeOut, {}};
}

// The braces give the fields that this kind does not use a definite value, so that whole entries
// can be compared.
JournalEntry JournalEntry::Of(Kind kind, std::string text) {
    JournalEntry entry{};
    entry.kind = kind;
    entry.text = std::move(text);
    return entry;
}

// Keeps the area as it was asked for and, computed from it, the device pixels it covers at that
// scale.
JournalEntry JournalEntry::Presented(const PixelRect& area, DeviceScale scale) {
    JournalEntry entry = Of(Kind::Present);
    entry.area = area;
    entry.deviceArea = DeviceRect(area, scale);
    entry.scale = scale;
    return entry;
}

std::string Describe(const JournalEntry& entry) {
    using Kind = JournalEntry::Kind;
    switch (entry.kind) {
        case Kind::CreateWindow:
            return "create \"" + entry.text + "\" " + Rectangle(entry.area);
        case Kind::Show:
            return "show";
        case Kind::Present:
            return "present " + Rectangle(entry.area) + " (" + Rectangle(entry.deviceArea) +
                   " at " + std::to_string(entry.scale.dotsPerInch) + " dpi)";
        case Kind::Wait:
            return "wait " + std::to_string(entry.timeoutMs) + " ms" +
                   (entry.alsoWatched != 0 ? " and " + std::to_string(entry.alsoWatched) + " more"
                                           : "");
        case Kind::Delivery:
            return "deliver " + entry.text;
        case Kind::DestroyWindow:
            return "destroy";
        case Kind::Note:
            return entry.text;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so that a
    // compiler can warn of a kind left out.
    return "?";
}

void PrintTo(const JournalEntry& entry, std::ostream* out) {
    *out << Describe(entry);
}

// Registers itself with the system, which delivers events through that one pointer. Windows must
// therefore not overlap in time, and the system must outlive its window.
FakeWindow::FakeWindow(FakeWindowSystem& system, const platform::WindowRequest& request,
                       platform::WindowEvents& events, DeviceScale scale)
    : system_(system), request_(request), events_(events) {
    takePixelsAt(scale);
    system_.window_ = this;
}

FakeWindow::~FakeWindow() {
    // Cleared so that dispatchQueuedEvent finds no window and leaves the remaining events alone.
    system_.window_ = nullptr;
    system_.record(JournalEntry::Of(JournalEntry::Kind::DestroyWindow));
}

// New pixels, as a real window takes a new surface at a new scale: what was drawn is gone.
void FakeWindow::takePixelsAt(DeviceScale scale) {
    scale_ = scale;
    const PixelRect device = DeviceFrame(request_.frame, scale);
    width_ = device.width;
    height_ = device.height;
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
                   request_.fillColor);
}

// The result points straight into pixels_, with rows of width_ * 4 bytes, and the const_cast lets
// callers draw through it. It must be fetched again after a scale change, because takePixelsAt may
// move the buffer.
HDC__ FakeWindow::pixels() const {
    return HDC__{const_cast<std::uint32_t*>(pixels_.data()), width_, height_, width_ * 4, scale_};
}

// Nothing is copied, as drawing has already gone into pixels_; only the request is noted.
void FakeWindow::present(const PixelRect& area) {
    system_.record(JournalEntry::Presented(area, scale_));
}

void FakeWindow::show() {
    shown_ = true;
    system_.record(JournalEntry::Of(JournalEntry::Kind::Show));
}

// Takes device pixels, not the units of the request. Outside the window it gives 0, so a test may
// probe past the edges.
std::uint32_t FakeWindow::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
}

void FakeWindow::deliver(const ScriptedEvent& event) {
    std::visit(Overloaded{
                   [&](const Expose& e) { events_.onExpose(e.area); },
                   [&](const PointerPress& e) { events_.onPointerPress(e.x, e.y); },
                   [&](const PointerMotion& e) { events_.onPointerMotion(e.x, e.y); },
                   [&](const PointerRelease& e) { events_.onPointerRelease(e.x, e.y); },
                   [&](const KeyPress& e) { events_.onKeyPress(e.symbol, e.modifiers); },
                   [&](const KeyRelease& e) { events_.onKeyRelease(e.symbol, e.modifiers); },
                   [&](const CloseRequest&) { events_.onCloseRequest(); },
                   [&](const ScaleChange& e) {
                       // The new scale and the new buffer must be in place before the handler
                       // runs, since it may redraw at once. The system keeps the scale as well,
                       // for windows created later.
                       system_.dotsPerInch_ = e.dotsPerInch;
                       takePixelsAt(DeviceScale{e.dotsPerInch});
                       events_.onScaleChange();
                   },
                   [&](const Activation& e) { events_.onActivation(e.active); },
                   [&](const Minimized& e) { events_.onMinimized(e.minimized); },
               },
               event);
}

FakeWindowSystem::FakeWindowSystem(int dotsPerInch) : dotsPerInch_(dotsPerInch) {}

void FakeWindowSystem::script(std::vector<ScriptStep> steps) {
    script_.insert(script_.end(), std::make_move_iterator(steps.begin()),
                   std::make_move_iterator(steps.end()));
}

// Goes ahead of what is left of the script, so it can be called from a running test; of two such
// calls, the later one's events arrive first.
void FakeWindowSystem::arriveAtNextLook(std::vector<ScriptedEvent> events) {
    script_.push_front(ArriveAtNextLook(std::move(events)));
}

// An empty reason refuses nothing, because createWindow takes an empty refusal_ to mean that
// windows are allowed.
void FakeWindowSystem::refuseWindows(std::string reason) {
    refusal_ = std::move(reason);
}

void FakeWindowSystem::note(std::string text) {
    record(JournalEntry::Of(JournalEntry::Kind::Note, std::move(text)));
}

std::vector<JournalEntry> FakeWindowSystem::entriesOf(JournalEntry::Kind kind) const {
    std::vector<JournalEntry> found;
    std::copy_if(journal_.begin(), journal_.end(), std::back_inserter(found),
                 [kind](const JournalEntry& entry) { return entry.kind == kind; });
    return found;
}

std::unique_ptr<platform::TopLevelWindow> FakeWindowSystem::createWindow(
    const platform::WindowRequest& request, platform::WindowEvents& events) {
    // Recorded before the refusal is looked at, so a refused attempt shows in the journal too.
    JournalEntry created = JournalEntry::Of(JournalEntry::Kind::CreateWindow, request.caption);
    created.area = request.frame;
    record(std::move(created));
    if (!refusal_.empty()) {
        fail(refusal_);
        return nullptr;
    }
    return std::make_unique<FakeWindow>(*this, request, events, DeviceScale{dotsPerInch_});
}

bool FakeWindowSystem::dispatchQueuedEvent() {
    if (queued_.empty() || window_ == nullptr || failed_) {
        return false;
    }
    // Copied and removed before delivery: the handler may change the queue, and a reference to its
    // front would not survive pop_front.
    const ScriptedEvent event = queued_.front();
    queued_.pop_front();
    record(JournalEntry::Of(JournalEntry::Kind::Delivery, Describe(event)));
    window_->deliver(event);
    return true;
}

// Each wait is recorded, even one after a failure. Events still queued make it return at once
// without using up a step, so a step is taken only when the earlier ones are dispatched.
bool FakeWindowSystem::waitForEvents(int timeoutMs, std::span<pollfd> alsoWatched) {
    JournalEntry wait = JournalEntry::Of(JournalEntry::Kind::Wait);
    wait.timeoutMs = timeoutMs;
    wait.alsoWatched = alsoWatched.size();
    record(std::move(wait));
    // Nothing of the fake's is a descriptor: the others are never ready.
    for (pollfd& other : alsoWatched) {
        other.revents = 0;
    }
    if (failed_) {
        return false;
    }
    if (!queued_.empty()) {
        return true;
    }
    return takeStep(timeoutMs);
}

// What the connection brings in one wait; false once it has failed.
bool FakeWindowSystem::takeStep(int timeoutMs) {
    // A time-out of 0 is a look that returns at once; a negative one waits without limit and
    // counts as sleeping.
    const bool maySleep = timeoutMs != 0;
    // Counts looks since the last wait that could sleep, so that a busy loop ends in a failure.
    looksInARow_ = maySleep ? 0 : looksInARow_ + 1;
    if (looksInARow_ > MAXIMUM_LOOKS_IN_A_ROW) {
        fail("the dialog looked " + std::to_string(looksInARow_) + " times without resting");
        return false;
    }
    if (script_.empty()) {
        if (maySleep) {
            // The dialog has done all it had to do and would wait for more.
            fail("the script has ended");
            return false;
        }
        return true;
    }
    ScriptStep& step = script_.front();
    // A mere look brings only events meant for the next look. Steps for an idle dialog and
    // time-outs stay in front until a wait that may sleep.
    if (step.kind != ScriptStep::Kind::ArriveAtNextLook && !maySleep) {
        return true;
    }
    if (step.kind == ScriptStep::Kind::TimeOut) {
        // A time-out can only pass if the wait has a limit, and a long one would hold up the
        // tests.
        if (timeoutMs < 0 || timeoutMs > LONGEST_TIMEOUT_MS) {
            fail(
                "the dialog would wait " +
                (timeoutMs < 0 ? std::string("without limit") : std::to_string(timeoutMs) + " ms") +
                " for a time-out");
            return false;
        }
        script_.pop_front();
        // Really sleeps, so that a caller reading a clock afterwards finds the time gone by.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return true;
    }
    // The step is a reference to the script's front, so its events must be copied out before the
    // pop.
    queued_.insert(queued_.end(), step.events.begin(), step.events.end());
    script_.pop_front();
    return true;
}

// Only the first reason is kept, as later failures may merely follow from it. Nothing here resets
// failed_.
void FakeWindowSystem::fail(std::string reason) {
    if (!failed_) {
        failed_ = true;
        failure_ = std::move(reason);
    }
}

}  // namespace test_support
