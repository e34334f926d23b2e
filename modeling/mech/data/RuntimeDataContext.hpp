// The run-time data context of one machine. It is filled in three phases: while BUILDING,
// blocks turn their dialog values into run-time parameters (through the creator); while
// MANIPULATING, blocks derive work data through manipulations and bind the values the engine
// must see as outputs (through the manipulator); once RUNNABLE, it hands out the parameter and
// output vectors, recomputes the outputs for tuned parameters and writes the C statements that
// recompute them in generated code.
#ifndef MECH_DATA_RUNTIMEDATACONTEXT_HPP
#define MECH_DATA_RUNTIMEDATACONTEXT_HPP

#include <cstdint>
#include <vector>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/data/RuntimeData.hpp"

class MechObjKernelInterface;
class RTCodeWriter;
class RTUserData;
class RuntimeDataContext;

// A derived value or a test in the context's chain. The error location is the block kernel to
// which errors are attributed; the adjust-error manipulation sets it.
class MECHBUILD_EXPORT RuntimeDataManipulation : public pmu::AllocatorBase {
public:
    virtual ~RuntimeDataManipulation();
    // Computes at once on the data's own values.
    virtual void evaluateNow(MechObjKernelInterface*& errorLocation) = 0;
    // Recomputes from a new parameter vector into the work values.
    virtual void update(const double* parameterValues, double* workValues, MechObjKernelInterface*& errorLocation) = 0;
    // Writes the C statements that recompute it; nothing by default.
    virtual void emitCode(RTCodeWriter& writer, MechObjKernelInterface*& errorLocation);
};

// The handle of the BUILDING phase.
class MECHBUILD_EXPORT RuntimeDataCreator : public pmu::AllocatorBase {
public:
    explicit RuntimeDataCreator(RuntimeDataContext* context) : context_(context) {}
    // Checks the host value's shape for the kind (a sparse value is made full first) and
    // creates a parameter of its values; a value of the wrong class, shape or with a NaN or
    // infinite element raises ErrExcept (messageId, messageArg).
    RuntimeData* createParameterFromArray(const char* name, const cxArray* value, std::int32_t kind,
                                          MechMessageId messageId, const char* messageArg);
    CompoundRuntimeData* createCompound(std::size_t n);
    RuntimeDataContext* getContext() const { return context_; }

private:
    RuntimeDataContext* context_;
};

// The handle of the MANIPULATING phase, with five constants that are always the first 17
// values of the work vector: one, zero, zero3, zAxis and the 3x3 identity.
class MECHBUILD_EXPORT RuntimeDataManipulator : public pmu::AllocatorBase {
public:
    explicit RuntimeDataManipulator(RuntimeDataContext* context);

    RuntimeData* createWork(unsigned int count, const double* initialValues = nullptr);
    CompoundRuntimeData* createCompound(std::size_t n);
    // Appends (data, slot) to the outputs and points *slot at the data's current values (into
    // the output vector once the context is runnable).
    void bindOutput(RuntimeData* data, double** slot);
    // The data's engine array record, made once in the arena and bound as an output; the
    // shared empty record for null.
    pmArrayRead* getArrayRead(RuntimeData* data);
    AxisRead* getArrayReadList(const std::vector<RuntimeData*>& dataList);

    // Errors of the manipulations added after this are attributed to the kernel's block; null
    // ends the attribution.
    void adjustErrorLocation(MechObjKernelInterface* kernel);
    void abs(RuntimeData* x, RuntimeData* y);
    void sqrt(RuntimeData* x, RuntimeData* y);
    void invert(RuntimeData* x, RuntimeData* y);
    void det3(RuntimeData* x, RuntimeData* y);
    void convertToRotationMatrix(std::int32_t kind, RuntimeData* x, RuntimeData* y);
    void add(RuntimeData* a, RuntimeData* b, RuntimeData* y);
    void subtract(RuntimeData* a, RuntimeData* b, RuntimeData* y);
    void scale(double factor, RuntimeData* x, RuntimeData* y);
    void multiplyByScalar(RuntimeData* x, RuntimeData* s, RuntimeData* y);
    void cross(RuntimeData* a, RuntimeData* b, RuntimeData* y);
    // mode 1 y = a b, 2 y = a b', 3 y = a' b, column-major; a 1x1 operand becomes a scaling.
    void multiply(RuntimeData* a, RuntimeData* b, RuntimeData* y, unsigned int rowsA, unsigned int colsA,
                  unsigned int rowsB, unsigned int colsB, std::int32_t mode);
    void dot(RuntimeData* a, RuntimeData* b, RuntimeData* y);
    // y = x / |x|, with a test that raises the message for a zero x.
    void normalize(RuntimeData* x, RuntimeData* y, MechMessageId messageId, const char* a1, const char* a2,
                   const char* a3, const char* a4);
    void concatenate(const std::vector<RuntimeData*>& sources, RuntimeData* dst);
    void copy(RuntimeData* src, RuntimeData* dst);

    // Requirements: each raises the message (with its four arguments) when it fails, at once
    // and on every parameter update, and the generated code stops with the message's text.
    void requireGreaterThan(RuntimeData* x, double limit, MechMessageId messageId, const char* a1, const char* a2,
                            const char* a3, const char* a4);
    void requirePositive(RuntimeData* x, MechMessageId messageId, const char* a1, const char* a2, const char* a3,
                         const char* a4);
    void requireLessThan(RuntimeData* x, double limit, MechMessageId messageId, const char* a1, const char* a2,
                         const char* a3, const char* a4);
    void requireNegative(RuntimeData* x, MechMessageId messageId, const char* a1, const char* a2, const char* a3,
                         const char* a4);
    void requireNonZero(RuntimeData* x, MechMessageId messageId, const char* a1, const char* a2, const char* a3,
                        const char* a4);
    void requireOne(RuntimeData* x, double tolerance, MechMessageId messageId, const char* a1, const char* a2,
                    const char* a3, const char* a4);
    void requireNotOne(RuntimeData* x, double tolerance, MechMessageId messageId, const char* a1, const char* a2,
                       const char* a3, const char* a4);
    void requireIdentity(RuntimeData* m, double tolerance, MechMessageId messageId, const char* a1, const char* a2,
                         const char* a3, const char* a4);
    void requireParallel(RuntimeData* a, RuntimeData* b, double tolerance, MechMessageId messageId, const char* a1,
                         const char* a2, const char* a3, const char* a4);
    void requireNotParallel(RuntimeData* a, RuntimeData* b, double tolerance, MechMessageId messageId,
                            const char* a1, const char* a2, const char* a3, const char* a4);

    RuntimeDataContext* getContext() const { return context_; }

    RuntimeData* const one;
    RuntimeData* const zero;
    RuntimeData* const zero3;
    RuntimeData* const zAxis;
    RuntimeData* const identity;

private:
    void requireUnitDistance(RuntimeData* x, double tolerance, bool within, MechMessageId messageId, const char* a1,
                             const char* a2, const char* a3, const char* a4);
    // sqrt(|a . b|), one new work value.
    RuntimeData* parallelMeasure(RuntimeData* a, RuntimeData* b);
    RuntimeDataContext* context_;
};

class MECHBUILD_EXPORT RuntimeDataContext : public pmu::AllocatorBase {
public:
    enum State { INITIAL = 0, BUILDING = 1, MANIPULATING = 2, RUNNABLE = 3 };

    RuntimeDataContext();
    ~RuntimeDataContext();
    RuntimeDataContext(const RuntimeDataContext&) = delete;
    RuntimeDataContext& operator=(const RuntimeDataContext&) = delete;

    RuntimeDataCreator* getCreator();
    RuntimeDataManipulator* getManipulator();
    // A run-time parameter of count values (copied when given). A tuned value of it that is
    // not finite is refused with the message (CC_GenericError naming the parameter when none
    // is given).
    RuntimeData* createParameter(const char* name, unsigned int count, const double* values,
                                 MechMessageId messageId = MechMessageId(0), const char* messageArg = nullptr);
    RuntimeData* createWork(unsigned int count, const double* initialValues);
    CompoundRuntimeData* createCompound(std::size_t n);
    // Appends the manipulation (the context owns it) and evaluates it at once.
    void addManipulation(RuntimeDataManipulation* m);
    void bindOutput(RuntimeData* data, double** slot);
    void makeRunnable();

    const pmu::vector<double>& getParameterVector() const { return parameterVector_; }
    const pmu::vector<double>& getWorkVector() const { return workVector_; }
    const pmu::vector<double>& getOutputVector() const;
    // True, changing nothing, when the values equal the stored ones. Otherwise (RUNNABLE only)
    // checks them as creation does, recomputes every manipulation on a copy of the work values,
    // refreshes the outputs, stores the values and returns false. An error changes nothing.
    bool updateParameters(const pmu::vector<double>& newValues);
    // The body of the parameter mapping function.
    void emitCode(RTCodeWriter& writer);
    // One entry per run-time parameter, in creation order. Names longer than 32 characters
    // are their blocks' errors (one ErrExcept holding them all), and nothing is listed.
    void getUserData(pmu::vector<RTUserData>& list) const;

    // Zero-filled memory that lives as long as the context; null for size 0.
    void* allocate(std::size_t size);
    State getState() const { return static_cast<State>(state_); }
    MechObjKernelInterface*& errorLocation() { return errorLocation_; }

private:
    struct ParameterCheck {
        MechMessageId messageId;
        const char* messageArg;  // arena copy or null
    };
    RuntimeData* newData(const char* name, unsigned int count, const double* initialValues);

    pmu::list<pmu::vector<RuntimeData>> pool_;
    std::size_t poolCursor_ = 0;
    pmu::vector<CompoundRuntimeData*> compounds_;
    pmu::vector<RuntimeData*> parameters_;
    pmu::vector<ParameterCheck> parameterChecks_;
    pmu::vector<RuntimeData*> workData_;
    pmu::vector<RuntimeDataManipulation*> manipulations_;
    pmu::vector<std::pair<RuntimeData*, double**>> bindings_;
    std::size_t outputSize_ = 0;
    pmu::vector<double> parameterVector_;
    pmu::vector<double> workVector_;
    pmu::vector<double> outputVector_;
    pmu::list<char*> arenaBlocks_;
    char* arenaCursor_ = nullptr;
    char* arenaEnd_ = nullptr;
    RuntimeDataCreator* creator_ = nullptr;
    RuntimeDataManipulator* manipulator_ = nullptr;
    std::int32_t state_ = INITIAL;
    MechObjKernelInterface* errorLocation_ = nullptr;
};

#endif
