/*
 * Fingerprints the fonts of each reply by size and hash and compares them with those remembered by
 * name.
 */
#include "host/cached_attachments.h"

#include <functional>
#include <string_view>

#include "platform/ascii.h"

bool CachedAttachments::cacheable(const std::string& contentType) {
  return Ascii::startsWithFolded(contentType, "font/");
}

bool CachedAttachments::admitStale(const MhtmlReply& reply) {
  std::map<std::string, Fingerprint> incoming;
  bool stale = false;
  for (const auto& [name, part] : reply.parts) {
    if (!cacheable(part.contentType)) continue;
    const Fingerprint print{part.data.size(), std::hash<std::string_view>{}(part.data)};
    if (auto known = served_.find(name); known != served_.end() && !(known->second == print)) stale = true;
    incoming.emplace(name, print);
  }
  // Cleared before the merge, because merge keeps an entry already there and the old fingerprint
  // would survive.
  if (stale) served_.clear();
  served_.merge(incoming);
  return stale;
}
