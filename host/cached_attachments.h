#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "host/mhtml_reply.h"

// Which attachments WebKit may keep in its memory cache between pages, and when
// what it keeps has gone stale. Fonts (the math fonts, the user's fonts) come
// with every reply under the same names and bytes; kept, they are decoded once
// instead of on every page. Images are never kept: their names are only
// positions in one note ("image-1"). Since a name is not its content, the
// fonts served so far are remembered by name with a fingerprint of their bytes,
// and a reply that brings other bytes under a known name says the cache must be
// emptied before its page loads. Plain value; one per web context.
class CachedAttachments {
 public:
  // Whether an attachment of this content type may stay in WebKit's memory cache.
  static bool cacheable(const std::string& contentType);

  // Takes note of the cacheable parts of `reply`, about to be shown. True when
  // one of them carries a name served before with other bytes: WebKit's memory
  // cache must then be emptied before the page loads (and all that was noted
  // before is forgotten, as the cache will be).
  bool admitStale(const MhtmlReply& reply);

 private:
  struct Fingerprint {
    std::size_t size = 0;
    std::size_t hash = 0;
    bool operator==(const Fingerprint&) const = default;
  };
  std::map<std::string, Fingerprint> served_;
};
