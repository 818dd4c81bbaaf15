// The dialog's accessible objects apart from any bus: who is whose child, their states, and where
// they are in each kind of coordinates.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/dialog/AccessibleTree.h"

namespace {

using namespace platform;

constexpr PixelRect CLIENT{0, 0, 248, 272};
// Covers x 130 to 189 and y 90 to 111; the tests of points below rely on these edges.
constexpr PixelRect OK_BUTTON{130, 90, 60, 22};
constexpr PixelRect OTHER_BUTTON{10, 240, 60, 22};

// A dialog whose state the tests set directly through its public fields. Control 0 is "OK" and the
// default button; any other index gives "Other". Each area is given twice, scaled to device pixels
// and unscaled, so the tree can choose by windowUnits().
class TwoButtonDialog final : public AccessibleDialog {
  public:
    DeviceScale scale;
    // Empty when the window's place on the screen is unknown.
    std::optional<ScreenPoint> origin;
    WindowUnits units = WindowUnits::DEVICE_PIXELS;
    // The index of the focused control. Empty equals no index, so then no control reports the
    // focus.
    std::optional<std::size_t> focus;
    bool isActive = false;

    std::string caption() const override { return "Caption"; }
    WindowRect clientArea() const override {
        return WindowRect{DeviceFrame(CLIENT, scale), CLIENT};
    }
    std::size_t controlCount() const override { return 2; }
    AccessibleControl control(std::size_t index) const override {
        const PixelRect rect = index == 0 ? OK_BUTTON : OTHER_BUTTON;
        return AccessibleControl{index == 0 ? "OK" : "Other",
                                 WindowRect{DeviceRect(rect, scale), rect}, index == 0,
                                 focus == index};
    }
    std::optional<ScreenPoint> screenOrigin() const override { return origin; }
    WindowUnits windowUnits() const override { return units; }
    bool hasKeyboardFocus() const override { return isActive; }
};

const AccessibleNode APPLICATION{AccessibleKind::APPLICATION};
const AccessibleNode DIALOG{AccessibleKind::DIALOG};
const AccessibleNode OK{AccessibleKind::CONTROL, 0};
const AccessibleNode OTHER{AccessibleKind::CONTROL, 1};

// Lists the set bits of the two 32-bit words in rising order; bit 33, for example, is bit 1 of
// states[1]. Expected lists must therefore name their states in rising order too.
std::vector<unsigned> StateNumbers(const StateSet& states) {
    std::vector<unsigned> numbers;
    for (unsigned bit = 0; bit < 64; ++bit) {
        if ((states[bit / 32] >> (bit % 32)) & 1u) {
            numbers.push_back(bit);
        }
    }
    return numbers;
}

TEST(AccessibleTreeTest, TheApplicationHoldsTheDialogWhichHoldsItsButtons) {
    const TwoButtonDialog dialog;
    EXPECT_EQ(AllNodes(dialog), (std::vector<AccessibleNode>{APPLICATION, DIALOG, OK, OTHER}));
    EXPECT_EQ(Children(DIALOG, dialog), (std::vector<AccessibleNode>{OK, OTHER}));
    EXPECT_TRUE(Children(OTHER, dialog).empty());
    EXPECT_EQ(Parent(OTHER), DIALOG);
    EXPECT_EQ(Parent(DIALOG), APPLICATION);
    EXPECT_EQ(Parent(APPLICATION), std::nullopt);
    EXPECT_EQ(IndexInParent(OTHER), 1);
    // The root has no parent, hence no index: -1 stands for none.
    EXPECT_EQ(IndexInParent(APPLICATION), -1);
    EXPECT_EQ(Name(APPLICATION, dialog), "quorvantide");
    EXPECT_EQ(Name(DIALOG, dialog), "Caption");
    EXPECT_EQ(Name(OTHER, dialog), "Other");
    // Paths are told apart, the root's being the one the protocol fixes.
    EXPECT_EQ(ObjectPath(APPLICATION), "/org/a11y/atspi/accessible/root");
    EXPECT_NE(ObjectPath(OK), ObjectPath(OTHER));
    EXPECT_NE(ObjectPath(DIALOG), ObjectPath(OK));
}

// Begins with no focus and an inactive dialog, then sets both, so the same dialog shows ACTIVE and
// FOCUSED appear. IS_DEFAULT belongs to control 0 alone, whether or not it has the focus.
TEST(AccessibleTreeTest, StatesFollowTheFocusTheActivationAndTheDefault) {
    TwoButtonDialog dialog;
    EXPECT_EQ(StateNumbers(States(DIALOG, dialog)),
              (std::vector<unsigned>{STATE_MODAL, STATE_SHOWING, STATE_VISIBLE}));
    EXPECT_EQ(StateNumbers(States(OK, dialog)),
              (std::vector<unsigned>{STATE_ENABLED, STATE_FOCUSABLE, STATE_SENSITIVE, STATE_SHOWING,
                                     STATE_VISIBLE, STATE_IS_DEFAULT}));
    dialog.isActive = true;
    dialog.focus = 1;
    EXPECT_EQ(StateNumbers(States(DIALOG, dialog)),
              (std::vector<unsigned>{STATE_ACTIVE, STATE_MODAL, STATE_SHOWING, STATE_VISIBLE}));
    EXPECT_EQ(StateNumbers(States(OTHER, dialog)),
              (std::vector<unsigned>{STATE_ENABLED, STATE_FOCUSABLE, STATE_FOCUSED, STATE_SENSITIVE,
                                     STATE_SHOWING, STATE_VISIBLE}));
    EXPECT_TRUE(StateNumbers(States(APPLICATION, dialog)).empty());
}

// One question to Extents() with the dialog's setup. The name becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct ExtentsCase {
    const char* name;
    int dotsPerInch;
    std::optional<ScreenPoint> origin;
    WindowUnits units;
    AccessibleNode node;
    std::uint32_t coordinates;
    PixelRect expected;
};

// Lets gtest print a case by its name instead of its raw bytes. It must stay in the namespace of
// ExtentsCase to be found.
std::ostream& operator<<(std::ostream& out, const ExtentsCase& c) {
    return out << c.name;
}

class ExtentsTest : public ::testing::TestWithParam<ExtentsCase> {};

TEST_P(ExtentsTest, AreInTheCoordinatesAskedFor) {
    const ExtentsCase& c = GetParam();
    TwoButtonDialog dialog;
    dialog.scale.dotsPerInch = c.dotsPerInch;
    dialog.origin = c.origin;
    dialog.units = c.units;
    const PixelRect e = Extents(c.node, dialog, c.coordinates);
    // Compared as lists of numbers, so a mismatch prints all four values of both rectangles.
    EXPECT_EQ((std::vector<int>{e.x, e.y, e.width, e.height}),
              (std::vector<int>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}));
}

constexpr auto DEVICE = WindowUnits::DEVICE_PIXELS;
constexpr auto LOGICAL = WindowUnits::LOGICAL_PIXELS;
// In device pixels the area is scaled by DPI / 96 and, for the screen, moved by the origin: at 120
// DPI the dialog's 248 by 272 becomes 310 by 340, and at 96 DPI the button's 130,90 with origin
// 100,50 becomes 230,140. Without an origin, screen and window coordinates agree. In logical
// pixels neither scale nor origin counts, so 192 DPI leaves 130,90,60,22 as it is. The button's
// parent and window coordinates are equal because the dialog begins at 0,0 of its window.
const ExtentsCase EXTENTS_CASES[] = {
    {"ButtonInItsWindow", 96, ScreenPoint{100, 50}, DEVICE, OK, COORDS_WINDOW, {130, 90, 60, 22}},
    {"ButtonOnTheScreen", 96, ScreenPoint{100, 50}, DEVICE, OK, COORDS_SCREEN, {230, 140, 60, 22}},
    {"ButtonInTheDialog", 96, ScreenPoint{100, 50}, DEVICE, OK, COORDS_PARENT, {130, 90, 60, 22}},
    {"DialogOnTheScreen",
     96,
     ScreenPoint{-20, 5},
     DEVICE,
     DIALOG,
     COORDS_SCREEN,
     {-20, 5, 248, 272}},
    {"ButtonAt200Percent", 192, ScreenPoint{0, 0}, DEVICE, OK, COORDS_WINDOW, {260, 180, 120, 44}},
    {"DialogAt125Percent", 120, ScreenPoint{3, 4}, DEVICE, DIALOG, COORDS_SCREEN, {3, 4, 310, 340}},
    {"ScreenWithoutAnOrigin", 96, std::nullopt, DEVICE, OK, COORDS_SCREEN, {130, 90, 60, 22}},
    {"LogicalScreenIsTheWindow",
     192,
     ScreenPoint{100, 50},
     LOGICAL,
     OK,
     COORDS_SCREEN,
     {130, 90, 60, 22}},
    {"LogicalWindow", 192, std::nullopt, LOGICAL, DIALOG, COORDS_WINDOW, {0, 0, 248, 272}},
    {"TheApplicationHasNone",
     96,
     ScreenPoint{100, 50},
     DEVICE,
     APPLICATION,
     COORDS_SCREEN,
     {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtentsTest, ::testing::ValuesIn(EXTENTS_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// The right and bottom edges lie outside a button: OK starts at 130,90 and is 60 by 22, so 189,111
// is its last pixel and x = 190 is past it.
TEST(AccessibleTreeTest, TheChildAtAPointIsTheButtonThatHoldsIt) {
    TwoButtonDialog dialog;
    dialog.origin = ScreenPoint{100, 50};
    EXPECT_EQ(ChildAtPoint(DIALOG, dialog, 130, 90, COORDS_WINDOW), OK);
    EXPECT_EQ(ChildAtPoint(DIALOG, dialog, 189, 111, COORDS_WINDOW), OK);
    EXPECT_EQ(ChildAtPoint(DIALOG, dialog, 190, 111, COORDS_WINDOW), std::nullopt);
    // With the origin at 100,50 this screen point is 30,40 in the window, where there is no
    // button; 230,140 below is 130,90 and hits OK.
    EXPECT_EQ(ChildAtPoint(DIALOG, dialog, 130, 90, COORDS_SCREEN), std::nullopt);
    EXPECT_EQ(ChildAtPoint(DIALOG, dialog, 230, 140, COORDS_SCREEN), OK);
    EXPECT_EQ(ChildAtPoint(DIALOG, dialog, 20, 250, COORDS_WINDOW), OTHER);
    // Only direct children are found: the application gives the dialog, never a button, and a
    // button, having no children, gives nothing even for a point inside it.
    EXPECT_EQ(ChildAtPoint(APPLICATION, dialog, 5, 5, COORDS_WINDOW), DIALOG);
    EXPECT_EQ(ChildAtPoint(OK, dialog, 130, 90, COORDS_WINDOW), std::nullopt);
}

}  // namespace
