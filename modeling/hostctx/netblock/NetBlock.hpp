// The network engine's binding to the block-diagram environment: code-generation support
// computed by a private host function, the test whether a block's model is simulated for a
// linearization, and errors reported on the user-written block behind a block. The library's
// host function table "ne_zfi" has one row, which reports an error message on named blocks; the
// error reports use message number 0x4F0001 ("NE_Error", "%s") of the table the library
// registers when it loads.
#ifndef NETWORK_ENGINE_NETBLOCK_HPP
#define NETWORK_ENGINE_NETBLOCK_HPP

#include "coreutil/String.hpp"
#include "hostctx/netblock/NetBlockExport.hpp"

namespace network_engine {

// Asks the private host function "nezf_cgsupport" (flag, text, number) for three texts.
// Returns the empty text with the texts in out1 to out3, or, when anything fails, the
// failure's message with out1 to out3 as they were. Never throws a family exception.
NETBLOCK_EXPORT pmu::string cg_support(bool flag, pmu::string const& text, double number,
                                       pmu::string& out1, pmu::string& out2, pmu::string& out3);

// Whether the model of the block with that handle is being simulated for a linearization
// (its model record's simulation type is 3). Any failure gives false.
NETBLOCK_EXPORT bool is_linearization_sim_type(double block);

// Reports message on the user-written block that the private host function
// "nezf_ublockerrorblock" names for the block (on no block when that function fails or names
// none), and returns the environment's error record.
NETBLOCK_EXPORT void* ublock_error(double block, pmu::string const& message);

}  // namespace network_engine

#endif
