// A small machine's run-time data as a body block would make it (a position in mm, angles in
// deg, an axis to normalise, a mass that must be positive), its parameter mapping function
// written as C and framed as the code generation frames it, compiled with gcc against
// libmechbuild and loaded. Header-only; for the tests and the demonstration.
#ifndef MECH_TESTSUPPORT_RUNTIMECODEHARNESS_HPP
#define MECH_TESTSUPPORT_RUNTIMECODEHARNESS_HPP

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cg.hpp"
#include "mech/data/MathKernels.h"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechObjKernelInterface.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/RTCodeWriter.hpp"
#include "mech/data/RuntimeData.hpp"
#include "mech/data/RuntimeDataContext.hpp"

namespace mechtest {

// A block kernel with a full path and nothing else.
class PathKernel : public MechObjKernelInterface {
public:
    explicit PathKernel(const char* path) : path_(path) {}
    double getHandle() const override { return 1.0; }
    const pmu::string& getFullName() const override { return path_; }
    zfBlock* getBlock() const override { return nullptr; }
    CompoundStaticData* getStaticData() const override { return nullptr; }
    CompoundRuntimeData* getRuntimeData() const override { return nullptr; }

private:
    pmu::string path_;
};

// The dialog values of the sample block.
struct SampleValues {
    double position[3];     // mm
    double orientation[3];  // deg, Euler Z-Y-X
    double axis[3];
    double mass;
};

inline SampleValues defaultSampleValues() { return SampleValues{{100, -20, 5}, {30, 45, 60}, {0, 3, 4}, 2.5}; }

// The sample machine: the block's run-time parameters (in name order: Axis, Mass,
// Orientation, Position) and its outputs: the position in m, the rotation matrix, the
// normalised axis in world coordinates, the mass and, through an engine array record, the
// cross product of that axis with the position.
class SampleMachine {
public:
    static const unsigned kOutputs = 5;

    explicit SampleMachine(const char* blockPath) : kernel_(blockPath) {}

    // Makes the context runnable; raises the block's errors (an ErrExcept) like a compile.
    void build(const SampleValues& v) {
        RuntimeSchema schema;
        schema.addField("Position", 0, BasicRuntimeDataParameter::get(1), CC_InvalidWFPosition, "Position");
        schema.addField("Orientation", 1, BasicRuntimeDataParameter::get(1), CC_InvalidNByOrientation, "Orientation");
        schema.addField("Axis", 2, BasicRuntimeDataParameter::get(1), CC_InvalidAxis, "Axis");
        schema.addField("Mass", 3, BasicRuntimeDataParameter::get(0), CC_InvalidMass, nullptr);
        std::vector<std::unique_ptr<cxArray, void (*)(cxArray*)>> arrays;
        ParameterValueMap values;
        auto add = [&](const char* name, const double* x, size_t n) {
            cxArray* a = cxCreateDoubleMatrix(1, n, cxREAL);
            for (size_t k = 0; k < n; ++k) cxGetPr(a)[k] = x[k];
            arrays.emplace_back(a, cxDestroyArray);
            values[name] = a;
        };
        add("Position", v.position, 3);
        add("Orientation", v.orientation, 3);
        add("Axis", v.axis, 3);
        add("Mass", &v.mass, 1);
        CompoundRuntimeData* data = schema.createRuntimeData(*context_.getCreator(), nullptr, values);
        data->setBlock(kernel_.getFullName().c_str());

        RuntimeDataManipulator& m = *context_.getManipulator();
        m.adjustErrorLocation(&kernel_);
        const UnitTables* units = getUnitTables();
        RuntimeData* position = m.createWork(3);
        scaleByUnit(units, 0, "mm", m, data->getData(0), position);
        RuntimeData* angles = m.createWork(3);
        scaleByUnit(units, 3, "deg", m, data->getData(1), angles);
        RuntimeData* rotation = m.createWork(9);
        m.convertToRotationMatrix(10, angles, rotation);
        RuntimeData* axis = m.createWork(3);
        m.normalize(data->getData(2), axis, CC_InvalidAxis, "Axis", nullptr, nullptr, nullptr);
        RuntimeData* worldAxis = m.createWork(3);
        m.multiply(rotation, axis, worldAxis, 3, 3, 3, 1, 1);
        m.requirePositive(data->getData(3), CC_GenericError, "The mass must be positive.", nullptr, nullptr, nullptr);
        RuntimeData* lever = m.createWork(3);
        m.cross(worldAxis, position, lever);
        m.adjustErrorLocation(nullptr);
        m.bindOutput(position, &slots_[0]);
        m.bindOutput(rotation, &slots_[1]);
        m.bindOutput(worldAxis, &slots_[2]);
        m.bindOutput(data->getData(3), &slots_[3]);
        record_ = m.getArrayRead(lever);
        context_.makeRunnable();
    }

    RuntimeDataContext& context() { return context_; }
    const PathKernel& kernel() const { return kernel_; }
    double* slot(unsigned k) const { return slots_[k]; }
    const pmArrayRead* leverRecord() const { return record_; }

private:
    RuntimeDataContext context_;
    PathKernel kernel_;
    double* slots_[kOutputs] = {};
    pmArrayRead* record_ = nullptr;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mapping function of a context, as "<dir>/<name>.c" and ".h": the parameters output,
// input, msg and msg_size, a static work array, the context's body, the exit label and
// "return error". Returns the source's path.
inline std::string writeMapFunction(RuntimeDataContext& context, const std::string& dir, const std::string& name,
                                    const std::string& function) {
    RTCodeWriter w(dir.c_str(), name.c_str());
    w.beginFunction(function.c_str(), "boolean_T");
    w.addParameter("real_T *", "output");
    w.addParameter("const real_T *", "input");
    w.addParameter("char_T *", "msg");
    w.addParameter("uint32_T", "msg_size");
    w.writeFunctionHead();
    w.writeWorkDeclaration(context.getWorkVector().size());
    w.writeStatement("boolean_T error = 0");
    context.emitCode(w);
    w.writeExitPoint();
    w.writeStatement("(void)msg");
    w.writeStatement("(void)msg_size");
    w.writeStatement("return error");
    w.endFunction();
    w.close();
    return dir + "/" + name + ".c";
}

typedef unsigned char (*MapFunction)(double* output, const double* input, char* msg, std::uint32_t msgSize);

// The folder of libmechbuild's headers (modeling/), from which the prelude of generated C
// includes the engine's records; a program of this harness defines MECH_MODELING_DIR.
#ifndef MECH_MODELING_DIR
#error "MECH_MODELING_DIR (the folder modeling/ of the sources) must be defined"
#endif
inline std::string mechHeaderDirectory() { return MECH_MODELING_DIR; }

// The prelude that generated mechanics C is compiled with (-include).
inline std::string generatedCodePrelude() {
    return (std::filesystem::path(mechHeaderDirectory()) / "mech" / "codegen" / "rt_mech_prelude.h").string();
}

// What the build step needs of generated mechanics C besides its sources: warnings as errors,
// the prelude forced in, libmechbuild's headers and a link against libmechbuild (the library
// that holds the kernels this process calls). None, with the reason in error, when
// libmechbuild cannot be found.
inline std::optional<corvex_standin::cg::BuildInputs> generatedCodeInputs(std::string& error) {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&pmMult), &info) || !info.dli_fname) {
        error = "libmechbuild not found";
        return std::nullopt;
    }
    return corvex_standin::cg::BuildInputs{
        {mechHeaderDirectory()},
        {info.dli_fname},
        {"-Werror", "-include", generatedCodePrelude(), "-Wl,--no-as-needed"}};
}

// The loaded library built from one generated source.
class CompiledMap {
public:
    // Compiles with generatedCodeInputs. False with the compiler's text in error().
    bool build(const std::string& source, const std::string& library, const std::string& function) {
        const auto inputs = generatedCodeInputs(error_);
        if (!inputs) return false;
        auto result = corvex_standin::cg::compileSharedLibrary({source}, library, *inputs);
        if (!result.ok()) {
            error_ = result.output;
            return false;
        }
        lib_.reset(new corvex_standin::cg::SharedLibrary(library));
        if (!lib_->isOpen()) {
            error_ = lib_->error();
            return false;
        }
        fn_ = reinterpret_cast<MapFunction>(lib_->symbol(function.c_str()));
        if (!fn_) error_ = "no symbol " + function;
        return fn_ != nullptr;
    }
    MapFunction function() const { return fn_; }
    const std::string& error() const { return error_; }

private:
    std::unique_ptr<corvex_standin::cg::SharedLibrary> lib_;
    MapFunction fn_ = nullptr;
    std::string error_;
};

}  // namespace mechtest

#endif
