#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/session_end_wx.h"

namespace pivra {

namespace {

constexpr const char* kManagerName = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";
constexpr int kRegisterTimeoutMs = 5000;
constexpr int kAnswerTimeoutMs = 1000;

// Lives from registration to the end of the process; touched on the main thread only (GIO runs
// the callbacks in the main context, which the toolkit's loop drives).
struct SessionClient {
    std::function<void()> onEnd;
    std::string startupId;
    GDBusConnection* bus = nullptr;
    std::string clientPath;
    bool answerOwed = false;
};

SessionClient* gClient = nullptr;

// The session bus the environment names, or the one at its standard place. An address that asks
// for a bus to be started on demand is not followed: GIO would spawn one and wait for it.
std::string SessionBusAddress() {
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given != nullptr && *given != '\0') {
        if (std::strstr(given, "autolaunch:") != nullptr) return {};
        return given;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    const std::string socketPath = std::string(runtime) + "/bus";
    struct stat info {};
    if (stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    char* escaped = g_dbus_address_escape_value(socketPath.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

void AnswerReady(bool waitForDelivery) {
    GVariant* args = g_variant_new("(bs)", TRUE, "");
    if (!waitForDelivery) {
        g_dbus_connection_call(gClient->bus, kManagerName, gClient->clientPath.c_str(),
                               kClientInterface, "EndSessionResponse", args, nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
        return;
    }
    // Waiting for the reply makes sure the answer left before the process ends.
    GVariant* reply = g_dbus_connection_call_sync(
        gClient->bus, kManagerName, gClient->clientPath.c_str(), kClientInterface,
        "EndSessionResponse", args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs,
        nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
}

void OnClientSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                    const gchar* signal, GVariant*, gpointer) {
    if (gClient->clientPath.empty() || gClient->clientPath != path) return;
    if (std::strcmp(signal, "QueryEndSession") == 0) {
        // Nothing to save and nothing to ask here: the quit sequence runs at EndSession.
        AnswerReady(false);
        return;
    }
    if (std::strcmp(signal, "EndSession") == 0) {
        gClient->answerOwed = true;
    } else if (std::strcmp(signal, "Stop") != 0) {
        return;
    }
    if (gClient->onEnd) gClient->onEnd();
}

void OnRegistered(GObject* source, GAsyncResult* result, gpointer) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply == nullptr) return;  // no session manager: the session's end is not followed
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    gClient->clientPath = path;
    g_variant_unref(reply);
}

void OnConnected(GObject*, GAsyncResult* result, gpointer) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, nullptr);
    if (bus == nullptr) return;
    gClient->bus = bus;
    // Subscribed before registering, so no signal that follows the reply is missed; the
    // handler only listens once the client's path is known.
    g_dbus_connection_signal_subscribe(bus, kManagerName, kClientInterface, nullptr, nullptr,
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnClientSignal, nullptr,
                                       nullptr);
    g_dbus_connection_call(bus, kManagerName, kManagerPath, kManagerName, "RegisterClient",
                           g_variant_new("(ss)", "pivra", gClient->startupId.c_str()),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           kRegisterTimeoutMs, nullptr, OnRegistered, nullptr);
}

}  // namespace

void FollowDesktopSession(std::function<void()> onEnd) {
    if (gClient != nullptr) return;
    const std::string address = SessionBusAddress();
    if (address.empty()) return;
    gClient = new SessionClient{std::move(onEnd)};
    if (const char* id = std::getenv("DESKTOP_AUTOSTART_ID")) gClient->startupId = id;
    // The id belongs to this process; programs it starts must not register with it.
    unsetenv("DESKTOP_AUTOSTART_ID");
    // A private connection: one that closes does not end the process, as the shared one would.
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, OnConnected, nullptr);
}

void ConfirmSessionEnd() {
    if (gClient == nullptr || !gClient->answerOwed) return;
    gClient->answerOwed = false;
    AnswerReady(true);
}

}  // namespace pivra
