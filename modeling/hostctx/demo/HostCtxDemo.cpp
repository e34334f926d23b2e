// Shows libhostctx as the host sees it: the library loaded by module name, a hash, a full path
// and message texts made by its rows, a family error arriving as a host error; then an IR module
// written as a host-array document and read back into another context.
#include <cstdio>
#include <string>
#include <vector>

#include "coreutil/DemoCommandLine.hpp"
#include "coreutil/Exception.hpp"
#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "hostctx/irhost/Cx.hpp"
#include "ir/Context.hpp"
#include "ir/Expression.hpp"
#include "ir/Scope.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"

namespace {

namespace cxe = corvex_standin::cxe;

// Rows of the table, counted from 1 as the host's list names them.
enum Row { HashRow = 5, FullPathRow = 6, MessageRow = 8 };

using corvex_standin::cx::textOf;

// Calls a row with texts and arrays as inputs; the inputs are destroyed afterwards.
cxe::CallResult call(cxe::Host& host, int row, std::vector<cxArray*> inputs) {
    // The host takes pointers to const, while cxDestroyArray needs the writable ones, so the list
    // is copied and the original kept for the clean-up. Arrays passed in belong to this function
    // from here on, and a caller must not use them after the call.
    std::vector<cxArray const*> in(inputs.begin(), inputs.end());
    // The host indexes rows from 0, so HashRow, 5, becomes index 4.
    cxe::CallResult r = host.call(static_cast<std::size_t>(row - 1), 1, in);
    for (cxArray* a : inputs) cxDestroyArray(a);
    return r;
}

cxArray* text(char const* s) { return cxCreateString(s); }

// Reads the first output as 32-bit words without checking its class, so it suits only rows that
// return such words. Each word is padded to eight digits: 0x1F prints as 0000001F.
void printWords(char const* label, cxe::CallResult const& r) {
    std::printf("  %-28s", label);
    cxArray const* w = r.output(0);
    for (std::size_t k = 0; k < cxGetNumberOfElements(w); ++k)
        std::printf(" %08X", static_cast<unsigned int const*>(cxGetData(w))[k]);
    std::printf("\n");
}

// A host document in a written form: {cells}, 'texts', numbers; a cell that does not fit on
// its line puts its elements on lines of their own.
std::string inlineForm(cxArray const* a) {
    if (!a) return "[]";
    if (cxIsChar(a)) return "'" + textOf(a) + "'";
    if (cxIsCell(a)) {
        std::string s = "{";
        // The separator goes before every element but the first, and an empty cell array gives
        // "{}".
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k)
            s += (k ? ", " : "") + inlineForm(cxGetCell(a, k));
        return s + "}";
    }
    if (cxGetClassID(a) == cxUINT64_CLASS) {
        std::string s;
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k)
            s += (k ? " " : "") + std::to_string(static_cast<unsigned long long const*>(cxGetData(a))[k]);
        // One number stands bare, as 7, while several are put in brackets, as (1 2 3).
        return cxGetNumberOfElements(a) > 1 ? "(" + s + ")" : s;
    }
    // Any other class shows only its name, without its values.
    return std::string("<") + cxGetClassName(a) + ">";
}

void printDocument(cxArray const* a, std::size_t indent) {
    std::string const line = inlineForm(a);
    // The limit counts the indent too: at indent 4 a text of 92 characters stays on one line and
    // one of 93 is split. Anything that is not a cell array is printed whole, which ends the
    // recursion.
    if (!cxIsCell(a) || indent + line.size() <= 96) {
        std::printf("%*s%s\n", static_cast<int>(indent), "", line.c_str());
        return;
    }
    std::printf("%*s{\n", static_cast<int>(indent), "");
    for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) printDocument(cxGetCell(a, k), indent + 2);
    std::printf("%*s}\n", static_cast<int>(indent), "");
}

// Given to each context in irDemo. Its error() throws, so control does not go back to the code
// that reported the error.
class Environment : public pmir::RuntimeEnvironment {
public:
    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    bool isValidIdentifier(pmu::string const& name) const override {
        // Capitals are refused and so is an empty name, but a leading digit is accepted: "x1" and
        // "1x" pass, "X" does not.
        return !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") ==
                                    pmu::string::npos;
    }
};

// Builds a module with a variable x and a function f that computes y = u * x, then sends it
// through a host document into a second context. Returns 0, or 1 when the text read back differs
// or an error reaches the outer handler.
int irDemo() {
    Environment env;
    pmir::Context* writer = pmir::Context::create(env);
    pmir::Context* reader = pmir::Context::create(env);
    int status = 0;
    try {
        auto& m = dynamic_cast<pmir::Module&>(
            writer->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, "m"));
        pmir::Type const& real = writer->getBuiltinType(pmu::DataTypeId::REAL);
        auto& x = dynamic_cast<pmir::Variable&>(
            m.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "x"));
        x.setType(real);
        pmir::FunctionSignature signature(*writer);
        signature.addInput("u").setType(real);
        signature.addOutput("y").setType(real);
        auto& f = dynamic_cast<pmir::Function&>(
            m.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::FUNCTION, "f"));
        // The signature comes before the body, because f("y") and f("u") refer to the names it
        // declares.
        f.setSignature(signature);
        *pmir::Expression(f("y")) = pmir::Expression(pmir::OpId::TIMES, pmir::Expression(f("u")),
                                                      pmir::Expression(x));

        std::printf("\nIR module written as a host document and read back\n");
        std::printf("  module:\n");
        // Held in a named string because the loop keeps pointers into its buffer.
        pmu::string const printed = m.asString();
        for (char const* line = printed.c_str(); *line;) {
            char const* end = line;
            while (*end && *end != '\n') ++end;
            // The piece has no terminator of its own, so its length is passed as the precision.
            std::printf("    %.*s\n", static_cast<int>(end - line), line);
            line = *end ? end + 1 : end;
        }
        cxArray* document = pmir::Cx::serialize(m);
        std::printf("  document:\n");
        printDocument(document, 4);
        pmir::Module* back = pmir::Cx::deserialize(*reader, document);
        std::printf("  read back into another context: %s\n",
                    back->asString() == m.asString() ? "the same module (new serials)" : "DIFFERENT");
        // Sameness is judged by the printed text, since the two modules are separate objects in
        // separate contexts.
        if (back->asString() != m.asString()) status = 1;
        // A document changed by hand is refused with the node that is wrong.
        cxArray* kind = cxGetCell(cxGetCell(cxGetCell(document, 3), 0), 0);
        cxGetChars(kind)[0] = 'W';
        pmir::Context* third = pmir::Context::create(env);
        // The refusal is expected, so it is caught here and does not reach the outer handler,
        // which would set the status to 1.
        try {
            pmir::Cx::deserialize(*third, document);
        } catch (pmu::Exception const& e) {
            std::printf("  a damaged document ('Wariable'): %s\n    %s\n", e.id(), e.message());
        }
        delete third;
        cxDestroyArray(document);
    } catch (pmu::Exception const& e) {
        std::printf("  failed: %s %s\n", e.id(), e.message());
        status = 1;
    }
    // Reached after success and after a caught error alike, while env is still alive.
    delete reader;
    delete writer;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_hostctx_demo\n"
        "Loads libhostctx into the test host and calls its rows: hashes, a full path, a message\n"
        "text and a refused call; then writes an IR module as a host document and reads it back.\n"
        "Exit status: 0 when every step gives what it should; 1 when one does not; 2 for a\n"
        "command line it cannot use (it takes no arguments but --help).\n";
    // A result of 0 or more is the exit status and ends the program; a negative one lets the demo
    // go on.
    int const line = pmu::demoCommandLine(argc, argv, "pm_hostctx_demo", usage);
    if (line >= 0) return line;
    int status = 0;
    try {
        // Declared ahead of the call results, so they are destroyed before the host is.
        cxe::Host host(HOSTCTX_LIBRARY_PATH, "pm_kq_context");
        std::printf("Host-context library \"pm_kq_context\": %zu rows\n", host.rowCount());

        cxe::CallResult crc = call(host, HashRow, {text("crc"), text("hello")});
        cxArray* values = cxCreateDoubleMatrix(1, 3, cxREAL);
        for (int k = 0; k < 3; ++k) cxGetPr(values)[k] = k + 1;
        cxe::CallResult md5 = call(host, HashRow, {text("md5"), values});
        printWords("hash crc 'hello':", crc);
        printWords("hash md5 [1 2 3]:", md5);

        cxe::CallResult path = call(host, FullPathRow, {text("demo/../a\\b//c.txt")});
        std::printf("  %-28s %s\n", "full path 'demo/../a\\b//c.txt':", textOf(path.output(0)).c_str());

        cxe::CallResult message = call(host, MessageRow,
                                       {text("pmc:cx:UnexpectedClass"), text("RozizarAdizir.Network"),
                                        text("double")});
        std::printf("  %-28s %s\n", "message text:", textOf(message.output(0)).c_str());

        // This call is meant to fail; the error comes back inside the result, not as an exception.
        cxe::CallResult refused = call(host, HashRow, {text("sha1"), text("x")});
        if (!refused.ok())
            std::printf("  %-28s %s\n  %-28s %s\n", "a host error:", refused.error().id.c_str(), "",
                        refused.error().message.c_str());
        // The last test is the reverse of the others: a "sha1" call that succeeds counts as a
        // failure.
        if (!crc.ok() || !md5.ok() || !path.ok() || !message.ok() || refused.ok()) status = 1;
    } catch (std::exception const& e) {
        std::printf("  failed: %s\n", e.what());
        status = 1;
    }
    // The IR part runs even if the host part failed, and as both values are 0 or 1, the result is
    // 1 when either failed.
    return irDemo() | status;
}
