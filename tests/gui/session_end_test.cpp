/*
 * Starts the real window program on a private D-Bus session bus, plays the session manager to it
 * and checks that the end of a session makes it quit with status 0. The fake manager takes calls
 * on a thread of its own and records registrations and answers under one mutex, while the test
 * thread emits signals and waits on a condition variable for those records. The bus must be up
 * before the manager claims its name, and the manager must be serving before the program starts.
 * Locals are destroyed in reverse order: the program, its home folder, the manager and last the
 * bus.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "running_app.h"

namespace pivra::testing {
namespace {

using namespace std::chrono_literals;

// A private session bus: its own dbus-daemon, ended with the test.
class PrivateBus {
public:
    PrivateBus() {
        // With --fork the command returns once the daemon is up; without it Shell would wait for
        // the daemon itself to end. The address comes on the first line and the process id on the
        // second.
        const std::string out =
            Shell("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
        const std::size_t newline = out.find('\n');
        // A failed command gives empty output, so both fields keep their defaults and running() is
        // false.
        if (newline == std::string::npos) return;
        address_ = out.substr(0, newline);
        // atoi stops at the newline after the number and gives 0 when there are no digits, which
        // running() and the destructor take as no daemon.
        pid_ = std::atoi(out.c_str() + newline + 1);
    }
    ~PrivateBus() {
        // The forked daemon is not a child of this process, so it is signalled by its id and not
        // waited for.
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    const std::string& address() const { return address_; }
    bool running() const { return pid_ > 0 && !address_.empty(); }

private:
    std::string address_;
    pid_t pid_ = -1;
};

// The part of the desktop's session manager a client talks to: it owns the manager's name,
// gives each registering client a path of its own and records what the clients say there.
// Other clients of the toolkit (the accessibility bus launcher) register too. It runs GIO on
// a thread of its own so the test can wait on the program meanwhile.
class FakeSessionManager {
public:
    // One RegisterClient call, with the object path made up for that client. Signals are sent from
    // this path and answers come in on it.
    struct Client {
        std::string appId;
        std::string startupId;
        std::string path;
    };
    // One EndSessionResponse call; `path` tells which client gave it.
    struct Answer {
        std::string path;
        bool ok;
        std::string reason;
    };

    // Blocks until Run has reported success or failure, so serving() gives the final result right
    // after construction. The thread starts in the body because thread_ is declared before the
    // mutex and state that Run uses.
    explicit FakeSessionManager(const std::string& address) {
        thread_ = std::thread([this, address] { Run(address); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return state_ != State::Starting; });
    }
    ~FakeSessionManager() {
        {
            std::lock_guard lock(mutex_);
            if (loop_ != nullptr) g_main_loop_quit(loop_);
        }
        // The mutex must be free again by now: Run takes it once more after its loop has ended,
        // and a join under the lock would wait forever.
        thread_.join();
    }

    bool serving() {
        std::lock_guard lock(mutex_);
        return state_ == State::Serving;
    }

    // Broadcast from the client's path, as the real manager does.
    void Emit(const std::string& path, const char* signal, GVariant* parameters) {
        // Call only while serving() is true, since bus_ may be null otherwise. The null
        // destination makes it a broadcast, and a floating `parameters` is taken over by the call,
        // so callers do not free it.
        g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(),
                                      "org.gnome.SessionManager.ClientPrivate", signal, parameters,
                                      nullptr);
        // Emitting only queues the message; the flush waits until it has been written to the bus.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

    std::optional<Client> WaitForClient(const std::string& appId, std::chrono::seconds limit) {
        std::optional<Client> found;
        std::unique_lock lock(mutex_);
        // The condition is tested before any waiting, so a client that registered earlier is found
        // at once. The match is copied under the lock, as clients_ may grow afterwards; if an id
        // registered twice, the later entry wins.
        changed_.wait_for(lock, limit, [&] {
            for (const auto& client : clients_) {
                if (client.appId == appId) found = client;
            }
            return found.has_value();
        });
        return found;
    }

    // The answers given at `path` so far, once there are `count` of them or `limit` has passed.
    std::vector<Answer> WaitForAnswers(const std::string& path, std::size_t count,
                                       std::chrono::seconds limit) {
        std::vector<Answer> at;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] {
            // The condition runs again at each wake-up, and without the clearing it would count
            // earlier answers twice.
            at.clear();
            for (const auto& answer : answers_) {
                if (answer.path == path) at.push_back(answer);
            }
            // On a timeout the caller gets the shorter list, and extra answers are returned too,
            // so callers check the size themselves.
            return at.size() >= count;
        });
        return at;
    }

private:
    enum class State { Starting, Serving, Failed };

    // The order of the interfaces matters: index 0 is registered at the manager's own path and
    // index 1 at each client's path. GIO refuses methods and argument types not described here
    // before they reach OnMethodCall.
    static constexpr const char* kIntrospection = R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="client_startup_id" direction="in"/>
      <arg type="o" name="client_id" direction="out"/>
    </method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg type="b" name="is_ok" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
    </method>
    <signal name="Stop"/>
    <signal name="QueryEndSession"><arg type="u" name="flags"/></signal>
    <signal name="EndSession"><arg type="u" name="flags"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>)";

    // Handles both interfaces, on the thread that runs the loop. Only two methods are described,
    // so whatever is not RegisterClient is an EndSessionResponse.
    static void OnMethodCall(GDBusConnection* bus, const gchar*, const gchar* path, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<FakeSessionManager*>(self);
        std::lock_guard lock(manager->mutex_);
        if (std::string(method) == "RegisterClient") {
            const gchar* appId = nullptr;
            const gchar* startupId = nullptr;
            // The & in the format borrows the strings from `parameters`; they are copied when the
            // client is stored.
            g_variant_get(parameters, "(&s&s)", &appId, &startupId);
            // Numbered from the clients so far: the first gets /org/gnome/SessionManager/Client1,
            // the second Client2. Entries are not removed, so a path is not given out twice.
            const std::string clientPath =
                "/org/gnome/SessionManager/Client" + std::to_string(manager->clients_.size() + 1);
            static const GDBusInterfaceVTable vtable = {OnMethodCall, nullptr, nullptr, {}};
            // Registered before the reply goes out, so that the client finds an object at its path
            // as soon as it knows it.
            g_dbus_connection_register_object(bus, clientPath.c_str(),
                                              manager->node_->interfaces[1], &vtable, self, nullptr,
                                              nullptr);
            manager->clients_.push_back({appId, startupId, clientPath});
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(o)", clientPath.c_str()));
        } else {
            // GVariant writes a "b" as a gboolean, which is wider than bool, so the variable must
            // have this type.
            gboolean ok = FALSE;
            const gchar* reason = nullptr;
            g_variant_get(parameters, "(b&s)", &ok, &reason);
            manager->answers_.push_back({path, ok == TRUE, reason});
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        manager->changed_.notify_all();
    }

    // Puts the manager on the bus. The object is registered before the name is requested, so a
    // client that sees the name owned can already call it. After a failure, Run releases whatever
    // was made.
    bool Serve(const std::string& address) {
        // A connection opened by address needs both flags: one to authenticate as a client, the
        // other to have GIO greet the bus, which must happen before other calls.
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (bus_ == nullptr || node_ == nullptr) return false;
        static const GDBusInterfaceVTable vtable = {OnMethodCall, nullptr, nullptr, {}};
        if (g_dbus_connection_register_object(bus_, "/org/gnome/SessionManager",
                                              node_->interfaces[0], &vtable, this, nullptr,
                                              nullptr) == 0) {
            return false;
        }
        // The synchronous call works although the loop is not running yet, as GIO reads replies on
        // a worker thread. A null reply covers errors and the 5 s limit.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.gnome.SessionManager", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply == nullptr) return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1;  // the primary owner
    }

    void Run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // Calls to objects registered from here on are dispatched in this context, hence by the
        // loop below on this thread. Without it they would go to the global default context, which
        // is not run here.
        g_main_context_push_thread_default(context);
        node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        const bool serving = Serve(address);
        {
            std::lock_guard lock(mutex_);
            // State and loop change under one lock, so a thread that sees Serving also finds the
            // loop made.
            state_ = serving ? State::Serving : State::Failed;
            if (serving) loop_ = g_main_loop_new(context, FALSE);
        }
        changed_.notify_all();
        if (serving) g_main_loop_run(loop_);
        {
            std::lock_guard lock(mutex_);
            // The destructor reads loop_ under the same mutex and so finds either a live loop or
            // null.
            if (loop_ != nullptr) g_main_loop_unref(loop_);
            loop_ = nullptr;
        }
        if (bus_ != nullptr) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        if (node_ != nullptr) g_dbus_node_info_unref(node_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread thread_;
    // Guards state_, loop_, clients_ and answers_. bus_ and node_ are set before state_ leaves
    // Starting, which lets the test thread use bus_ once it has seen Serving.
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Starting;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::vector<Client> clients_;
    std::vector<Answer> answers_;
};

// Why the tests cannot run here, or nothing.
std::string MissingTool() {
    // `command -v` prints where a tool is, or prints nothing and fails; Shell returns an empty
    // string either way.
    if (Shell("command -v xdotool").empty()) return "xdotool is not installed";
    if (Shell("command -v dbus-daemon").empty()) return "dbus-daemon is not installed";
    return {};
}

struct SessionEndCase {
    const char* name;
    const char* signal;
    std::size_t answers;  // EndSession is answered, Stop needs none
};

// GoogleTest finds this by argument type, so it must stay in the namespace of SessionEndCase;
// otherwise failures would show the raw bytes of the struct.
void PrintTo(const SessionEndCase& c, std::ostream* out) {
    *out << c.signal;
}

class SessionEndTest : public ::testing::TestWithParam<SessionEndCase> {};

TEST_P(SessionEndTest, EndOfSessionRunsTheQuitSequence) {
    if (const std::string missing = MissingTool(); !missing.empty()) GTEST_SKIP() << missing;
    const SessionEndCase& c = GetParam();
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    FakeSessionManager manager(bus.address());
    ASSERT_TRUE(manager.serving());

    // The case name keeps the folders of the two cases apart, since TempHome itself adds only the
    // process id, which they may share.
    const TempHome home(std::string("session-") + c.name);
    // Without the accessibility bridge, which would start its own bus and register as well.
    RunningApp app(home.path(), {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                 "DESKTOP_AUTOSTART_ID=pivra-autostart-7", "NO_AT_BRIDGE=1"});
    ASSERT_GT(app.pid(), 0);
    ASSERT_FALSE(WaitForWindow("Pivra", app.pid()).empty()) << "the main window never showed";
    const auto client = manager.WaitForClient("pivra", 10s);
    ASSERT_TRUE(client.has_value()) << "the program never registered";
    EXPECT_EQ(client->startupId, "pivra-autostart-7");

    // Asked first whether the session may end: the program agrees and keeps running.
    manager.Emit(client->path, "QueryEndSession", g_variant_new("(u)", 0u));
    const auto afterQuery = manager.WaitForAnswers(client->path, 1, 10s);
    ASSERT_EQ(afterQuery.size(), 1u) << "QueryEndSession was not answered";
    EXPECT_TRUE(afterQuery[0].ok);
    EXPECT_EQ(afterQuery[0].reason, "");
    // waitpid with WNOHANG returns 0 only while the child is still running.
    EXPECT_EQ(waitpid(app.pid(), nullptr, WNOHANG), 0) << "the query ended the program";

    // The body must match the signal's description: Stop has no arguments, EndSession carries one
    // unsigned number.
    manager.Emit(client->path, c.signal,
                 std::string(c.signal) == "Stop" ? nullptr : g_variant_new("(u)", 0u));
    // The quit sequence runs without the support prompt (nobody is there to answer it) and
    // the program ends with status 0.
    EXPECT_EQ(app.WaitForExit(), 0);

    // Whatever the process still had to say reached the bus before it ended.
    const auto answers = manager.WaitForAnswers(client->path, 1 + c.answers, 5s);
    // The answer to the query counts too: EndSession gives 1 + 1 = 2, Stop 1 + 0 = 1.
    ASSERT_EQ(answers.size(), 1 + c.answers);
    for (const auto& answer : answers) {
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.reason, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndTest,
                         ::testing::Values(SessionEndCase{"End", "EndSession", 1},
                                           SessionEndCase{"Stop", "Stop", 0}),
                         [](const ::testing::TestParamInfo<SessionEndCase>& info) {
                             return std::string(info.param.name);
                         });

// A session bus without a session manager: the program starts as usual and a termination
// request still ends it.
TEST(SessionEndTest, NoSessionManagerChangesNothing) {
    if (const std::string missing = MissingTool(); !missing.empty()) GTEST_SKIP() << missing;
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    const TempHome home("session-none");
    RunningApp app(home.path(), {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "NO_AT_BRIDGE=1"});
    // A failed start leaves the pid at -1, and kill with -1 would signal every process this user
    // may signal, so the test must stop here.
    ASSERT_GT(app.pid(), 0);
    ASSERT_FALSE(WaitForWindow("Pivra", app.pid()).empty()) << "the main window never showed";

    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    // WaitForExit gives -1 for a process ended by a signal, so 0 shows that the program handled
    // SIGTERM and quit by itself.
    EXPECT_EQ(app.WaitForExit(), 0);
}

}  // namespace
}  // namespace pivra::testing
