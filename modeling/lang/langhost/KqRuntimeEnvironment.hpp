// The translator's runtime environment inside the host: which host classes build schemas,
// which member kinds and attributes those builders accept (asked of the object library once
// per name), how generated functions install one another, and the members of a base model.
#ifndef DNVL_KQRUNTIMEENVIRONMENT_HPP
#define DNVL_KQRUNTIMEENVIRONMENT_HPP

#include "coreutil/String.hpp"
#include "lang/langhost/LangHostExport.hpp"
#include "lang/langutil/RuntimeEnvironment.hpp"

namespace dnvl {

class LANGHOST_EXPORT KqRuntimeEnvironment : public RuntimeEnvironment {
public:
    // Calls the host's "ne_reserved" (no inputs, no outputs); the reserved names are "across"
    // and "through".
    KqRuntimeEnvironment();
    ~KqRuntimeEnvironment() override;

    // Throws pmu::MessageException(id, a1, a2, a3, a4).
    void error(char const* id, pmu::string const& a1, pmu::string const& a2,
               pmu::string const& a3, pmu::string const& a4) const override;
    // "RozizarAdizir.ElementSchemaBuilder" or "RozizarAdizir.DomainSchemaBuilder"; null for
    // another value.
    char const* schemaBuilderClass(ModelType::Value model) const override;
    bool isMemberTypeAllowed(ModelType::Value model, MemberType::Value member) const override;
    std::uint16_t modelAttributeFlags(ModelType::Value model, pmu::string const& name) const override;
    std::uint16_t memberAttributeFlags(MemberType::Value member, pmu::string const& name) const override;
    // Runs the base model's function through "feval" and hands the names of its schema's
    // members to visitor. "dnvl:function:CyclicModelDependency" (model) when base is being
    // resolved already; "dnvl:function:InvalidBaseclassType" (class name) when the function
    // gives no element or domain schema.
    void visitSuperclassMembers(pmu::string const& model, pmu::string const& base,
                                SuperclassMemberVisitor& visitor) const override;
    void declarationInputArgs(pmu::vector<pmu::string>& args) const override;  // "wrapper"
    void setupInputArgs(pmu::vector<pmu::string>& args) const override;        // "wrapper"
    // builder.setup(w(@setup,w)) and component.equation(w(@equation)), w the first argument.
    pmu::string setupCall(pmu::string const& builder, pmu::vector<pmu::string> const& args) const override;
    pmu::string equationCall(pmu::string const& component,
                             pmu::vector<pmu::string> const& args) const override;
    bool isReservedName(pmu::string const& name) const override;

    // The member builder class of a member kind ("RozizarAdizir.ParameterBuilder", ...); null
    // for a value outside the kinds.
    static char const* memberBuilderClass(MemberType::Value member);

private:
    struct Flags {
        bool allowed;
        bool quoted;
    };
    std::uint16_t attributeFlags(pmu::map<pmu::string, Flags>& cache, char const* className,
                                 pmu::string const& name) const;

    mutable bool fKindsBuilt = false;
    mutable bool fMemberKindAllowed[2][MemberType::COUNT] = {};
    mutable pmu::map<pmu::string, Flags> fModelAttributes[2];
    mutable pmu::map<pmu::string, Flags> fMemberAttributes[MemberType::COUNT];
    mutable pmu::set<pmu::string> fInProgress;
    pmu::set<pmu::string> fReserved;
};

}  // namespace dnvl

#endif
