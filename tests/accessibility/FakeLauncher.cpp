// A bus launcher that answers wrongly, for the tests of the bridge's failures: it owns
// org.a11y.Bus on the session bus and answers org.a11y.Status and GetAddress as its one argument
// says:
//   malformed-status    IsEnabled as a string
//   malformed-address   accessibility on; the address as a number
//   refused-address     accessibility on; GetAddress an error
//   unusable-address    accessibility on; an address that names no transport
// It writes "ready" once it owns the name, and ends at the first line or the end of its standard
// input.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

namespace {

std::string mode;

int ReplyStatus(sd_bus_message* call) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) {
        r = mode == "malformed-status"
                ? sd_bus_message_append(reply, "a{sv}", 1, "IsEnabled", "s", "yes")
                : sd_bus_message_append(reply, "a{sv}", 2, "IsEnabled", "b", 1,
                                        "ScreenReaderEnabled", "b", 0);
    }
    if (r >= 0) {
        r = sd_bus_send(nullptr, reply, nullptr);
    }
    sd_bus_message_unref(reply);
    return r;
}

int ReplyAddress(sd_bus_message* call) {
    if (mode == "malformed-address") {
        return sd_bus_reply_method_return(call, "u", 7u);
    }
    if (mode == "refused-address") {
        return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_ACCESS_DENIED, "not for you");
    }
    return sd_bus_reply_method_return(call, "s", "nonsense");
}

int Answer(sd_bus_message* call, void*, sd_bus_error*) {
    if (sd_bus_message_is_method_call(call, "org.freedesktop.DBus.Properties", "GetAll")) {
        return ReplyStatus(call);
    }
    if (sd_bus_message_is_method_call(call, "org.a11y.Bus", "GetAddress")) {
        return ReplyAddress(call);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    mode = argv[1];
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0 ||
        sd_bus_add_object(bus, nullptr, "/org/a11y/bus", Answer, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.a11y.Bus", 0) < 0) {
        return 1;
    }
    std::cout << "ready" << std::endl;
    for (;;) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        pollfd descriptors[] = {
            {STDIN_FILENO, POLLIN, 0},
            {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
        if (poll(descriptors, 2, -1) < 0 || (descriptors[0].revents & (POLLIN | POLLHUP)) != 0) {
            break;
        }
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
