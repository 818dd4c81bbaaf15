// The choice of the window system, with stand-ins for the window systems that open or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/WindowSystemSelector.h"

namespace platform {

namespace {

// Only the name matters: it lets a test tell which connector produced the chosen system. The other
// overrides return fixed values to satisfy the interface, and whether a system opens is decided by
// the connector in Choose, not here.
class StandInSystem final : public WindowSystem {
  public:
    explicit StandInSystem(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    int desktopDotsPerInch() override { return 96; }
    std::unique_ptr<TopLevelWindow> createWindow(const WindowRequest&, WindowEvents&) override {
        return nullptr;
    }
    bool dispatchQueuedEvent() override { return false; }
    bool waitForEvents(int, std::span<pollfd>) override { return false; }
    bool failed() const override { return false; }
    const std::string& failure() const override { return name_; }

  private:
    std::string name_;
};

// These are fragments of a sentence. The selector puts "cannot open " before one of them, or joins
// both with " nor " when neither system opens.
const char* const NO_WAYLAND = "a Wayland display (WAYLAND_DISPLAY is not set)";
const char* const NO_X11 = "the X display: DISPLAY is not set";

struct Choice {
    std::string chosen;  // the system's name, or empty
    std::string failure;
    // In the order the connectors were called, including those that did not open.
    std::vector<std::string> tried;
};

Choice Choose(const char* setting, bool waylandOpens, bool x11Opens) {
    Choice result;
    // Builds a connector that notes its name in the result before deciding whether to open, so
    // failed attempts are recorded too. The inner lambda copies name, opens and unopened because
    // it runs after this call has returned; result is held by reference and outlives the
    // selection.
    auto connector = [&result](std::string name, bool opens, const char* unopened) {
        return [&result, name, opens, unopened]() -> WindowSystemConnection {
            result.tried.push_back(name);
            if (!opens) {
                return {nullptr, unopened};
            }
            return {std::make_unique<StandInSystem>(name), {}};
        };
    };
    WindowSystemChoice choice =
        ChooseWindowSystem(setting, connector("wayland", waylandOpens, NO_WAYLAND),
                           connector("x11", x11Opens, NO_X11));
    if (choice.system != nullptr) {
        // The downcast holds because the connectors above create nothing but StandInSystem.
        result.chosen = static_cast<StandInSystem&>(*choice.system).name();
    }
    result.failure = choice.failure;
    return result;
}

TEST(WindowSystemSelectorTest, WaylandFirstThenX11AndAForcedChoiceNeverFallsBack) {
    using Tried = std::vector<std::string>;
    // A null setting and an empty one both leave the choice open. A named system is the only one
    // tried, even when the other would open. Names are matched exactly, so "X11" is refused before
    // any connector is called, which the empty tried list shows.
    struct Case {
        const char* setting;
        bool waylandOpens, x11Opens;
        std::string chosen, failure;
        Tried tried;
    } cases[] = {
        {nullptr, true, true, "wayland", "", Tried{"wayland"}},
        {nullptr, false, true, "x11", "", Tried{"wayland", "x11"}},
        {"", true, false, "wayland", "", Tried{"wayland"}},
        {nullptr, false, false, "",
         "cannot open a Wayland display (WAYLAND_DISPLAY is not set) nor the X display: DISPLAY "
         "is not set",
         Tried{"wayland", "x11"}},
        {"x11", true, true, "x11", "", Tried{"x11"}},
        {"x11", true, false, "", "cannot open the X display: DISPLAY is not set", Tried{"x11"}},
        {"wayland", true, true, "wayland", "", Tried{"wayland"}},
        {"wayland", false, true, "", "cannot open a Wayland display (WAYLAND_DISPLAY is not set)",
         Tried{"wayland"}},
        {"X11", true, true, "",
         "QUORVANTIDE_PLATFORM is \"X11\", which names neither wayland nor x11", Tried{}},
        {"gtk", true, true, "",
         "QUORVANTIDE_PLATFORM is \"gtk\", which names neither wayland nor x11", Tried{}},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so the unset case gets a label of
        // its own.
        const std::string label = c.setting != nullptr ? c.setting : "(unset)";
        const Choice choice = Choose(c.setting, c.waylandOpens, c.x11Opens);
        EXPECT_EQ(choice.chosen, c.chosen) << label;
        EXPECT_EQ(choice.failure, c.failure) << label;
        EXPECT_EQ(choice.tried, c.tried) << label;
    }
}

}  // namespace

}  // namespace platform
