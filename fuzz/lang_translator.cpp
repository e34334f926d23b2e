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
#include "lang/testsupport/RecordingEnvironment.hpp"

namespace {

void quiet(char const*, pmu::vector<pmu::string> const&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    static bool const quieted = pmu::Warning::registerWarningFunction(quiet);
    (void)quieted;
    // Answers as the host does for its builder classes; one base model with two members.
    static dnvl_test::RecordingEnvironment const environment = [] {
        dnvl_test::RecordingEnvironment env;
        env.baseMembers["lib.Base"] = {"a", "b"};
        return env;
    }();
    environment.calls.clear();
    environment.errors.clear();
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
    } catch (dnvl_test::RaisedError const&) {
    } catch (pmu::Exception const&) {
    }
    return 0;
}
