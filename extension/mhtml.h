#pragma once

#include <string>

#include "extension/preview_reply.h"

// Writes a reply as one MHTML document (multipart/related, RFC 2557): the page
// first, then each attachment with "Content-ID: <name>", its content type and
// base64 encoding. The root headers carry the reply's content size as
// X-Content-Width and X-Content-Height, the files the page was made from as one
// "X-Source-File: PATH" each (percent-encoded bytes, the note first), and a
// notice's message key as "X-Notice: KEY". Runs the reply's data-creation callback.
std::string mhtmlFromReply(PreviewReply& reply);
