// libFuzzer harness of the language translator: any bytes translate to host code, or fail
// with a language error issued through the environment (which raises it) or with the
// translator's own refusal (pmu::MessageException). Every generated line is one line, and
// every mark of the line map names a line that was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "coreutil/Exception.hpp"
#include "coreutil/Warning.hpp"
#include "lang/langtrans/Translator.hpp"
#include "lang/langutil/RuntimeEnvironment.hpp"

namespace {

void quiet(char const*, pmu::vector<pmu::string> const&) {}

struct Raised {};

// Answers as the host does for its builder classes: every member kind for components, three
// for domains; a few attributes, one of them quoted; one base model with two members.
class FuzzEnvironment : public dnvl::RuntimeEnvironment {
public:
    void error(char const*, pmu::string const&, pmu::string const&, pmu::string const&,
               pmu::string const&) const override {
        throw Raised();
    }
    char const* schemaBuilderClass(dnvl::ModelType::Value model) const override {
        return model == dnvl::ModelType::COMPONENT ? "RozizarAdizir.ElementSchemaBuilder"
                                                   : "RozizarAdizir.DomainSchemaBuilder";
    }
    bool isMemberTypeAllowed(dnvl::ModelType::Value model, dnvl::MemberType::Value member) const override {
        return model == dnvl::ModelType::COMPONENT || member <= dnvl::MemberType::PARAMETER;
    }
    std::uint16_t modelAttributeFlags(dnvl::ModelType::Value, pmu::string const& name) const override {
        return name == "Hidden" ? 0x0001 : name == "Descriptor" ? 0x0101 : 0;
    }
    std::uint16_t memberAttributeFlags(dnvl::MemberType::Value, pmu::string const& name) const override {
        return name == "Units" ? 0x0101 : name == "Balancing" ? 0x0001 : 0;
    }
    void visitSuperclassMembers(pmu::string const&, pmu::string const& base,
                                dnvl::SuperclassMemberVisitor& visitor) const override {
        if (base == "lib.Base") {
            visitor.visit("a");
            visitor.visit("b");
        }
    }
    void declarationInputArgs(pmu::vector<pmu::string>& args) const override { args.push_back("wrapper"); }
    void setupInputArgs(pmu::vector<pmu::string>& args) const override { args.push_back("wrapper"); }
    pmu::string setupCall(pmu::string const& builder, pmu::vector<pmu::string> const& args) const override {
        return builder + ".setup(" + args[0] + "(@setup," + args[0] + "))";
    }
    pmu::string equationCall(pmu::string const& self, pmu::vector<pmu::string> const& args) const override {
        return self + ".equation(" + args[0] + "(@equation))";
    }
    bool isReservedName(pmu::string const& name) const override {
        return name == "across" || name == "through";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    static bool const quieted = pmu::Warning::registerWarningFunction(quiet);
    (void)quieted;
    static FuzzEnvironment const environment;
    static std::unique_ptr<dnvl::Translator> const translator(dnvl::Translator::create(environment));
    pmu::string const source(reinterpret_cast<char const*>(data), size);
    pmu::string output;
    try {
        dnvl::TranslationResult const result = translator->translate("fuzz.dnv", source, output);
        if (!result.isModel) return 0;
        unsigned long lines = 0;
        for (char c : output)
            if (c == '\n') ++lines;
        if (!output.empty() && output.back() != '\n') std::abort();
        for (auto const& mark : result.lineMap.map())
            if (mark.first >= lines) std::abort();
    } catch (Raised const&) {
    } catch (pmu::Exception const&) {
    }
    return 0;
}
