/*
 * Gives the member and model kinds their texts, prints a LineColumn, and holds the default bodies
 * of the host interfaces. A kind outside the enum yields an empty text instead of an error, so the
 * all-ones "no kind" value may be looked up.
 */
#include <ostream>

#include "coreutil/StringUtil.hpp"
#include "lang/langutil/LineColumn.hpp"
#include "lang/langutil/MemberType.hpp"
#include "lang/langutil/ModelType.hpp"
#include "lang/langutil/RuntimeEnvironment.hpp"
#include "lang/langutil/SuperclassMemberVisitor.hpp"

namespace dnvl {

std::ostream& operator<<(std::ostream& os, LineColumn const& lc) {
    return os << '{' << lc.line() << ',' << lc.column() << '}';
}

char const* ModelType::name(Value value) {
    switch (value) {
    case COMPONENT:
        return "component";
    case DOMAIN:
        return "domain";
    }
    return "";
}

pmu::string const& MemberType::name(Value value) {
    // Built once, never freed: the names live as long as the process.
    static pmu::vector<pmu::string> const* const names = [] {
        auto* table = new pmu::vector<pmu::string>;
        // The order must follow MemberType::Value, because the value is the index: THROUGH = 1
        // finds "through".
        for (char const* upper : {"VARIABLE", "THROUGH", "PARAMETER", "INPUT", "OUTPUT", "NODE"})
            table->push_back(pmu::lower(upper));
        return table;
    }();
    static pmu::string const* const none = new pmu::string;
    // Value is unsigned, so this one comparison also turns away 0xFFFFFFFF.
    return value < COUNT ? (*names)[value] : *none;
}

char const* MemberType::function(Value value) {
    static char const* const functions[COUNT] = {"variable", "through_variable", "parameter",
                                                 "input",    "output",           "node"};
    return value < COUNT ? functions[value] : "";
}

SuperclassMemberVisitor::~SuperclassMemberVisitor() = default;

RuntimeEnvironment::~RuntimeEnvironment() = default;

// The default leaves args as the caller passed it.
void RuntimeEnvironment::declarationInputArgs(pmu::vector<pmu::string>&) const {}

void RuntimeEnvironment::setupInputArgs(pmu::vector<pmu::string>&) const {}

}  // namespace dnvl
