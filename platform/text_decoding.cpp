#include "platform/text_decoding.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <limits>
#include <memory>

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

const char* converterName(TextDecoding::Encoding encoding) {
  switch (encoding) {
    case TextDecoding::Encoding::utf8: return "UTF-8";
    case TextDecoding::Encoding::utf16LittleEndian: return "UTF-16LE";
    case TextDecoding::Encoding::utf16BigEndian: return "UTF-16BE";
  }
  return nullptr;
}

// Text to UTF-16 with the converter stopping at the first invalid sequence
// instead of substituting U+FFFD.
std::optional<std::u16string> toUtf16(std::span<const std::uint8_t> bytes, TextDecoding::Encoding encoding) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(converterName(encoding), &status));
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;

  // Every input byte yields at most one UTF-16 unit, plus room for the terminator
  // that ICU writes when it fits.
  std::u16string units(bytes.size() + 1, u'\0');
  const int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                       reinterpret_cast<const char*>(bytes.data()),
                                       static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  units.resize(static_cast<size_t>(length));
  return units;
}

std::optional<std::string> toUtf8(const std::u16string& units) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // Preflight: u_strToUTF8 refuses unpaired surrogates with U_INVALID_CHAR_FOUND.
  u_strToUTF8(nullptr, 0, &length, units.data(), static_cast<int32_t>(units.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string text(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(text.data(), length, &length, units.data(), static_cast<int32_t>(units.size()), &status);
  // Filling the buffer exactly leaves no room for a terminator; that warning is fine.
  if (U_FAILURE(status)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> TextDecoding::decode(std::span<const std::uint8_t> bytes, Encoding encoding) {
  // ICU measures buffers in 32-bit counts.
  if (bytes.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  if (encoding == Encoding::utf8) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!isValidUtf8(text)) return std::nullopt;
    return std::string(text);
  }
  auto units = toUtf16(bytes, encoding);
  if (!units) return std::nullopt;
  return toUtf8(*units);
}

bool TextDecoding::isValidUtf8(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int64_t>(text.size());
  int64_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    // U8_NEXT reports ill-formed input (overlong forms, surrogates, truncated
    // sequences, lone continuation bytes) as a negative code point.
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) return false;
  }
  return true;
}
