/*
 * Exposes three settings records to the host as classes whose properties read and write the fields
 * of the record directly. The field list macros are expanded once per class, and makeProperty
 * picks the property template from the C++ type of the member pointer. getValue hands out a fresh
 * host block that releaseValue frees, and setValue copies from the block it is given. The class
 * getters build their class on first use; registerEnvironmentClasses calls them, adds the message
 * ids of the properties, and runs during static initialisation. In the other direction,
 * fromCxArray checks the class of a host object and copies its record out.
 */
#include "mech/data/EnvironmentClasses.hpp"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "corvex/cx.h"
#include "corvex/ut.h"
#include "mech/data/EnvironmentInfo.hpp"
#include "mech/data/MachineEnvironment.hpp"
#include "mech/data/MechApplication.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/ModelEnvironment.hpp"

namespace {

template <class T>
T* recordOf(OBInterface* object) {
    // The cast is unchecked: the object must come from the class made for the same T. A null
    // object gives null, which the callers test for.
    return object ? static_cast<T*>(object->getObject()) : nullptr;
}

void* hostBlock(std::size_t bytes) {
    // A request for 0 bytes is raised to 1, so that a null result can be read as out of memory.
    // The getValue methods rely on the block being zeroed.
    void* block = utCalloc(bytes ? bytes : 1, 1);
    if (!block) throwMallocError();
    return block;
}

}  // namespace

// ---- The class template

template <class T>
class PMEnvironmentOBClass : public OBClass {
public:
    OBInterface* createObject(OBDatabaseClient* client) override {
        return createObject(client, nullptr, 0, nullptr);
    }
    OBInterface* createObject(OBDatabaseClient*, OBMethodSignature*, int, void**) override {
        // The object starts with a default-constructed record, and constructor arguments are
        // ignored. destroyObject later deletes this record through the same T.
        auto* object = new OBInterface(new T(), this, nullptr);
        object->setOwnedByHandles();
        return object;
    }
    int isAbstractClass() const override { return 0; }
    int isSealedClass() const override { return 0; }
    void destroyObject(OBInterface* object) override { delete recordOf<T>(object); }
};

// ---- Property templates: each reads and writes one field M of the record T.

template <class T, class M>
class PMEnvironmentProperty : public OBPropInfoTemplate {
public:
    PMEnvironmentProperty(const char* name, OBDataType* type, M T::*field)
        : OBPropInfoTemplate(name, type), fField(field) {}
    // Matches the utCalloc in hostBlock, so a getValue override must return one such block or
    // null. A value that points to further memory needs its own releaseValue, as the double array
    // property has.
    void releaseValue(OBDatabaseClient*, OBInterface*, void* value) override { utFree(value); }

protected:
    M* fieldOf(OBInterface* object) const {
        T* record = recordOf<T>(object);
        // Null when there is no object or no record: setValue then does nothing, and getValue
        // falls back to a zero, empty or null value.
        return record ? &(record->*fField) : nullptr;
    }
    M T::*fField;
};

template <class T>
class PMEnvironmentBooleanProperty : public PMEnvironmentProperty<T, bool> {
public:
    PMEnvironmentBooleanProperty(const char* name, bool T::*field)
        : PMEnvironmentProperty<T, bool>(name, OnOffBooleanType::getType(), field) {}
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        auto* value = static_cast<unsigned char*>(hostBlock(1));
        const bool* field = this->fieldOf(object);
        *value = field && *field ? 1 : 0;
        return value;
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        bool* field = this->fieldOf(object);
        // A nonzero byte counts as true, so 2 is stored as true. A null value leaves the field
        // alone.
        if (field && value) *field = *static_cast<unsigned char*>(value) != 0;
    }
};

template <class T>
class PMEnvironmentDoubleProperty : public PMEnvironmentProperty<T, double> {
public:
    PMEnvironmentDoubleProperty(const char* name, double T::*field)
        : PMEnvironmentProperty<T, double>(name, DoubleDataType::getType(), field) {}
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        auto* value = static_cast<double*>(hostBlock(sizeof(double)));
        const double* field = this->fieldOf(object);
        *value = field ? *field : 0.0;
        return value;
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        double* field = this->fieldOf(object);
        if (field && value) *field = *static_cast<double*>(value);
    }
};

template <class T>
class PMEnvironmentStringProperty : public PMEnvironmentProperty<T, pmu::string> {
public:
    PMEnvironmentStringProperty(const char* name, pmu::string T::*field)
        : PMEnvironmentProperty<T, pmu::string>(name, CharStringType::getType(), field) {}
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        const pmu::string* field = this->fieldOf(object);
        if (!field) return nullptr;
        // The extra byte is already zero from hostBlock and terminates the text, as the memcpy
        // copies the characters alone.
        auto* text = static_cast<char*>(hostBlock(field->size() + 1));
        std::memcpy(text, field->data(), field->size());
        return text;
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        pmu::string* field = this->fieldOf(object);
        // Reads up to the first zero byte, so the incoming text must be terminated.
        if (field && value) *field = static_cast<const char*>(value);
    }
};

template <class T>
class PMEnvironmentDoubleArrayProperty : public PMEnvironmentProperty<T, pmu::vector<double>> {
public:
    PMEnvironmentDoubleArrayProperty(const char* name, pmu::vector<double> T::*field)
        : PMEnvironmentProperty<T, pmu::vector<double>>(name, NRealsDataType::getType(), field) {}
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        const pmu::vector<double>* field = this->fieldOf(object);
        // The count handed to the host is an int, so a longer vector has to be refused rather than
        // truncated. This comes before the allocation, so that no block is held when the error is
        // raised.
        if (field && field->size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            cxErrMsgIdAndTxt("Corvex:error:73", "The vector %s has too many elements.", this->getName());
        auto* value = static_cast<NRealsValue*>(hostBlock(sizeof(NRealsValue)));
        // An empty vector or a missing record keeps the zeroed block, that is count 0 and null
        // values, which setValue and releaseValue both accept.
        if (field && !field->empty()) {
            value->count = static_cast<int>(field->size());
            value->values = static_cast<double*>(utCalloc(field->size(), sizeof(double)));
            if (!value->values) {
                // The outer block is not yet in the host's hands, so releaseValue would not reach
                // it.
                utFree(value);
                throwMallocError();
            }
            std::memcpy(value->values, field->data(), field->size() * sizeof(double));
        }
        return value;
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        pmu::vector<double>* field = this->fieldOf(object);
        if (!field || !value) return;
        const auto* v = static_cast<const NRealsValue*>(value);
        // A count of 0 or less clears the field without reading values, which may be null then.
        if (v->count > 0)
            field->assign(v->values, v->values + v->count);
        else
            field->clear();
    }
    void releaseValue(OBDatabaseClient*, OBInterface*, void* value) override {
        // The inner array goes first, since its pointer is stored in the outer block.
        if (value) utFree(static_cast<NRealsValue*>(value)->values);
        utFree(value);
    }
};

// An enumeration: its name, its number of values and their display strings.
struct EnumerationInfo {
    const char* name;
    // Valid values run from 0 to count - 1. It should agree with the table behind toString,
    // because a value without a text is registered with an empty string.
    uint32_t count;
    const char* (*toString)(uint32_t);
    OBDataType* type;  // registered with the host on first use
};

template <class T, class E>
class PMEnvironmentEnumProperty : public PMEnvironmentProperty<T, int32_t> {
public:
    // The host type of the enumeration, registered once.
    static OBDataType* enumType(EnumerationInfo& info) {
        // The cached pointer lies in info and not in the template, so properties of different
        // records that use the same info share one registration. If the registration throws, type
        // stays null and the next call tries again.
        if (!info.type) info.type = registerEnumerationType(pmu::string(info.name), info.count, info.toString);
        return info.type;
    }
    // info is kept by reference and must outlive the property, which the namespace-scope objects
    // below do. The default is read from a temporary T, so it follows the initial value of the
    // field in that record.
    PMEnvironmentEnumProperty(const char* name, int32_t T::*field, EnumerationInfo& info)
        : PMEnvironmentProperty<T, int32_t>(name, enumType(info), field), fInfo(info),
          fDefault(T().*field) {}
    // A stored value outside the enumeration reads as the field's default.
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        auto* value = static_cast<int32_t*>(hostBlock(sizeof(int32_t)));
        const int32_t* field = this->fieldOf(object);
        // Without a record the value stays 0, from the zeroed block.
        if (field) *value = inRange(*field) ? *field : fDefault;
        return value;
    }
    // A value outside the enumeration is refused; the record keeps its value.
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        int32_t* field = this->fieldOf(object);
        if (!field || !value) return;
        const int32_t v = *static_cast<int32_t*>(value);
        // The check comes before the write, so a refused value leaves no trace in the record.
        // snprintf cuts an overlong message to the buffer.
        if (!inRange(v)) {
            char text[160];
            std::snprintf(text, sizeof text, "%d is not a value of the enumeration %s.", v, fInfo.name);
            throw new GenericException(text);
        }
        *field = v;
    }

private:
    // With count 3, the values 0 to 2 pass, while 3 and -1 do not. The sign test also keeps the
    // unsigned cast meaningful.
    bool inRange(int32_t v) const { return v >= 0 && static_cast<uint32_t>(v) < fInfo.count; }
    EnumerationInfo& fInfo;
    int32_t fDefault;
};

namespace {

// These objects are not const, because enumType stores the host type in them. Their initialisers
// are constant, so they are ready when the static initialisation at the end of the file uses them.
EnumerationInfo gEnvAnalysisType{"EnvAnalysisType", 4, envAnalysisTypeToString, nullptr};
EnumerationInfo gEnvDimensionalityType{"EnvDimensionalityType", 3, envDimensionalityTypeToString, nullptr};
EnumerationInfo gEnvConstraintSolverType{"EnvConstraintSolverType", 3, envConstraintSolverTypeToString, nullptr};
EnumerationInfo gEnvStatePerturbationType{"EnvStatePerturbationType", 2, envStatePerturbationTypeToString, nullptr};
EnumerationInfo gEnvRedundancyAnalysisToleranceType{"EnvRedundancyAnalysisToleranceType", 2,
                                                    envRedundancyAnalysisToleranceTypeToString, nullptr};
EnumerationInfo gEnvBodyVisualizationType{"EnvBodyVisualizationType", 3, envBodyVisualizationTypeToString, nullptr};
EnumerationInfo gEnvBodyColorSelMode{"EnvBodyColorSelMode", 2, envBodyColorSelModeToString, nullptr};
EnumerationInfo gMDLBodyVisualizationType{"MDLBodyVisualizationType", 2, mdlBodyVisualizationTypeToString, nullptr};
EnumerationInfo gOVRRIDBodyVisualizationType{"OVRRIDBodyVisualizationType", 3,
                                             ovrridBodyVisualizationTypeToString, nullptr};

// The enumeration of a record's enumeration field, by field name.
EnumerationInfo& enumerationOf(const char* field) {
    struct Entry {
        const char* field;
        EnumerationInfo* info;
    };
    // The names must match the field names in the macro lists exactly, since makeProperty looks
    // them up with the stringised name. A new enumeration field needs an entry here, or building
    // its class ends in the assertion below.
    static const Entry entries[] = {
        {"Dimensionality", &gEnvDimensionalityType},
        {"AnalysisType", &gEnvAnalysisType},
        {"ConstraintSolverType", &gEnvConstraintSolverType},
        {"RedundancyAnalysisToleranceType", &gEnvRedundancyAnalysisToleranceType},
        {"StatePerturbationType", &gEnvStatePerturbationType},
        {"BodyVisualizationType", &gEnvBodyVisualizationType},
        {"BodyColorSelMode", &gEnvBodyColorSelMode},
        {"MDLBodyVisualizationType", &gMDLBodyVisualizationType},
        {"OVRRIDBodyVisualizationType", &gOVRRIDBodyVisualizationType},
    };
    for (const Entry& e : entries)
        if (std::strcmp(e.field, field) == 0) return *e.info;
    throwAssertion("environmentclasses", __LINE__, nullptr, field);
}

template <class T>
OBPropInfo* makeProperty(const char* name, bool T::*field) {
    return new PMEnvironmentBooleanProperty<T>(name, field);
}
template <class T>
OBPropInfo* makeProperty(const char* name, double T::*field) {
    return new PMEnvironmentDoubleProperty<T>(name, field);
}
template <class T>
OBPropInfo* makeProperty(const char* name, pmu::string T::*field) {
    return new PMEnvironmentStringProperty<T>(name, field);
}
template <class T>
OBPropInfo* makeProperty(const char* name, pmu::vector<double> T::*field) {
    return new PMEnvironmentDoubleArrayProperty<T>(name, field);
}
template <class T>
OBPropInfo* makeProperty(const char* name, int32_t T::*field) {
    // An int32_t member is taken to be an enumeration, because its type does not tell which one it
    // holds. A plain integer setting would need another member type or its own overload.
    return new PMEnvironmentEnumProperty<T, int32_t>(name, field, enumerationOf(name));
}

// A new class with its name and constructor signature; it is deleted unless finished.
template <class T>
std::unique_ptr<PMEnvironmentOBClass<T>> startClass(const char* name) {
    std::unique_ptr<PMEnvironmentOBClass<T>> cls(new PMEnvironmentOBClass<T>());
    cls->setName(name, true);
    cls->addConstructorSignature(new OBMethodSignature());
    return cls;
}

// Adds the finished class to the application "MECH"; it lives for the process from now on.
OBClass* finishClass(std::unique_ptr<OBClass> cls) {
    // If addClass throws, cls still owns the class and deletes it; ownership is given up after the
    // call has succeeded.
    getMechApplication()->addClass(cls.get());
    return cls.release();
}

// The record a host object of cls holds; anything else is an ErrExcept naming the class.
template <class T>
T* copyRecord(const cxArray* array, OBClass* cls) {
    const std::string fullName = cls->getFullName();
    // The null test has to come first, as it guards the two host calls after it. The class name is
    // compared with the full name, not with the short one given to startClass.
    if (!array || cxGetNumberOfElements(array) != 1 || fullName != cxGetClassName(array))
        throw new ErrExcept(CC_GenericError,
                            ("The host did not answer with an object of class " + fullName + ".").c_str());
    auto* object = static_cast<OBInterface*>(
        OBInterfaceType::getType(cls)->getCorvexConversion()->convertFromCorvexArray(array));
    T* record = recordOf<T>(object);
    if (!record)
        throw new ErrExcept(CC_GenericError,
                            ("The object of class " + fullName + " holds no settings.").c_str());
    // The caller owns this copy, while the host object keeps its own record.
    return new T(*record);
}

}  // namespace

OBClass* getMachineEnvironmentClass() {
    // The class is built on the first call, and later calls return the same pointer. If the lambda
    // throws, cls stays uninitialised and the next call builds again.
    static OBClass* cls = [] {
        auto c = startClass<MachineEnvironment>("MachineEnvironment");
// Expanded once per field of the list: the name becomes both the property name and the member
// pointer, whose type selects the makeProperty overload. The other macro arguments are not used
// here.
#define MECH_ADD_PROPERTY(kind, type, name, init) \
    c->addProperty(makeProperty<MachineEnvironment>(#name, &MachineEnvironment::name));
        MECH_MACHINE_ENVIRONMENT_FIELDS(MECH_ADD_PROPERTY)
#undef MECH_ADD_PROPERTY
        c->addMethod(DisplayMI::create(c.get()));
        return finishClass(std::move(c));
    }();
    return cls;
}

OBClass* getEnvironmentTunabilitiesClass() {
    static OBClass* cls = [] {
        // Uses the field list of MachineEnvironment, so both classes have the same property names.
        // The kind of property follows the members of EnvironmentTunabilities, which therefore
        // needs a member for each name in the list.
        auto c = startClass<EnvironmentTunabilities>("EnvironmentTunabilities");
#define MECH_ADD_PROPERTY(kind, type, name, init) \
    c->addProperty(makeProperty<EnvironmentTunabilities>(#name, &EnvironmentTunabilities::name));
        MECH_MACHINE_ENVIRONMENT_FIELDS(MECH_ADD_PROPERTY)
#undef MECH_ADD_PROPERTY
        return finishClass(std::move(c));
    }();
    return cls;
}

OBClass* getModelEnvironmentClass() {
    static OBClass* cls = [] {
        auto c = startClass<ModelEnvironment>("ModelEnvironment");
#define MECH_ADD_PROPERTY(kind, type, name, init) \
    c->addProperty(makeProperty<ModelEnvironment>(#name, &ModelEnvironment::name));
        MECH_MODEL_ENVIRONMENT_FIELDS(MECH_ADD_PROPERTY)
#undef MECH_ADD_PROPERTY
        return finishClass(std::move(c));
    }();
    return cls;
}

MachineEnvironment* MachineEnvironment::fromCxArray(const cxArray* array) {
    // The getter builds the class if need be, so this does not depend on
    // registerEnvironmentClasses having run.
    return copyRecord<MachineEnvironment>(array, getMachineEnvironmentClass());
}

ModelEnvironment* ModelEnvironment::fromCxArray(const cxArray* array) {
    return copyRecord<ModelEnvironment>(array, getModelEnvironmentClass());
}

bool registerEnvironmentClasses() {
    // Runs to completion once. After an exception done stays unset, so a later call repeats the
    // work, and class getters that had already succeeded just return their class.
    static const bool done = [] {
        getModelEnvironmentClass();
        int k = 0;
// k is the position in the field list: positions 0 to 2 go to the diagnostic group and the later
// ones to the visualization group. Reordering the list therefore moves properties between groups.
#define MECH_MODEL_INFO(kind, type, name, init)                                               \
    registerEnvironmentInfo(#name, k < 3 ? CC_DiagnosticGroup : CC_VisualizationGroup,        \
                            k < 3 ? CC_DiagnosticGroupDescription : CC_VisualizationGroupDescription, \
                            CC_##name##Label);                                                \
    ++k;
        MECH_MODEL_ENVIRONMENT_FIELDS(MECH_MODEL_INFO)
#undef MECH_MODEL_INFO

        getMachineEnvironmentClass();
        struct Group {
            // Inclusive, counted from 0, and rising from one group to the next.
            int last;  // index of the group's last property
            uint32_t group, description;
        };
        static const Group groups[] = {
            {8, CC_ParametersGroup, CC_ParametersGroupDescription},
            {14, CC_ConstraintGroup, CC_ConstraintGroupDescription},
            {16, CC_LinearizationGroup, CC_LinearizationGroupDescription},
            {20, CC_MachineVisualizationGroup, CC_MachineVisualizationGroupDescription}};
        int g = 0;
        k = 0;
// g moves on once k has passed the last index of the current group: k = 8 still belongs to the
// parameters group, k = 9 moves to the constraint group and k = 17 to the visualization group. The
// last entry must cover the final field of the list, as the loop has no other bound; adding or
// moving fields means adapting the table.
#define MECH_MACHINE_INFO(kind, type, name, init)                                              \
    while (k > groups[g].last) ++g;                                                            \
    registerEnvironmentInfo(#name, groups[g].group, groups[g].description, CC_##name##Label);  \
    ++k;
        MECH_MACHINE_ENVIRONMENT_FIELDS(MECH_MACHINE_INFO)
#undef MECH_MACHINE_INFO
        getEnvironmentTunabilitiesClass();
        return true;
    }();
    return done;
}

namespace {

// At load: a failure is reported here, never let out of static initialisation.
const bool kEnvironmentClassesRegistered = [] {
    // These errors are thrown as pointers, so the handlers have to delete them, after the message
    // has been printed.
    try {
        return registerEnvironmentClasses();
    } catch (PRAderuzide* error) {
        std::fprintf(stderr, "mechanics: the settings classes were not registered: %s\n", error->getMessage());
        delete error;
    } catch (PMAssertion* assertion) {
        delete assertion;
        std::fprintf(stderr, "mechanics: the settings classes were not registered (internal error)\n");
    } catch (...) {
        std::fprintf(stderr, "mechanics: the settings classes were not registered (host error)\n");
    }
    // False does not rule out a later attempt, since an explicit call of
    // registerEnvironmentClasses runs the registration again.
    return false;
}();

}  // namespace
