// The spring-mass-damper network of the translational component library as a dynamic system:
// the demo builds the network, asks the equation system for its NeDynamicSystem record and
// prints the record's sizes, its equation and variable tables, the methods F, M1, M2, S and Y
// evaluated through the record's callbacks at the initial state the variable table gives, and
// the IR of F that the record's IR builder emits.
#include <cstdio>
#include <string>

#include "DemoMain.hpp"
#include "netkernel/testsupport/DynamicSystemTestSupport.hpp"
#include "netkernel/testsupport/TranslationalLibrary.hpp"

using namespace network_engine;
using namespace netkernel_testsupport;

namespace {

// Everything printed here is read straight from fields of the record and no callback runs, so it
// needs no system input.
void printSizes(NeDynamicSystem const& ds) {
    std::printf("Record sizes\n");
    std::printf("  variables %u (differential %u), discrete %u, equations %u\n",
                ds.mNumVariables, ds.mNumDifferentialVariables, ds.mNumDiscreteRealVariables,
                ds.mNumEquations);
    std::printf("  modes %u, major modes %u, zero-crossings %u, outputs linear: %s\n",
                ds.mNumModes, ds.mNumMajorModes, ds.mNumZcs, ds.mIsOutputLinear ? "yes" : "no");
    // The io type indexes both mNumIo and mIo. A type other than NE_INPUT_IO_TYPE is labelled
    // "outputs".
    for (int type = 0; type < NE_NUM_IO_TYPES; ++type) {
        std::printf("  %s:", type == NE_INPUT_IO_TYPE ? "inputs" : "outputs");
        for (uint32_t i = 0; i < ds.mNumIo[type]; ++i)
            std::printf(" %s [%ux%u, %s]", ds.mIo[type][i].mName, ds.mIo[type][i].mM,
                        ds.mIo[type][i].mN, ds.mIo[type][i].mUnit);
        // The count picks the end of the line: a plain newline after at least one entry, " none"
        // when the loop above printed nothing.
        std::printf(ds.mNumIo[type] ? "\n" : " none\n");
    }
}

// The row numbers are the record's own indices: j in the variable table is also the position in x
// that main fills from the same entry.
void printTables(NeDynamicSystem const& ds) {
    std::printf("\nEquations (row, group path, flags, row scale)\n");
    for (uint32_t i = 0; i < ds.mNumEquations; ++i) {
        NeEquationData const& e = ds.mEquationData[i];
        std::printf("  %u  %-12s %3u  %.10g\n", i, e.mFullPath, e.mFlags, e.mScale);
    }
    std::printf("\nVariables (X index, path, scale, initial value, required, reinitializable)\n");
    for (uint32_t j = 0; j < ds.mNumVariables; ++j) {
        NeVariableData const& v = ds.mVariableData[j];
        // The initial value is printed whether or not it is required, so a 0 beside "no" can
        // simply mean that the variable has none.
        std::printf("  %u  %-14s %-6g %-6g %-3s %s\n", j, v.mFullPath, v.mScale, v.mICValue,
                    v.mICEnabled ? "yes" : "no", v.mIsReinitializable ? "yes" : "no");
    }
}

// Evaluates one method into an output made for that method id, then prints its values on one line.
// A failure is printed in place of the values and does not change the exit status of the demo.
void printMethod(NeDynamicSystem& ds, NeDsMethodIdTag id, char const* name,
                 SystemInputData& in) {
    MethodOutput out(&ds, id);
    NeSystemInput input = in.record();
    // The callback runs only when the output record exists. A null record counts as status 1 and
    // takes the same path as a callback that returns nonzero.
    int status = out.get() ? ds.mMethods[id](&ds, &input, out.get()) : 1;
    std::printf("  %-3s", name);
    if (status != 0) {
        std::printf(" (not evaluated)\n");
        return;
    }
    // The storage to read depends on the method: an integer vector is read through ints(), while
    // the other kinds are read through reals().
    if (ne_ds_method_output_kind(id) == NE_DS_INT_VECTOR_OUTPUT)
        for (int32_t v : out.ints()) std::printf(" %d", v);
    else
        for (double v : out.reals()) std::printf(" %g", v);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_netkernel_dynsys_demo\n"
        "Builds the spring-mass-damper network of the translational test library, makes its\n"
        "dynamic system and prints the record's sizes, equation and variable tables, the\n"
        "methods F, M1, M2, S and Y at the initial state, and the IR of F.\n"
        "Exit status: 0 when the record is made and evaluated; 1 when that fails; 2 for a\n"
        "command line it cannot use (it takes no arguments but --help).\n";
    return netkernel_demo::runDemo(argc, argv, "pm_netkernel_dynsys_demo", usage, [] {
        KernelTestContext t;
        TranslationalLibrary library(t);
        SpringMassDamper smd(*t.kernel, library);
        // Locals are destroyed in reverse order, so the dynamic system goes before the equation
        // system, and both go before the network, the library and the kernel context.
        SystemPtr system(smd.network->build());
        DynamicSystemPtr ds(system->createDynamicSystem());
        if (!ds) {
            std::fprintf(stderr, "the equation system made no dynamic system\n");
            return 1;
        }
        printSizes(*ds);
        printTables(*ds);

        // The initial state: every variable at the initial value of the variable table (the
        // algebraic ones have none and start at 0).
        SystemInputData in = inputFor(*ds);
        // Only x is filled here; the other members keep what inputFor gave them. The one input
        // then serves all five methods.
        for (uint32_t j = 0; j < ds->mNumVariables; ++j) in.x[j] = ds->mVariableData[j].mICValue;
        std::printf("\nMethods at the initial state\n");
        struct Method {
            NeDsMethodIdTag id;
            char const* name;
        } const methods[] = {{NE_DS_METHOD_F, "F"},
                             {NE_DS_METHOD_M1, "M1"},
                             {NE_DS_METHOD_M2, "M2"},
                             {NE_DS_METHOD_S, "S"},
                             {NE_DS_METHOD_Y, "Y"}};
        for (Method const& m : methods) printMethod(*ds, m.id, m.name, in);

        std::printf("\nIR of F\n");
        // The builder must not outlive the record's evaluator. Declared after ds, it is destroyed
        // first.
        std::unique_ptr<DsIrBuilder> builder = irBuilderOf(ds.get());
        InputIrInfo target;
        OutputIrInfo out(target.getFunction());
        // The outputs of F are declared from the builder before emitIr receives the same out.
        // Since out was constructed on target's function, the finished text is read from target.
        out.declare(*builder, NE_DS_METHOD_F);
        builder->emitIr(NE_DS_METHOD_F, target, out);
        std::fputs(target.getFunction().asString().c_str(), stdout);
        return 0;
    });
}
