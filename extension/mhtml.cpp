/*
 * Builds a multipart message in one string: root headers, the page, the attachments and a closing
 * delimiter, with an empty line between each set of headers and its body. The page and every
 * attachment go through the same base64 wrapping, so their bytes cannot disturb the line
 * structure.
 */
#include "extension/mhtml.h"

#include <uuid/uuid.h>

#include "platform/base64.h"
#include "platform/percent_encoding.h"

namespace {

// The longest encoded line MIME allows, not counting its CRLF.
constexpr size_t lineLength = 76;

void appendBase64(std::string& out, const Bytes& data) {
  const std::string encoded = Base64::encode(data);
  // The last line takes what is left: 100 encoded characters give lines of 76 and 24. It ends in
  // CRLF too, so the delimiter after it starts on its own line.
  for (size_t offset = 0; offset < encoded.size(); offset += lineLength) {
    out.append(encoded, offset, lineLength);
    out += "\r\n";
  }
}

std::string boundary() {
  uuid_t id;
  uuid_generate_random(id);
  // Holds the 36 characters of a UUID and the terminating null.
  char text[37];
  uuid_unparse_lower(id, text);
  // Base64 bodies never contain "-" or "_", so this cannot occur inside a part.
  return std::string("----=_ZarnokPart_") + text;
}

}  // namespace

std::string mhtmlFromReply(PreviewReply& reply) {
  const Bytes page = reply.createData();
  const std::string separator = boundary();

  std::string out;
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/related; type=\"" + reply.contentType() + "\"; boundary=\"" + separator + "\"\r\n";
  out += "X-Content-Width: " + std::to_string(reply.width()) + "\r\n";
  out += "X-Content-Height: " + std::to_string(reply.height()) + "\r\n";
  // Percent-encoded, so that any file name fits a header line.
  for (const auto& source : reply.sources) out += "X-Source-File: " + PercentEncoding::encodePath(source) + "\r\n";
  if (!reply.notice.empty()) out += "X-Notice: " + PercentEncoding::encodePath(reply.notice) + "\r\n";
  out += "\r\n";

  out += "--" + separator + "\r\n";
  out += "Content-Type: " + reply.contentType() + "; charset=" + reply.stringEncoding + "\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "Content-Location: cid:page\r\n\r\n";
  appendBase64(out, page);

  for (const auto& [name, attachment] : reply.attachments) {
    out += "--" + separator + "\r\n";
    out += "Content-Type: " + attachment.contentType + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-ID: <" + name + ">\r\n\r\n";
    appendBase64(out, attachment.data);
  }
  // The trailing "--" marks the end of the last part.
  out += "--" + separator + "--\r\n";
  return out;
}
