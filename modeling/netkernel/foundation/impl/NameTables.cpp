/*
 * Translates between enumerators and their names through constant tables whose order must match
 * the enumerators, since a value is used directly as an index. The upper-case tables are turned
 * into lower-case lists on first use, and the reverse map is built from toString, so both
 * directions agree.
 */
#include "netkernel/foundation/NameTables.hpp"

#include <cctype>
#include <cstring>

#include "coreutil/StringUtil.hpp"

namespace network_engine {

namespace {

char const* const kPropagationNames[DataPropagation::NUM_TYPES] = {"SOURCE", "PROPAGATES",
                                                                   "BLOCKS"};
char const* const kAccessNames[3] = {"PRIVATE", "PROTECTED", "PUBLIC"};

// In NeDsMethodIdTag order, closed by a null pointer.
char const* const kDynamicSystemMethodNames[NE_DS_NUM_METHODS + 1] = {
    "S",      "M1_I",  "M1",    "M2_I", "M2",    "VMM2",  "DXM2_P", "DXM2",  "DUM2_P", "DUM2",
    "DTM2_P", "DTM2",  "A_P",   "A",    "B_P",   "B",     "C_P",    "C",     "F",      "VMF",
    "DXF_P",  "DXF",   "DUF_P", "DUF",  "DTF_P", "DTF",   "Y",      "DXY_P", "DXY",    "DUY_P",
    "DUY",    "DTY_P", "DTY",   "MODE", "ZC",    "CACHE", "UPDATE", nullptr};

pmu::vector<pmu::string> const& propagationNames() {
    // Allocated once and never deleted, so references handed out by toString stay valid even while
    // other statics are destroyed.
    static pmu::vector<pmu::string> const* names = [] {
        auto* list = new pmu::vector<pmu::string>;
        for (char const* name : kPropagationNames) list->push_back(pmu::lower(name));
        return list;
    }();
    return *names;
}

}  // namespace

// The type must lie below NUM_TYPES; the -1 that fromString gives for an unknown name is not an
// index.
pmu::string const& DataPropagation::toString(Type type) { return propagationNames()[type]; }

DataPropagation::Type DataPropagation::fromString(pmu::string const& name) {
    static pmu::map<pmu::string, Type> const* byName = [] {
        auto* map = new pmu::map<pmu::string, Type>;
        for (unsigned long i = 0; i < NUM_TYPES; ++i)
            (*map)[toString(static_cast<Type>(i))] = static_cast<Type>(i);
        return map;
    }();
    // Case is ignored: "Blocks" becomes "blocks" and is found as value 2.
    auto found = byName->find(pmu::lower(name));
    return found == byName->end() ? static_cast<Type>(-1) : found->second;
}

char const* AccessType::name(Value access) {
    static pmu::vector<pmu::string> const* names = [] {
        auto* list = new pmu::vector<pmu::string>;
        for (char const* name : kAccessNames) list->push_back(pmu::lower(name));
        return list;
    }();
    return (*names)[access].c_str();
}

DynamicSystemMethodName const* DynamicSystemMethodName::get() {
    static DynamicSystemMethodName const* instance = new DynamicSystemMethodName;
    return instance;
}

DynamicSystemMethodName::DynamicSystemMethodName() {
    // Stops at the closing null, which must stay last. Both lists grow together, so one index
    // serves both: index 1 holds "M1_I" and "m1_i".
    for (char const* const* name = kDynamicSystemMethodNames; *name; ++name) {
        fNames.push_back(*name);
        pmu::vector<char> buffer(*name, *name + std::strlen(*name));
        // The inner cast is needed because std::tolower is undefined for negative values other
        // than EOF.
        for (char& c : buffer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fLowerNames.push_back(pmu::string(buffer.data(), buffer.size()));
    }
}

}  // namespace network_engine
