// The module "rt_mechanism_data": for every machine a C structure of its run-time parameters,
// one member structure per block and one member per parameter, and the two functions that
// convert between it and the flat run-time parameter vector. The header declares them, the
// source defines the functions; both include nothing but the module's own header, so they
// compile with the generated-code prelude (real_T and <string.h>) in front.
#ifndef MECH_CODEGEN_RTCEMITTER_HPP
#define MECH_CODEGEN_RTCEMITTER_HPP

#include <cstdint>
#include <memory>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/ut_output_file.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/data/RTUserData.hpp"

class MECHBUILD_EXPORT RTCEmitter : public RTDataEmitter, public pmu::AllocatorBase {
public:
    // Opens modulePath(prefix, "<baseName>.h") and the ".c" for writing and writes their heads;
    // a file that cannot be opened raises an ErrExcept naming it.
    RTCEmitter(const pmu::string& prefix, const pmu::string& baseName);
    // Drops files not closed; their earlier versions stay.
    ~RTCEmitter() override;
    RTCEmitter(const RTCEmitter&) = delete;
    RTCEmitter& operator=(const RTCEmitter&) = delete;

    // Writes the files' tails and closes them, which then replace their earlier versions; a
    // file that could not be written raises an ErrExcept naming it.
    void close();

    void beginMachine(const char* name, const char* identifier) override;
    void beginBlock(const char* blockPath, const char* blockIdentifier) override;
    // One value: a real_T member; more: an array member, copied with memcpy. A parameter
    // without values gets its member but no conversion lines.
    void addParameter(const char* memberName, std::uint64_t first, std::uint64_t end) override;
    void endBlock() override;
    // The structure's name and the two functions: MachineParameters_<id>,
    // rt_vector_to_machine_parameters_<id> and rt_machine_parameters_to_vector_<id>.
    void endMachine() override;

private:
    const char* fMachineIdentifier = nullptr;
    const char* fBlockIdentifier = nullptr;
    pmu::string fBaseName;
    std::unique_ptr<utio::OutputFile> fHeader;
    std::unique_ptr<utio::OutputFile> fSource;
    pmu::vector<pmu::string> fArrangeLines;
    pmu::vector<pmu::string> fGetLines;
};

#endif
