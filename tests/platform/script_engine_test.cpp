/*
 * Drives the script engine from C++ and checks what scripts and host code see of each other. Tests
 * evaluate source to define globals, then read these back or call them as ScriptValue objects. A
 * script failure does not arrive as a C++ exception: it stays pending in its context, so
 * hasException is checked after the step in question, and a test that needs a clean state again
 * makes a new context. The last tests put a watch on an engine, which can end a running script
 * from outside.
 */
#include "platform/script_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Throws instead of returning null, so callers can use the result at once and a missing engine
// fails the test with a message.
std::unique_ptr<ScriptContext> newContext() {
  auto context = ScriptContext::create();
  if (!context) throw std::runtime_error("no script context");
  return context;
}

// The placeholder turns a failed conversion into an ordinary mismatch in EXPECT_EQ, where reading
// an empty optional would be undefined behaviour.
std::string stringOf(const ScriptValue& value) { return value.toString().value_or("<no string form>"); }

TEST(ScriptEngineTest, EvaluationsShareTheGlobalScopeButContextsShareNothing) {
  auto first = newContext();
  first->evaluate("var shared = 40;", "file:///one.js");
  first->evaluate("shared += 2;", "file:///two.js");
  EXPECT_EQ(first->global("shared").toNumber(), 42);
  EXPECT_FALSE(first->hasException());

  auto second = newContext();
  // Reading a global that does not exist gives undefined and raises nothing, unlike a bare
  // reference to it in a script.
  EXPECT_TRUE(second->global("shared").isUndefined());
  EXPECT_FALSE(second->hasException());
}

TEST(ScriptEngineTest, TheFirstExceptionStaysPendingForTheLifeOfTheContext) {
  auto context = newContext();
  context->evaluate("throw new Error('first');");
  ASSERT_TRUE(context->hasException());
  context->evaluate("var fine = 1;");
  // Thrown while 'first' is still pending. It must not take its place, so that the original cause
  // can be read after several scripts have run.
  context->evaluate("throw new Error('second');");
  EXPECT_TRUE(context->hasException());
  EXPECT_EQ(stringOf(*context->exception()), "Error: first");
  // Later evaluations still run.
  EXPECT_EQ(context->global("fine").toNumber(), 1);
}

TEST(ScriptEngineTest, SourceUrlNamesTheScriptInErrors) {
  auto context = newContext();
  context->evaluate("\n\nthrow new Error('here');", "file:///tmp/named-script.js");
  ASSERT_TRUE(context->hasException());
  EXPECT_EQ(stringOf(context->exception()->property("sourceURL")), "file:///tmp/named-script.js");
  EXPECT_EQ(context->exception()->property("line").toNumber(), 3);
}

TEST(ScriptEngineTest, CallingWhatIsNoFunctionLeavesAPendingException) {
  struct Case {
    const char* setup;
    const char* name;
  };
  // Three rows name something that cannot be called, the last a function that throws. All give
  // undefined, which a successful call can return too, so only hasException tells failure from
  // success.
  const Case cases[] = {
      {"", "undefinedGlobal"},
      {"var number = 5;", "number"},
      {"var plain = {};", "plain"},
      {"function thrower() { throw new TypeError('no'); }", "thrower"},
  };
  for (const Case& c : cases) {
    auto context = newContext();
    context->evaluate(c.setup);
    // An exception left by the setup would stay pending and make the check after the call pass for
    // the wrong reason.
    ASSERT_FALSE(context->hasException()) << c.name;
    ScriptValue result = context->global(c.name).call();
    EXPECT_TRUE(result.isUndefined()) << c.name;
    EXPECT_TRUE(context->hasException()) << c.name;
  }
}

TEST(ScriptEngineTest, CallsPassArgumentsAndReturnTheResult) {
  auto context = newContext();
  context->evaluate("function join(a, b, c) { return [typeof a, a, b.key, typeof c].join('|'); }");
  const ScriptValue arguments[] = {context->string("text"), context->object({{"key", "value"}}),
                                   context->boolean(true)};
  // The parts are typeof a, a, b.key and typeof c, so a lost type, a swapped argument or an
  // unreadable object each changes the string.
  EXPECT_EQ(stringOf(context->global("join").call(arguments)), "string|text|value|boolean");
  EXPECT_FALSE(context->hasException());
}

TEST(ScriptEngineTest, StringsCrossTheBoundaryIntactAsUtf8) {
  auto context = newContext();
  context->evaluate("function echo(s) { return s; } function length(s) { return s.length; }");
  // The explicit length of 8 keeps the NUL inside the string (4 + 1 + 3 bytes); built from the
  // pointer alone it would end after "with".
  const std::string samples[] = {"", "plain", std::string("with\0nul", 8), "Grüße, 日本語, 😀", "<&>\"'"};
  for (const std::string& sample : samples) {
    const ScriptValue argument[] = {context->string(sample)};
    EXPECT_EQ(stringOf(context->global("echo").call(argument)), sample);
  }
  const ScriptValue emoji[] = {context->string("😀")};
  EXPECT_EQ(context->global("length").call(emoji).toNumber(), 2);  // one surrogate pair
  // The doubled backslash leaves the escape to the script's parser, since C++ accepts no lone
  // surrogate in a literal.
  context->evaluate("var lone = '\\uD800x';");
  // A lone surrogate has no UTF-8 form, so it comes out as U+FFFD, the bytes EF BF BD, and the x
  // after it survives.
  EXPECT_EQ(stringOf(context->global("lone")), "\xEF\xBF\xBDx");
}

TEST(ScriptEngineTest, ASourceConvertedOnceRunsInEveryContextItIsGiven) {
  // The script counts its own runs in each global scope: the first run finds no number and sets 1,
  // a second in the same context gives 2. A count of 1 elsewhere shows that the shared source
  // carries no state along.
  const ScriptSource source("var count = (typeof count === 'number' ? count : 0) + 1; var word = 'Grüße 😀';");
  auto engine = ScriptEngine::create();
  ASSERT_TRUE(engine);
  auto first = engine->createContext();
  auto second = engine->createContext();
  ASSERT_TRUE(first && second);
  first->evaluate(source, "file:///counting.js");
  // The URL belongs to the evaluation and not to the source, so one source can run under a name,
  // under another or under none.
  first->evaluate(source);
  second->evaluate(source);
  auto alone = newContext();  // another engine
  alone->evaluate(source);
  EXPECT_EQ(first->global("count").toNumber(), 2);
  EXPECT_EQ(second->global("count").toNumber(), 1);
  EXPECT_EQ(alone->global("count").toNumber(), 1);
  EXPECT_EQ(stringOf(alone->global("word")), "Grüße 😀");
  EXPECT_FALSE(first->hasException() || second->hasException() || alone->hasException());

  const ScriptSource failing("throw new Error('x');");
  alone->evaluate(failing, "file:///failing.js");
  ASSERT_TRUE(alone->hasException());
  EXPECT_EQ(stringOf(alone->exception()->property("sourceURL")), "file:///failing.js");
}

TEST(ScriptEngineTest, TypeTestsTellPrimitiveStringsFromObjects) {
  auto context = newContext();
  context->evaluate("var s = 'x'; var boxed = new String('x'); var o = {}; var f = () => 1; var n = null;");
  EXPECT_TRUE(context->global("s").isString());
  EXPECT_FALSE(context->global("s").isObject());
  // A boxed string is an object to the script as well (typeof gives 'object'), so isString holds
  // for primitives only.
  EXPECT_FALSE(context->global("boxed").isString());
  EXPECT_TRUE(context->global("boxed").isObject());
  EXPECT_TRUE(context->global("o").isObject());
  EXPECT_TRUE(context->global("f").isObject());
  EXPECT_TRUE(context->global("n").isNull());
  // Script's typeof calls null an 'object'; isObject must not follow it there.
  EXPECT_FALSE(context->global("n").isObject());
}

TEST(ScriptEngineTest, PropertyReads) {
  auto context = newContext();
  context->evaluate("var o = {a: 'b'}; var g = {get bad() { throw new Error('getter'); }};");
  EXPECT_EQ(stringOf(context->global("o").property("a")), "b");
  EXPECT_TRUE(context->global("o").property("missing").isUndefined());
  EXPECT_EQ(context->string("abc").property("length").toNumber(), 3);
  // A missing property is no error. This has to be checked before the getter below leaves its
  // exception pending.
  EXPECT_FALSE(context->hasException());

  EXPECT_TRUE(context->global("g").property("bad").isUndefined());
  EXPECT_TRUE(context->hasException());

  // The getter's exception stays pending in the first context and would satisfy the last check by
  // itself, hence a new one.
  auto other = newContext();
  EXPECT_TRUE(other->null().property("x").isUndefined());
  EXPECT_TRUE(other->hasException());
}

TEST(ScriptEngineTest, PropertyWrites) {
  auto context = newContext();
  // A property set on globalThis is a global variable, which the next script finds by its bare
  // name.
  context->global("globalThis").setProperty("lent", context->string("value"));
  context->evaluate("var seen = typeof lent === 'string' ? lent : 'none';"
                    "var frozen = Object.freeze({}); var s = {set bad(v) { throw new Error('setter'); }};");
  EXPECT_EQ(stringOf(context->global("seen")), "value");
  EXPECT_FALSE(context->hasException());

  ScriptValue object = context->object({});
  object.setProperty("twice", context->number(2));
  EXPECT_EQ(object.property("twice").toNumber(), 2);
  EXPECT_FALSE(context->hasException());

  context->global("s").setProperty("bad", context->number(1));
  EXPECT_TRUE(context->hasException());

  auto other = newContext();
  other->undefined().setProperty("x", other->number(1));
  EXPECT_TRUE(other->hasException());
}

TEST(ScriptEngineTest, AStringFormThatThrowsGivesNothing) {
  auto context = newContext();
  context->evaluate("var o = {toString() { throw new Error('no'); }}; var symbol = Symbol('s');");
  EXPECT_FALSE(context->global("o").toStringWithoutException().has_value());
  // Turning a symbol into a string implicitly is a TypeError in script, so it fails just as the
  // throwing toString does.
  EXPECT_FALSE(context->global("symbol").toStringWithoutException().has_value());
  // The quiet conversion leaves nothing pending, the plain toString below does. The quiet one goes
  // first because a pending exception would hide the difference.
  EXPECT_FALSE(context->hasException());
  EXPECT_EQ(context->string("fine").toStringWithoutException(), "fine");

  EXPECT_FALSE(context->global("o").toString().has_value());
  EXPECT_TRUE(context->hasException());
}

TEST(ScriptEngineTest, HostFunctionsRunSynchronouslyWithConvertedArguments) {
  auto context = newContext();
  std::vector<std::string> seen;
  ScriptValue record = context->function([&](ScriptContext& engine, std::span<const ScriptValue> arguments) {
    for (const ScriptValue& argument : arguments) seen.push_back(stringOf(argument));
    return engine.string("n" + std::to_string(seen.size()));
  });
  context->evaluate("function use(host) { return host('a', 2) + ',' + host() + ',' + host(undefined); }");
  const ScriptValue argument[] = {record};
  // host('a', 2) records two values and returns n2, host() records none and returns n2 again,
  // host(undefined) records one and returns n3. An explicit undefined is thus an argument, an
  // omitted one is not.
  EXPECT_EQ(stringOf(context->global("use").call(argument)), "n2,n2,n3");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "2", "undefined"}));
  EXPECT_FALSE(context->hasException());
}

TEST(ScriptEngineTest, AHostFunctionThatThrowsRaisesACatchableScriptException) {
  auto context = newContext();
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void.
  ScriptValue failing = context->function([](ScriptContext&, std::span<const ScriptValue>) -> ScriptValue {
    throw std::runtime_error("native failure");
  });
  context->evaluate("function guarded(f) { try { f(); return 'returned'; } catch (e) { return 'caught'; } }"
                    "function unguarded(f) { f(); }");
  const ScriptValue argument[] = {failing};
  EXPECT_EQ(stringOf(context->global("guarded").call(argument)), "caught");
  // Once the script has caught the converted exception, nothing may remain pending; only the
  // unguarded call leaves it behind.
  EXPECT_FALSE(context->hasException());
  context->global("unguarded").call(argument);
  EXPECT_TRUE(context->hasException());
}

TEST(ScriptEngineTest, ValuesSurviveCollection) {
  auto context = newContext();
  ScriptValue kept = context->global("Object").call();  // a fresh object, referenced only here
  // Many short-lived objects press the engine to collect while the C++ value alone refers to the
  // kept one. Without protection by that value, the copy below could refer to a freed object.
  context->evaluate("var big = []; for (let i = 0; i < 200000; i++) big.push({i}); big = null;");
  context->evaluate("var o = {}; o.x = 'y';");
  ScriptValue copy = kept;
  EXPECT_TRUE(copy.isObject());
  EXPECT_EQ(stringOf(context->global("o").property("x")), "y");
}

std::unique_ptr<ScriptEngine> newEngine() {
  auto engine = ScriptEngine::create();
  if (!engine) throw std::runtime_error("no script engine");
  return engine;
}

TEST(ScriptEngineTest, ContextsOfOneEngineShareNoGlobals) {
  auto engine = newEngine();
  auto first = engine->createContext();
  auto second = engine->createContext();
  // Changes a built-in prototype besides a variable, since built-in objects must be separate in
  // each context too.
  first->evaluate("var shared = 1; Array.prototype.extra = 2;");
  EXPECT_EQ(first->global("shared").toNumber(), 1);
  EXPECT_TRUE(second->global("shared").isUndefined());
  second->evaluate("var extra = [].extra;");
  EXPECT_TRUE(second->global("extra").isUndefined());
  EXPECT_FALSE(first->hasException());
  EXPECT_FALSE(second->hasException());
}

// Debian's engine has the entry point; without it the renders keep running to
// their end, which these tests would take for a hang.
TEST(ScriptEngineTest, AWatchEndsARunawayScriptThatNoCatchCanHold) {
  ASSERT_TRUE(ScriptEngine::canTerminate());
  auto engine = newEngine();
  auto runaway = engine->createContext();
  auto other = engine->createContext();
  // Atomic, so that the count holds whichever thread the watch asks on.
  std::atomic<int> asked = 0;
  {
    auto watch = engine->watch(std::chrono::milliseconds(20), [&] { return ++asked >= 3; });
    ASSERT_NE(watch, nullptr);
    // Were the termination catchable, reached would become 'caught' and the outer loop would start
    // the inner one again without end.
    runaway->evaluate("var reached = 'start'; for (;;) { try { for (;;) {} } catch (e) { reached = 'caught'; } }");
  }
  EXPECT_EQ(asked.load(), 3);  // asked again and again until it said so
  EXPECT_TRUE(runaway->hasException());
  EXPECT_EQ(stringOf(runaway->global("reached")), "start");

  // The engine and its other contexts go on; without a watch nothing is stopped.
  other->evaluate("var sum = 0; for (let i = 0; i < 3000000; i++) sum += i;");
  EXPECT_FALSE(other->hasException());
  // The sum of 0 to 2999999 is 3000000 * 2999999 / 2 = 4499998500000, which a double holds
  // exactly.
  EXPECT_EQ(other->global("sum").toNumber(), 4499998500000.0);
}

TEST(ScriptEngineTest, AWatchThatNeverSaysStopLetsScriptsFinish) {
  auto engine = newEngine();
  auto context = engine->createContext();
  std::atomic<int> asked = 0;
  {
    auto watch = engine->watch(std::chrono::milliseconds(1), [&] {
      ++asked;
      return false;
    });
    ASSERT_NE(watch, nullptr);
    // The loop runs by the clock and not by a count, so that it lasts about 100 ms on fast and
    // slow machines alike and leaves time for several questions.
    context->evaluate("var until = Date.now() + 100; while (Date.now() < until) {} var done = true;");
  }
  EXPECT_FALSE(context->hasException());
  EXPECT_TRUE(context->global("done").toBoolean());
  // More than one question shows that an answer of false keeps the watch going.
  EXPECT_GT(asked.load(), 1);
}

}  // namespace
