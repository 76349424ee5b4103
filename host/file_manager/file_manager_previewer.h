#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/file_manager/passed_on_previewer.h"
#include "host/file_manager/previewer_dispatch.h"
#include "host/file_manager/previewer_interfaces.h"

class PreviewHost;
class PreviewWindow;

// Space in the file manager: the previewer service on the session bus, with
// notes shown in a preview window of this application (transient for the file
// manager's window, raised and focused) and every other file passed on to the
// previewer the desktop had. Left and Right in the note's window go back to
// the file manager as SelectionEvent, whose selection then sends the next
// file. The application is held while something is shown. Main thread only;
// the host outlives it.
class FileManagerPreviewer final : public PreviewerInterfaces::Calls, public PreviewerDispatch::Shows {
 public:
  // `folder`: where the private bus of the passed-on previewer lives.
  FileManagerPreviewer(PreviewHost& host, GDBusConnection* bus, std::filesystem::path folder);
  ~FileManagerPreviewer() override;
  FileManagerPreviewer(const FileManagerPreviewer&) = delete;
  FileManagerPreviewer& operator=(const FileManagerPreviewer&) = delete;

  // PreviewerInterfaces::Calls
  void showFile(const PreviewedFile& file, const WindowHandle& parent, bool closeIfShown, bool steers,
                const std::string& token) override;
  void close() override;
  bool visible() const override { return dispatch_.visible(); }

 private:
  // PreviewerDispatch::Shows
  void showNote(const std::filesystem::path& note, const WindowHandle& parent) override;
  void hideNote() override;
  void passOn(const std::string& uri, const WindowHandle& parent) override;
  void closePassedOn() override;
  void visibleChanged(bool visible) override;

  void forgetWindow();

  PreviewHost& host_;
  PreviewerDispatch dispatch_{*this};
  PassedOnPreviewer passedOn_;
  std::unique_ptr<PreviewerInterfaces> interfaces_;
  PreviewWindow* window_ = nullptr;  // the notes' window, shown or hidden, or null
  gulong windowGone_ = 0;
  bool steers_ = false;       // the last caller follows SelectionEvent
  std::string token_;         // the last call's activation token
  bool held_ = false;         // the application is held while something is shown
};
