// Shows the block-diagram side of the family as the host sees it, over a test diagram: libnetblock
// reports errors on blocks and tells which models are simulated for a linearization; the builtin
// libraries evaluate a block's engine parameters, tell the product name and call a method as a
// superclass defines it.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "coreutil/DemoCommandLine.hpp"
#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/obd_chain.hpp"
#include "hostctx/netblock/NetBlock.hpp"

namespace {

namespace cxe = corvex_standin::cxe;
namespace fm = corvex_standin::flowmara;

// Builds a small two-model diagram, then loads three function tables in turn, calls rows of them,
// prints what came back and compares it with fixed expectations. A mismatch only adds to failures,
// so the later steps still run, and main turns the count into the exit status. An exception ends
// the run at once with status 1. The diagram has to exist before the first call, because the calls
// find their blocks in it by path or by handle.
int failures = 0;

void check(bool ok, char const* what) {
    if (ok) return;
    std::printf("  UNEXPECTED: %s\n", what);
    ++failures;
}

// A null array, or one that yields no text, counts as an empty string. The text is copied before
// cxFree releases the buffer.
std::string textOf(cxArray const* a) {
    char* t = a ? cxArrayToString(a) : nullptr;
    std::string const s = t ? t : "";
    cxFree(t);
    return s;
}

// Calls row 1 of a table with the inputs (taken, except the one kept) and one output.
cxe::CallResult call(cxe::Host& host, std::vector<cxArray*> inputs, cxArray* kept = nullptr) {
    // The host takes pointers to const arrays; the list in inputs keeps the plain pointers that
    // cxDestroyArray needs afterwards.
    std::vector<cxArray const*> in(inputs.begin(), inputs.end());
    cxe::CallResult r = host.call(0, 1, in);
    for (cxArray* a : inputs)
        if (a != kept) cxDestroyArray(a);
    return r;
}

// Sends one path and one message through row 1 and compares the newest error record with them.
// With known false the record must still have one entry, but a null one.
void reportOn(cxe::Host& host, char const* path, char const* message, bool known) {
    cxe::CallResult r = call(host, {cxCreateString(path), cxCreateString(message)});
    check(r.ok(), "row 1 of ne_zfi refused the report");
    fm::ErrorRecord const* e = fm::errorRecords().empty() ? nullptr : fm::errorRecords().back();
    if (!e) return;
    // The size is tested before entries[0] is read. The count is 1 for a missing block too, so
    // only the pointer tells the two cases apart.
    bool const found = e->count == 1 && e->entries.size() == 1 && e->entries[0] != nullptr;
    std::printf("  error on %-20s count %d, %s, text '%s'\n", path, e->count,
                found ? "block found" : "no such block", e->text.c_str());
    check(found == known && e->text == message, "the error record is not the report");
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_blockbinding_demo\n"
        "Loads libnetblock and the builtin libraries into the test host over a test diagram:\n"
        "errors reported on a block and on a missing one, the linearization test of two models, a\n"
        "block's engine parameters evaluated, the product name, and a method called as the\n"
        "superclasses of a three-class chain define it.\n"
        "Exit status: 0 when every step gives what it should; 1 when one does not; 2 for a\n"
        "command line it cannot use (it takes no arguments but --help).\n";
    int const line = pmu::demoCommandLine(argc, argv, "pm_blockbinding_demo", usage);
    // A negative result means go on; zero or more is already the exit status, as after --help.
    if (line >= 0) return line;
    try {
        // The number is the model's simulation type. Type 3 is the one is_linearization_sim_type
        // looks for, so plant must give false and lin true.
        fm::addModel("plant", 0);
        double const spring = fm::addBlock("plant/Spring");
        fm::addModel("lin", 3);
        double const probe = fm::addBlock("lin/Probe");

        cxe::Host netblock(NETBLOCK_LIBRARY_PATH, "ne_zfi");
        std::printf("Block-diagram binding \"ne_zfi\": %zu row\n", netblock.rowCount());
        reportOn(netblock, "plant/Spring", "spring broke", true);
        // The percent signs must come back unchanged: the library passes the message as the
        // argument of "%s", not as the format.
        reportOn(netblock, "plant/Missing", "%n%s shown as written", false);
        // These are direct calls into the library, past the function table. A block handle is
        // enough, since the function finds the root model itself.
        bool const plantLin = network_engine::is_linearization_sim_type(spring);
        bool const probeLin = network_engine::is_linearization_sim_type(probe);
        std::printf("  simulated for a linearization: plant/Spring %s, lin/Probe %s\n",
                    plantLin ? "yes" : "no", probeLin ? "yes" : "no");
        check(!plantLin && probeLin, "the linearization test");

        cxe::Host block(BLOCKBUILTINS_LIBRARY_PATH, "pmzf_builtins");
        check(call(block, {cxCreateDoubleScalar(spring)}).ok(), "engine parameters refused");
        std::printf("Builtins \"pmzf_builtins\": engine parameters of plant/Spring evaluated "
                    "(handle %g)\n", fm::evaluatedBlocks().empty() ? 0.0 : fm::evaluatedBlocks()[0]);
        // Comparing the whole list also catches a block evaluated twice, not just a wrong handle.
        check(fm::evaluatedBlocks() == std::vector<double>{spring}, "the evaluated handle");

        cxe::Host core(COREBUILTINS_LIBRARY_PATH, "pm_builtins");
        std::vector<cxArray const*> none;
        cxe::CallResult product = core.call(0, 1, none);
        std::printf("Builtins \"pm_builtins\": product name '%s'\n", textOf(product.output(0)).c_str());
        check(textOf(product.output(0)) == "Dynavo", "the product name");

        // The leaf object refers to thing, which records the method calls that reach it, so thing
        // has to live until the list is checked after the loop.
        corvex_standin::obd::chain::Thing thing;
        OBInterface leaf(&thing, &corvex_standin::obd::chain::classes().leaf,
                         OBDatabaseClient::getExternalClient());
        cxArray* handle = corvex_standin::obd::handleOf(&leaf);
        std::printf("  describe of a Leaf object as the superclass of the calling class defines it:\n");
        for (char const* caller : {"Leaf", "Middle", "Root"}) {
            // The handle serves all three rounds and is destroyed after the loop; the two texts
            // are made anew in each round and destroyed in it.
            std::vector<cxArray const*> in{handle, cxCreateString(caller), cxCreateString("describe")};
            cxe::CallResult r = core.call(1, 1, in);
            cxDestroyArray(const_cast<cxArray*>(in[1]));
            cxDestroyArray(const_cast<cxArray*>(in[2]));
            bool const text = r.ok() && r.output(0) && cxIsChar(r.output(0));
            std::printf("    from %-7s %s\n", caller,
                        !r.ok() ? ("refused: " + r.error().message).c_str()
                        : text  ? ("'" + textOf(r.output(0)) + "'").c_str()
                                : "no text");
        }
        cxDestroyArray(handle);
        // Three callers leave two records: Leaf reaches the method of Middle, Middle that of Root,
        // and Root has no superclass to call.
        check(thing.calls == std::vector<std::string>{"Middle:0", "Root:0"}, "the superclass calls");
    } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
        std::printf("host error %s: %s\n", e.GetIdentifier().c_str(), e.GetMessage().c_str());
        return 1;
    } catch (std::exception const& e) {
        std::printf("failed: %s\n", e.what());
        return 1;
    }
    // The count is reduced to 0 or 1, since a raw count such as 256 would reach a POSIX shell as
    // 0.
    return failures ? 1 : 0;
}
