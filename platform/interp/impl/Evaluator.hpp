// The tree-walking evaluator of host-language code: frames of running functions, statements,
// expressions, subscripts of values and objects, and calls of every kind of function (local
// functions, host functions, code files on the host path, class constructors and methods,
// function handles).
#ifndef CORVEX_INTERP_EVALUATOR_HPP
#define CORVEX_INTERP_EVALUATOR_HPP

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ScriptError.hpp"
#include "SyntaxTree.hpp"
#include "Value.hpp"
#include "corvex_standin/interp.hpp"

namespace interpi {
namespace lang {

using Values = std::vector<Value>;

// The workspace of one running function, script or anonymous function.
struct Frame {
    std::shared_ptr<const Unit> unit;  // keeps the tree alive while it runs
    const FunctionDef* fn = nullptr;   // null for an anonymous function
    const SlotTable* slots = nullptr;
    std::string name;                  // as shown in stacks
    std::vector<Value> vars;
    // Variables that scripts called from the frame left under names its own code does not use:
    // the workspace keeps them for the scripts it calls later.
    std::unordered_map<std::string, Value> others;
    int nargin = 0;
    int nargout = 0;
    Position pos;                      // of what runs now
};

// Calls fn of unit with the arguments; the results it gives (at most nargout, at least one
// when it has any and nargout is 0).
Values callFunction(const std::shared_ptr<const Unit>& unit, const FunctionDef& fn, const Values& args, int nargout);
// Runs a script's statements in a workspace of its own, which starts with the variables given.
void runScript(const std::shared_ptr<const Unit>& unit, const std::vector<std::pair<std::string, Value>>& variables);
// Runs a script called by name: in the workspace of the script or function whose code calls it
// (what it assigns stays there, also when it fails), in one of its own when no code runs.
void runScriptInCaller(const std::shared_ptr<const Unit>& unit);
// The code of the file whose code runs now; null when none runs.
std::shared_ptr<const Unit> runningUnit();
// Whether the workspace of the code that runs now has a variable of that name.
bool isVariable(const std::string& name);
// Calls a function by name as code does (host functions, code files, class constructors); the
// name may be qualified ("pkg.fn", "App.Class").
Values callNamed(const std::string& name, const Values& args, int nargout);
// Calls a function handle (or the function a text names).
Values callHandle(const Value& handle, const Values& args, int nargout);
// Calls a host function with values; its outputs become values.
Values callHost(const corvex_standin::interp::HostFunction& fn, const Values& args, int nargout);

// Evaluates an anonymous function's body with its captured values (one per capture, empty
// for a name that had no value) and the arguments.
Values evaluateAnonymous(const std::shared_ptr<const Unit>& unit, const AnonymousFunction& anon,
                         const std::vector<Value>& captured, const std::string& name, const Values& args, int nargout);

// Function handles of local and anonymous functions.
Value localHandle(const std::shared_ptr<const Unit>& unit, const FunctionDef& fn);
Value anonymousHandle(const Frame& frame, const std::shared_ptr<AnonymousFunction>& anon);

// Adds the frame's place to an error that passes it (once per frame).
void stamp(ScriptError& e, const Frame& frame);
// The error a failure of any kind stands for, stamped with the frame.
ScriptError errorOf(const Frame& frame);

// The host's display of a value: "name = ..." for an unterminated statement, and disp.
void display(const std::string& name, const Value& v);
void dispValue(const Value& v);

// Interpreted code runs on the caller's stack while it leaves room enough, then on a stack of
// its own, large enough for the recursion limit: a thread the caller waits for. Whether the
// stack the code is on has room for one more call; fn run on a stack of its own (here when
// this is one), what fn throws thrown to the caller.
bool stackRoom();
void runOnInterpreterStack(const std::function<void()>& fn);
// Counts the steps of an entry from outside from 0.
void restartSteps();
// One step of the work of an entry (a statement, a loop's round, an operator), which raises
// "Corvex:interp:StepLimit" past the bound set with setStepLimit.
void countStep();

// How deep interpreted calls are nested; beyond the bound: "Corvex:interp:RecursionLimit".
struct CallDepth {
    CallDepth();
    ~CallDepth();
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;
};

// Bumped whenever what a name resolves to may have changed (definitions, the host path):
// resolutions cached at call sites are valid while it stays.
unsigned long resolutionGeneration();

}  // namespace lang
}  // namespace interpi

#endif
