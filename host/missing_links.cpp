/*
 * Finds and marks dead note links in three steps: collectScript() yields the link targets of the
 * page, find() classifies them on a worker thread, and markScript() tags the elements whose
 * targets came back as missing. Both scripts read a.href, the resolved address, so the strings
 * must travel between them unchanged for the comparison to match.
 */
#include "host/missing_links.h"

#include <glib/gi18n-lib.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "host/formatted_text.h"
#include "host/json_text.h"
#include "host/note_links.h"

std::string MissingLinks::collectScript() {
  return "[...new Set([...document.querySelectorAll('a[href]')].map(a => a.href))]";
}

std::vector<std::string> MissingLinks::missing(const std::vector<std::string>& uris,
                                               const std::filesystem::path& note) {
  std::vector<std::string> found;
  for (const auto& uri : uris) {
    if (NoteLinks::classify(uri, note).kind == NoteLinks::Action::Kind::missing) found.push_back(uri);
  }
  return found;
}

// The lambdas given to GTask capture nothing, so everything they need travels in a Job that the
// task owns and deletes. The worker fills in `missing` before it returns the task, and the
// callback reads it only afterwards, so no lock is needed.
void MissingLinks::find(std::vector<std::string> uris, std::filesystem::path note, GCancellable* alive,
                        std::function<void(std::vector<std::string>)> done) {
  struct Job {
    std::vector<std::string> uris;
    std::filesystem::path note;
    std::function<void(std::vector<std::string>)> done;
    std::vector<std::string> missing;
  };
  GTask* task = g_task_new(
      nullptr, alive,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        // Cancelling does not interrupt the file checks; it only keeps `done` from being called,
        // which matters when what it captured may be gone.
        if (g_cancellable_is_cancelled(g_task_get_cancellable(G_TASK(result)))) return;
        job->done(std::move(job->missing));
      },
      nullptr);
  g_task_set_task_data(task, new Job{std::move(uris), std::move(note), std::move(done), {}},
                       [](gpointer job) { delete static_cast<Job*>(job); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    job->missing = MissingLinks::missing(job->uris, job->note);
    g_task_return_boolean(task, TRUE);
  });
  // The running task holds its own reference until the callback has run, so the creator's can go
  // now.
  g_object_unref(task);
}

std::string MissingLinks::markScript(const std::vector<std::string>& missing) {
  // The outer braces keep `missing` local to the block, so running the script again on the same
  // page does not redeclare a constant.
  return "{ const missing = new Set(" + jsonText(nlohmann::json(missing)) +
         "); document.querySelectorAll('a[href]').forEach(a => { if (missing.has(a.href)) a.setAttribute('" +
         attribute + "', ''); }); }";
}

std::string MissingLinks::statusText(const std::string& shown) {
  return formattedText(_("%s — no such note"), shown.c_str());
}
