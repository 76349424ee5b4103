#include "platform/base64.h"

#include <openssl/evp.h>

#include <algorithm>

std::string Base64::encode(const Bytes& data) {
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length: encode in slices that keep it in range
  // and are a multiple of three bytes, so no padding appears mid-stream.
  constexpr size_t slice = 3 * 1024 * 1024;
  size_t written = 0;
  for (size_t offset = 0; offset < data.size(); offset += slice) {
    size_t length = std::min(slice, data.size() - offset);
    written += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()) + written,
                                                   data.data() + offset, static_cast<int>(length)));
  }
  out.resize(written);
  return out;
}
