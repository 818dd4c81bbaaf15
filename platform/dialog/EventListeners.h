// The events that assistive technologies listen for, as the registry lists them, so that the
// dialog sends none that nobody wants.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether a listener for `registered` hears `event`. Both are "category:type:detail"; the
// registry writes its names in upper camel case ("Object:StateChanged:Focused") where an event is
// named in lower case with hyphens ("object:state-changed:focused"), and a part a listener leaves
// empty or out takes every value.
bool ListenerHears(std::string_view registered, std::string_view event);

class EventListeners {
  public:
    void replace(std::vector<std::string> registered) { registered_ = std::move(registered); }
    void clear() { registered_.clear(); }
    bool anyHears(std::string_view event) const;

  private:
    std::vector<std::string> registered_;
};

}  // namespace platform
