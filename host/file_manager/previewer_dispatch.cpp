/*
 * Calls from the file manager act through shows_ and then, like the events from the two windows,
 * settle in become(), which sets state and URI together and reports only real changes of
 * visibility. Closes of the passed-on previewer are counted, because its answer to one comes back
 * later.
 */
#include "host/file_manager/previewer_dispatch.h"

#include <utility>

void PreviewerDispatch::showFile(const PreviewedFile& file, const WindowHandle& parent, bool closeIfShown) {
  if (closeIfShown && showing_ != Showing::nothing && file.uri == uri_) {
    close();
    return;
  }
  if (file.kind == PreviewedFile::Kind::note) {
    // The note's window comes up before the other previewer goes, so that
    // the desktop never shows neither.
    shows_.showNote(file.note, parent);
    if (showing_ == Showing::other) closePassedOn();
    become(Showing::note, file.uri);
  } else {
    shows_.passOn(file.uri, parent);
    passedOnOpen_ = true;
    if (showing_ == Showing::note) shows_.hideNote();
    become(Showing::other, file.uri);
  }
}

void PreviewerDispatch::close() {
  if (showing_ == Showing::note) shows_.hideNote();
  if (showing_ == Showing::other) closePassedOn();
  become(Showing::nothing, {});
}

void PreviewerDispatch::noteClosed() {
  if (showing_ == Showing::note) become(Showing::nothing, {});
}

void PreviewerDispatch::passedOnVisible(bool visible) {
  if (visible) return;
  // Suppose a note replaces a text file and a second text file follows at once: the false from
  // that one close takes the count from 1 to 0 and leaves the second file shown.
  if (closesPending_ > 0) {
    --closesPending_;
    return;
  }
  passedOnOpen_ = false;
  if (showing_ == Showing::other) become(Showing::nothing, {});
}

void PreviewerDispatch::passedOnFailed() {
  passedOnOpen_ = false;
  closesPending_ = 0;
  if (showing_ == Showing::other) become(Showing::nothing, {});
}

void PreviewerDispatch::closePassedOn() {
  // One close per opening: a surplus one would raise the count and swallow the user's own close
  // later.
  if (!std::exchange(passedOnOpen_, false)) return;
  ++closesPending_;
  shows_.closePassedOn();
}

void PreviewerDispatch::become(Showing showing, std::string uri) {
  const bool was = visible();
  showing_ = showing;
  uri_ = std::move(uri);
  if (visible() != was) shows_.visibleChanged(visible());
}
