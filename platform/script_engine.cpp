#include "platform/script_engine.h"

#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <jsc/jsc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// Owns one engine string.
class ScriptString {
 public:
  explicit ScriptString(std::string_view utf8) {
    // ASCII goes in as it is: the engine keeps it in 8-bit form, which its parser
    // and string operations handle faster than UTF-16. Anything else goes through
    // UTF-16, since the engine's own UTF-8 entry stops at a NUL and makes invalid
    // text empty.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return byte > 0 && byte < 0x80;
        })) {
      string_ = JSStringCreateWithUTF8CString(std::string(utf8).c_str());
      return;
    }
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    string_ = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.getBuffer()),
                                           static_cast<size_t>(text.length()));
  }
  explicit ScriptString(JSStringRef adopted) noexcept : string_(adopted) {}
  ScriptString(const ScriptString&) = delete;
  ScriptString& operator=(const ScriptString&) = delete;
  ~ScriptString() {
    if (string_) JSStringRelease(string_);
  }

  JSStringRef get() const noexcept { return string_; }

  std::string utf8() const {
    icu::UnicodeString text(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string_)),
                            static_cast<int32_t>(JSStringGetLength(string_)));
    std::string out;
    text.toUTF8String(out);
    return out;
  }

 private:
  JSStringRef string_;
};

// Options of the engine, set once before the first engine of the process is made.
void configureEngine() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    // Every render runs in a context of its own, and compiled code belongs to its
    // context, so each render starts again from the interpreter, and what the
    // optimizing compilers make of it is thrown away with it. The top tier's
    // compiler (FTL) is the slowest and pays off only on code that runs for
    // seconds: without it a note of several hundred formulas takes a quarter less
    // processor time. The tier below (DFG) waits for code to run ten times as
    // often as by default before it optimizes it: an ordinary note's functions
    // then stay with the baseline compiler (renders back to back take about a
    // third less processor time), while the loops of a pathological note still
    // get optimized (without DFG at all those take twice as long).
    jsc_options_set_boolean(JSC_OPTIONS_USE_FTL, FALSE);
    for (const char* threshold : {"thresholdForOptimizeAfterWarmUp", "thresholdForOptimizeAfterLongWarmUp",
                                  "thresholdForOptimizeSoon"}) {
      jsc_options_set_int(threshold, 10000);
    }
    // A running script learns that it must stop by polling a flag at its loops
    // and calls, instead of being interrupted by a signal: a signal reaches a
    // thread only where the C library lets it, which a tight script loop never
    // is under a thread sanitizer, and its handler does not keep errno.
    jsc_options_set_boolean("usePollingTraps", TRUE);
  });
}

// The engine's way of stopping a running script: exported by the library but not
// declared in its public headers, so looked up at run time. Both or neither.
using ShouldTerminate = bool (*)(JSContextRef, void*);
using SetTimeLimit = void (*)(JSContextGroupRef, double seconds, ShouldTerminate, void*);
using ClearTimeLimit = void (*)(JSContextGroupRef);

struct TimeLimitEntries {
  SetTimeLimit set = nullptr;
  ClearTimeLimit clear = nullptr;
};

const TimeLimitEntries& timeLimitEntries() {
  static const TimeLimitEntries entries = [] {
    TimeLimitEntries found;
    // The library is already loaded (we link it): look in the process's global scope.
    found.set = reinterpret_cast<SetTimeLimit>(::dlsym(RTLD_DEFAULT, "JSContextGroupSetExecutionTimeLimit"));
    found.clear =
        reinterpret_cast<ClearTimeLimit>(::dlsym(RTLD_DEFAULT, "JSContextGroupClearExecutionTimeLimit"));
    if (!found.set || !found.clear) found = {};
    return found;
  }();
  return entries;
}

// A whole collection, done before the call returns. The public entry only hints
// that garbage is there (the engine then collects when it sees fit, which a run
// of large renders outpaces); this one, exported but not declared in the
// public headers, collects. Null when the library lacks it.
using CollectNow = void (*)(JSContextRef);

CollectNow collectNowEntry() {
  static const CollectNow entry =
      reinterpret_cast<CollectNow>(::dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  return entry;
}

}  // namespace

struct ScriptSource::Text {
  explicit Text(std::string_view utf8) : string(utf8) {}
  ScriptString string;
};

ScriptSource::ScriptSource(std::string_view utf8) : text_(std::make_unique<Text>(utf8)) {}

ScriptSource::~ScriptSource() = default;

struct ScriptContext::Host {
  ScriptContext* owner;
  HostFunction function;
};

// ScriptValue

ScriptValue::ScriptValue(ScriptContext* context, JSValueRef value) noexcept
    : context_(context), value_(value) {
  JSValueProtect(context_->context_, value_);
}

ScriptValue::ScriptValue(const ScriptValue& other) noexcept : ScriptValue(other.context_, other.value_) {}

ScriptValue& ScriptValue::operator=(const ScriptValue& other) noexcept {
  if (this != &other) {
    JSValueProtect(other.context_->context_, other.value_);
    JSValueUnprotect(context_->context_, value_);
    context_ = other.context_;
    value_ = other.value_;
  }
  return *this;
}

ScriptValue::~ScriptValue() { JSValueUnprotect(context_->context_, value_); }

bool ScriptValue::isUndefined() const noexcept { return JSValueIsUndefined(context_->context_, value_); }
bool ScriptValue::isNull() const noexcept { return JSValueIsNull(context_->context_, value_); }
bool ScriptValue::isObject() const noexcept { return JSValueIsObject(context_->context_, value_); }
bool ScriptValue::isString() const noexcept { return JSValueIsString(context_->context_, value_); }
bool ScriptValue::isBoolean() const noexcept { return JSValueIsBoolean(context_->context_, value_); }
bool ScriptValue::isNumber() const noexcept { return JSValueIsNumber(context_->context_, value_); }
bool ScriptValue::toBoolean() const noexcept { return JSValueToBoolean(context_->context_, value_); }

double ScriptValue::toNumber() const noexcept {
  JSValueRef exception = nullptr;
  double number = JSValueToNumber(context_->context_, value_, &exception);
  context_->record(exception);
  return number;
}

std::optional<std::string> ScriptValue::toString() const {
  JSValueRef exception = nullptr;
  ScriptString string(JSValueToStringCopy(context_->context_, value_, &exception));
  context_->record(exception);
  if (!string.get()) return std::nullopt;
  return string.utf8();
}

std::optional<std::string> ScriptValue::toStringWithoutException() const {
  JSValueRef exception = nullptr;
  ScriptString string(JSValueToStringCopy(context_->context_, value_, &exception));
  if (exception || !string.get()) return std::nullopt;
  return string.utf8();
}

ScriptValue ScriptValue::property(std::string_view name) const {
  JSGlobalContextRef ctx = context_->context_;
  JSValueRef exception = nullptr;
  JSObjectRef object = JSValueToObject(ctx, value_, &exception);
  if (!object) {
    context_->record(exception);
    return context_->undefined();
  }
  ScriptString key(name);
  JSValueRef result = JSObjectGetProperty(ctx, object, key.get(), &exception);
  context_->record(exception);
  return result ? context_->wrap(result) : context_->undefined();
}

void ScriptValue::setProperty(std::string_view name, const ScriptValue& to) const {
  JSGlobalContextRef ctx = context_->context_;
  JSValueRef exception = nullptr;
  JSObjectRef object = JSValueToObject(ctx, value_, &exception);
  if (!object) {
    context_->record(exception);
    return;
  }
  ScriptString key(name);
  JSObjectSetProperty(ctx, object, key.get(), to.value_, kJSPropertyAttributeNone, &exception);
  context_->record(exception);
}

ScriptValue ScriptValue::call(std::span<const ScriptValue> arguments) const {
  JSGlobalContextRef ctx = context_->context_;
  if (!isObject() || !JSObjectIsFunction(ctx, const_cast<JSObjectRef>(value_))) {
    ScriptString message("value is not a function");
    JSValueRef argument = JSValueMakeString(ctx, message.get());
    context_->record(JSObjectMakeError(ctx, 1, &argument, nullptr));
    return context_->undefined();
  }
  std::vector<JSValueRef> values;
  values.reserve(arguments.size());
  for (const ScriptValue& argument : arguments) values.push_back(argument.value_);
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(ctx, const_cast<JSObjectRef>(value_), nullptr, values.size(),
                                             values.empty() ? nullptr : values.data(), &exception);
  context_->record(exception);
  return result ? context_->wrap(result) : context_->undefined();
}

// ScriptContext

std::unique_ptr<ScriptContext> ScriptContext::create() {
  configureEngine();
  return adopt(JSGlobalContextCreate(nullptr));
}

std::unique_ptr<ScriptContext> ScriptContext::adopt(JSGlobalContextRef context) {
  if (!context) return nullptr;
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "HostFunction";
  definition.callAsFunction = &ScriptContext::callHost;
  JSClassRef hostClass = JSClassCreate(&definition);
  if (!hostClass) {
    JSGlobalContextRelease(context);
    return nullptr;
  }
  return std::unique_ptr<ScriptContext>(new ScriptContext(context, hostClass));
}

ScriptContext::ScriptContext(JSGlobalContextRef context, JSClassRef hostClass) noexcept
    : context_(context), hostClass_(hostClass) {}

ScriptContext::~ScriptContext() {
  // The exception is a protected value of this context: let it go first. The host
  // callables outlive every script that could call them, since no script runs
  // after this point.
  exception_.reset();
  JSGlobalContextRelease(context_);
  JSClassRelease(hostClass_);
}

void ScriptContext::record(JSValueRef exception) noexcept {
  if (exception && !exception_) exception_.emplace(wrap(exception));
}

ScriptValue ScriptContext::wrap(JSValueRef value) noexcept { return ScriptValue(this, value); }

void ScriptContext::evaluate(std::string_view source, std::optional<std::string_view> sourceUrl) {
  evaluate(ScriptSource(source), sourceUrl);
}

void ScriptContext::evaluate(const ScriptSource& source, std::optional<std::string_view> sourceUrl) {
  std::optional<ScriptString> url;
  if (sourceUrl) url.emplace(*sourceUrl);
  JSValueRef exception = nullptr;
  JSEvaluateScript(context_, source.text_->string.get(), nullptr, url ? url->get() : nullptr, 1, &exception);
  record(exception);
}

ScriptValue ScriptContext::global(std::string_view name) {
  return wrap(JSContextGetGlobalObject(context_)).property(name);
}

ScriptValue ScriptContext::undefined() { return wrap(JSValueMakeUndefined(context_)); }
ScriptValue ScriptContext::null() { return wrap(JSValueMakeNull(context_)); }
ScriptValue ScriptContext::boolean(bool value) { return wrap(JSValueMakeBoolean(context_, value)); }
ScriptValue ScriptContext::number(double value) { return wrap(JSValueMakeNumber(context_, value)); }

ScriptValue ScriptContext::string(std::string_view utf8) {
  ScriptString string(utf8);
  return wrap(JSValueMakeString(context_, string.get()));
}

ScriptValue ScriptContext::object(const std::map<std::string, std::string>& properties) {
  ScriptValue object = wrap(JSObjectMake(context_, nullptr, nullptr));
  for (const auto& [name, text] : properties) {
    ScriptString key(name);
    ScriptValue value = string(text);
    JSValueRef exception = nullptr;
    JSObjectSetProperty(context_, const_cast<JSObjectRef>(object.value_), key.get(), value.value_,
                        kJSPropertyAttributeNone, &exception);
    record(exception);
  }
  return object;
}

void ScriptContext::collectGarbage() noexcept {
  if (CollectNow collect = collectNowEntry()) {
    collect(context_);
  } else {
    JSGarbageCollect(context_);
  }
}

ScriptValue ScriptContext::function(HostFunction function) {
  hosts_.push_back(std::make_unique<Host>(Host{this, std::move(function)}));
  return wrap(JSObjectMake(context_, hostClass_, hosts_.back().get()));
}

JSValueRef ScriptContext::callHost(JSContextRef caller, JSObjectRef function, JSObjectRef, size_t count,
                                   const JSValueRef arguments[], JSValueRef* exception) {
  auto* host = static_cast<Host*>(JSObjectGetPrivate(function));
  ScriptContext& context = *host->owner;
  try {
    std::vector<ScriptValue> values;
    values.reserve(count);
    for (size_t i = 0; i < count; ++i) values.push_back(context.wrap(arguments[i]));
    ScriptValue result = host->function(context, values);
    // The caller keeps the value reachable from here on: it is on its stack.
    return result.value_;
  } catch (...) {
    ScriptString message("host function failed");
    JSValueRef argument = JSValueMakeString(caller, message.get());
    *exception = JSObjectMakeError(caller, 1, &argument, nullptr);
    return JSValueMakeUndefined(caller);
  }
}

// ScriptEngine

std::unique_ptr<ScriptEngine> ScriptEngine::create() {
  configureEngine();
  JSContextGroupRef group = JSContextGroupCreate();
  if (!group) return nullptr;
  return std::unique_ptr<ScriptEngine>(new ScriptEngine(group));
}

ScriptEngine::~ScriptEngine() {
  if (shouldTerminate_ && timeLimitEntries().clear) timeLimitEntries().clear(group_);
  JSContextGroupRelease(group_);
}

std::unique_ptr<ScriptContext> ScriptEngine::createContext() {
  return ScriptContext::adopt(JSGlobalContextCreateInGroup(group_, nullptr));
}

bool ScriptEngine::canTerminate() noexcept { return timeLimitEntries().set != nullptr; }

std::unique_ptr<ScriptEngine::Watch> ScriptEngine::watch(std::chrono::milliseconds interval,
                                                         std::function<bool()> shouldTerminate) {
  if (!canTerminate()) return nullptr;
  interval_ = interval;
  shouldTerminate_ = std::move(shouldTerminate);
  arm();
  return std::unique_ptr<Watch>(new Watch(*this));
}

void ScriptEngine::arm() noexcept {
  timeLimitEntries().set(group_, std::chrono::duration<double>(interval_).count(), &ScriptEngine::onTimeLimit,
                         this);
}

bool ScriptEngine::onTimeLimit(JSContextRef, void* data) {
  // Runs on the evaluating thread once a script has run for the interval. Answering
  // false lets the script go on, and the limit would not fire again: re-arming it
  // makes the question come back every interval.
  auto* engine = static_cast<ScriptEngine*>(data);
  if (!engine->shouldTerminate_) return false;
  bool terminate = true;
  try {
    terminate = engine->shouldTerminate_();
  } catch (...) {
  }
  if (!terminate) engine->arm();
  return terminate;
}

ScriptEngine::Watch::~Watch() {
  timeLimitEntries().clear(engine_.group_);
  engine_.shouldTerminate_ = nullptr;
}
