// Object-library data types of small fixed-size real matrices ("Position3", "VectorAngle",
// "Transform3"): a value is a host allocation of columns x rows doubles in the host array's
// column-major order. The three are registered with the type repository at load.
#ifndef MECH_DATA_REALMATRIXDATATYPE_HPP
#define MECH_DATA_REALMATRIXDATATYPE_HPP

#include <cstdint>

#include "corvex/obd.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

// Conversion of a value to and from a host double matrix of secondSize rows and firstSize
// columns (a vector type takes any shape with the right element count).
class MECHBUILD_EXPORT RealMatrixCC : public CorvexConversion {
public:
    RealMatrixCC(uint64_t firstSize, uint64_t secondSize);
    // A new value; a host array of another class, count or shape throws GenericException.
    void* convertFromCorvexArray(const cxArray* array) override;
    // A new matrix of the value's doubles, zeros for a null value.
    cxArray* convertToCorvexArray(const void* value) override;

private:
    uint64_t fFirst;
    uint64_t fSecond;
};

class MECHBUILD_EXPORT RealMatrixDataType : public OBDataType {
public:
    RealMatrixDataType(const char* name, uint64_t firstSize, uint64_t secondSize);
    ~RealMatrixDataType() override;

    const char* getName() const override;
    const char* getDisplayName() const override;
    void* getZeroValue() const override;   // null
    int getTypeCode() const override;      // 7
    const char* getCategory() const override;  // "Fundamental"
    unsigned long getValueSize() const override;  // bits of a value
    int isVariableSize() const override;   // 0
    bool isEqual(const void* a, const void* b) const override;
    int compare(const void* a, const void* b) const override;
    unsigned long getValueCount(const void* value) const override;  // bytes of a value
    void* copyValue(const void* value) const override;
    void freeValue(void* value) const override;
    CorvexConversion* getCorvexConversion() const override;

private:
    pmu::string fName;
    uint64_t fFirst;
    uint64_t fSecond;
    RealMatrixCC* fConversion;
};

// Registers the three types (the library does so at load; further calls change nothing).
MECHBUILD_EXPORT bool registerRealMatrixTypes();

#endif
