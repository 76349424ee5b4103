/*
 * Shows the font choice in a GTK window and publishes it from a worker thread. The constructor
 * builds the widgets and starts a first reading of what is published; refresh and publish start
 * later jobs the same way, through runOffMainThread. The work half of a job uses only what it
 * captured by value, while the done half runs on the main thread and may touch the widgets.
 * Cancelling alive_ in the destructor keeps a late result from reaching a deleted dialog. The
 * widgets themselves hold the picked families, chosenFiles_ the files.
 */
#include "host/fonts/fonts_dialog.h"

#include <glib/gi18n-lib.h>

#include <memory>
#include <optional>
#include <utility>

#include "host/fonts/font_catalog.h"
#include "host/fonts/font_published.h"
#include "host/fonts/font_publisher_run.h"
#include "host/fonts/fonts_dialog_choice.h"

namespace {

// Both tables are indexed like groups_: global, editor, code. The names are translated when the
// check buttons are made.
constexpr const char* groupNames[] = {N_("Text"), N_("Editor text"), N_("Code")};
constexpr const char* defaultFonts[] = {"Sans 12", "Sans 12", "Monospace 12"};

// A publication (or the reading of what is published) run on a worker thread;
// the result comes back to the dialog unless it has gone.
struct Job {
  // One Job carries the work to the thread with an empty result, another carries the result back
  // with no work.
  std::function<std::pair<bool, std::string>()> work;
  std::pair<bool, std::string> result;
};

// Call it on the main thread: GTask delivers the result in the main context of the thread that
// made the task. The task keeps its own reference to `alive`, so the dialog may drop its reference
// while a job still runs. `done` is kept on the heap until the callback, which frees it whether or
// not it was called.
void runOffMainThread(GCancellable* alive, std::function<std::pair<bool, std::string>()> work,
                      std::function<void(bool, std::string)> done) {
  auto* finish = new std::function<void(bool, std::string)>(std::move(done));
  GTask* task = g_task_new(
      nullptr, alive,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool, std::string)>> finish(
            static_cast<std::function<void(bool, std::string)>*>(data));
        // Null when `alive` was cancelled, even if the worker had already returned a result; the
        // task then frees that result itself. Otherwise the ownership passes to this callback.
        auto* job = static_cast<Job*>(g_task_propagate_pointer(G_TASK(result), nullptr));
        if (job == nullptr) return;  // the dialog is gone
        (*finish)(job->result.first, job->result.second);
        delete job;
      },
      finish);
  // A job that has begun runs to its end: closing the dialog in the middle of a publication
  // withholds the result but does not stop the publisher.
  g_task_set_return_on_cancel(task, FALSE);
  g_task_set_task_data(task, new Job{std::move(work), {}},
                       [](gpointer data) { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    // The outcome needs a Job of its own, as the one in the task data is freed with the task.
    auto* outcome = new Job{nullptr, job->work()};
    g_task_return_pointer(task, outcome, [](gpointer data) { delete static_cast<Job*>(data); });
  });
  // The running thread holds its own reference, so the task lives on until its callback has run.
  g_object_unref(task);
}

}  // namespace

// The pointer returned is valid until the window is destroyed, which deletes the object; the
// caller must not delete it.
FontsDialog* FontsDialog::open(GtkWindow* parent, std::function<void()> published) {
  auto* dialog = new FontsDialog(parent, std::move(published));
  gtk_window_present(dialog->window_);
  return dialog;
}

FontsDialog::FontsDialog(GtkWindow* parent, std::function<void()> published)
    : published_(std::move(published)) {
  window_ = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(window_, _("Fonts"));
  gtk_window_set_transient_for(window_, parent);
  // Modal to its own preview only: the two share a window group of their own.
  gtk_window_group_add_window(gtk_window_get_group(parent), window_);
  gtk_window_set_modal(window_, TRUE);
  gtk_window_set_destroy_with_parent(window_, TRUE);
  // A plain pointer for code that has only the window to start from; it owns nothing.
  g_object_set_data(G_OBJECT(window_), "zarnok-fonts-dialog", this);

  // Three columns: rows 0 to 2 hold the groups, row 3 the files, row 4 the buttons and row 5 the
  // status. A font button spans columns 1 and 2, which row 3 divides between the file names and
  // the Add button.
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_widget_set_margin_start(grid, 18);
  gtk_widget_set_margin_end(grid, 18);
  gtk_widget_set_margin_top(grid, 18);
  gtk_widget_set_margin_bottom(grid, 18);
  for (int row = 0; row < 3; ++row) {
    Group& group = groups_[row];
    group.use = GTK_CHECK_BUTTON(gtk_check_button_new_with_label(_(groupNames[row])));
    group.font = GTK_FONT_BUTTON(gtk_font_button_new_with_font(defaultFonts[row]));
    // A family and its style (weight); the size is the page's own.
    gtk_font_chooser_set_level(
        GTK_FONT_CHOOSER(group.font),
        static_cast<GtkFontChooserLevel>(GTK_FONT_CHOOSER_LEVEL_FAMILY | GTK_FONT_CHOOSER_LEVEL_STYLE));
    gtk_widget_set_hexpand(GTK_WIDGET(group.font), TRUE);
    // SYNC_CREATE applies the state at once, so each font button starts insensitive beside its
    // unchecked box. Code that sets the box, as choose does, need not touch the sensitivity.
    g_object_bind_property(group.use, "active", group.font, "sensitive", G_BINDING_SYNC_CREATE);
    gtk_grid_attach(GTK_GRID(grid), GTK_WIDGET(group.use), 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), GTK_WIDGET(group.font), 1, row, 2, 1);
  }

  GtkWidget* filesTitle = gtk_label_new(_("Font files"));
  gtk_widget_set_halign(filesTitle, GTK_ALIGN_START);
  files_ = GTK_LABEL(gtk_label_new(""));
  gtk_label_set_wrap(files_, TRUE);
  gtk_widget_set_halign(GTK_WIDGET(files_), GTK_ALIGN_START);
  GtkWidget* add = gtk_button_new_with_mnemonic(_("_Add Font File…"));
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK needs; the
  // swapped connection passes `this` as its first argument.
  g_signal_connect_swapped(add, "clicked", G_CALLBACK(+[](FontsDialog* self) { self->addFile(); }), this);
  gtk_grid_attach(GTK_GRID(grid), filesTitle, 0, 3, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), GTK_WIDGET(files_), 1, 3, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), add, 2, 3, 1, 1);

  status_ = GTK_LABEL(gtk_label_new(_("Reading the fonts published now…")));
  gtk_label_set_wrap(status_, TRUE);
  gtk_label_set_max_width_chars(status_, 60);
  gtk_label_set_xalign(status_, 0);
  // Below the buttons, so that a sentence that wraps moves nothing.
  gtk_grid_attach(GTK_GRID(grid), GTK_WIDGET(status_), 0, 5, 3, 1);

  buttons_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons_, GTK_ALIGN_END);
  GtkWidget* clear = gtk_button_new_with_mnemonic(_("_Clear"));
  gtk_widget_set_tooltip_text(clear, _("Publish no fonts: previews use their defaults"));
  GtkWidget* close = gtk_button_new_with_mnemonic(_("_Close"));
  GtkWidget* publish = gtk_button_new_with_mnemonic(_("_Publish"));
  gtk_widget_add_css_class(publish, "suggested-action");
  g_signal_connect_swapped(clear, "clicked", G_CALLBACK(+[](FontsDialog* self) { self->publish(true); }),
                           this);
  g_signal_connect_swapped(publish, "clicked", G_CALLBACK(+[](FontsDialog* self) { self->publish(false); }),
                           this);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_window_destroy), window_);
  gtk_box_append(GTK_BOX(buttons_), clear);
  gtk_box_append(GTK_BOX(buttons_), close);
  gtk_box_append(GTK_BOX(buttons_), publish);
  gtk_grid_attach(GTK_GRID(grid), buttons_, 0, 4, 3, 1);
  gtk_window_set_child(window_, grid);
  gtk_window_set_default_widget(window_, publish);
  showFiles();

  // Ties the object's life to the window's, however the window goes: the Close button, the window
  // manager or the parent's destruction.
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](FontsDialog* self) { delete self; }), this);

  // With no sentence of its own to say, the first reading shows the reader's message.
  showPublished({});
}

// Also serves refresh(), which passes the sentence to show in place of the reader's.
void FontsDialog::showPublished(std::string said) {
  // What is published now, read as a preview reads it; the choices start from it.
  auto start = std::make_shared<std::optional<FontChoice>>();
  // Taken before the job starts, to be compared with chosen_ when the result arrives. A first
  // reading that finds no manifest leaves chosen_ false, so the next reading counts as a first one
  // too.
  const bool firstReading = !chosen_;
  runOffMainThread(
      alive_,
      [start] {
        const auto tool = bundledFontPublisher();
        if (!tool) return std::pair<bool, std::string>(false, _("The font publisher cannot be found."));
        const PublishedFonts fonts = readPublishedFonts(*tool);
        // Written by the worker and read only after the task has delivered its result, so it needs
        // no lock. It stays empty when there is no publisher or no manifest.
        if (fonts.manifest) *start = fontsDialogStart(*fonts.manifest);
        return std::pair<bool, std::string>(fonts.readable, fonts.message);
      },
      [this, start, said, firstReading](bool, std::string message) {
        gtk_label_set_text(status_, said.empty() ? message.c_str() : said.c_str());
        // At the start, unless a choice was made meanwhile; afterwards always.
        if (*start && (!firstReading || !chosen_)) choose(**start);
        // No manifest any more: the earlier choice is emptied, whereas a first reading leaves the
        // widgets as they were built.
        if (!*start && !firstReading) choose(FontChoice{});
      });
}

void FontsDialog::refresh() {
  // While a publication runs, the flag is left as it is. Afterwards the flag excuses one call:
  // after a successful Publish the first refresh() returns here and clears it, and a second one
  // reads what is published.
  const bool own = publishing_ || std::exchange(ownPublished_, false);
  if (own) return;  // it shows what it published
  showPublished(_("The fonts were changed outside this dialog, which now shows them."));
}

// Runs on the main thread, as the callbacks do, so none of them can be halfway through the object
// now; those still to come find the cancellation and leave it alone.
FontsDialog::~FontsDialog() {
  g_cancellable_cancel(alive_);
  g_clear_object(&alive_);
}

// Shows names without their directories, one to a line: /a/x.ttf and /b/y.otf appear as x.ttf and
// y.otf.
void FontsDialog::showFiles() {
  std::string text;
  for (const auto& file : chosenFiles_) text += (text.empty() ? "" : "\n") + file.filename().string();
  gtk_label_set_text(files_, text.empty() ? _("None: only installed fonts") : text.c_str());
}

// Returns at once; the answer comes later to the response handler. No window owns a native
// chooser, so the reference made here is kept until that handler releases it, whatever the answer.
void FontsDialog::addFile() {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      _("Add a Font File"), window_, GTK_FILE_CHOOSER_ACTION_OPEN, _("_Add"), _("_Cancel"));
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, _("TrueType and OpenType fonts"));
  gtk_file_filter_add_suffix(filter, "ttf");
  gtk_file_filter_add_suffix(filter, "otf");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  g_object_unref(filter);
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* native, int response, gpointer self) {
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native));
                       // Null for a file without a local path, such as one on some remote mounts;
                       // nothing is added then.
                       if (char* path = g_file_get_path(file)) {
                         auto* dialog = static_cast<FontsDialog*>(self);
                         dialog->chosenFiles_.emplace_back(path);
                         dialog->showFiles();
                         g_free(path);
                       }
                       g_object_unref(file);
                     }
                     g_object_unref(native);
                   }),
                   this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Reads families and weights back from the widgets, so main thread only. An unchecked group gives
// an empty list. The files are not included: publish passes them along separately.
FontChoice FontsDialog::picked() const {
  FontChoice choice;
  std::vector<FontRequest>* lists[] = {&choice.global, &choice.editor, &choice.code};
  for (int group = 0; group < 3; ++group) {
    if (!gtk_check_button_get_active(groups_[group].use)) continue;
    // A copy that belongs to the caller, or null when the button has no font selected.
    PangoFontDescription* description = gtk_font_chooser_get_font_desc(GTK_FONT_CHOOSER(groups_[group].font));
    if (description == nullptr) continue;
    const char* family = pango_font_description_get_family(description);
    if (family != nullptr) {
      // Pango's weights are already on the numeric scale of a request: its bold is 700. The size
      // is dropped.
      lists[group]->push_back(
          FontRequest{family, static_cast<std::int64_t>(pango_font_description_get_weight(description))});
    }
    pango_font_description_free(description);
  }
  return choice;
}

// A group has one font button, so only the first family of each list is shown: for A and then B,
// picked() later gives A alone. The files replace those listed before rather than adding to them.
void FontsDialog::choose(const FontChoice& choice) {
  chosen_ = true;
  const std::vector<FontRequest>* lists[] = {&choice.global, &choice.editor, &choice.code};
  for (int group = 0; group < 3; ++group) {
    const bool use = !lists[group]->empty();
    gtk_check_button_set_active(groups_[group].use, use);
    // An unused group keeps the font its button last showed, ready for when its box is checked.
    if (!use) continue;
    const FontRequest& request = lists[group]->front();
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, request.family.c_str());
    pango_font_description_set_weight(description,
                                      static_cast<PangoWeight>(request.weight.value_or(defaultFontWeight)));
    // Only for the button's own display, as picked() ignores sizes. Pango counts in 1024ths of a
    // point, so 12 points are 12288.
    pango_font_description_set_size(description, 12 * PANGO_SCALE);
    gtk_font_chooser_set_font_desc(GTK_FONT_CHOOSER(groups_[group].font), description);
    pango_font_description_free(description);
  }
  chosenFiles_ = choice.files;
  showFiles();
}

// One publication at a time: the insensitive buttons see to that for clicks, while a direct caller
// must wait for `done`, since a second call would replace the first one's done_. When clearing,
// the picks and files are not used.
void FontsDialog::publish(bool clear, std::function<void(bool, std::string)> done) {
  done_ = std::move(done);
  publishing_ = true;
  gtk_widget_set_sensitive(buttons_, FALSE);
  gtk_label_set_text(status_, clear ? _("Clearing…") : _("Publishing…"));
  // Copied here on the main thread, because the worker must not touch the widgets or a list that
  // addFile may change meanwhile.
  const FontChoice picked = this->picked();
  const auto files = chosenFiles_;
  runOffMainThread(
      alive_,
      [clear, picked, files] {
        const auto tool = bundledFontPublisher();
        if (!tool) return std::pair<bool, std::string>(false, _("The font publisher cannot be found."));
        FontPublisherResult result;
        if (clear) {
          result = runFontPublisher(FontPublicationInput(), *tool);
        } else {
          // Files are opened and checked only now, on the worker. A refused choice becomes an
          // ordinary failed result, so its sentence reaches the status label like the publisher's
          // own.
          try {
            result = publishFontChoice(fontsDialogChoice(picked, files), FontconfigCatalog(), *tool);
          } catch (const FontChoiceError& refusal) {
            result = FontPublisherResult{false, refusal.what()};
          }
        }
        return std::pair<bool, std::string>(result.published, result.message);
      },
      [this](bool published, std::string message) { finished(published, message); });
}

// The flags are settled before published_ runs, so that a refresh() it leads to already recognizes
// this dialog's own publication. After a failure ownPublished_ is false, and the next refresh()
// reads again.
void FontsDialog::finished(bool published, const std::string& message) {
  publishing_ = false;
  ownPublished_ = published;
  gtk_widget_set_sensitive(buttons_, TRUE);
  gtk_label_set_text(status_, message.c_str());
  if (published) published_();
  // done_ is emptied before the call, so that `done` may itself start another publication with a
  // new callback.
  if (auto done = std::exchange(done_, {})) done(published, message);
}
