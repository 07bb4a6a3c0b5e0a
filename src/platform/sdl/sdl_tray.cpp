// sdl_tray.cpp: the tray icon of the SDL backend: a StatusNotifierItem on the session D-Bus that
// registers with the desktop's StatusNotifierWatcher and turns clicks into PLAT_TRAY_MESSAGE for
// the owner window. The connection is serviced from the event pump without waiting.
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "platform/sdl/sdl_internal.h"

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectInterface = "org.freedesktop.DBus.Introspectable";
// How long registering may wait for the watcher's answer.
constexpr int kRegisterTimeoutMs = 2000;

const char kIntrospection[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
    "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.kde.StatusNotifierItem\">\n"
    "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
    "  <method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"NewIcon\"/>\n"
    "  <signal name=\"NewToolTip\"/>\n"
    "  <signal name=\"NewTitle\"/>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" direction=\"out\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg type=\"s\" direction=\"out\"/></method>\n"
    " </interface>\n"
    "</node>\n";

struct TrayState {
  DBusConnection* connection = nullptr;  // private to the tray; null while not on the desktop
  std::string name;                      // the bus name the item owns
  PlatWindow* owner = nullptr;
  std::vector<uint8_t> argb;             // 16 x 16, A, R, G, B bytes per pixel
  std::string tooltip, title;            // UTF-8
};
// Shown and removed by the engine's thread, serviced by the event pump.
std::mutex trayMutex;
TrayState tray;

// The icon as the item protocol carries it: ARGB32 in network byte order.
std::vector<uint8_t> NetworkArgb(const uint8_t* bgra) {
  std::vector<uint8_t> argb(16 * 16 * 4);
  for (size_t i = 0; i < 16 * 16; ++i) {
    argb[i * 4 + 0] = bgra[i * 4 + 3];
    argb[i * 4 + 1] = bgra[i * 4 + 2];
    argb[i * 4 + 2] = bgra[i * 4 + 1];
    argb[i * 4 + 3] = bgra[i * 4 + 0];
  }
  return argb;
}

// ---------------------------------------------------------------------------------------------
// Property values

// a(iiay): one 16 x 16 picture (none when `with` is false).
void AppendPixmaps(DBusMessageIter* into, bool with) {
  DBusMessageIter array, entry, bytes;
  dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, "(iiay)", &array);
  if (with) {
    dbus_int32_t side = 16;
    const uint8_t* data = tray.argb.data();
    dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &side);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &side);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "y", &bytes);
    dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, int(tray.argb.size()));
    dbus_message_iter_close_container(&entry, &bytes);
    dbus_message_iter_close_container(&array, &entry);
  }
  dbus_message_iter_close_container(into, &array);
}

void AppendString(DBusMessageIter* into, int type, const char* text) {
  dbus_message_iter_append_basic(into, type, &text);
}

// The properties in the order GetAll lists them.
const char* const kProperties[] = {"Category", "Id",      "Title",      "Status", "IconName",
                                   "IconPixmap", "ToolTip", "ItemIsMenu", "Menu"};

const char* SignatureOf(const std::string& property) {
  if (property == "IconPixmap") return "a(iiay)";
  if (property == "ToolTip") return "(sa(iiay)ss)";
  if (property == "ItemIsMenu") return "b";
  if (property == "Menu") return "o";
  return "s";
}

// Appends the property's value as a variant; false for a name the item does not have.
bool AppendProperty(DBusMessageIter* into, const std::string& property) {
  bool known = false;
  for (const char* name : kProperties) known = known || property == name;
  if (!known) return false;
  DBusMessageIter variant, tip;
  dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, SignatureOf(property), &variant);
  if (property == "Category") AppendString(&variant, DBUS_TYPE_STRING, "ApplicationStatus");
  if (property == "Id") AppendString(&variant, DBUS_TYPE_STRING, "qalmir");
  if (property == "Title") AppendString(&variant, DBUS_TYPE_STRING, tray.title.c_str());
  if (property == "Status") AppendString(&variant, DBUS_TYPE_STRING, "Active");
  if (property == "IconName") AppendString(&variant, DBUS_TYPE_STRING, "");
  if (property == "IconPixmap") AppendPixmaps(&variant, true);
  if (property == "ToolTip") {
    dbus_message_iter_open_container(&variant, DBUS_TYPE_STRUCT, nullptr, &tip);
    AppendString(&tip, DBUS_TYPE_STRING, "");
    AppendPixmaps(&tip, false);
    AppendString(&tip, DBUS_TYPE_STRING, tray.tooltip.c_str());
    AppendString(&tip, DBUS_TYPE_STRING, "");
    dbus_message_iter_close_container(&variant, &tip);
  }
  if (property == "ItemIsMenu") {
    dbus_bool_t no = FALSE;
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &no);
  }
  if (property == "Menu") AppendString(&variant, DBUS_TYPE_OBJECT_PATH, "/NO_DBUSMENU");
  dbus_message_iter_close_container(into, &variant);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Calls from the desktop

void Send(DBusConnection* connection, DBusMessage* message) {
  if (!message) return;
  dbus_connection_send(connection, message, nullptr);
  dbus_message_unref(message);
}

void Fail(DBusConnection* connection, DBusMessage* call, const char* error, const char* text) {
  Send(connection, dbus_message_new_error(call, error, text));
}

void AnswerGet(DBusConnection* connection, DBusMessage* call) {
  const char* interface = nullptr;
  const char* property = nullptr;
  if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                             &property, DBUS_TYPE_INVALID))
    return Fail(connection, call, DBUS_ERROR_INVALID_ARGS, "Get takes (ss)");
  DBusMessage* reply = dbus_message_new_method_return(call);
  if (!reply) return;
  DBusMessageIter iter;
  dbus_message_iter_init_append(reply, &iter);
  if (std::string(interface) != kItemInterface || !AppendProperty(&iter, property)) {
    dbus_message_unref(reply);
    return Fail(connection, call, DBUS_ERROR_UNKNOWN_PROPERTY, property);
  }
  Send(connection, reply);
}

void AnswerGetAll(DBusConnection* connection, DBusMessage* call) {
  const char* interface = nullptr;
  if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID))
    return Fail(connection, call, DBUS_ERROR_INVALID_ARGS, "GetAll takes (s)");
  DBusMessage* reply = dbus_message_new_method_return(call);
  if (!reply) return;
  DBusMessageIter iter, dict, entry;
  dbus_message_iter_init_append(reply, &iter);
  dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
  // Another interface has no properties here: an empty dictionary.
  if (std::string(interface) == kItemInterface)
    for (const char* name : kProperties) {
      dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
      AppendString(&entry, DBUS_TYPE_STRING, name);
      AppendProperty(&entry, name);
      dbus_message_iter_close_container(&dict, &entry);
    }
  dbus_message_iter_close_container(&iter, &dict);
  Send(connection, reply);
}

// A click of the item reaches the owner as the mouse message it stands for.
void Click(DBusConnection* connection, DBusMessage* call, uint32_t mouseMessage) {
  if (tray.owner)
    PlatQueueMessage(tray.owner, PLAT_TRAY_MESSAGE, PLAT_TRAY_ICON_ID, intptr_t(mouseMessage));
  Send(connection, dbus_message_new_method_return(call));
}

DBusHandlerResult HandleCall(DBusConnection* connection, DBusMessage* call, void*) {
  if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL)
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  if (dbus_message_is_method_call(call, kItemInterface, "Activate")) {
    Click(connection, call, WM_LBUTTONDBLCLK);
  } else if (dbus_message_is_method_call(call, kItemInterface, "SecondaryActivate") ||
             dbus_message_is_method_call(call, kItemInterface, "ContextMenu")) {
    Click(connection, call, WM_RBUTTONUP);
  } else if (dbus_message_is_method_call(call, kItemInterface, "Scroll")) {
    Send(connection, dbus_message_new_method_return(call));  // the engine has no use for it
  } else if (dbus_message_is_method_call(call, kPropertiesInterface, "Get")) {
    AnswerGet(connection, call);
  } else if (dbus_message_is_method_call(call, kPropertiesInterface, "GetAll")) {
    AnswerGetAll(connection, call);
  } else if (dbus_message_is_method_call(call, kPropertiesInterface, "Set")) {
    Fail(connection, call, DBUS_ERROR_PROPERTY_READ_ONLY, "the properties are read-only");
  } else if (dbus_message_is_method_call(call, kIntrospectInterface, "Introspect")) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (reply) {
      const char* xml = kIntrospection;
      dbus_message_append_args(reply, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
    }
    Send(connection, reply);
  } else {
    Fail(connection, call, DBUS_ERROR_UNKNOWN_METHOD, dbus_message_get_member(call));
  }
  return DBUS_HANDLER_RESULT_HANDLED;
}

// ---------------------------------------------------------------------------------------------
// Joining and leaving the desktop

void Disconnect() {
  if (!tray.connection) return;
  DBusError error;
  dbus_error_init(&error);
  dbus_connection_unregister_object_path(tray.connection, kItemPath);
  dbus_bus_release_name(tray.connection, tray.name.c_str(), &error);
  dbus_error_free(&error);
  dbus_connection_flush(tray.connection);
  dbus_connection_close(tray.connection);
  dbus_connection_unref(tray.connection);
  tray.connection = nullptr;
}

// Asks the desktop's watcher to show the item; false without a watcher or when it refuses.
bool RegisterWithWatcher() {
  DBusMessage* call = dbus_message_new_method_call(
      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
      "RegisterStatusNotifierItem");
  if (!call) return false;
  const char* service = tray.name.c_str();
  dbus_message_append_args(call, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(tray.connection, call, kRegisterTimeoutMs, &error);
  dbus_message_unref(call);
  dbus_error_free(&error);
  if (!reply) return false;
  bool accepted = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
  dbus_message_unref(reply);
  return accepted;
}

// The session bus's address: the one the session exports, else the usual socket of the user's
// runtime folder. Empty when there is neither: the library's own fallback would start a bus
// daemon of its own, where no notification area could be.
std::string SessionBusAddress() {
  const char* exported = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (exported && *exported) return exported;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::string();
  std::string socket = std::string(runtime) + "/bus";
  return access(socket.c_str(), F_OK) == 0 ? "unix:path=" + socket : std::string();
}

// Connects to the session bus, takes the item's name, serves the item and registers it.
bool Connect() {
  std::string address = SessionBusAddress();
  if (address.empty()) return false;
  DBusError error;
  dbus_error_init(&error);
  tray.connection = dbus_connection_open_private(address.c_str(), &error);
  if (tray.connection && !dbus_bus_register(tray.connection, &error)) {
    dbus_connection_close(tray.connection);
    dbus_connection_unref(tray.connection);
    tray.connection = nullptr;
  }
  dbus_error_free(&error);
  if (!tray.connection) return false;
  // A bus that goes away ends the tray icon, not the program.
  dbus_connection_set_exit_on_disconnect(tray.connection, FALSE);
  tray.name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  static const DBusObjectPathVTable vtable = {nullptr, HandleCall, nullptr, nullptr, nullptr,
                                              nullptr};
  int owned = dbus_bus_request_name(tray.connection, tray.name.c_str(),
                                    DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
  dbus_error_free(&error);
  if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER ||
      !dbus_connection_register_object_path(tray.connection, kItemPath, &vtable, nullptr) ||
      !RegisterWithWatcher()) {
    Disconnect();
    return false;
  }
  return true;
}

void Signal(const char* name) {
  DBusMessage* signal = dbus_message_new_signal(kItemPath, kItemInterface, name);
  Send(tray.connection, signal);
}

}  // namespace

int SdlShowTrayIcon(PlatWindow* owner, const uint8_t* bgra16, const std::string& tooltip) {
  std::lock_guard<std::mutex> hold(trayMutex);
  tray.owner = owner;
  tray.argb = NetworkArgb(bgra16 ? bgra16 : SdlProgramIcon());
  tray.tooltip = tooltip;
  PlatSjisToUtf8(owner->title.data(), owner->title.size(), &tray.title);
  if (tray.connection) {
    // Already on the desktop: the host reads the new values when told.
    Signal("NewIcon");
    Signal("NewToolTip");
    Signal("NewTitle");
    dbus_connection_flush(tray.connection);
    return 0;
  }
  return Connect() ? 0 : -1;
}

void SdlRemoveTrayIcon() {
  std::lock_guard<std::mutex> hold(trayMutex);
  Disconnect();
  tray = TrayState();
}

void SdlPumpTray() {
  std::lock_guard<std::mutex> hold(trayMutex);
  if (!tray.connection) return;
  // A closed connection (the session ended) leaves the icon a record, as without a desktop.
  if (!dbus_connection_read_write(tray.connection, 0)) {
    Disconnect();
    return;
  }
  while (dbus_connection_dispatch(tray.connection) == DBUS_DISPATCH_DATA_REMAINS) {
  }
}
