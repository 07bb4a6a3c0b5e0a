// The SDL backend's tray icon on a private session bus: a dbus-daemon of the test's own, with a
// small StatusNotifierWatcher on a thread standing in for the desktop, and the test itself as
// the host that reads the item's properties and clicks it. The tray code is driven directly
// (headless windows own the icon), so no display is needed.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_internal.h"
#include "support/required_program.h"
#include "support/run_program.h"
#include "support/scoped_state.h"

namespace {

// How long any one exchange on the bus may take before the test gives up (a guard against a
// hang, not a measurement).
constexpr auto kPatience = std::chrono::seconds(10);

// The desktop's side: owns org.kde.StatusNotifierWatcher and notes each item that registers.
class FakeWatcher {
 public:
  explicit FakeWatcher(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_connection_open_private(address.c_str(), &error);
    if (connection_ && dbus_bus_register(connection_, &error) &&
        dbus_bus_request_name(connection_, "org.kde.StatusNotifierWatcher",
                              DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
      static const DBusObjectPathVTable vtable = {nullptr, Handle, nullptr, nullptr, nullptr,
                                                  nullptr};
      dbus_connection_register_object_path(connection_, "/StatusNotifierWatcher", &vtable, this);
      thread_ = std::thread([this] {
        while (!stop_ && dbus_connection_read_write_dispatch(connection_, 20)) {
        }
      });
    }
    dbus_error_free(&error);
  }
  ~FakeWatcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (connection_) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
  }
  bool running() const { return thread_.joinable(); }
  std::vector<std::string> items() {
    std::lock_guard<std::mutex> hold(mutex_);
    return items_;
  }

 private:
  static DBusHandlerResult Handle(DBusConnection* connection, DBusMessage* call, void* self) {
    if (!dbus_message_is_method_call(call, "org.kde.StatusNotifierWatcher",
                                     "RegisterStatusNotifierItem"))
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* service = nullptr;
    if (dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID)) {
      auto* watcher = static_cast<FakeWatcher*>(self);
      std::lock_guard<std::mutex> hold(watcher->mutex_);
      watcher->items_.push_back(service);
    }
    DBusMessage* reply = dbus_message_new_method_return(call);
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  DBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> items_;
};

// A session bus of the test's own, listening in a temporary folder.
struct PrivateBus {
  TempDir dir;
  RunningProgram daemon;
  std::string address;

  explicit PrivateBus(const std::string& program) {
    WriteFile(dir / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir=" + dir.path + "</listen>"
              "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
              "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
    daemon = StartProgram({program, "--config-file=" + (dir / "bus.conf"), "--print-address",
                           "--nofork"});
    if (WaitForOutput(&daemon, "\n", 10, true))
      address = daemon.out.substr(0, daemon.out.find('\n'));
  }
  ~PrivateBus() { FinishProgram(daemon, 0); }
};

class TrayOnTheBus : public ::testing::Test {
 protected:
  PlatWindow* owner = nullptr;
  DBusConnection* host = nullptr;
  std::string itemName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

  void SetUp() override {
    PlatOptions options;
    options.headless = 1;
    ASSERT_EQ(PlatInit(&options), 0);
    PlatWindowDesc desc = {};
    desc.className = "test:tray";
    desc.title = "Tray owner";
    desc.clientWidth = desc.clientHeight = 32;
    desc.proc = PlatDefWindowProc;
    owner = PlatCreateWindow(&desc);
    ASSERT_NE(owner, nullptr);
  }
  void TearDown() override {
    SdlRemoveTrayIcon();
    if (host) {
      dbus_connection_close(host);
      dbus_connection_unref(host);
    }
    PlatShutdown();
  }
  void ConnectHost(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    host = dbus_connection_open_private(address.c_str(), &error);
    ASSERT_NE(host, nullptr) << error.message;
    ASSERT_TRUE(dbus_bus_register(host, &error)) << error.message;
    dbus_bus_add_match(host, "type='signal',interface='org.kde.StatusNotifierItem'", &error);
    dbus_error_free(&error);
  }
  // Sends a call to the item and services the tray until the answer arrives (null without one).
  DBusMessage* Exchange(DBusMessage* call) {
    DBusPendingCall* pending = nullptr;
    dbus_connection_send_with_reply(host, call, &pending, -1);
    dbus_message_unref(call);
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (pending && !dbus_pending_call_get_completed(pending) &&
           std::chrono::steady_clock::now() < deadline) {
      SdlPumpTray();
      // A reply completes its pending call when it is dispatched.
      dbus_connection_read_write_dispatch(host, 5);
    }
    DBusMessage* reply = nullptr;
    if (pending && dbus_pending_call_get_completed(pending))
      reply = dbus_pending_call_steal_reply(pending);
    if (pending) dbus_pending_call_unref(pending);
    return reply;
  }
  // A click method of the item, at (5, 6).
  DBusMessage* Click(const char* method) {
    DBusMessage* call = dbus_message_new_method_call(itemName.c_str(), "/StatusNotifierItem",
                                                     "org.kde.StatusNotifierItem", method);
    dbus_int32_t x = 5, y = 6;
    dbus_message_append_args(call, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID);
    return Exchange(call);
  }
  // Properties.Get of one of the item's properties.
  DBusMessage* GetProperty(const char* property) {
    DBusMessage* call = dbus_message_new_method_call(
        itemName.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
    const char* interface = "org.kde.StatusNotifierItem";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
    return Exchange(call);
  }
  // The string property's value (a tooltip's title), or the error's name.
  std::string StringProperty(const char* property) {
    DBusMessage* reply = GetProperty(property);
    if (!reply) return "(no answer)";
    std::string value;
    DBusMessageIter iter, variant;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
      value = dbus_message_get_error_name(reply);
    } else if (dbus_message_iter_init(reply, &iter) &&
               dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
      dbus_message_iter_recurse(&iter, &variant);
      value = ReadTooltipOrString(&variant);
    }
    dbus_message_unref(reply);
    return value;
  }
  // A string, or the title (third field) of a (sa(iiay)ss) tooltip.
  static std::string ReadTooltipOrString(DBusMessageIter* value) {
    const char* text = "";
    DBusMessageIter fields;
    switch (dbus_message_iter_get_arg_type(value)) {
      case DBUS_TYPE_STRING:
      case DBUS_TYPE_OBJECT_PATH: dbus_message_iter_get_basic(value, &text); return text;
      case DBUS_TYPE_STRUCT:
        dbus_message_iter_recurse(value, &fields);
        dbus_message_iter_next(&fields);
        dbus_message_iter_next(&fields);
        dbus_message_iter_get_basic(&fields, &text);
        return text;
      default: return "(other type)";
    }
  }
  // The tray messages queued for the owner so far.
  std::vector<intptr_t> TrayClicks() {
    std::vector<intptr_t> clicks;
    PlatMsg msg;
    while (PlatPeekMessage(&msg, true))
      if (msg.message == PLAT_TRAY_MESSAGE && msg.window == owner &&
          msg.wParam == PLAT_TRAY_ICON_ID)
        clicks.push_back(msg.lParam);
    return clicks;
  }
  // Services the tray until the host has received the named signal of the item.
  bool SignalArrives(const char* name) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      SdlPumpTray();
      dbus_connection_read_write(host, 5);
      while (DBusMessage* message = dbus_connection_pop_message(host)) {
        bool match = dbus_message_is_signal(message, "org.kde.StatusNotifierItem", name);
        dbus_message_unref(message);
        if (match) return true;
      }
    }
    return false;
  }
};

TEST_F(TrayOnTheBus, RegistersServesItsPropertiesAndTurnsClicksIntoTrayMessages) {
  QALMIR_REQUIRE_PROGRAM(daemonPath, "dbus-daemon");
  PrivateBus bus(daemonPath);
  ASSERT_FALSE(bus.address.empty()) << bus.daemon.err;
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str());
  FakeWatcher watcher(bus.address);
  ASSERT_TRUE(watcher.running());
  ConnectHost(bus.address);

  std::vector<uint8_t> picture(16 * 16 * 4, 0);
  picture[0] = 1, picture[1] = 2, picture[2] = 3, picture[3] = 4;  // B, G, R, A
  ASSERT_EQ(SdlShowTrayIcon(owner, picture.data(), "first tip"), 0);
  EXPECT_EQ(watcher.items(), std::vector<std::string>{itemName});

  struct Expected {
    const char* property;
    const char* value;
  } properties[] = {
      {"Category", "ApplicationStatus"}, {"Status", "Active"},      {"Title", "Tray owner"},
      {"Menu", "/NO_DBUSMENU"},          {"ToolTip", "first tip"},
      {"Nonsense", DBUS_ERROR_UNKNOWN_PROPERTY},
  };
  for (const Expected& e : properties) EXPECT_EQ(StringProperty(e.property), e.value) << e.property;

  // IconPixmap: one 16 x 16 picture whose first pixel reads A, R, G, B.
  DBusMessage* reply = GetProperty("IconPixmap");
  ASSERT_NE(reply, nullptr);
  ASSERT_STREQ(dbus_message_get_signature(reply), "v");
  DBusMessageIter iter, variant, array, entry, bytes;
  dbus_message_iter_init(reply, &iter);
  dbus_message_iter_recurse(&iter, &variant);
  char* signature = dbus_message_iter_get_signature(&variant);  // the caller frees it
  const std::string variantSignature = signature ? signature : "";
  dbus_free(signature);
  ASSERT_EQ(variantSignature, "a(iiay)");
  dbus_message_iter_recurse(&variant, &array);
  dbus_message_iter_recurse(&array, &entry);
  dbus_int32_t width = 0, height = 0;
  dbus_message_iter_get_basic(&entry, &width);
  dbus_message_iter_next(&entry);
  dbus_message_iter_get_basic(&entry, &height);
  dbus_message_iter_next(&entry);
  dbus_message_iter_recurse(&entry, &bytes);
  const uint8_t* data = nullptr;
  int count = 0;
  dbus_message_iter_get_fixed_array(&bytes, &data, &count);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  ASSERT_EQ(count, 16 * 16 * 4);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  dbus_message_unref(reply);

  struct Clicked {
    const char* method;
    intptr_t message;
  } clicks[] = {{"Activate", WM_LBUTTONDBLCLK},
                {"SecondaryActivate", WM_RBUTTONUP},
                {"ContextMenu", WM_RBUTTONUP}};
  for (const Clicked& c : clicks) {
    reply = Click(c.method);
    ASSERT_NE(reply, nullptr) << c.method;
    EXPECT_EQ(dbus_message_get_type(reply), DBUS_MESSAGE_TYPE_METHOD_RETURN) << c.method;
    dbus_message_unref(reply);
    EXPECT_EQ(TrayClicks(), std::vector<intptr_t>{c.message}) << c.method;
  }

  // An update tells the host, which then reads the new tooltip.
  ASSERT_EQ(SdlShowTrayIcon(owner, nullptr, "second tip"), 0);
  EXPECT_TRUE(SignalArrives("NewToolTip"));
  EXPECT_EQ(StringProperty("ToolTip"), "second tip");

  SdlRemoveTrayIcon();
  EXPECT_FALSE(dbus_bus_name_has_owner(host, itemName.c_str(), nullptr)) << "the name is released";
}

TEST_F(TrayOnTheBus, WithoutAWatcherOrABusTheIconIsNotShown) {
  // No bus: an address that leads nowhere, or none at all (no bus socket in the runtime folder,
  // and no bus daemon started in its place).
  TempDir runtime;
  struct Environment {
    const char* address;
    const char* runtimeDir;
  } buses[] = {{"unix:path=/nonexistent/qalmir-test-bus", nullptr},
               {nullptr, runtime.path.c_str()},
               {nullptr, nullptr}};
  for (const Environment& e : buses) {
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", e.address);
    ScopedEnv folder("XDG_RUNTIME_DIR", e.runtimeDir);
    EXPECT_EQ(SdlShowTrayIcon(owner, nullptr, "tip"), -1) << (e.address ? e.address : "-");
  }
  QALMIR_REQUIRE_PROGRAM(daemonPath, "dbus-daemon");
  PrivateBus bus(daemonPath);
  ASSERT_FALSE(bus.address.empty()) << bus.daemon.err;
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str());
  ConnectHost(bus.address);
  EXPECT_EQ(SdlShowTrayIcon(owner, nullptr, "tip"), -1);
  EXPECT_FALSE(dbus_bus_name_has_owner(host, itemName.c_str(), nullptr))
      << "the name is given back when no watcher shows the item";
}

}  // namespace
