// Lowers a small IR module into the code-generation IR, prints the C it becomes, compiles and
// loads it, and prints what the compiled code and the in-process evaluation of the IR give.
#include <cstdio>
#include <string>
#include <vector>

#include "corvex_standin/cg.hpp"
#include "ir/Context.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"
#include "ircodegen/testsupport/IrHarness.hpp"
#include "testutil/TestEnvironments.hpp"

using namespace pmir;

namespace {

// Adds a variable to one of the function's scopes and types it. The cast is to a reference, so an
// item that is not a Variable throws std::bad_cast instead of yielding null. main relies on the
// order of these calls: it passes x before gain and reads y before norm.
Variable& add(Function& f, FunctionScopeType::Type kind, char const* name, Type const& type) {
    auto& v = dynamic_cast<Variable&>(f.getFunctionScope(kind).addGenericScopeItem(ScopeItemType::VARIABLE, name));
    v.setType(type);
    return v;
}

// step(x[3], gain) -> (y[3], norm): y = gain * x with the middle element clipped at 1 and a
// norm computed by a helper that the lowering inlines.
Function& buildModule(Context& ctx, Module& m) {
    Type const& real = ctx.getBuiltinType(pmu::DataTypeId::REAL);
    MatrixType vec(ctx, real, pmu::Dimension(3, 1));
    auto& step = dynamic_cast<Function&>(m.getModuleScope().addGenericScopeItem(ScopeItemType::FUNCTION, "step"));
    step.setExported(true);
    add(step, FunctionScopeType::INPUTS, "x", vec);
    add(step, FunctionScopeType::INPUTS, "gain", real);
    add(step, FunctionScopeType::OUTPUTS, "y", vec);
    add(step, FunctionScopeType::OUTPUTS, "norm", real);
    auto& length = dynamic_cast<Function&>(m.getModuleScope().addGenericScopeItem(ScopeItemType::FUNCTION, "length"));
    add(length, FunctionScopeType::INPUTS, "v", vec);
    add(length, FunctionScopeType::OUTPUTS, "r", real);

    // Subscripts count from 0: sum is v[0]*v[0] + v[1]*v[1] + v[2]*v[2], so [3, 4, 0] has length
    // 5.
    Expression v(length("v"));
    Expression sum(OpId::ADD, Expression(OpId::MULTIPLY, v(Expression(0)), v(Expression(0))),
                   Expression(OpId::ADD, Expression(OpId::MULTIPLY, v(Expression(1)), v(Expression(1))),
                              Expression(OpId::MULTIPLY, v(Expression(2)), v(Expression(2)))));
    *Expression(length("r")) = Expression(OpId::SQRT, sum);

    // The C++ loop runs while the module is built, so the IR receives three separate assignments
    // and no loop.
    for (int k = 0; k < 3; ++k)
        *step("y")(Expression(k)) = Expression(OpId::MULTIPLY, Expression(step("gain")), step("x")(Expression(k)));
    // The test reads y[1] as just assigned, so it must follow the loop. Only the upper side is
    // limited: 1.5 becomes 1, while -3 stays.
    step.If(Expression(OpId::GREATER, step("y")(Expression(1)), Expression(1.0)));
    *step("y")(Expression(1)) = Expression(1.0);
    step.End();
    // Built after End, so the call lies outside the conditional and the norm is taken of the
    // clipped y. For y = [2, 1, 2] it is 3.
    FunctionCallBuilder call(length);
    call << Expression(step("y"));
    *Expression(step("norm")) = call.getExpression();
    return step;
}

// One element prints bare and several print in brackets, as [0.4 0.8 -1.6]. Six significant digits
// keep the text of a number well inside the 32 characters.
std::string show(ircgtest::Val const& v) {
    std::string out;
    for (std::size_t k = 0; k < v.elements.size(); ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.6g", k ? " " : "", v.elements[k].asReal());
        out += text;
    }
    return v.elements.size() > 1 ? "[" + out + "]" : out;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_ircodegen_demo [OUTPUT-FOLDER]\n"
        "Lowers a small IR module to C in OUTPUT-FOLDER (default: the current folder), compiles it\n"
        "with gcc, runs it and prints its outputs beside an in-process evaluation of the IR.\n"
        "Exit status: 0 when both agree; 1 when generation, the build or the comparison fails;\n"
        "2 for a command line it cannot use.\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    // With too many arguments the message names the second, the first one too many; otherwise it
    // names the lone option. --help is honoured only when it stands alone.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "pm_ircodegen_demo: unexpected argument '%s'\n%s",
                     argv[argc > 2 ? 2 : 1], usage);
        return 2;
    }
    std::string folder = std::string(argc > 1 ? argv[1] : ".") + "/";
    pmtest::IrEnvironment env;
    // The context is created after env and deleted on both ways out below; m and step refer into
    // it and are not used after that.
    Context* ctx = Context::create(env);
    auto& m = dynamic_cast<Module&>(ctx->getGlobalScope().addGenericScopeItem(ScopeItemType::MODULE, "demo_step"));
    Function& step = buildModule(*ctx, m);
    std::printf("IR module:\n%s\n", m.asString().c_str());

    ircgtest::CompiledModule compiled;
    if (!compiled.build(m, folder)) {
        std::fprintf(stderr, "pm_ircodegen_demo: %s\n", compiled.error().c_str());
        delete ctx;
        return 1;
    }
    std::printf("Generated %sdemo_step.c:\n%s\n", folder.c_str(), compiled.source().c_str());

    std::printf("%-26s %-8s | %-26s %-10s | %-26s %-10s\n", "x", "gain", "y (compiled)", "norm", "y (evaluated)", "norm");
    ircgtest::Evaluator evaluator;
    // Each row holds x[0], x[1], x[2] and then gain. The first gives y = [0.4, 0.8, -1.6] and a
    // norm of sqrt(3.36), about 1.83303.
    double const samples[][4] = {{0.5, 1.0, -2.0, 0.8}, {1.0, 2.0, 3.0, 0.25}, {-1.5, 0.1, 0.0, 3.0}};
    int mismatches = 0;
    for (auto const& s : samples) {
        ircgtest::Val x = ircgtest::Val::zeros(pmu::DataTypeId::REAL, 3);
        for (int k = 0; k < 3; ++k) x.elements[k] = ircgtest::Num::real(s[k]);
        std::vector<ircgtest::Val> inputs = {x, ircgtest::Val::scalar(ircgtest::Num::real(s[3]))};
        std::vector<ircgtest::Val> got = compiled.call(step, inputs);
        std::vector<ircgtest::Val> want = evaluator.call(step, inputs);
        // The comparison is exact, with no tolerance, and a NaN counts as a mismatch even against
        // a NaN. A difference below the six printed digits therefore fails the run although both
        // columns look alike.
        for (std::size_t o = 0; o < got.size(); ++o)
            for (std::size_t k = 0; k < got[o].elements.size(); ++k)
                mismatches += got[o].elements[k].r != want[o].elements[k].r;
        std::printf("%-26s %-8s | %-26s %-10s | %-26s %-10s\n", show(x).c_str(), show(inputs[1]).c_str(),
                    show(got[0]).c_str(), show(got[1]).c_str(), show(want[0]).c_str(), show(want[1]).c_str());
    }
    std::printf("%s\n", mismatches ? "The compiled code and the evaluation differ." : "The compiled code and the evaluation agree.");
    delete ctx;
    return mismatches ? 1 : 0;
}
