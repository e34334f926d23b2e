/*
 * Keeps the message ids for the group, group description and label of settings properties, and
 * answers a host feature call that looks them up by property name. Registration fills the map; the
 * feature turns the ids into text at the time of the call and returns a struct, or an empty matrix
 * for an unknown name. It also registers enumeration types with the host and feeds setting values
 * into an MD5 checksum.
 */
#include "mech/data/EnvironmentInfo.hpp"

#include <cstring>
#include <map>
#include <string>

#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/StaticData.hpp"

namespace {

struct InfoIds {
    uint32_t group;
    uint32_t groupDescription;
    uint32_t label;
};

using InfoRegistry = std::map<std::string, InfoIds>;

// Made on the first registration, never freed.
InfoRegistry* registry = nullptr;

template <class T>
void addRawBytes(pmu::MD5& md5, const T& value) {
    // Takes the bytes as they lie in memory, so the checksum depends on the byte order, and 0.0
    // and -0.0 give different results.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    addChecksumBytes(md5, bytes, bytes + sizeof value);
}

const bool kFeatureRegistered =
    (svRegisterFeature("KinetraEnvironmentInfo", 0, nullptr, environmentInfoFeature), true);

}  // namespace

OBDataType* registerEnumerationType(const pmu::string& typeName, uint32_t count,
                                    const char* (*toString)(uint32_t)) {
    CxArrayCleaner cleaner;
    cxArray* ins[2];
    ins[0] = cleaner.createString(typeName);
    cxArray* cell = cxCreateCellMatrix(1, count);
    if (!cell) throwMallocError();
    cleaner.add(cell);
    // Cell i holds the text of value i, so the position carries the number.
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = toString(i);
        cxArray* s = cxCreateString(text ? text : "");
        if (!s) throwMallocError();
        cxSetCell(cell, i, s);
    }
    ins[1] = cell;
    try {
        callFunctionWithTrap(0, nullptr, 2, ins, "mech_register_enum", false);
    } catch (PRAderuzide* error) {
        // The text is copied because the message may go with the error when it is deleted.
        std::string text = error->getMessage();
        delete error;
        throwAssertion("environmentinfo", __LINE__, nullptr, text.c_str());
    }
    return OBTypeRepository::getType(typeName.c_str(), true);
}

bool registerEnvironmentInfo(const char* property, uint32_t group, uint32_t groupDescription,
                             uint32_t label) {
    // The pointer is null before dynamic initialisation starts, so static initialisers in other
    // files can register in any order.
    if (!registry) registry = new InfoRegistry();
    // emplace keeps the first entry when a property name is registered twice.
    registry->emplace(property, InfoIds{group, groupDescription, label});
    return true;
}

void environmentInfoFeature(int, cxArray** plhs, int nrhs, const cxArray** prhs) {
    runHostGateway("environmentinfo", __LINE__, [&] {
        const InfoIds* ids = nullptr;
        if (registry && nrhs >= 1 && prhs[0] && cxIsChar(prhs[0])) {
            pmu::string name;
            cxArrayToString(prhs[0], name);
            auto it = registry->find(std::string(name.c_str()));
            if (it != registry->end()) ids = &it->second;
        }
        if (!ids) {
            plhs[0] = cxCreateDoubleMatrix(0, 0, cxREAL);
            if (!plhs[0]) throwMallocError();
            return;
        }
        const char* fields[] = {"Group", "GroupDescription", "Label"};
        CxArrayCleaner cleaner;
        cxArray* info = cxCreateStructMatrix(1, 1, 3, fields);
        if (!info) throwMallocError();
        cleaner.add(info);
        const uint32_t messageIds[] = {ids->group, ids->groupDescription, ids->label};
        for (int f = 0; f < 3; ++f) {
            const char* text = ut_get_message(utGetMessageContext(), messageIds[f]);
            cxArray* s = cxCreateString(text ? text : "");
            if (!s) throwMallocError();
            cxSetField(info, 0, fields[f], s);
        }
        // Without this the cleaner would destroy the struct on return, while plhs still points to
        // it. Until here it covers a throw in the loop.
        cleaner.release(info);
        plhs[0] = info;
    });
}

void addEnvironmentChecksum(pmu::MD5& md5, bool value) {
    // Reduced to one byte of 0 or 1, independent of how bool is stored.
    const unsigned char byte = value ? 1 : 0;
    addChecksumBytes(md5, &byte, &byte + 1);
}

void addEnvironmentChecksum(pmu::MD5& md5, int32_t value) { addRawBytes(md5, value); }

void addEnvironmentChecksum(pmu::MD5& md5, double value) { addRawBytes(md5, value); }

void addEnvironmentChecksum(pmu::MD5& md5, const pmu::vector<double>& value) {
    addRawBytes(md5, static_cast<uint64_t>(value.size()));
    for (double v : value) addRawBytes(md5, v);
}

void addEnvironmentChecksum(pmu::MD5& md5, const pmu::string& value) {
    // The length goes in first to keep neighbouring strings apart: "ab" then "c" differs from "a"
    // then "bc".
    addRawBytes(md5, static_cast<uint64_t>(value.size()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    addChecksumBytes(md5, bytes, bytes + value.size());
}
