#pragma once

// The host's own additions to every page, as a user style sheet: links to notes
// that are not there (see MissingLinks) are shown apart, and a printed page
// carries no focus ring of the link clicked last. User rules marked important
// win over whatever the page says.
namespace HostPageStyle {

inline constexpr const char* css =
    "a[data-zarnok-missing] {"
    "  color: var(--qv-muted, GrayText) !important;"
    // Longhands: WebKit's text-decoration shorthand takes the line alone.
    "  text-decoration-line: underline !important;"
    "  text-decoration-style: dashed !important;"
    "}"
    "@media print {"
    "  :focus, :focus-visible { outline: none !important; }"
    "}";

}  // namespace HostPageStyle
