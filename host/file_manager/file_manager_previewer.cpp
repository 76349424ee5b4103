/*
 * Joins three parts: the D-Bus interfaces bring calls in, the dispatch decides what they lead to,
 * and its decisions come back as showNote(), passOn(), hideNote() and visibleChanged(). One
 * preview window is reused from note to note; it is destroyed when visibleChanged() hears that
 * nothing is shown. If the window goes by other means, its destroy signal tells the dispatch.
 * Where this class destroys it, forgetWindow() runs first, so that no such report is made.
 */
#include "host/file_manager/file_manager_previewer.h"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "host/file_manager/transient_parent.h"
#include "host/preview_window.h"

FileManagerPreviewer::FileManagerPreviewer(PreviewHost& host, GDBusConnection* bus, std::filesystem::path folder)
    : host_(host),
      passedOn_(std::move(folder), ServiceFolders::processEnvironment(),
                PassedOnPreviewer::Events{
                    [this](bool visible) { dispatch_.passedOnVisible(visible); },
                    [this](std::uint32_t direction) {
                      // Its Left and Right move the file manager's selection, as ours do.
                      host_.report(nlohmann::json{{"event", "file-manager-selection"}, {"direction", direction}});
                      interfaces_->selectionEvent(direction);
                    },
                    [this](const std::string& uri) {
                      host_.report(nlohmann::json{{"event", "file-manager-opened-elsewhere"}, {"uri", uri}});
                      dispatch_.passedOnFailed();
                    }}),
      interfaces_(std::make_unique<PreviewerInterfaces>(bus, *this)) {
  host_.report(nlohmann::json{{"event", "file-manager-service"}});
}

FileManagerPreviewer::~FileManagerPreviewer() {
  // Gone first, so that calls no longer reach an object being taken apart.
  interfaces_.reset();
  if (window_ != nullptr) {
    GtkWindow* window = window_->window();
    forgetWindow();
    gtk_window_destroy(window);
  }
  // Gives back the hold visibleChanged() took, if something was still shown.
  if (held_) g_application_release(G_APPLICATION(host_.application()));
}

void FileManagerPreviewer::showFile(const PreviewedFile& file, const WindowHandle& parent, bool closeIfShown,
                                    bool steers, const std::string& token) {
  // Stored before the dispatch runs, since showNote() reads the token and the window's step
  // handler reads steers_.
  steers_ = steers;
  token_ = token;
  host_.report(nlohmann::json{{"event", "file-manager-show"},
                              {"uri", file.uri},
                              {"note", file.kind == PreviewedFile::Kind::note},
                              {"closeIfShown", closeIfShown}});
  dispatch_.showFile(file, parent, closeIfShown);
}

void FileManagerPreviewer::close() { dispatch_.close(); }

void FileManagerPreviewer::showNote(const std::filesystem::path& note, const WindowHandle& parent) {
  if (window_ == nullptr) {
    window_ = PreviewWindow::open(host_, note);
    // Reads steers_ at each step, so the window follows its latest caller although it was opened
    // for an earlier one.
    window_->steerSteps([this](int step) {
      if (!steers_) return false;  // a file manager without the signal: the folder's order
      const auto direction = step > 0 ? PreviewerInterfaces::directionRight : PreviewerInterfaces::directionLeft;
      host_.report(nlohmann::json{{"event", "file-manager-selection"}, {"direction", direction}});
      interfaces_->selectionEvent(direction);
      return true;
    });
    windowGone_ = g_signal_connect_swapped(window_->window(), "destroy", G_CALLBACK(+[](gpointer self) {
                                             auto* previewer = static_cast<FileManagerPreviewer*>(self);
                                             // Cleared before noteClosed(), so that a
                                             // visibleChanged(false) it leads to finds no window
                                             // and does not destroy this one again.
                                             previewer->window_ = nullptr;
                                             previewer->windowGone_ = 0;
                                             previewer->dispatch_.noteClosed();
                                           }),
                                           this);
  } else if (window_->note() != note) {
    // Reached only for a different note; the same one is just presented again.
    window_->show(note);
  }
  GtkWindow* window = window_->window();
  setTransientParent(window, parent);
  if (!token_.empty()) gtk_window_set_startup_id(window, token_.c_str());
  gtk_window_present(window);
}

void FileManagerPreviewer::hideNote() {
  // Hidden, not destroyed: the replies it made ready for the neighbours stay
  // for the next note the file manager sends.
  if (window_ != nullptr) gtk_widget_set_visible(GTK_WIDGET(window_->window()), false);
}

void FileManagerPreviewer::passOn(const std::string& uri, const WindowHandle& parent) {
  host_.report(nlohmann::json{{"event", "file-manager-passed-on"}, {"uri", uri}});
  passedOn_.show(uri, parent);
}

void FileManagerPreviewer::closePassedOn() { passedOn_.close(); }

void FileManagerPreviewer::visibleChanged(bool visible) {
  host_.report(nlohmann::json{{"event", "file-manager-visible"}, {"visible", visible}});
  if (interfaces_) interfaces_->visibleChanged(visible);
  // Holds and releases must pair up: true, true, false gives one hold and one release.
  if (visible != held_) {
    held_ = visible;
    if (visible) {
      g_application_hold(G_APPLICATION(host_.application()));
    } else {
      g_application_release(G_APPLICATION(host_.application()));
    }
  }
  // Nothing shown any more: the hidden window goes.
  if (!visible && window_ != nullptr) {
    // Were the window not forgotten before it is destroyed, its handler would call noteClosed()
    // while this change is still being handled.
    GtkWindow* window = window_->window();
    forgetWindow();
    gtk_window_destroy(window);
  }
}

// Cuts both ties to this object, the destroy handler and the step callback, but leaves the window
// alive. The caller has to take the GtkWindow beforehand, as window_ is null afterwards.
void FileManagerPreviewer::forgetWindow() {
  if (windowGone_ != 0) g_signal_handler_disconnect(window_->window(), std::exchange(windowGone_, 0));
  window_->steerSteps({});
  window_ = nullptr;
}
