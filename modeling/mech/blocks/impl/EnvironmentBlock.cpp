/*
 * Moves the machine environment settings between three forms: the block's static data, the
 * MachineEnvironment record, and the saved settings of a model. One table, kEntries, names the
 * fields in order, and forEachField pairs each entry with its record member, so the factory, the
 * kernel constructor and compile agree on the indexes. A block made from a diagram gets its static
 * data through the fields the factory declares, while createDefault builds a kernel that fills the
 * same indexes from the saved settings. In both cases compile writes the values into the record,
 * which takeMachineEnvironment then hands over to the caller.
 */
#include "mech/blocks/EnvironmentBlock.hpp"

#include "mech/blocks/IO.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MachineEnvironment.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/kernel/MachineKernel.hpp"

namespace {

const char* const kSource = "environmentblock";

const pmu::string& defaultBlockName() {
    // The string is never deleted, so references to it stay valid even while other static objects
    // are being destroyed.
    static const pmu::string* name = new pmu::string("__EnvironmentBlock__");
    return *name;
}
// Forces the name to be made while the program loads instead of at the first request.
const bool nameMade = (defaultBlockName(), true);

// How one static entry maps onto a field of the record, by index 2 to 22.
enum Kind { VECTOR, STRING, BOOLEAN, DOUBLE, ENUM };
// toText and fromText are set for ENUM entries only. They convert between the number in the record
// and the text in the static data.
struct Entry {
    const char* field;
    Kind kind;
    const char* (*toText)(uint32_t);
    int32_t (*fromText)(const pmu::string&);
};

// The order fixes the static data index: position k is stored at k + 2, so Gravity is 2 and
// DefaultBodyColor is 22. Inserting or moving an entry shifts the indexes after it and requires
// the same change in refsOf.
const Entry kEntries[21] = {
    {"Gravity", VECTOR, nullptr, nullptr},
    {"GravityUnits", STRING, nullptr, nullptr},
    {"GravityAsSignal", BOOLEAN, nullptr, nullptr},
    {"Dimensionality", ENUM, envDimensionalityTypeToString, stringToEnvDimensionalityType},
    {"AnalysisType", ENUM, envAnalysisTypeToString, stringToEnvAnalysisType},
    {"LinearAssemblyTolerance", DOUBLE, nullptr, nullptr},
    {"LinearAssemblyToleranceUnits", STRING, nullptr, nullptr},
    {"AngularAssemblyTolerance", DOUBLE, nullptr, nullptr},
    {"AngularAssemblyToleranceUnits", STRING, nullptr, nullptr},
    {"ConstraintSolverType", ENUM, envConstraintSolverTypeToString,
     stringToEnvConstraintSolverType},
    {"ConstraintRelTolerance", DOUBLE, nullptr, nullptr},
    {"ConstraintAbsTolerance", DOUBLE, nullptr, nullptr},
    {"UseRobustSingularityHandling", BOOLEAN, nullptr, nullptr},
    {"RedundancyAnalysisToleranceType", ENUM, envRedundancyAnalysisToleranceTypeToString,
     stringToEnvRedundancyAnalysisToleranceType},
    {"RedundancyAnalysisTolerance", DOUBLE, nullptr, nullptr},
    {"StatePerturbationType", ENUM, envStatePerturbationTypeToString,
     stringToEnvStatePerturbationType},
    {"PerturbationSize", DOUBLE, nullptr, nullptr},
    {"VisualizeMachine", BOOLEAN, nullptr, nullptr},
    {"BodyVisualizationType", ENUM, envBodyVisualizationTypeToString,
     stringToEnvBodyVisualizationType},
    {"BodyColorSelMode", ENUM, envBodyColorSelModeToString, stringToEnvBodyColorSelMode},
    {"DefaultBodyColor", VECTOR, nullptr, nullptr},
};

// The record's fields in entry order, as pointers into one record.
struct FieldRefs {
    // The array sizes equal the number of entries of each kind: 2 vectors, 3 strings, 3 booleans,
    // 6 doubles and 7 enumerations, 21 in all. forEachField does not check bounds, so a new entry
    // needs a larger array here.
    pmu::vector<double>* vectors[2];
    pmu::string* strings[3];
    bool* booleans[3];
    double* doubles[6];
    int32_t* enums[7];
};

// Within each kind the members must stand in the same order as their entries in kEntries. Swapping
// two of one kind would still compile but silently exchange their values.
FieldRefs refsOf(MachineEnvironment& e) {
    return FieldRefs{
        {&e.Gravity, &e.DefaultBodyColor},
        {&e.GravityUnits, &e.LinearAssemblyToleranceUnits, &e.AngularAssemblyToleranceUnits},
        {&e.GravityAsSignal, &e.UseRobustSingularityHandling, &e.VisualizeMachine},
        {&e.LinearAssemblyTolerance, &e.AngularAssemblyTolerance, &e.ConstraintRelTolerance,
         &e.ConstraintAbsTolerance, &e.RedundancyAnalysisTolerance, &e.PerturbationSize},
        {&e.Dimensionality, &e.AnalysisType, &e.ConstraintSolverType,
         &e.RedundancyAnalysisToleranceType, &e.StatePerturbationType, &e.BodyVisualizationType,
         &e.BodyColorSelMode}};
}

// Walks the 21 entries with the record field of each: visit(entryIndex, entry, field pointer).
template <class Visit>
void forEachField(MachineEnvironment& e, Visit&& visit) {
    FieldRefs refs = refsOf(e);
    // One running counter per kind picks the next pointer of that kind. GravityUnits is the first
    // STRING and takes strings[0]; LinearAssemblyToleranceUnits, the second, takes strings[1],
    // whatever other kinds lie between them.
    int counts[5] = {0, 0, 0, 0, 0};
    for (std::size_t k = 0; k < 21; ++k) {
        const Entry& entry = kEntries[k];
        void* field = nullptr;
        switch (entry.kind) {
        case VECTOR: field = refs.vectors[counts[VECTOR]++]; break;
        case STRING: field = refs.strings[counts[STRING]++]; break;
        case BOOLEAN: field = refs.booleans[counts[BOOLEAN]++]; break;
        case DOUBLE: field = refs.doubles[counts[DOUBLE]++]; break;
        case ENUM: field = refs.enums[counts[ENUM]++]; break;
        }
        // The field is passed untyped, so the visitor must cast it according to entry.kind: an
        // ENUM field, for example, is an int32_t and not a string.
        visit(k + 2, entry, field);
    }
}

class CEnvironmentBlockFactory : public MechObjFactory {
public:
    CEnvironmentBlockFactory() {
        for (std::size_t k = 0; k < 21; ++k) {
            const Entry& e = kEntries[k];
            // STRING and ENUM entries both keep this parser. An enumeration is therefore accepted
            // here as plain text and interpreted only in compile.
            const StaticParameter* parser = StringParameter::getInstance();
            uint64_t message = CC_GenericError;
            if (e.kind == VECTOR) {
                parser = DoubleArrayParameter::create(3);
                // Only two entries are vectors: k is 0 for Gravity, and the other one is
                // DefaultBodyColor. Both are declared with a length of 3.
                message = k == 0 ? CC_InvalidGravity : CC_InvalidBodyColor;
            } else if (e.kind == BOOLEAN) {
                parser = OnOffBooleanParameter::getInstance();
            } else if (e.kind == DOUBLE) {
                parser = DoubleParameter::getInstance();
            }
            addStaticField(e.field, k + 2, parser, message, nullptr);
        }
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index,
                    const pmu::vector<double>&) override {
        return new CEnvironmentBlock(kernel, index);
    }
};

const bool registered =
    registerClassAtLoad("Environment", CC_EnvironmentName, new CEnvironmentBlockFactory);

}  // namespace

CEnvironmentBlockKernel::CEnvironmentBlockKernel(const pmu::string& modelName)
    : fStaticData(nullptr) {
    // Holds the arrays passed to and returned from the function call, so they are released when
    // the constructor ends, also by an exception.
    CxArrayCleaner cleaner;
    cxArray* in[1] = {cleaner.createString(modelName)};
    cxArray* out[1] = {nullptr};
    callFunctionWithTrap(1, out, 1, in, "mech_machine_environment", false);
    cleaner.add(out[0]);
    MachineEnvironment* saved = MachineEnvironment::fromCxArray(out[0]);
    // 23 slots cover indexes 0 to 22; the loop fills 2 to 22.
    auto* data = new CompoundStaticData(23);
    forEachField(*saved, [&](std::size_t index, const Entry& entry, void* field) {
        StaticData* value = nullptr;
        switch (entry.kind) {
        case VECTOR: {
            auto* array = new DoubleArrayData;
            // Copies the vector, because the saved record is deleted once the loop is done.
            array->getValue() = *static_cast<pmu::vector<double>*>(field);
            value = array;
            break;
        }
        case STRING: value = new StringData(*static_cast<pmu::string*>(field)); break;
        case BOOLEAN: value = new BooleanData(*static_cast<bool*>(field)); break;
        case DOUBLE: value = new DoubleData(*static_cast<double*>(field)); break;
        case ENUM: {
            const int32_t v = *static_cast<int32_t*>(field);
            // A negative number is never passed to toText, whose argument is unsigned. That case
            // and a null result both become an empty text.
            const char* text = v < 0 ? nullptr : entry.toText(static_cast<uint32_t>(v));
            value = new StringData(pmu::string(text ? text : ""));
            break;
        }
        }
        data->setValue(index, value);
    });
    delete saved;
    fStaticData = data;
}

CEnvironmentBlockKernel::~CEnvironmentBlockKernel() { delete fStaticData; }

const pmu::string& CEnvironmentBlockKernel::getFullName() const { return defaultBlockName(); }

CEnvironmentBlock::CEnvironmentBlock(MechObjKernelInterface* kernel, std::size_t index)
    : PlainMechObj(kernel, index), fEnvironment(new MachineEnvironment) {
    makeIOTag(getFullName(), fTag);
}

// For a block that no diagram supplies. It keeps the kernel in fOwnKernel to delete it later, and
// the index -1 becomes the largest std::size_t value, so it must not be used to look up an object.
CEnvironmentBlock::CEnvironmentBlock(CEnvironmentBlockKernel* ownKernel)
    : PlainMechObj(ownKernel, static_cast<std::size_t>(-1)), fEnvironment(new MachineEnvironment),
      fOwnKernel(ownKernel) {}

CEnvironmentBlock::~CEnvironmentBlock() {
    // The pointer is null once takeMachineEnvironment has been called, and deleting null does
    // nothing.
    delete fEnvironment;
    delete fOwnKernel;
}

// The returned block owns the new kernel, so deleting the block releases both. The manipulator is
// not used.
CEnvironmentBlock* CEnvironmentBlock::createDefault(RuntimeDataManipulator*,
                                                    const pmu::string* modelName) {
    if (!modelName) throwAssertion(kSource, __LINE__, "kernel != NULL", nullptr);
    auto* kernel = new CEnvironmentBlockKernel(*modelName);
    return new CEnvironmentBlock(kernel);
}

CEnvironmentBlock* CEnvironmentBlock::createDefault(RuntimeDataManipulator* manipulator,
                                                    const MachineKernel* kernel) {
    if (!kernel) throwAssertion(kSource, __LINE__, "kernel != NULL", nullptr);
    return createDefault(manipulator, &kernel->getModelName());
}

// Ownership passes to the caller, who must delete the record. A second call returns null, and
// compile can no longer run because it asserts that the record is present.
MachineEnvironment* CEnvironmentBlock::takeMachineEnvironment() {
    MachineEnvironment* e = fEnvironment;
    fEnvironment = nullptr;
    return e;
}

void CEnvironmentBlock::compile(RuntimeDataManipulator*) {
    MECH_ASSERT(fEnvironment != NULL, kSource);
    const CompoundStaticData* s = getStaticData();
    // Reads each value by the getter that matches its kind, so the static data at an index must be
    // of the type declared for it in kEntries.
    forEachField(*fEnvironment, [&](std::size_t index, const Entry& entry, void* field) {
        switch (entry.kind) {
        case VECTOR: *static_cast<pmu::vector<double>*>(field) = s->getDoubleArray(index); break;
        case STRING: *static_cast<pmu::string*>(field) = s->getString(index); break;
        case BOOLEAN: *static_cast<bool*>(field) = s->getBoolean(index); break;
        case DOUBLE: *static_cast<double*>(field) = s->getDouble(index); break;
        case ENUM: {
            // A text outside the enumeration (saved settings out of range give "") keeps
            // the default rather than storing an undefined value.
            const int32_t v = entry.fromText(s->getString(index));
            if (v >= 0) *static_cast<int32_t*>(field) = v;
            break;
        }
        }
    });
}
