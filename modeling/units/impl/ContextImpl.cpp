/*
 * Keeps the units, listed spellings and propagation rules of one context, and registers a factory
 * through which contexts of this class are made. One list owns the units in definition order, and
 * two maps, by name and by dimension, point into it. The define functions make their checks first
 * and change the containers last, relying on error not to return. Spellings are filed under the
 * canonical key of their parsed expression, so findSpelling finds the listed text for an equal
 * expression however that one was written.
 */
#include "ContextImpl.hpp"

#include <algorithm>
#include <cmath>

#include "coreutil/pmu.h"
#include "ParserImpl.hpp"
#include "UnitExpressionCore.hpp"
#include "UnitImpl.hpp"

namespace unit_manager {

namespace {

// Accepts the same names as the parser's grammar, so a defined unit can be named in a unit string:
// "m2" passes, "2m" fails on its leading digit.
bool isValidUnitName(pmu::string const& name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!(letter || (digit && i > 0))) return false;
    }
    return true;
}

Context* createContextImpl(RuntimeEnvironment const& env) { return new ContextImpl(env); }

// The bound is inclusive, so equal finite values pass even with a scale of 0, while a NaN fails.
bool closeTo(double a, double b, double scale) { return std::fabs(a - b) <= 1e-12 * scale; }

// A derived unit defined again with the same meaning: the same fundamental expression and the
// same conversion into it, to the rounding of the two ways of writing it ("V" as "W/A" or as
// "kg*m^2/(A*s^3)"). A script that defines by hand a unit the registry already holds so keeps
// working with the registry's unit.
bool sameMeaning(UnitImpl const& old, UnitExpression const& definition, UnitConversion const& c) {
    if (old.isFundamental() || !(old.getFundamentalExpression() == definition.getFundamentalExpression()))
        return false;
    UnitConversion const d = definition.getFundamentalConversion();
    UnitConversion const held = old.getFundamentalConversion();
    // Chains the two conversions, c into the definition and d from there into fundamental units:
    // with c {2, 3} and d {1000, 0}, x becomes 2000 * x + 3000.
    double const factor = d.factor * c.factor;
    double const offset = d.factor * c.offset + d.offset;
    // The offset's scale is at least the factor, since a held offset of 0 would otherwise demand
    // an exact match. A held {1000, 0} tolerates an offset difference of 1e-9.
    return closeTo(factor, held.factor, std::fabs(held.factor)) &&
           closeTo(offset, held.offset, std::max(std::fabs(held.offset), std::fabs(held.factor)));
}

// The variable exists so that its initializer makes the registration call during static
// initialization.
[[maybe_unused]] bool const registered = Context::registerContextFactory(&createContextImpl);

}  // namespace

// fOne is built from this context before the members declared after it exist, so the constructor
// it calls must not use the registry. fRules() sets every slot to null, which getUnitPropagation
// reads as not made yet.
ContextImpl::ContextImpl(RuntimeEnvironment const& env)
    : fEnv(&env), fOne(static_cast<Context const&>(*this)), fRules() {}

ContextImpl::~ContextImpl() {
    for (UnitPropagation* rule : fRules) delete rule;
    // Listed expressions and unit definitions refer to units, so they go first.
    fListed.clear();
    // A derived unit is defined from units that already exist, so deleting in reverse order
    // removes it before the units it refers to.
    for (auto it = fUnits.rbegin(); it != fUnits.rend(); ++it) delete *it;
}

// The caller owns the result, which holds a reference to this context and must not outlive it.
Parser* ContextImpl::createParser() const { return new ParserImpl(*this); }

UnitPropagation const& ContextImpl::getUnitPropagation(UnitPropagationId::Type id) const {
    int index = static_cast<int>(id);
    if (index < 0 || index >= UnitPropagationId::NUM_IDS) {
        pmu_assertion("valid UnitPropagationId", __FILE__, __LINE__);
        error("unit_manager:propagation:InvalidPropagationId", std::to_string(index), "", "", "");
    }
    // When create gives null the slot stays null, so a later request tries again after a factory
    // has been registered.
    if (!fRules[index]) {
        fRules[index] = UnitPropagation::create(id, *this);
        if (!fRules[index])
            error("unit_manager:propagation:InvalidPropagationId", std::to_string(index), "", "",
                  "");
    }
    return *fRules[index];
}

// Parsing comes first, so a malformed text raises its error before the list changes.
void ContextImpl::addUnitExpression(pmu::string const& text) {
    ParserImpl parser(*this);
    UnitExpression x = parser.parse(text);
    pmu::string key = UnitExpressionAccess::key(x);
    // The first spelling of an expression wins: after "N*m", listing "m*N" changes nothing, as
    // both have the same canonical form.
    if (fListedByKey.count(key)) return;
    fListed.push_back(Listed{text, x});
    // An index stays valid when fListed grows and moves its entries, which a pointer would not.
    fListedByKey.emplace(key, fListed.size() - 1);
}

Unit const* ContextImpl::defineDerivedUnit(UnitExpression const& definition,
                                           UnitConversion const& c, pmu::string const& name) {
    if (!isValidUnitName(name)) error("unit_manager:construction:InvalidUnitName", name, "", "", "");
    // The negated comparison also catches a NaN factor, for which every ordering test is false.
    if (!(c.factor > 0.0) || !std::isfinite(c.factor) || !std::isfinite(c.offset))
        error("unit_manager:construction:InvalidUnitConversion", name, "", "", "");
    if (&definition.getContext() != this)
        error("unit_manager:construction:InconsistentUnitDefinition", name, "", "", "");
    auto found = fUnitsByName.find(name);
    if (found != fUnitsByName.end()) {
        // A repeated definition returns the held unit and adds no second entry, so pointers handed
        // out earlier stay the only ones for that name.
        if (sameMeaning(*found->second, definition, c)) return found->second;
        error("unit_manager:construction:InconsistentUnitDefinition", name, "", "", "");
    }
    UnitConversion toFundamental = definition.getFundamentalConversion();
    // The unit's own factor into fundamental units must stay a number as well.
    double const factor = toFundamental.factor * c.factor;
    // Two acceptable factors can still combine to an unusable one: 1e-200 times 1e-200 underflows
    // to 0. isnormal refuses zero, subnormal, infinite and NaN results.
    if (!std::isnormal(factor) || !std::isfinite(toFundamental.factor * c.offset + toFundamental.offset))
        error("unit_manager:construction:InvalidUnitConversion", name, "", "", "");
    auto* unit = new UnitImpl(*this, name, definition, c, toFundamental);
    fUnits.push_back(unit);
    fUnitsByName.emplace(name, unit);
    return unit;
}

Unit const* ContextImpl::defineFundamentalUnit(pmu::string const& dimension,
                                               pmu::string const& unitName) {
    if (!isValidUnitName(unitName))
        error("unit_manager:construction:InvalidUnitName", unitName, "", "", "");
    if (dimension.empty())
        error("unit_manager:construction:InvalidUnitName", dimension, unitName, "", "");
    auto held = fDimensions.find(dimension);
    // Repeating the same pair is harmless, but a dimension has one unit: "length" with "m" and
    // then with "ft" is an error naming both units.
    if (held != fDimensions.end()) {
        if (held->second->getName() == unitName) return held->second;
        error("unit_manager:construction:InconsistentDimensionDefinition", dimension,
              held->second->getName(), unitName, "");
    }
    // There is no same-meaning exception here: a new dimension needs a unit of its own, so a name
    // already in use is refused.
    if (fUnitsByName.count(unitName))
        error("unit_manager:construction:InconsistentUnitDefinition", unitName, "", "", "");
    auto* unit = new UnitImpl(*this, unitName);
    fUnits.push_back(unit);
    fUnitsByName.emplace(unitName, unit);
    fDimensions.emplace(dimension, unit);
    return unit;
}

// Appends to out without clearing it. The listed matches come in listing order, and x itself
// follows when no listed expression equals it, so the result is not empty even with nothing
// listed.
void ContextImpl::getConvertibleUnitExpressions(UnitExpression const& x,
                                                pmu::vector<UnitExpression>& out) const {
    bool listed = false;
    for (Listed const& entry : fListed) {
        if (entry.expression.getConvertibility(x) != 1) continue;
        out.push_back(entry.expression);
        if (entry.expression == x) listed = true;
    }
    if (!listed) out.push_back(x);
}

void ContextImpl::getFundamentalDimensions(pmu::vector<pmu::string>& dimensions,
                                           pmu::vector<pmu::string>& units) const {
    // Both vectors get one entry per dimension, so equal indexes belong together if the vectors
    // had equal lengths on entry.
    for (auto const& entry : fDimensions) {
        dimensions.push_back(entry.first);
        units.push_back(entry.second->getName());
    }
}

Unit const* ContextImpl::lookupFundamentalUnit(pmu::string const& dimension) const {
    auto found = fDimensions.find(dimension);
    return found == fDimensions.end() ? nullptr : found->second;
}

void ContextImpl::visitUnits(UnitVisitor& visitor) const {
    // By index: a visitor may define further units, which are then visited too.
    for (std::size_t i = 0; i < fUnits.size(); ++i) visitor.visit(*fUnits[i]);
}

UnitImpl const* ContextImpl::lookupUnit(pmu::string const& name) const {
    auto found = fUnitsByName.find(name);
    return found == fUnitsByName.end() ? nullptr : found->second;
}

// Leaves spelling untouched when it returns false. The test for an empty list spares building a
// key when nothing was listed.
bool ContextImpl::findSpelling(UnitExpression const& x, pmu::string& spelling) const {
    if (fListed.empty()) return false;
    auto found = fListedByKey.find(UnitExpressionAccess::key(x));
    if (found == fListedByKey.end()) return false;
    spelling = fListed[found->second].spelling;
    return true;
}

}  // namespace unit_manager
