/*
 * Gives one render's scripts an object of callbacks for drawing, looking up, keeping and attaching
 * pictures. Drawings go through the function given at construction, and lookups through a cache
 * this object only refers to, so kept pictures can serve later renders. Attachments, their
 * numbering and their byte total live here and belong to this render alone.
 */
#include "extension/render_pictures.h"

#include <optional>
#include <string>
#include <utility>

namespace {

// The text form of the first argument; nothing for a missing argument or one
// without a string form, which the functions answer like an unknown key.
std::optional<std::string> textArgument(std::span<const ScriptValue> arguments, std::size_t index) {
  if (arguments.size() <= index || !arguments[index].isString()) return std::nullopt;
  return arguments[index].toStringWithoutException();
}

// The time a drawing may take: the argument in milliseconds when it is a
// number, never below nothing nor above drawingLimit.
std::chrono::milliseconds budgetArgument(std::span<const ScriptValue> arguments, std::size_t index) {
  if (arguments.size() <= index || !arguments[index].isNumber()) return RenderPictures::drawingLimit;
  const double milliseconds = arguments[index].toNumber();
  // The negated test also catches NaN, for which the comparison is false, so NaN gives 0 and never
  // reaches the cast.
  if (!(milliseconds > 0)) return std::chrono::milliseconds(0);
  // Compared as a double before the cast, since infinity or a huge number would not fit the
  // integer. 4000 and above give the limit; 1500.9 is cut to 1500.
  if (milliseconds >= static_cast<double>(RenderPictures::drawingLimit.count()))
    return RenderPictures::drawingLimit;
  return std::chrono::milliseconds(static_cast<long long>(milliseconds));
}

}  // namespace

ScriptValue RenderPictures::attach(ScriptContext& context, std::string picture) {
  const auto size = static_cast<std::int64_t>(picture.size());
  // total_ never passes totalLimit, so the subtraction cannot go negative. With 7 MiB attached, a
  // picture of 1 MiB still fits and one byte more is refused.
  if (size > pictureLimit || totalLimit - total_ < size) return context.undefined();
  // Counted only once the limits are passed, so a refused picture leaves no gap in the names.
  std::string name = std::string(namePrefix) + std::to_string(++count_);
  attached_[name] = PreviewAttachment{Bytes(picture.begin(), picture.end()), std::string(mimeType)};
  total_ += size;
  return context.string(name);
}

void RenderPictures::lend(ScriptContext& context) {
  ScriptValue pictures = context.object({});
  pictures.setProperty(
      "draw", context.function([this](ScriptContext& script, std::span<const ScriptValue> arguments) {
        std::optional<std::string> source = textArgument(arguments, 0);
        std::optional<std::string> options = textArgument(arguments, 1);
        const int maximumParts = arguments.size() > 2 ? static_cast<int>(arguments[2].toNumber()) : 0;
        if (!source || !options) return script.undefined();
        return script.string(draw_(*source, *options, maximumParts, budgetArgument(arguments, 3)));
      }));
  pictures.setProperty(
      "cached", context.function([this](ScriptContext& script, std::span<const ScriptValue> arguments) {
        std::optional<std::string> key = textArgument(arguments, 0);
        const std::string* picture = key ? cache_.find(*key) : nullptr;
        return picture ? script.string(*picture) : script.undefined();
      }));
  pictures.setProperty(
      "keep", context.function([this](ScriptContext& script, std::span<const ScriptValue> arguments) {
        std::optional<std::string> key = textArgument(arguments, 0);
        std::optional<std::string> picture = textArgument(arguments, 1);
        // A picture over the limit is dropped silently: the script gets undefined whether or not
        // it was kept.
        if (key && picture && static_cast<std::int64_t>(picture->size()) <= pictureLimit) {
          cache_.keep(*key, std::move(*picture));
        }
        return script.undefined();
      }));
  pictures.setProperty(
      "attach", context.function([this](ScriptContext& script, std::span<const ScriptValue> arguments) {
        std::optional<std::string> picture = textArgument(arguments, 0);
        return picture ? attach(script, std::move(*picture)) : script.undefined();
      }));
  context.global("globalThis").setProperty(globalName, pictures);
}
