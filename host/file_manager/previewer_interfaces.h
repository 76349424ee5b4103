#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>

#include "host/file_manager/previewed_file.h"
#include "host/file_manager/window_handle.h"

// The file managers' previewer interfaces on the session bus: GNOME Files'
// org.gnome.NautilusPreviewer (version 2 with ShowFile(ssb) and (ssbs), the
// Visible property and SelectionEvent; version 1 with ShowFile(sib)) at
// /org/gnome/NautilusPreviewer, and Nemo's org.nemo.Preview at
// /org/nemo/Preview. Owns both names (queued behind another owner, taken when
// it leaves) and answers every call at once: a malformed URI or handle with
// InvalidArgs, everything else by handing it to `calls` on the main thread.
// Created and destroyed on the main thread; `calls` outlives it.
class PreviewerInterfaces {
 public:
  static constexpr const char* gnomeName = "org.gnome.NautilusPreviewer";
  static constexpr const char* gnomePath = "/org/gnome/NautilusPreviewer";
  static constexpr const char* gnomeInterface2 = "org.gnome.NautilusPreviewer2";
  static constexpr const char* gnomeInterface1 = "org.gnome.NautilusPreviewer";
  static constexpr const char* nemoName = "org.nemo.Preview";
  static constexpr const char* nemoPath = "/org/nemo/Preview";
  static constexpr const char* nemoInterface = "org.nemo.Preview";

  // GTK's directions, as SelectionEvent carries them.
  static constexpr std::uint32_t directionLeft = 4, directionRight = 5;

  class Calls {
   public:
    virtual ~Calls() = default;
    // `steers`: the caller follows SelectionEvent (version 2), so Left and
    // Right belong to it; `token`: an activation token, or empty.
    virtual void showFile(const PreviewedFile& file, const WindowHandle& parent, bool closeIfShown, bool steers,
                          const std::string& token) = 0;
    virtual void close() = 0;
    virtual bool visible() const = 0;
  };

  PreviewerInterfaces(GDBusConnection* bus, Calls& calls);
  ~PreviewerInterfaces();
  PreviewerInterfaces(const PreviewerInterfaces&) = delete;
  PreviewerInterfaces& operator=(const PreviewerInterfaces&) = delete;

  // Tells the file manager that Visible changed.
  void visibleChanged(bool visible);
  // Asks the file manager to move its selection (directionLeft, directionRight).
  void selectionEvent(std::uint32_t direction);

  // Lets go of both names (the installed previewer takes them at its next
  // activation) and of the objects.
  void withdraw();

 private:
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer);
  static void methodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                         const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                         gpointer self);
  static GVariant* getProperty(GDBusConnection*, const char* sender, const char* path, const char* interface,
                               const char* property, GError** error, gpointer self);

  GDBusConnection* bus_;
  Calls& calls_;
  GDBusNodeInfo* node_ = nullptr;
  guint filter_ = 0;
  guint objects_[3] = {0, 0, 0};
  guint names_[2] = {0, 0};
};
