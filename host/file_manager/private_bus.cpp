/*
 * Starts a dbus-daemon with a configuration written for it, reads the address it prints and
 * connects to that address. The steps form one chain from the constructor through addressRead() to
 * finish(), and a failure other than cancellation ends in finish(nullptr). The waits are
 * asynchronous and share cancellable_, which the destructor cancels, so a callback has to look for
 * cancellation before it touches the object.
 */
#include "host/file_manager/private_bus.h"

#include <signal.h>
#include <sys/prctl.h>

#include <string>
#include <utility>

namespace {

// A folder name may hold & or <, which would otherwise break the XML.
std::string escaped(const std::string& text) {
  char* markup = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = markup;
  g_free(markup);
  return out;
}

}  // namespace

std::string PrivateBus::configuration(const std::filesystem::path& folder,
                                      const std::vector<std::filesystem::path>& serviceFolders) {
  // With unix:dir the daemon picks a socket name of its own inside the folder, so the address is
  // known only from its output. No standard service folders are included, which leaves just those
  // listed below.
  std::string text =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>session</type>\n"
      "  <keep_umask/>\n"
      "  <listen>unix:dir=" +
      escaped(folder.string()) +
      "</listen>\n"
      "  <auth>EXTERNAL</auth>\n"
      "  <policy context=\"default\">\n"
      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
      "    <allow eavesdrop=\"true\"/>\n"
      "    <allow own=\"*\"/>\n"
      "  </policy>\n";
  for (const auto& services : serviceFolders) text += "  <servicedir>" + escaped(services.string()) + "</servicedir>\n";
  text += "</busconfig>\n";
  return text;
}

PrivateBus::PrivateBus(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& serviceFolders,
                       std::function<void(GDBusConnection*)> connected)
    : connected_(std::move(connected)) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const auto config = folder / "bus.conf";
  const std::string text = configuration(folder, serviceFolders);
  GError* error = nullptr;
  if (!g_file_set_contents(config.c_str(), text.c_str(), static_cast<gssize>(text.size()), &error)) {
    g_error_free(error);
    // Reported from the main loop, so that `connected` does not run while the constructor is still
    // at work.
    g_idle_add_once([](gpointer self) { static_cast<PrivateBus*>(self)->finish(nullptr); }, this);
    return;
  }
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  // What the daemon starts learns this bus's address from the daemon itself,
  // never the desktop's from us.
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE"})
    g_subprocess_launcher_unsetenv(launcher, name);
  // Runs in the child between fork and exec; the setting survives the exec into dbus-daemon.
  g_subprocess_launcher_set_child_setup(
      launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
  const std::string configArgument = "--config-file=" + config.string();
  // --nofork keeps the daemon as our direct child, which the death signal and the destructor's
  // forced exit depend on. --print-address=1 writes to standard output, the pipe read below.
  daemon_ = g_subprocess_launcher_spawn(launcher, &error, "dbus-daemon", "--nofork", "--print-address=1",
                                        configArgument.c_str(), nullptr);
  g_object_unref(launcher);
  if (daemon_ == nullptr) {
    g_error_free(error);
    g_idle_add_once([](gpointer self) { static_cast<PrivateBus*>(self)->finish(nullptr); }, this);
    return;
  }
  output_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
  g_data_input_stream_read_line_async(
      output_, G_PRIORITY_DEFAULT, cancellable_,
      [](GObject* stream, GAsyncResult* result, gpointer self) {
        // Finished before `self` is touched: a cancelled read arrives after
        // the object is gone.
        GError* error = nullptr;
        char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(stream), result, nullptr, &error);
        if (line == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;
        }
        // A null line without an error means that the daemon closed its output before printing;
        // addressRead() takes it as a failure.
        if (error != nullptr) g_error_free(error);
        static_cast<PrivateBus*>(self)->addressRead(line);
        g_free(line);
      },
      this);
}

PrivateBus::~PrivateBus() {
  g_cancellable_cancel(cancellable_);
  // Removes a failure report still queued with `this` as its data.
  g_idle_remove_by_data(this);
  if (output_ != nullptr) g_object_unref(output_);
  if (daemon_ != nullptr) {
    g_subprocess_force_exit(daemon_);
    g_object_unref(daemon_);
  }
  g_object_unref(cancellable_);
}

void PrivateBus::addressRead(const char* line) {
  if (line == nullptr || *line == '\0') {
    finish(nullptr);
    return;
  }
  g_dbus_connection_new_for_address(
      line,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_,
      [](GObject*, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
        if (connection == nullptr) {
          const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          g_error_free(error);
          // When cancelled, `self` may be gone. Other errors fall through and report null.
          if (cancelled) return;
        }
        static_cast<PrivateBus*>(self)->finish(connection);
        // The callback only borrows the connection: to keep it, it must take a reference of its
        // own.
        if (connection != nullptr) g_object_unref(connection);
      },
      this);
}

void PrivateBus::finish(GDBusConnection* connection) {
  // connected_ is emptied before the call, so it runs at most once, and the callback may destroy
  // this object, which is not touched afterwards.
  if (connected_) std::exchange(connected_, {})(connection);
}
