#pragma once

#include <string>

#include "extension/preview_reply.h"

// Writes a reply as one MHTML document (multipart/related, RFC 2557): the page
// first, then each attachment with "Content-ID: <name>", its content type and
// base64 encoding. The root headers carry the reply's content size as
// X-Content-Width and X-Content-Height. Runs the reply's data-creation callback.
std::string mhtmlFromReply(PreviewReply& reply);
