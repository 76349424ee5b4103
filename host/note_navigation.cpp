#include "host/note_navigation.h"

NavigationDecision decideNavigation(const NavigationRequest& request, const std::filesystem::path& shown) {
  NavigationDecision decision;
  if (!request.newWindow && !request.pendingDocument.empty() && request.uri == request.pendingDocument) {
    decision.allow = true;
    decision.ownLoad = true;
    return decision;
  }
  decision.action = NoteLinks::classify(request.uri, shown);
  using Kind = NoteLinks::Action::Kind;
  if (decision.action.kind == Kind::stay) {
    // A footnote or heading of this page scrolls; the page itself is shown already.
    decision.allow = !request.newWindow && request.uri.find('#') != std::string_view::npos;
    return decision;
  }
  if (!request.followed) decision.action = NoteLinks::Action{};
  return decision;
}
