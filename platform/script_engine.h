#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A small layer over the JavaScript engine (JavaScriptCore's C API). The engine's
// own handles stay inside script_engine.cpp; callers see two types:
//
// - ScriptContext: one fresh global environment with its own engine instance,
//   released on destruction. It remembers the first uncaught exception raised by
//   any evaluation, call, property read or string conversion made through it: once
//   set, hasException() stays true for the life of the context.
// - ScriptValue: one engine value, kept alive (protected from collection) as long
//   as the ScriptValue exists. A ScriptValue must not outlive its context.
//
// Neither type is thread-safe: a context and its values are created, used and
// destroyed on one thread at a time.

struct OpaqueJSContext;
struct OpaqueJSValue;
struct OpaqueJSClass;
class ScriptContext;

class ScriptValue {
 public:
  ScriptValue(const ScriptValue& other) noexcept;
  ScriptValue& operator=(const ScriptValue& other) noexcept;
  ~ScriptValue();

  bool isUndefined() const noexcept;
  bool isNull() const noexcept;
  // True for objects, functions included; false for every primitive.
  bool isObject() const noexcept;
  // True only for a primitive string, never for a String object.
  bool isString() const noexcept;
  bool isBoolean() const noexcept;
  bool isNumber() const noexcept;

  // The value's string form (as String(value) gives it), converted to UTF-8;
  // nothing when the conversion raised an exception (which becomes pending).
  // Unpaired surrogates come out as U+FFFD.
  std::optional<std::string> toString() const;
  // The value's truthiness.
  bool toBoolean() const noexcept;
  double toNumber() const noexcept;

  // Reads `name` as `value[name]` would: undefined when absent. On null or
  // undefined, or when a getter throws, the exception becomes pending and the
  // result is undefined.
  ScriptValue property(std::string_view name) const;

  // Calls the value as a function with `this` the global object. A value that is
  // not a function, or a function that throws, leaves a pending exception; the
  // result is then undefined.
  ScriptValue call(std::span<const ScriptValue> arguments = {}) const;

 private:
  friend class ScriptContext;
  ScriptValue(ScriptContext* context, const OpaqueJSValue* value) noexcept;

  ScriptContext* context_;
  const OpaqueJSValue* value_;
};

class ScriptContext {
 public:
  // A native function callable from scripts. It runs synchronously on the thread
  // that evaluates the script. A C++ exception escaping it is turned into a script
  // exception (an Error) at the call site in the script.
  using HostFunction = std::function<ScriptValue(ScriptContext&, std::span<const ScriptValue> arguments)>;

  // A new context with an empty global environment, or nothing when the engine
  // cannot create one.
  static std::unique_ptr<ScriptContext> create();

  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;
  ~ScriptContext();

  // Runs `source` (UTF-8) in the global scope; its completion value is ignored. An
  // uncaught exception becomes pending. `sourceUrl`, when given, names the script in
  // stack traces and error locations.
  void evaluate(std::string_view source, std::optional<std::string_view> sourceUrl = std::nullopt);

  bool hasException() const noexcept { return exception_.has_value(); }
  // The first uncaught exception, if any.
  const std::optional<ScriptValue>& exception() const noexcept { return exception_; }

  // The global object's property `name`; undefined when there is none.
  ScriptValue global(std::string_view name);

  ScriptValue undefined();
  ScriptValue null();
  ScriptValue boolean(bool value);
  ScriptValue number(double value);
  ScriptValue string(std::string_view utf8);
  // A plain object whose properties are the given names and string values.
  ScriptValue object(const std::map<std::string, std::string>& properties);
  // A function object that calls `function`; the context owns the callable and
  // destroys it with itself.
  ScriptValue function(HostFunction function);

 private:
  struct Host;
  ScriptContext(OpaqueJSContext* context, OpaqueJSClass* hostClass) noexcept;

  friend class ScriptValue;
  // Keeps the first exception; later ones are dropped.
  void record(const OpaqueJSValue* exception) noexcept;
  ScriptValue wrap(const OpaqueJSValue* value) noexcept;
  static const OpaqueJSValue* callHost(const OpaqueJSContext* caller, OpaqueJSValue* function,
                                       OpaqueJSValue* self, std::size_t count,
                                       const OpaqueJSValue* const arguments[], const OpaqueJSValue** exception);

  OpaqueJSContext* context_;  // released last, in the destructor
  OpaqueJSClass* hostClass_;
  std::vector<std::unique_ptr<Host>> hosts_;
  std::optional<ScriptValue> exception_;
};
