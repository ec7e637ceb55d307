// Two threads ask for the GDBus connection type at once, one of them from
// inside a class's initialisation, as the keyring's thread and the main thread
// do. Prints "done" unless they deadlock.

#include <gio/gio.h>

#include "platform/SecretStore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::atomic<bool> insideClassInit{false};

struct Probe {
    GObject parent;
};
struct ProbeClass {
    GObjectClass parent;
};

G_DEFINE_TYPE(Probe, probe, G_TYPE_OBJECT)

void probe_class_init(ProbeClass*) {
    insideClassInit = true;
    // Time for the other thread to start registering the type first.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    g_type_ensure(G_TYPE_DBUS_CONNECTION);
}

void probe_init(Probe*) {}

}  // namespace

int main() {
    // The keyring code is part of every process that has the keyring's thread.
    std::printf("keyring wait %d ms\n", SecretStore::timeoutMs());
    std::thread classInit([] { g_type_class_unref(g_type_class_ref(probe_get_type())); });
    while (!insideClassInit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_type_ensure(G_TYPE_DBUS_CONNECTION);
    classInit.join();
    std::printf("done\n");
    return 0;
}
