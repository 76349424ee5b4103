#pragma once

#include <filesystem>
#include <string_view>

#include "host/note_links.h"

// What the window does with a navigation its page asks for (WebKit's policy
// decision), decided from the request and the note shown alone, so that it is
// tested without a window.
struct NavigationRequest {
  std::string_view uri;    // the request's resolved URI
  bool newWindow = false;  // the page asks for a new window (target="_blank", window.open)
  bool followed = false;   // a link the reader clicked, not a frame, refresh, form or script
  std::string_view
      pendingDocument;  // the page the window began to load and WebKit has not asked about, or empty
};

struct NavigationDecision {
  bool allow = false;    // WebKit goes on: the window's own load, or a place within the page
  bool ownLoad = false;  // it is the pending document: no longer pending
  NoteLinks::Action
      action;  // when not allowed, what the window does instead (stay, refuse: nothing but a report)
};

// Decides `request` made by the page of `shown` (the file the window shows: the
// note, or its target when the note is a symbolic link). Only a link the reader
// follows leaves the page; whatever else asks to leave it is refused.
NavigationDecision decideNavigation(const NavigationRequest& request, const std::filesystem::path& shown);
