#include "host/preview_engine.h"

#include <string>
#include <string_view>

#include "host/host_page_style.h"
#include "host/note_links.h"
#include "host/page_background.h"
#include "host/page_copy.h"

namespace {

constexpr const char* filterIdentifier = "zarnok-only-attachments";

// Every load is blocked except "cid:" attachments and the documents the host
// serves itself (their scheme handler refuses all but the view's own page).
constexpr const char* filterRules = R"([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^cid:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^zarnok-note:", "resource-type": ["document"]},
   "action": {"type": "ignore-previous-rules"}}
])";

// What a view remembers about the reply it shows; attached to the view.
struct ViewReply {
  std::shared_ptr<const MhtmlReply> reply;
  std::string documentUri;
  int missed = 0;
};

void respond(WebKitURISchemeRequest* request, const std::shared_ptr<const MhtmlReply>& reply,
             const std::string& data, const std::string& contentType, bool withPolicy) {
  // Served where they lie, not copied (a font may be tens of megabytes): the
  // bytes hold the reply, which the view may replace before WebKit has read them.
  GBytes* bytes = g_bytes_new_with_free_func(
      data.data(), data.size(),
      [](gpointer held) { delete static_cast<std::shared_ptr<const MhtmlReply>*>(held); },
      new std::shared_ptr<const MhtmlReply>(reply));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(data.size()));
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Pages and images never stay; fonts may (see CachedAttachments).
  soup_message_headers_append(
      headers, "Cache-Control",
      !withPolicy && CachedAttachments::cacheable(contentType) ? "max-age=31536000" : "no-store");
  if (withPolicy) {
    soup_message_headers_append(headers, "Content-Security-Policy", PreviewEngine::contentSecurityPolicy);
  } else {
    // Fonts are fetched in CORS mode; attachments belong to the page they came with.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void refuse(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

ViewReply* viewReply(WebKitWebView* view) {
  return static_cast<ViewReply*>(g_object_get_data(G_OBJECT(view), "zarnok-reply"));
}

}  // namespace

PreviewEngine::PreviewEngine(const std::filesystem::path& filterDirectory, std::function<void(bool)> ready)
    : ready_(std::move(ready)) {
  context_ = webkit_web_context_new();
  // A memory cache, so that the fonts every reply carries are decoded once, not on
  // every page (a third of a math note's load). Pages and images are served
  // "no-store", and a font that comes back with other bytes under its name empties
  // the cache first (load()), so no page meets an old attachment.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // Attachments only: a "cid:" request is answered from the view's reply.
  webkit_web_context_register_uri_scheme(context_, "cid", serveAttachment, this, nullptr);
  // Each view's page, under the document URI that links resolve against.
  const std::string documentScheme(NoteLinks::documentScheme);
  webkit_web_context_register_uri_scheme(context_, documentScheme.c_str(), serveDocument, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Fonts are fetched in CORS mode; attachments belong to the page they came with.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "cid");
  webkit_security_manager_register_uri_scheme_as_secure(security, "cid");
  webkit_security_manager_register_uri_scheme_as_secure(security, documentScheme.c_str());

  session_ = webkit_network_session_new_ephemeral();

  settings_ = webkit_settings_new();
  // Script runs only through the host's own isolated world, never from markup.
  webkit_settings_set_enable_javascript(settings_, TRUE);
  webkit_settings_set_enable_javascript_markup(settings_, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings_, FALSE);
  webkit_settings_set_enable_media(settings_, FALSE);
  webkit_settings_set_enable_media_stream(settings_, FALSE);
  webkit_settings_set_enable_mediasource(settings_, FALSE);
  webkit_settings_set_enable_encrypted_media(settings_, FALSE);
  webkit_settings_set_enable_media_capabilities(settings_, FALSE);
  webkit_settings_set_enable_webaudio(settings_, FALSE);
  webkit_settings_set_enable_webgl(settings_, FALSE);
  webkit_settings_set_enable_webrtc(settings_, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings_, FALSE);
  webkit_settings_set_enable_html5_database(settings_, FALSE);
  webkit_settings_set_enable_page_cache(settings_, FALSE);
  webkit_settings_set_enable_fullscreen(settings_, FALSE);
  webkit_settings_set_enable_developer_extras(settings_, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings_, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings_, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings_, FALSE);
  webkit_settings_set_allow_top_navigation_to_data_urls(settings_, FALSE);
  webkit_settings_set_allow_modal_dialogs(settings_, FALSE);
  // A note is a still page: compositing layers on the GPU cost the web process
  // about a hundred megabytes and give scrolling through text nothing it needs.
  webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A followed link would otherwise open a connection to its server before the
  // host has refused to go there; hints in the page would do the same.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view name = webkit_feature_get_identifier(feature);
    if (name == "LinkPreconnect" || name == "LinkDNSPrefetch" || name == "LinkPreconnectEarlyHints" ||
        name == "LinkPrefetch") {
      webkit_settings_set_feature_enabled(settings_, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);

  content_ = webkit_user_content_manager_new();
  WebKitUserStyleSheet* style =
      webkit_user_style_sheet_new(HostPageStyle::css, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content_, style);
  webkit_user_style_sheet_unref(style);
  const std::string copy = PageCopy::script();
  WebKitUserScript* copying = webkit_user_script_new_for_world(
      copy.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
      scriptWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, copying);
  webkit_user_script_unref(copying);
  // A view that is never shown starts the web process now, while the extension
  // renders the first note, and keeps it for every window after: views made
  // related to it share its process instead of starting one each.
  spare_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                          "network-session", session_, "settings", settings_,
                                                          "user-content-manager", content_, nullptr)));
  webkit_web_view_load_uri(spare_, "about:blank");
  compiling_ = g_cancellable_new();
  filterStore_ = webkit_user_content_filter_store_new(filterDirectory.c_str());
  GBytes* rules = g_bytes_new_static(filterRules, std::char_traits<char>::length(filterRules));
  webkit_user_content_filter_store_save(
      filterStore_, filterIdentifier, rules, compiling_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the engine is gone
        }
        auto* engine = static_cast<PreviewEngine*>(data);
        if (filter == nullptr) {
          g_printerr("Zarnok: cannot compile the content filter: %s\n",
                     error != nullptr ? error->message : "?");
          g_clear_error(&error);
          engine->ready_(false);
          return;
        }
        engine->filter_ = filter;
        webkit_user_content_manager_add_filter(engine->content_, filter);
        engine->ready_(true);
      },
      this);
  g_bytes_unref(rules);
}

PreviewEngine::~PreviewEngine() {
  g_cancellable_cancel(compiling_);
  g_clear_object(&compiling_);
  if (filter_ != nullptr) webkit_user_content_filter_unref(filter_);
  g_clear_object(&filterStore_);
  g_clear_object(&spare_);
  g_clear_object(&settings_);
  g_clear_object(&content_);
  g_clear_object(&session_);
  g_clear_object(&context_);
}

WebKitWebView* PreviewEngine::newView() {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", spare_, "settings",
                                            settings_, "user-content-manager", content_, nullptr));
  g_object_set_data_full(G_OBJECT(view), "zarnok-reply", new ViewReply,
                         [](gpointer data) { delete static_cast<ViewReply*>(data); });
  PageBackground::follow(view);
  return view;
}

void PreviewEngine::setReply(WebKitWebView* view, std::shared_ptr<const MhtmlReply> reply,
                             const std::string& documentUri) {
  ViewReply* state = viewReply(view);
  state->reply = std::move(reply);
  state->documentUri = documentUri;
  state->missed = 0;
}

void PreviewEngine::load(WebKitWebView* view, std::shared_ptr<const MhtmlReply> reply,
                         const std::string& documentUri) {
  const bool stale = reply != nullptr && attachments_.admitStale(*reply);
  setReply(view, reply, documentUri);
  if (!stale) {
    webkit_web_view_load_uri(view, documentUri.c_str());
    return;
  }
  struct Pending {
    WebKitWebView* view;
    std::shared_ptr<const MhtmlReply> reply;
  };
  webkit_website_data_manager_clear(
      webkit_network_session_get_website_data_manager(session_), WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
          g_printerr("Zarnok: cannot empty the page cache: %s\n", error != nullptr ? error->message : "?");
          g_clear_error(&error);
        }
        // Unless the view has been given another reply (or none) meanwhile.
        ViewReply* state = viewReply(pending->view);
        if (state->reply == pending->reply)
          webkit_web_view_load_uri(pending->view, state->documentUri.c_str());
        g_object_unref(pending->view);
      },
      new Pending{WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(reply)});
}

int PreviewEngine::missedAttachments(WebKitWebView* view) { return viewReply(view)->missed; }

void PreviewEngine::serveAttachment(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ViewReply* state = view != nullptr ? viewReply(view) : nullptr;
  const MhtmlReply::Part* part = state != nullptr && state->reply != nullptr
                                     ? state->reply->attachment(webkit_uri_scheme_request_get_uri(request))
                                     : nullptr;
  if (part == nullptr) {
    if (state != nullptr) ++state->missed;
    refuse(request, "no such attachment");
    return;
  }
  respond(request, state->reply, part->data, part->contentType, false);
}

void PreviewEngine::serveDocument(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ViewReply* state = view != nullptr ? viewReply(view) : nullptr;
  // Only the page the view was told to load: a document URI names a note for
  // links to resolve against, never a file to read.
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  uri = uri.substr(0, uri.find('#'));
  if (state == nullptr || state->reply == nullptr || uri != state->documentUri) {
    refuse(request, "not the page of this view");
    return;
  }
  respond(request, state->reply, state->reply->page.data, "text/html; charset=utf-8", true);
}
