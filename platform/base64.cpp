#include "platform/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One table per position in a group of four: each maps a character to its six
// bits already shifted into place, or to `invalid`, a bit no valid group sets, so
// one test of the OR of a whole group rejects every bad character at once.
constexpr std::uint32_t invalid = 0x01000000;

using Table = std::array<std::uint32_t, 256>;

constexpr Table makeTable(int shift) {
  Table table{};
  for (auto& entry : table) entry = invalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint32_t>(i) << shift;
  }
  return table;
}

constexpr Table table0 = makeTable(18);
constexpr Table table1 = makeTable(12);
constexpr Table table2 = makeTable(6);
constexpr Table table3 = makeTable(0);

inline std::uint32_t group(const unsigned char* in) {
  return table0[in[0]] | table1[in[1]] | table2[in[2]] | table3[in[3]];
}

}  // namespace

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

std::optional<Bytes> Base64::decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Bytes();

  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  std::size_t padding = 0;
  if (in[text.size() - 1] == '=') padding = in[text.size() - 2] == '=' ? 2 : 1;

  Bytes out(groups * 3 - padding);
  std::uint8_t* o = out.data();
  // Every group but the last is four alphabet characters.
  const unsigned char* end = in + (groups - 1) * 4;
  for (; in != end; in += 4, o += 3) {
    const std::uint32_t bits = group(in);
    if (bits & invalid) return std::nullopt;
    o[0] = static_cast<std::uint8_t>(bits >> 16);
    o[1] = static_cast<std::uint8_t>(bits >> 8);
    o[2] = static_cast<std::uint8_t>(bits);
  }

  // The last group: "xxxx", "xxx=" or "xx==".
  std::array<unsigned char, 4> last{in[0], in[1], in[2], in[3]};
  for (std::size_t i = 4 - padding; i < 4; ++i) last[i] = 'A';
  const std::uint32_t bits = group(last.data());
  if (bits & invalid) return std::nullopt;
  o[0] = static_cast<std::uint8_t>(bits >> 16);
  if (padding < 2) o[1] = static_cast<std::uint8_t>(bits >> 8);
  if (padding < 1) o[2] = static_cast<std::uint8_t>(bits);
  return out;
}
