// Which registered listeners hear an event, in the registry's spelling of their names and the
// events' own.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/dialog/EventListeners.h"

namespace {

using platform::EventListeners;
using platform::ListenerHears;

struct Hearing {
    const char* registered;
    const char* event;
    bool hears;
};

// GoogleTest prints a failing row through this operator, found by argument-dependent lookup, so it
// must stay in the same namespace as Hearing.
std::ostream& operator<<(std::ostream& out, const Hearing& h) {
    return out << '"' << h.registered << "\" for \"" << h.event << '"';
}

class ListenerHearsTest : public ::testing::TestWithParam<Hearing> {};

TEST_P(ListenerHearsTest, MatchesEachPartTheListenerNames) {
    // Both arguments are strings, so swapping them would still compile; the registered name goes
    // first because its empty parts are the wildcards.
    EXPECT_EQ(ListenerHears(GetParam().registered, GetParam().event), GetParam().hears);
}

// Case and hyphens do not count: "StateChanged" equals "state-changed". An empty or absent part
// matches anything, so "::" hears "window:activate". Parts compare whole: "Activate" does not hear
// "deactivate", though that word contains it.
const Hearing HEARINGS[] = {
    {"Object:StateChanged:Focused", "object:state-changed:focused", true},
    {"object:state-changed:focused", "object:state-changed:focused", true},
    {"Object:StateChanged:", "object:state-changed:focused", true},
    {"Object:StateChanged", "object:state-changed:active", true},
    {"Object::", "object:state-changed:focused", true},
    {"Object", "object:state-changed:focused", true},
    {"Window:Activate:", "window:activate", true},
    {"Window:", "window:deactivate", true},
    {"::", "window:activate", true},
    {"Object:StateChanged:Focused", "object:state-changed:active", false},
    {"Object:StateChanged:Selected", "object:state-changed:focused", false},
    {"Window:Activate:", "window:deactivate", false},
    {"Object:StateChanged:Focused", "window:activate", false},
    {"Focus:", "object:state-changed:focused", false},
};

// Cases are named by row index, so inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Names, ListenerHearsTest, ::testing::ValuesIn(HEARINGS));

TEST(EventListenersTest, AnyListenerThatHearsTheEventIsEnough) {
    EventListeners listeners;
    // An empty set hears nothing, unlike an empty name part.
    EXPECT_FALSE(listeners.anyHears("window:activate"));
    listeners.replace({"Object:StateChanged:Focused", "Window:Activate:"});
    EXPECT_TRUE(listeners.anyHears("window:activate"));
    EXPECT_TRUE(listeners.anyHears("object:state-changed:focused"));
    EXPECT_FALSE(listeners.anyHears("window:deactivate"));
    // The event checked next was heard before this call, so its silence shows the names are gone.
    listeners.clear();
    EXPECT_FALSE(listeners.anyHears("object:state-changed:focused"));
}

}  // namespace
