/*
 * Carries out the program's desktop requests on Linux, mostly through GIO. Opening a page,
 * launching an app and the fallback for showing a file all end in OpenUri, which hands a URI to
 * the default handler; local paths pass through UriForPath first. Showing a file and setting the
 * badge talk to the session bus directly, taking a connection for each call and releasing it
 * afterwards. The small holder structs free GLib errors and objects on every return path.
 */
#include <gio/gio.h>
#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <string>

#include "platform/desktop_wx.h"

namespace pivra {

namespace {

// Owns the error a GLib call may fill in through &error. It must not be copied, since both copies
// would free the same error.
struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() {
        if (error != nullptr) g_error_free(error);
    }
    std::string Message() const { return error != nullptr ? error->message : "unknown error"; }
};

// Releases one reference to a GObject when it goes out of scope; it takes over the caller's
// reference and adds none.
template <typename T>
struct GObjectHolder {
    T* object = nullptr;
    ~GObjectHolder() {
        if (object != nullptr) g_object_unref(object);
    }
};

// Escapes the path into a file URI, so a space becomes %20; the string GIO returns has to be freed
// here.
std::string UriForPath(const std::string& path) {
    GObjectHolder<GFile> file{g_file_new_for_path(path.c_str())};
    char* uri = g_file_get_uri(file.object);
    std::string out = uri != nullptr ? uri : "";
    g_free(uri);
    return out;
}

bool OpenUri(const std::string& uri, std::string* error = nullptr) {
    if (uri.empty()) return false;
    GErrorHolder err;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err.error)) return true;
    if (error != nullptr) *error = err.Message();
    return false;
}

class LinuxDesktop final : public Desktop {
public:
    void OpenUrl(const std::string& url) override {
        // Only a well-formed absolute URL with a scheme is handed on.
        if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return;
        // The outcome is dropped: OpenUrl has no way to report a failure.
        OpenUri(url);
    }

    bool LaunchApp(const std::string& bundlePath, std::string* error) override {
        return OpenUri(UriForPath(bundlePath), error);
    }

    bool RevealInFileManager(const std::string& path, std::string* error) override {
        const std::string uri = UriForPath(path);
        if (uri.empty()) return false;
        GErrorHolder err;
        // The session bus connection is shared within the process; this call adds a reference,
        // which the unref below gives back.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
        bool shown = false;
        if (bus != nullptr) {
            GVariantBuilder items;
            g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
            g_variant_builder_add(&items, "s", uri.c_str());
            GErrorHolder callErr;
            // g_variant_new consumes the builder and the call consumes the resulting tuple, so
            // neither is freed here. The call blocks for at most 5000 ms.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""),
                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &callErr.error);
            // A null reply means the call failed. That error is not passed on, because the folder
            // fallback below still has a chance to succeed.
            if (reply != nullptr) {
                g_variant_unref(reply);
                shown = true;
            }
            g_object_unref(bus);
        }
        if (shown) return true;
        // No file-manager service: open the enclosing folder instead.
        const auto slash = path.find_last_of('/');
        // "/a/b.app" gives "/a"; an item directly under the root, or a path without a slash, gives
        // "/".
        const std::string parent =
            slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
        return OpenUri(UriForPath(parent), error);
    }

    bool MoveToTrash(const std::string& path, std::string* error) override {
        GObjectHolder<GFile> file{g_file_new_for_path(path.c_str())};
        GErrorHolder err;
        if (g_file_trash(file.object, nullptr, &err.error)) return true;
        if (error != nullptr) *error = err.Message();
        return false;
    }

    // The id is ignored: every sound is the toolkit's bell.
    void PlaySystemSound(int) override { wxBell(); }

    void SetBadge(const std::string& label) override {
        // The launcher-entry signal that docks and task bars (Plasma, Dash to Dock, Plank)
        // show as a count on the program's icon.
        GErrorHolder err;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
        // Without a session bus there is nobody to tell, so the badge is skipped silently.
        if (bus == nullptr) return;
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        const bool visible = !label.empty();
        // The signal carries a number, not text: "12" is sent as 12, while an empty label sends 0
        // with count-visible false, which hides the badge.
        const gint64 count = visible ? std::strtoll(label.c_str(), nullptr, 10) : 0;
        g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count));
        g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(visible));
        g_dbus_connection_emit_signal(bus, nullptr, "/app/pivra/Pivra",
                                      "com.canonical.Unity.LauncherEntry", "Update",
                                      g_variant_new("(sa{sv})", "application://pivra.desktop",
                                                    &props),
                                      nullptr);
        g_object_unref(bus);
    }

    void ActivateApp() override {
        // Hidden windows are passed over; only those already shown are raised.
        for (wxWindow* w : wxTopLevelWindows) {
            if (w->IsShown()) w->Raise();
        }
    }
};

}  // namespace

std::unique_ptr<Desktop> MakeSystemDesktop() { return std::make_unique<LinuxDesktop>(); }

}  // namespace pivra
