#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/fonts/font_choice.h"

// The "Fonts" dialog of a preview window: a family and weight for the text, the
// editor text and code from the platform's font chooser (each group may keep the
// default fonts), font files that are not installed, and Publish or Clear. The
// publisher runs off the main thread; its sentence is shown in the dialog, and
// `published` runs on the main thread after every successful publication. The
// object belongs to its GtkWindow; main thread only.
class FontsDialog {
 public:
  // Opens the dialog over `parent`; `published` re-renders the previews.
  static FontsDialog* open(GtkWindow* parent, std::function<void()> published);

  // What the test hook does in place of a person: sets the groups and files as
  // if chosen, then publishes (or clears) as the buttons do. `done` gets whether
  // it was published and the sentence shown.
  void choose(const FontChoice& choice);
  void publish(bool clear, std::function<void(bool, std::string)> done = {});

  // Fonts were published, by this dialog or by another program (`Zarnok fonts`):
  // the dialog reads what is published now and shows it, so that Publish never
  // silently undoes another publication; it says so when the change came from
  // elsewhere.
  void refresh();

  GtkWindow* window() const { return window_; }
  ~FontsDialog();

 private:
  struct Group {
    GtkCheckButton* use = nullptr;  // unchecked: the default fonts
    GtkFontButton* font = nullptr;
  };

  FontsDialog(GtkWindow* parent, std::function<void()> published);
  void showFiles();
  void addFile();
  void finished(bool published, const std::string& message);
  // Reads what is published now off the main thread; shows the reader's
  // sentence, or `said` when given, and the choice unless one was made since.
  void showPublished(std::string said);
  FontChoice picked() const;

  GtkWindow* window_ = nullptr;
  Group groups_[3];  // global, editor, code
  GtkLabel* files_ = nullptr;
  GtkLabel* status_ = nullptr;
  GtkWidget* buttons_ = nullptr;  // insensitive while the publisher runs
  std::vector<std::filesystem::path> chosenFiles_;
  bool chosen_ = false;        // choose() ran: what is published no longer sets the choices
  bool publishing_ = false;    // a publication of this dialog runs
  bool ownPublished_ = false;  // this dialog published last, and refresh() has not run since
  std::function<void()> published_;
  std::function<void(bool, std::string)> done_;  // the test hook's, for the running publication
  GCancellable* alive_ = g_cancellable_new();    // cancelled when the dialog goes
};
