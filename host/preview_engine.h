#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/cached_attachments.h"
#include "host/mhtml_reply.h"

// What every preview's web view shares, made once per application: a web context
// that serves each view's page under its document URI, with a security policy of
// the host's own in the response headers, and "cid:" URIs from the reply the view
// shows; an ephemeral network session (nothing written to disk); and a content
// filter that blocks every other load. Lives on the main thread; owns its GObjects.
class PreviewEngine {
 public:
  // Compiles the content filter into `filterDirectory` (private to this user)
  // and calls `ready` on the main loop once views may load pages; `ready(false)`
  // when the filter could not be compiled, in which case nothing may be loaded.
  PreviewEngine(const std::filesystem::path& filterDirectory, std::function<void(bool)> ready);

  // Whether the content filter is in place; views made before may not load yet.
  bool ready() const { return filter_ != nullptr; }
  ~PreviewEngine();
  PreviewEngine(const PreviewEngine&) = delete;
  PreviewEngine& operator=(const PreviewEngine&) = delete;

  // The isolated script world of the host's own scripts: the page's script
  // (which never runs) cannot see them, nor they the page's.
  static constexpr const char* scriptWorld = "zarnok-host";

  // A new web view with the preview's settings: script in markup, plug-ins,
  // media, WebGL, WebAudio and storage off; the content filter installed once it
  // is compiled (views share one content manager, with the host's style sheet
  // and its copy handling); its background in the colour scheme's colour. The
  // caller owns the floating reference.
  WebKitWebView* newView();

  // The policy every page is served with, whatever the page says of itself:
  // inline styles, images and fonts from "cid:" only; no script, frame,
  // connection, form or base URL.
  static constexpr const char* contentSecurityPolicy =
      "default-src 'none'; style-src 'unsafe-inline'; img-src cid:; font-src cid:; frame-src 'none'; "
      "base-uri 'none'; form-action 'none'";

  // The reply a view shows next, as the page of `documentUri` (which the view is
  // then to load) with its attachments for "cid:" requests. The reply must stay
  // alive while set. Null: nothing is served.
  static void setReply(WebKitWebView* view, std::shared_ptr<const MhtmlReply> reply,
                       const std::string& documentUri = {});

  // Sets the reply and loads its page in `view`, once WebKit's memory cache holds
  // nothing stale for it (which may take a turn of the main loop; a reply set
  // meanwhile wins).
  void load(WebKitWebView* view, std::shared_ptr<const MhtmlReply> reply, const std::string& documentUri);

  // "cid:" requests that named no attachment of the view's reply, since the
  // last setReply: loads the page asked for and did not get.
  static int missedAttachments(WebKitWebView* view);

 private:
  static void serveAttachment(WebKitURISchemeRequest* request, gpointer engine);
  static void serveDocument(WebKitURISchemeRequest* request, gpointer engine);

  WebKitWebContext* context_ = nullptr;
  WebKitNetworkSession* session_ = nullptr;
  WebKitUserContentFilterStore* filterStore_ = nullptr;
  WebKitUserContentFilter* filter_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* spare_ = nullptr;  // keeps a web process running for the next window
  GCancellable* compiling_ = nullptr;
  std::function<void(bool)> ready_;
  CachedAttachments attachments_;  // what WebKit's memory cache may hold
};
