#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A small layer over the JavaScript engine (JavaScriptCore's C API). The engine's
// own handles stay inside script_engine.cpp; callers see three types:
//
// - ScriptEngine: one engine instance (a context group). Contexts created in it
//   share the engine's parsed and compiled code, so that a script costs little in
//   a new context once it has run in another; each still has a global environment
//   of its own. It can stop a running script from outside the script.
// - ScriptContext: one fresh global environment, released on destruction. It
//   remembers the first uncaught exception raised by any evaluation, call, property
//   read or string conversion made through it: once set, hasException() stays true
//   for the life of the context.
// - ScriptValue: one engine value, kept alive (protected from collection) as long
//   as the ScriptValue exists. A ScriptValue must not outlive its context.
// - ScriptSource: a script's text converted for the engine once, to be evaluated
//   in any number of contexts of any engine (a large bundle evaluated in a new
//   context per render would otherwise be converted each time).
//
// None of them is thread-safe: an engine, its contexts and their values are used
// on one thread at a time (any thread, one after the other). A ScriptSource may be
// used on one thread after another, and never changes.

struct OpaqueJSContext;
struct OpaqueJSValue;
struct OpaqueJSClass;
struct OpaqueJSContextGroup;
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
  // The same, but a conversion that raises an exception gives nothing and leaves
  // no exception pending.
  std::optional<std::string> toStringWithoutException() const;
  // The value's truthiness.
  bool toBoolean() const noexcept;
  double toNumber() const noexcept;

  // Reads `name` as `value[name]` would: undefined when absent. On null or
  // undefined, or when a getter throws, the exception becomes pending and the
  // result is undefined.
  ScriptValue property(std::string_view name) const;

  // Sets `value[name]` to `to`, as an assignment would. On a value that is not an
  // object, or when a setter throws, the exception becomes pending.
  void setProperty(std::string_view name, const ScriptValue& to) const;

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

class ScriptEngine;

class ScriptSource {
 public:
  // The text (UTF-8) as the engine will read it, converted now.
  explicit ScriptSource(std::string_view utf8);
  ScriptSource(const ScriptSource&) = delete;
  ScriptSource& operator=(const ScriptSource&) = delete;
  ~ScriptSource();

 private:
  friend class ScriptContext;
  struct Text;
  std::unique_ptr<Text> text_;
};

class ScriptContext {
 public:
  // A native function callable from scripts. It runs synchronously on the thread
  // that evaluates the script. A C++ exception escaping it is turned into a script
  // exception (an Error) at the call site in the script.
  using HostFunction = std::function<ScriptValue(ScriptContext&, std::span<const ScriptValue> arguments)>;

  // A new context with an empty global environment in an engine instance of its
  // own, or nothing when the engine cannot create one.
  static std::unique_ptr<ScriptContext> create();

  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;
  ~ScriptContext();

  // Runs `source` (UTF-8) in the global scope; its completion value is ignored. An
  // uncaught exception becomes pending. `sourceUrl`, when given, names the script in
  // stack traces and error locations.
  void evaluate(std::string_view source, std::optional<std::string_view> sourceUrl = std::nullopt);
  // The same for a text converted ahead.
  void evaluate(const ScriptSource& source, std::optional<std::string_view> sourceUrl = std::nullopt);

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

  // Frees what no script can reach any more, now rather than at a later moment.
  void collectGarbage() noexcept;

 private:
  struct Host;
  ScriptContext(OpaqueJSContext* context, OpaqueJSClass* hostClass) noexcept;

  friend class ScriptValue;
  friend class ScriptEngine;
  static std::unique_ptr<ScriptContext> adopt(OpaqueJSContext* context);
  // Keeps the first exception; later ones are dropped.
  void record(const OpaqueJSValue* exception) noexcept;
  ScriptValue wrap(const OpaqueJSValue* value) noexcept;
  static const OpaqueJSValue* callHost(const OpaqueJSContext* caller, OpaqueJSValue* function,
                                       OpaqueJSValue* self, std::size_t count,
                                       const OpaqueJSValue* const arguments[],
                                       const OpaqueJSValue** exception);

  OpaqueJSContext* context_;  // released last, in the destructor
  OpaqueJSClass* hostClass_;
  std::vector<std::unique_ptr<Host>> hosts_;
  std::optional<ScriptValue> exception_;
};

// An engine instance whose contexts share compiled code; see the top of this file.
// Contexts must be destroyed before their engine.
class ScriptEngine {
 public:
  // A new engine, or nothing when none can be made.
  static std::unique_ptr<ScriptEngine> create();

  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;
  ~ScriptEngine();

  // A new context of this engine with an empty global environment, or nothing.
  std::unique_ptr<ScriptContext> createContext();

  // While a Watch lives, `shouldTerminate` is asked about every `interval` while a
  // script of this engine runs, on the thread that runs it (never while none runs).
  // Once it answers true, the running evaluation or call ends at once with an
  // exception that scripts cannot catch; it is pending in its context, which is of
  // no further use. Other contexts of the engine are unaffected. One Watch at a
  // time per engine.
  class Watch {
   public:
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();

   private:
    friend class ScriptEngine;
    explicit Watch(ScriptEngine& engine) noexcept : engine_(engine) {}
    ScriptEngine& engine_;
  };

  // Starts watching, or nothing when this engine build offers no way to stop a
  // running script (the entry point is resolved at run time: it is exported but
  // not declared in the engine's headers). The returned Watch ends it.
  std::unique_ptr<Watch> watch(std::chrono::milliseconds interval, std::function<bool()> shouldTerminate);

  // Whether watch() can work with this engine build.
  static bool canTerminate() noexcept;

 private:
  explicit ScriptEngine(const OpaqueJSContextGroup* group) noexcept : group_(group) {}
  static bool onTimeLimit(const OpaqueJSContext* context, void* engine);
  void arm() noexcept;

  const OpaqueJSContextGroup* group_;  // released in the destructor
  std::chrono::milliseconds interval_{};
  std::function<bool()> shouldTerminate_;  // set while a Watch lives
};
