// What the translator asks the host: everything that depends on the host's classes.
#ifndef DNVL_RUNTIMEENVIRONMENT_HPP
#define DNVL_RUNTIMEENVIRONMENT_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "lang/langutil/LangUtilExport.hpp"
#include "lang/langutil/MemberType.hpp"
#include "lang/langutil/ModelType.hpp"
#include "lang/langutil/SuperclassMemberVisitor.hpp"

namespace dnvl {

class LANGUTIL_EXPORT RuntimeEnvironment : public pmu::AllocatorBase {
public:
    virtual ~RuntimeEnvironment();

    // Reports an error with a message id and its four text arguments by raising it as an
    // exception; it does not return.
    virtual void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                       pmu::string const& a3, pmu::string const& a4) const = 0;
    // Full host class name of the schema builder of that model kind.
    virtual char const* schemaBuilderClass(ModelType::Value model) const = 0;
    virtual bool isMemberTypeAllowed(ModelType::Value model, MemberType::Value member) const = 0;
    // Low byte non-zero: the attribute may be set on a model of that kind; high byte
    // non-zero: its value is written as a quoted string.
    virtual std::uint16_t modelAttributeFlags(ModelType::Value model,
                                              pmu::string const& name) const = 0;
    // The same for an attribute of a declaration block of that member kind.
    virtual std::uint16_t memberAttributeFlags(MemberType::Value member,
                                               pmu::string const& name) const = 0;
    // Resolves the named base model and hands the name of each inherited member to visitor.
    virtual void visitSuperclassMembers(pmu::string const& model, pmu::string const& base,
                                        SuperclassMemberVisitor& visitor) const = 0;
    // Appends the names of extra input arguments of every generated schema function; none
    // by default.
    virtual void declarationInputArgs(pmu::vector<pmu::string>& args) const;
    // Appends the names of extra input arguments of every generated setup function; none by
    // default.
    virtual void setupInputArgs(pmu::vector<pmu::string>& args) const;
    // Host-language expression with which the schema function installs the setup function.
    virtual pmu::string setupCall(pmu::string const& builder,
                                  pmu::vector<pmu::string> const& args) const = 0;
    // Host-language expression with which the setup function installs the equation function.
    virtual pmu::string equationCall(pmu::string const& component,
                                     pmu::vector<pmu::string> const& args) const = 0;
    // True for names that generated setup code reaches through the component object.
    virtual bool isReservedName(pmu::string const& name) const = 0;
};

}  // namespace dnvl

#endif
