// Reset hooks of the modules of the utility stand-in, called by corvex_standin::ut::reset().
#ifndef CORVEX_UT_INTERNAL_HPP
#define CORVEX_UT_INTERNAL_HPP

namespace corvex_standin {
namespace ut {
namespace detail {

void resetAllocation();
void resetPrint();
void resetAssertions();
void resetProfiler();
void resetLibraries();
void resetMessages();

}  // namespace detail
}  // namespace ut
}  // namespace corvex_standin

#endif
