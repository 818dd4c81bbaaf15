/*
 * Decides whether an event is wanted by reducing its name and each registered name to the same
 * three-part spelling and comparing them part by part.
 */
#include "platform/dialog/EventListeners.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

// An event's name in one spelling for both: lower case, without hyphens, in its three parts.
std::array<std::string, 3> EventParts(std::string_view name) {
    std::array<std::string, 3> parts;
    std::size_t part = 0;
    for (const char c : name) {
        if (c == ':') {
            // Counting before the test keeps the index below three: a third colon ends the scan,
            // and text after it is dropped.
            if (++part == parts.size()) {
                break;
            }
        } else if (c != '-') {
            // "StateChanged" and "state-changed" both end up as "statechanged".
            parts[part] += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return parts;
}

}  // namespace

bool ListenerHears(std::string_view registered, std::string_view event) {
    const auto wanted = EventParts(registered);
    const auto given = EventParts(event);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // A registered name that is empty throughout therefore matches every event.
        if (!wanted[i].empty() && wanted[i] != given[i]) {
            return false;
        }
    }
    return true;
}

bool EventListeners::anyHears(std::string_view event) const {
    return std::any_of(registered_.begin(), registered_.end(),
                       [event](const std::string& r) { return ListenerHears(r, event); });
}

}  // namespace platform
