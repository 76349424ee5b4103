#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Links of a page to notes of its folder that are not there: found after the
// page has loaded, marked on the page (the host's style sheet shows them apart,
// see HostPageStyle) and named so on the status line, so that a reader sees
// before following one that it leads nowhere.
namespace MissingLinks {

// The attribute the host gives such a link on the page.
inline constexpr const char* attribute = "data-zarnok-missing";

// A script for the host's world whose value is every link target of the page,
// resolved, each once.
std::string collectScript();

// Of `uris`, the links from the page of `note` to notes that are not there.
// Looks at the file system: never on the main thread.
std::vector<std::string> missing(const std::vector<std::string>& uris, const std::filesystem::path& note);

// Runs missing() on a worker thread and hands its answer to `done` on the main
// thread, unless `alive` has been cancelled by then.
void find(std::vector<std::string> uris, std::filesystem::path note, GCancellable* alive,
          std::function<void(std::vector<std::string>)> done);

// A script for the host's world that marks the links to `missing` on the page.
std::string markScript(const std::vector<std::string>& missing);

// What the status line says of a link to a note that is not there, shown as
// `shown`.
std::string statusText(const std::string& shown);

}  // namespace MissingLinks
