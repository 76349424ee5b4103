#pragma once

#include <filesystem>
#include <string>

#include "host/file_manager/previewed_file.h"
#include "host/file_manager/window_handle.h"

// The file manager's previewer as one state: nothing shown, a note in Zarnok's
// window, or another file at the previewer the desktop had (the "passed-on"
// previewer). It decides what each call does and what the file manager is told
// of Visible; the bus and window code only carry it out, so that the rules are
// tested without either. Main thread only.
//
// Visible stays true through a hand-over between the two (a note, then a text
// file, then a note): the file manager forwards its arrow keys only while the
// preview is visible, so a gap there would lose a key.
class PreviewerDispatch {
 public:
  // What carries the decisions out.
  class Shows {
   public:
    virtual ~Shows() = default;
    virtual void showNote(const std::filesystem::path& note, const WindowHandle& parent) = 0;
    virtual void hideNote() = 0;
    virtual void passOn(const std::string& uri, const WindowHandle& parent) = 0;
    virtual void closePassedOn() = 0;
    virtual void visibleChanged(bool visible) = 0;
  };

  enum class Showing { nothing, note, other };

  explicit PreviewerDispatch(Shows& shows) : shows_(shows) {}

  // A ShowFile call: shows `file` over `parent`, or closes what is shown when
  // `closeIfShown` and it is `file` already.
  void showFile(const PreviewedFile& file, const WindowHandle& parent, bool closeIfShown);
  // A Close call: nothing is shown any more.
  void close();
  // The user closed the note's window (Space, Escape, the close button).
  void noteClosed();
  // The passed-on previewer says whether its window is up.
  void passedOnVisible(bool visible);
  // The passed-on previewer could not show the file (it is missing or failed);
  // the file went elsewhere (its default application), nothing is shown here.
  void passedOnFailed();

  bool visible() const { return showing_ != Showing::nothing; }
  Showing showing() const { return showing_; }
  const std::string& shownUri() const { return uri_; }

 private:
  void become(Showing showing, std::string uri);
  void closePassedOn();

  Shows& shows_;
  Showing showing_ = Showing::nothing;
  std::string uri_;  // what is shown, as the call named it
  // Whether the passed-on previewer was asked to show something since it was
  // last closed, and how many of our closes have not yet come back as its
  // Visible false: only a false beyond those is its user closing it.
  bool passedOnOpen_ = false;
  int closesPending_ = 0;
};
