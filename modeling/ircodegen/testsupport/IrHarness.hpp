// From an IR module to loaded machine code: lowering, the pre-emission pipeline, emission,
// a thunk per exported function that calls it through the prototype of the generated header,
// gcc, dlopen; and calls of the compiled functions with evaluator values. Header-only; for
// tests and the demonstration.
#ifndef PMIR_IRCODEGEN_TESTSUPPORT_IRHARNESS_HPP
#define PMIR_IRCODEGEN_TESTSUPPORT_IRHARNESS_HPP

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "corvex/cg.hpp"
#include "corvex_standin/cg.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"
#include "ircodegen/Cg.hpp"
#include "ircodegen/testsupport/IrEvaluator.hpp"

namespace ircgtest {

// Spells the element type as it appears in the casts of the thunks. It has to agree with
// cSizeOf(), which lays out the buffers those casts point to.
inline char const* cTypeOf(pmu::DataTypeId::Type t) {
    switch (t) {
        case pmu::DataTypeId::LOGICAL: return "bool";
        case pmu::DataTypeId::REAL: return "double";
        case pmu::DataTypeId::INTEGER: return "int32_t";
        case pmu::DataTypeId::UINTEGER: return "uint32_t";
        case pmu::DataTypeId::STRING: return "char";
    }
    return "void";
}

// REAL takes 8 bytes, the two integer types 4, and everything else, bool and char included, 1.
inline std::size_t cSizeOf(pmu::DataTypeId::Type t) {
    return t == pmu::DataTypeId::REAL ? 8 : (t == pmu::DataTypeId::INTEGER || t == pmu::DataTypeId::UINTEGER) ? 4 : 1;
}

inline std::string readText(std::string const& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CompiledModule {
public:
    // Work on the lowered scope before the pre-emission pipeline (tables, extra functions).
    using Prepare = std::function<void(CG_Ctx&, CG::Scope&)>;

    // Lowers module, prepares, runs typePropagate(scope, false), xform and
    // VoidUnusedInputVariables, emits into dir, and compiles the module with one thunk per
    // exported function of the IR. False with the reason in error() on failure.
    bool build(pmir::Module const& module, std::string const& dir, Prepare const& prepare = nullptr) {
        // File names are appended directly to dir, so it has to end with a path separator.
        fDir = dir;
        fName = module.getName().c_str();
        CG_Ctx* ctx = pmir::Cg::createCgContext(module.getContext());
        bool ok = lowerAndEmit(*ctx, module, prepare);
        // The context is released whether or not lowering worked. Prepare must therefore not keep
        // pointers into the scope for use after the build; from here on only the emitted files are
        // needed.
        cg_ctx_destroy(ctx);
        if (!ok) return false;
        fSource = readText(dir + fName + ".c");
        fHeader = readText(dir + fName + ".h");
        // Including the generated header makes gcc check each thunk's call against the declared
        // prototype.
        std::string thunks = "#include \"" + fName + ".h\"\n";
        struct Functions : pmir::ConstScopeItemVisitor<pmir::Function> {
            using pmir::ConstScopeItemVisitor<pmir::Function>::visit;
            void visit(pmir::Function const& f) override {
                // Functions that are not exported get no thunk, so call() throws for them.
                if (f.isExported()) out.push_back(&f);
            }
            std::vector<pmir::Function const*> out;
        } functions;
        module.getModuleScope().visitItems(functions);
        for (pmir::Function const* f : functions.out) thunks += thunk(*f);
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before gcc reads it.
        std::ofstream(dir + "thunks.c") << thunks;
        std::string library = dir + "lib" + fName + ".so";
        // The flags turn a wrong pointer type, an undeclared function or a mix-up of integer and
        // pointer into a failed build, where a warning would let a thunk with the wrong signature
        // run.
        corvex_standin::cg::CompileResult r = corvex_standin::cg::compileSharedLibrary(
            {dir + fName + ".c", dir + "thunks.c"}, library,
            {"-Werror=incompatible-pointer-types", "-Werror=implicit-function-declaration",
             "-Werror=int-conversion"});
        if (!r.ok()) return failed("gcc failed:\n" + r.output);
        fLibrary.reset(new corvex_standin::cg::SharedLibrary(library));
        if (!fLibrary->isOpen()) return failed(fLibrary->error());
        return true;
    }

    // The compiled function's outputs for the inputs (one value per input).
    std::vector<Val> call(pmir::Function const& function, std::vector<Val> const& inputs) const {
        using Thunk = void (*)(void* const*, void* const*);
        // The prefix and this function type must match the text that thunk() writes, since the
        // cast from a symbol's address is not checked.
        auto thunk = reinterpret_cast<Thunk>(symbol(("cgtest_thunk_" + std::string(function.getName().c_str())).c_str()));
        if (!thunk) throw std::runtime_error("no thunk of " + std::string(function.getName().c_str()));
        std::vector<pmir::Variable const*> ins = variablesOf(function.getConstFunctionScope(pmir::FunctionScopeType::INPUTS));
        std::vector<pmir::Variable const*> outs = variablesOf(function.getConstFunctionScope(pmir::FunctionScopeType::OUTPUTS));
        std::vector<std::vector<unsigned char>> inBytes, outBytes;
        std::vector<void*> inPtrs, outPtrs;
        // Too few inputs make at() throw before any compiled code runs.
        for (std::size_t k = 0; k < ins.size(); ++k) inBytes.push_back(toBytes(*ins[k], inputs.at(k)));
        // Each output gets a zeroed buffer of its element size times its count, plus 8 bytes; six
        // REAL elements take 6 * 8 + 8 = 56. The extra bytes give even a matrix of no elements a
        // buffer to point to.
        for (pmir::Variable const* v : outs)
            outBytes.emplace_back(cSizeOf(elementTypeOf(v->getType())) * elementCountOf(v->getType()) + 8, 0);
        for (auto& b : inBytes) inPtrs.push_back(b.data());
        for (auto& b : outBytes) outPtrs.push_back(b.data());
        // The compiled code writes straight into the output buffers, which are not resized between
        // taking their addresses and reading them back.
        thunk(inPtrs.data(), outPtrs.data());
        std::vector<Val> result;
        for (std::size_t k = 0; k < outs.size(); ++k) result.push_back(fromBytes(*outs[k], outBytes[k]));
        return result;
    }

    // Null until a build has got as far as loading its library.
    void* symbol(char const* name) const { return fLibrary ? fLibrary->symbol(name) : nullptr; }
    std::string const& source() const { return fSource; }
    std::string const& header() const { return fHeader; }
    std::string const& error() const { return fError; }

private:
    // Returns false so that a failing step can store its reason and leave in one statement.
    bool failed(std::string const& why) {
        fError = why;
        return false;
    }

    bool lowerAndEmit(CG_Ctx& ctx, pmir::Module const& module, Prepare const& prepare) {
        CG::Scope* scope = pmir::Cg::convertModule(ctx, module);
        if (!scope) return failed("the module was not lowered");
        // Prepare sees the scope as lowered, and what it adds still goes through type propagation,
        // the transformation and the handling of unused inputs.
        if (prepare) prepare(ctx, *scope);
        pmir::Cg::typePropagate(*scope, false);
        pmir::Cg::xform(*scope);
        pmir::VoidUnusedInputVariables::process(*scope);
        cg_scope_core2classic(scope);
        // Writes the files that build() then reads and compiles; any status but 0 counts as
        // failure.
        if (cg_c_emit_module(scope, fDir.c_str(), false) != 0) return failed("emission failed");
        return true;
    }

    // Writes a C function that unpacks two pointer arrays into a real call. For a REAL scalar, a
    // REAL matrix and one REAL output of a function f, the call is f(*(const double *)in[0],
    // (const double *)in[1], (double *)out[0]).
    static std::string thunk(pmir::Function const& f) {
        std::string name = f.getName().c_str();
        std::string args;
        std::size_t k = 0;
        for (pmir::Variable const* v : variablesOf(f.getConstFunctionScope(pmir::FunctionScopeType::INPUTS))) {
            std::string t = cTypeOf(elementTypeOf(v->getType()));
            std::string slot = "in[" + std::to_string(k++) + "]";
            if (!args.empty()) args += ", ";
            // Matrices are passed by address and scalars by value. Slots are numbered in the order
            // of variablesOf(), the order in which call() fills the array.
            args += v->getType().getTypeId() == pmir::TypeId::MATRIX ? "(const " + t + " *)" + slot
                                                                     : "*(const " + t + " *)" + slot;
        }
        // Outputs have their own array, so numbering starts again at 0.
        k = 0;
        for (pmir::Variable const* v : variablesOf(f.getConstFunctionScope(pmir::FunctionScopeType::OUTPUTS))) {
            if (!args.empty()) args += ", ";
            // Outputs are passed by address even when they are scalars, so that the function can
            // write them.
            args += "(" + std::string(cTypeOf(elementTypeOf(v->getType()))) + " *)out[" + std::to_string(k++) + "]";
        }
        // The casts to void keep a function without inputs or outputs from raising
        // unused-parameter warnings.
        return "void cgtest_thunk_" + name + "(void *const *in, void *const *out)\n{\n    (void)in;\n    (void)out;\n    " +
               name + "(" + args + ");\n}\n";
    }

    static std::vector<unsigned char> toBytes(pmir::Variable const& v, Val const& value) {
        pmu::DataTypeId::Type t = elementTypeOf(v.getType());
        std::size_t n = elementCountOf(v.getType()), size = cSizeOf(t);
        if (value.elements.size() != n) throw std::invalid_argument("an input of the wrong size");
        std::vector<unsigned char> bytes(n * size + 8, 0);
        for (std::size_t k = 0; k < n; ++k) {
            // Converting first puts the value in the field read below: an INTEGER 3 for a REAL
            // input sits in i until this moves it to r.
            Num e = convert(value.elements[k], t);
            unsigned char* p = bytes.data() + k * size;
            if (t == pmu::DataTypeId::REAL) std::memcpy(p, &e.r, 8);
            else if (size == 4) {
                // Signed and unsigned share this path because only the low 32 bits matter; -1 is
                // written as the pattern of 4294967295.
                std::uint32_t u = static_cast<std::uint32_t>(e.i);
                std::memcpy(p, &u, 4);
            } else {
                *p = static_cast<unsigned char>(e.i);
            }
        }
        return bytes;
    }

    static Val fromBytes(pmir::Variable const& v, std::vector<unsigned char> const& bytes) {
        pmu::DataTypeId::Type t = elementTypeOf(v.getType());
        std::size_t n = elementCountOf(v.getType()), size = cSizeOf(t);
        Val out = Val::zeros(t, n);
        // Reads just the n elements; the extra bytes at the end of the buffer are ignored.
        for (std::size_t k = 0; k < n; ++k) {
            unsigned char const* p = bytes.data() + k * size;
            switch (t) {
                case pmu::DataTypeId::REAL: { double d; std::memcpy(&d, p, 8); out.elements[k] = Num::real(d); break; }
                case pmu::DataTypeId::INTEGER: { std::int32_t i; std::memcpy(&i, p, 4); out.elements[k] = Num::integer(i); break; }
                case pmu::DataTypeId::UINTEGER: { std::uint32_t u; std::memcpy(&u, p, 4); out.elements[k] = Num::uinteger(u); break; }
                // Any nonzero byte reads as 1, so results compare equal to the evaluator's LOGICAL
                // values.
                case pmu::DataTypeId::LOGICAL: out.elements[k] = Num::logical(*p != 0); break;
                case pmu::DataTypeId::STRING: out.elements[k] = Num::character(static_cast<char>(*p)); break;
            }
        }
        return out;
    }

    std::string fDir, fName, fSource, fHeader, fError;
    // Held as long as the module, because call() and symbol() use addresses inside the loaded
    // library.
    std::unique_ptr<corvex_standin::cg::SharedLibrary> fLibrary;
};

}  // namespace ircgtest

#endif
