// Fuzzes the schemas of the mechanics' dialog records (a body's working frames, a joint's
// primitives, the initial states of primitives) as a block's compile reads them: the serialized
// dialog text parsed by the kind's static schema, then the run-time parameters each record
// names read from the block's values by the kind's run-time schema.
//
// The first byte picks the kind (mod 3): "WorkingFrame", "Primitive", "PrimitiveState". The
// bytes up to the next NUL are the dialog text. Then, for each parameter the records name, in
// record order and each name once, a byte picks its value: odd, a sparse double array (m and n
// the next bytes mod 4, a byte per column whose low bits mark its nonzeros, 8 bytes each);
// even, a host value of the bytes that follow (pmfuzz::hostValue). Missing bytes read as 0.
//
// A choice that is none of a field's, or a value of the wrong shape, is the block's ErrExcept.
// Otherwise every record has one run-time entry per parameter it names, holding the value's
// numbers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HostValueInput.hpp"
#include "corvex/cx.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeData.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/PrimitiveState.hpp"
#include "mech/geometry/WFrame.hpp"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

struct Kind {
    PMSerializeStaticParameter* (*staticSchema)();
    PMSerializeRuntimeParameter* runtimeSchema;  // bound to static field 1
    std::vector<uint64_t> runtimeFields;
    pmu::string (*name)(uint64_t, const CompoundStaticData&);
    std::vector<MechMessageId> errors;  // of a value of the wrong shape
};

const Kind& kind(unsigned k) {
    static const Kind kinds[] = {
        {&WFrame::getStaticSchema, WFrame::createRuntimeSchema(1), {WFrame::FIELD_POSITION, WFrame::FIELD_ORIENTATION},
         &WFrame::runtimeParameterName, {CC_InvalidWFPosition, CC_InvalidNByOrientation, CC_InvalidMByNOrientation}},
        {&Primitive::getStaticSchema, Primitive::createRuntimeSchema(1), {Primitive::AXIS},
         &Primitive::runtimeParameterName, {CC_InvalidAxis}},
        {&PrimitiveState::getStaticSchema, PrimitiveState::createRuntimeSchema(1),
         {PrimitiveState::FIELD_COORD_POSITION, PrimitiveState::FIELD_VELOCITY}, &PrimitiveState::runtimeParameterName,
         {CC_InvalidInitialCondition}}};
    return kinds[k % 3];
}

cxArray* sparseValue(pmfuzz::ByteReader& in) {
    const std::size_t m = in.next() % 4, n = in.next() % 4;
    cxArray* a = cxCreateSparse(m, n, m * n ? m * n : 1, cxREAL);
    std::size_t* ir = cxGetIr(a);
    std::size_t* jc = cxGetJc(a);
    std::size_t nz = 0;
    for (std::size_t j = 0; j < n; ++j) {
        jc[j] = nz;
        const uint8_t pattern = in.next();
        for (std::size_t i = 0; i < m; ++i)
            if (pattern >> i & 1) {
                ir[nz] = i;
                in.bytes(&cxGetPr(a)[nz], sizeof(double));
                ++nz;
            }
    }
    jc[n] = nz;
    return a;
}

// The numbers a value holds, sparse ones as the dense array.
std::vector<double> numbersOf(const cxArray* a) {
    const std::size_t count = cxGetNumberOfElements(a);
    std::vector<double> numbers(count, 0.0);
    if (!cxIsSparse(a)) {
        if (cxIsDouble(a)) std::memcpy(numbers.data(), cxGetPr(a), count * sizeof(double));
        return numbers;
    }
    const std::size_t m = cxGetM(a);
    for (std::size_t j = 0; j < cxGetN(a); ++j)
        for (std::size_t k = cxGetJc(a)[j]; k < cxGetJc(a)[j + 1]; ++k) numbers[j * m + cxGetIr(a)[k]] = cxGetPr(a)[k];
    return numbers;
}

void run(pmfuzz::ByteReader& in) {
    const Kind& k = kind(in.next());
    std::vector<std::unique_ptr<cxArray, void (*)(cxArray*)>> arrays;
    auto held = [&](cxArray* a) {
        arrays.emplace_back(a, cxDestroyArray);
        return a;
    };
    ParameterValueMap values;
    values[pmu::string("Records")] = held(cxCreateString(in.text().c_str()));
    StaticSchema staticSchema;
    staticSchema.addField("Records", 1, k.staticSchema(), CC_GenericError, nullptr);
    std::unique_ptr<CompoundStaticData> block;
    try {
        block.reset(staticSchema.createStaticData(values));
    } catch (ErrExcept* e) {
        require(e->getId() == CC_GenericError);
        delete e;
        return;
    }

    // The parameters the records name, each given a value once.
    const CompoundStaticData* records = block->getCompound(1);
    std::vector<std::vector<pmu::string>> names(records->size());
    for (std::size_t r = 0; r < records->size(); ++r)
        for (uint64_t field : k.runtimeFields) {
            names[r].push_back(k.name(field, *records->getCompound(r)));
            const pmu::string& name = names[r].back();
            if (name.empty() || values.count(name)) continue;
            values[name] = held(in.next() % 2 ? sparseValue(in) : pmfuzz::hostValue(in));
        }

    RuntimeSchema runtimeSchema;
    runtimeSchema.addField("Records", 0, k.runtimeSchema, CC_GenericError, nullptr);
    RuntimeDataContext context;
    CompoundRuntimeData* data = nullptr;
    try {
        data = runtimeSchema.createRuntimeData(*context.getCreator(), block.get(), values);
    } catch (ErrExcept* e) {
        bool known = false;
        for (MechMessageId id : k.errors) known = known || e->getId() == id;
        require(known);
        delete e;
        return;
    }
    const CompoundRuntimeData* list = data->getCompound(0);
    require(list->size() == records->size());
    for (std::size_t r = 0; r < records->size(); ++r)
        for (std::size_t f = 0; f < k.runtimeFields.size(); ++f) {
            const GenericRuntimeData* entry = list->getCompound(r)->getValue(k.runtimeFields[f]);
            if (names[r][f].empty()) {
                require(entry == nullptr);
                continue;
            }
            require(entry && entry->getType() == DATA);
            const auto* d = static_cast<const RuntimeData*>(entry);
            require(std::vector<double>(d->values, d->values + d->count) == numbersOf(values[names[r][f]]));
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    pmfuzz::ByteReader in(data, size);
    run(in);
    return 0;
}
