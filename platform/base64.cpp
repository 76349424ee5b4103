#include "platform/base64.h"

#include <openssl/evp.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Decodes `count` groups of four alphabet characters into 3 * count bytes; false
// at the first character outside the alphabet ("=" included).
bool decodeGroupsScalar(const unsigned char* in, std::size_t count, std::uint8_t* o) {
  for (; count != 0; --count, in += 4, o += 3) {
    const std::uint32_t bits = group(in);
    if (bits & invalid) return false;
    o[0] = static_cast<std::uint8_t>(bits >> 16);
    o[1] = static_cast<std::uint8_t>(bits >> 8);
    o[2] = static_cast<std::uint8_t>(bits);
  }
  return true;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZARNOK_BASE64_AVX2 1

// The same, 32 characters at a time. Each character is classified by its two
// nibbles: a table per nibble gives a set of class bits, and a character is in
// the alphabet exactly when its two sets share no bit (every byte from 0x80 up,
// "=", spaces, line breaks and the URL-safe "-" and "_" all share one). The
// class of the high nibble (and "/" apart) also gives the offset that turns the
// character into its six bits; multiply-adds then pack four six-bit values into
// three bytes.
__attribute__((target("avx2"))) bool decodeGroupsAvx2(const unsigned char* in, std::size_t count,
                                                       std::uint8_t* o) {
  const __m256i lutLow = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a,
                                          0x1b, 0x1b, 0x1b, 0x1a, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
  const __m256i lutHigh = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                           -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8(0x2f);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                        9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  // Eight groups per step; a step stores 32 bytes of which 24 count, so the
  // last step that could run past the output is left to the scalar loop.
  while (count >= 11) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i low = _mm256_and_si256(text, nibble);
    const __m256i classHigh = _mm256_shuffle_epi8(lutHigh, high);
    const __m256i classLow = _mm256_shuffle_epi8(lutLow, low);
    if (!_mm256_testz_si256(classLow, classHigh)) return false;
    const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), high));
    const __m256i sixes = _mm256_add_epi8(text, roll);
    const __m256i pairs = _mm256_maddubs_epi16(sixes, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), gather);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
    in += 32;
    o += 24;
    count -= 8;
  }
  return decodeGroupsScalar(in, count, o);
}
#endif

bool decodeGroups(const unsigned char* in, std::size_t count, std::uint8_t* o) {
#ifdef ZARNOK_BASE64_AVX2
  if (__builtin_cpu_supports("avx2")) return decodeGroupsAvx2(in, count, o);
#endif
  return decodeGroupsScalar(in, count, o);
}

}  // namespace

std::string Base64::encode(std::span<const std::uint8_t> data) {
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
  Bytes out(text.size() / 4 * 3);
  const auto size = decode(text, out.data());
  if (!size) return std::nullopt;
  out.resize(*size);
  return out;
}

std::optional<std::size_t> Base64::decode(std::string_view text, std::uint8_t* out) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return 0;

  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  std::size_t padding = 0;
  if (in[text.size() - 1] == '=') padding = in[text.size() - 2] == '=' ? 2 : 1;

  // The last group is read before anything is written: in place, the bytes of
  // the groups before it may reach into it.
  std::array<unsigned char, 4> last{};
  std::copy_n(in + text.size() - 4, 4, last.begin());
  for (std::size_t i = 4 - padding; i < 4; ++i) last[i] = 'A';

  // Every group but the last is four alphabet characters.
  if (!decodeGroups(in, groups - 1, out)) return std::nullopt;

  // The last group: "xxxx", "xxx=" or "xx==".
  const std::uint32_t bits = group(last.data());
  if (bits & invalid) return std::nullopt;
  std::uint8_t* o = out + (groups - 1) * 3;
  *o++ = static_cast<std::uint8_t>(bits >> 16);
  if (padding < 2) *o++ = static_cast<std::uint8_t>(bits >> 8);
  if (padding < 1) *o++ = static_cast<std::uint8_t>(bits);
  return static_cast<std::size_t>(o - out);
}
