// A Wayland display that offers wl_compositor and wl_shm and nothing else: no xdg_wm_base, so no
// top-level window can be made on it. A client that needs one must refuse it. Usage:
//   test_partial_compositor SOCKET-NAME
// The socket goes into XDG_RUNTIME_DIR; "ready" on standard output says it is listening. It runs
// until it is killed.
#include <wayland-server.h>

#include <cstdio>

namespace {

void BindCompositor(wl_client* client, void* /*data*/, uint32_t version, uint32_t id) {
    // The clients this serves only look at the globals; none asks the compositor for anything.
    wl_resource* resource =
        wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SOCKET-NAME\n", argv[0]);
        return 2;
    }
    wl_display* display = wl_display_create();
    if (display == nullptr || wl_display_add_socket(display, argv[1]) != 0) {
        std::fprintf(stderr, "%s: cannot listen on %s\n", argv[0], argv[1]);
        return 1;
    }
    wl_global_create(display, &wl_compositor_interface, 4, nullptr, BindCompositor);
    wl_display_init_shm(display);
    std::puts("ready");
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
