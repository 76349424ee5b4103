/*
 * Wraps a page in a reply whose callback shares ownership of the content, so the page stays alive
 * until the data is asked for, even after the caller's own reference is gone.
 */
#include "extension/preview_reply.h"

#include "extension/preview_content.h"
#include "extension/preview_provider.h"
#include "platform/uniform_type.h"

PreviewReply makePreviewReply(std::shared_ptr<const PreviewContent> content) {
  PreviewReply made(std::string(UniformType::html), PreviewProvider::contentWidth,
                      PreviewProvider::contentHeight, [content](PreviewReply& reply) {
                        reply.stringEncoding = "utf-8";
                        // emplace keeps an entry that already exists, so a name left in the map
                        // would win over the content's.
                        reply.attachments.clear();
                        for (const auto& [name, attachment] : content->attachments) {
                          reply.attachments.emplace(
                              name, PreviewReplyAttachment{attachment.data,
                                                           UniformType::forMimeType(attachment.mimeType)});
                        }
                        return Bytes(content->html.begin(), content->html.end());
                      });
  made.sources = content->sources;
  made.notice = content->notice;
  return made;
}
