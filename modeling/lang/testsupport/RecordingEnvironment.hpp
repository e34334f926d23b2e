// A runtime environment of the translator for tests and demonstrations, header-only: it
// answers as the host does for the network engine's builder classes (from tables a caller
// can change) and records every question and every error it is given.
#ifndef DNVL_RECORDINGENVIRONMENT_HPP
#define DNVL_RECORDINGENVIRONMENT_HPP

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lang/langutil/RuntimeEnvironment.hpp"

namespace dnvl_test {

// One call of error().
struct ReportedError {
    std::string id;
    // In the order a1 to a4, with unused ones kept as empty texts.
    std::vector<std::string> args;  // the four arguments
};

// Raised by RecordingEnvironment::error (unless it is told to return).
struct RaisedError {
    // A copy of the entry that error() also appends to errors.
    ReportedError error;
};

// Answers come from the public tables, which a test may change between calls. The functions that
// look up kinds, attributes and base members, schemaBuilderClass and error() each add a line to
// calls before they answer or raise. The extra-argument functions, setupCall, equationCall and
// isReservedName leave no line there.
class RecordingEnvironment : public dnvl::RuntimeEnvironment {
public:
    using Flags = std::uint16_t;
    // Lies in the low byte, which says that the attribute may be set.
    static constexpr Flags ALLOWED = 0x0001;
    // Lies in the high byte, which says that the value is written as a quoted string. Combined
    // with ALLOWED it gives 0x0101.
    static constexpr Flags QUOTED = 0x0100;

    // The host's answers: every member kind for components, variables, throughs and
    // parameters for domains; the attributes below; "wrapper" as the extra argument.
    RecordingEnvironment();

    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override;
    char const* schemaBuilderClass(dnvl::ModelType::Value model) const override;
    bool isMemberTypeAllowed(dnvl::ModelType::Value model,
                             dnvl::MemberType::Value member) const override;
    std::uint16_t modelAttributeFlags(dnvl::ModelType::Value model,
                                      pmu::string const& name) const override;
    std::uint16_t memberAttributeFlags(dnvl::MemberType::Value member,
                                       pmu::string const& name) const override;
    void visitSuperclassMembers(pmu::string const& model, pmu::string const& base,
                                dnvl::SuperclassMemberVisitor& visitor) const override;
    void declarationInputArgs(pmu::vector<pmu::string>& args) const override;
    void setupInputArgs(pmu::vector<pmu::string>& args) const override;
    pmu::string setupCall(pmu::string const& builder,
                          pmu::vector<pmu::string> const& args) const override;
    pmu::string equationCall(pmu::string const& component,
                             pmu::vector<pmu::string> const& args) const override;
    bool isReservedName(pmu::string const& name) const override;

    // Tables of the answers.
    std::set<std::pair<unsigned, unsigned>> memberKinds;          // {model kind, member kind}
    // Names match exactly, including case. A missing key answers 0, which means not allowed.
    std::map<std::pair<unsigned, std::string>, Flags> modelAttributes;   // {model kind, name}
    std::map<std::pair<unsigned, std::string>, Flags> memberAttributes;  // {member kind, name}
    // Members are visited in the order of the vector.
    std::map<std::string, std::vector<std::string>> baseMembers;        // base name -> members
    // Serves both the schema and the setup functions, so a change here affects both.
    std::vector<std::string> extraArgs{"wrapper"};
    // When true, the caller's code after error() goes on running, which the interface otherwise
    // rules out.
    bool errorReturns = false;  // error() records and returns instead of raising

    // What was asked, one text per call ("modelAttributeFlags 0 Hidden", ...), and the
    // errors reported.
    mutable std::vector<std::string> calls;
    // Mutable, like calls, because the interface's operations are const. Entries pile up until the
    // test clears them.
    mutable std::vector<ReportedError> errors;
};

inline RecordingEnvironment::RecordingEnvironment() {
    // In these keys 0 is COMPONENT and 1 is DOMAIN. Components get all member kinds from 0 to
    // COUNT - 1.
    for (unsigned m = 0; m < dnvl::MemberType::COUNT; ++m) memberKinds.insert({0u, m});
    // 0, 1 and 2 are VARIABLE, THROUGH and PARAMETER, so INPUT, OUTPUT and NODE are refused for a
    // domain.
    for (unsigned m : {0u, 1u, 2u}) memberKinds.insert({1u, m});
    for (unsigned k : {0u, 1u}) {
        modelAttributes[{k, "Hidden"}] = ALLOWED;
        modelAttributes[{k, "Descriptor"}] = ALLOWED | QUOTED;
    }
    // Each member kind gets the same attributes; Balancing is the one whose value is written
    // without quotes.
    for (unsigned m = 0; m < dnvl::MemberType::COUNT; ++m) {
        memberAttributes[{m, "Units"}] = ALLOWED | QUOTED;
        memberAttributes[{m, "Access"}] = ALLOWED | QUOTED;
        memberAttributes[{m, "Balancing"}] = ALLOWED;
    }
}

inline void RecordingEnvironment::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                                 pmu::string const& a3, pmu::string const& a4) const {
    ReportedError e{id, {a1.str(), a2.str(), a3.str(), a4.str()}};
    calls.push_back(std::string("error ") + id);
    errors.push_back(e);
    // The error is recorded before the throw, so it can still be found in errors when a caller
    // catches the exception.
    if (!errorReturns) throw RaisedError{e};
}

inline char const* RecordingEnvironment::schemaBuilderClass(dnvl::ModelType::Value model) const {
    // Kinds are logged as numbers: a question about DOMAIN reads "schemaBuilderClass 1".
    calls.push_back("schemaBuilderClass " + std::to_string(model));
    // Any value other than COMPONENT gets the domain builder.
    return model == dnvl::ModelType::COMPONENT ? "RozizarAdizir.ElementSchemaBuilder"
                                               : "RozizarAdizir.DomainSchemaBuilder";
}

inline bool RecordingEnvironment::isMemberTypeAllowed(dnvl::ModelType::Value model,
                                               dnvl::MemberType::Value member) const {
    calls.push_back("isMemberTypeAllowed " + std::to_string(model) + " " + std::to_string(member));
    return memberKinds.count({model, member}) != 0;
}

inline std::uint16_t RecordingEnvironment::modelAttributeFlags(dnvl::ModelType::Value model,
                                                        pmu::string const& name) const {
    calls.push_back("modelAttributeFlags " + std::to_string(model) + " " + name.str());
    // find() adds no entry for an unknown name, which operator[] would do.
    auto const it = modelAttributes.find({model, name.str()});
    return it == modelAttributes.end() ? 0 : it->second;
}

inline std::uint16_t RecordingEnvironment::memberAttributeFlags(dnvl::MemberType::Value member,
                                                         pmu::string const& name) const {
    calls.push_back("memberAttributeFlags " + std::to_string(member) + " " + name.str());
    auto const it = memberAttributes.find({member, name.str()});
    return it == memberAttributes.end() ? 0 : it->second;
}

inline void RecordingEnvironment::visitSuperclassMembers(pmu::string const& model, pmu::string const& base,
                                                  dnvl::SuperclassMemberVisitor& visitor) const {
    // Logged before the lookup, so a question about an unknown base is recorded too.
    calls.push_back("visitSuperclassMembers " + model.str() + " " + base.str());
    auto const it = baseMembers.find(base.str());
    // An unknown base is not reported as an error; the visitor is simply never called.
    if (it == baseMembers.end()) return;
    for (std::string const& name : it->second) visitor.visit(pmu::string(name));
}

inline void RecordingEnvironment::declarationInputArgs(pmu::vector<pmu::string>& args) const {
    // Appends, so names already in args stay in front.
    for (std::string const& a : extraArgs) args.push_back(pmu::string(a));
}

inline void RecordingEnvironment::setupInputArgs(pmu::vector<pmu::string>& args) const {
    for (std::string const& a : extraArgs) args.push_back(pmu::string(a));
}

inline pmu::string RecordingEnvironment::setupCall(pmu::string const& builder,
                                            pmu::vector<pmu::string> const& args) const {
    // Only the first argument is used. Builder "b" with {"wrapper"} gives
    // b.setup(wrapper(@setup,wrapper)); with no arguments the name is left blank, giving
    // b.setup((@setup,)).
    pmu::string const w = args.empty() ? pmu::string() : args[0];
    return builder + ".setup(" + w + "(@setup," + w + "))";
}

inline pmu::string RecordingEnvironment::equationCall(pmu::string const& component,
                                               pmu::vector<pmu::string> const& args) const {
    // Here the name appears once, as the function around the handle: component "c" with
    // {"wrapper"} gives c.equation(wrapper(@equation)).
    pmu::string const w = args.empty() ? pmu::string() : args[0];
    return component + ".equation(" + w + "(@equation))";
}

inline bool RecordingEnvironment::isReservedName(pmu::string const& name) const {
    // A fixed pair, not a table that a test can change.
    return name == "across" || name == "through";
}

}  // namespace dnvl_test

#endif
