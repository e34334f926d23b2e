// The translator of language files: the text of one Dynavo file becomes host-language source
// text with a line map back to the file. A model file (a component or a domain) is parsed and
// written by the translator of its model kind; a text that begins with "%#M" is plain host
// code, passed on after its first line.
#ifndef DNVL_TRANSLATOR_HPP
#define DNVL_TRANSLATOR_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "lang/langtrans/BufferLineMap.hpp"
#include "lang/langtrans/LangTransExport.hpp"
#include "lang/langutil/RuntimeEnvironment.hpp"

namespace dnvl {

struct LANGTRANS_EXPORT TranslationResult {
    TranslationResult(bool model, BufferLineMap const& map) : isModel(model), lineMap(map) {}

    // True when the text was translated as a model file, false for plain host code.
    bool isModel;
    // Its source name is the file name given to translate.
    BufferLineMap lineMap;
};

class LANGTRANS_EXPORT Translator : public pmu::AllocatorBase {
public:
    // A new translator asking environment (not owned; it must outlive the translator) for
    // everything host-specific. The caller deletes it.
    static Translator* create(RuntimeEnvironment const& environment);

    virtual ~Translator();

    // Translates source, the text of the file fileName. A model file's lines are appended to
    // output; plain host code replaces it. A language error is issued through the
    // environment's error(), which raises it; should error() return, translate throws
    // pmu::MessageException "dnvl:translate:ErrorNotRaised" instead of handing back a
    // partial translation.
    virtual TranslationResult translate(pmu::string const& fileName, pmu::string const& source,
                                        pmu::string& output) = 0;

protected:
    Translator() = default;
};

// The translator of model files, which Translator uses for everything that is not plain host
// code.
class LANGTRANS_EXPORT ModelTranslator : public pmu::AllocatorBase {
public:
    // A model translator with no model-type translators yet; the caller deletes it.
    static ModelTranslator* create(RuntimeEnvironment const& environment);

    virtual ~ModelTranslator();

    // Parses source and appends the generated lines to output, recording their source lines
    // in lineMap. Throws dnvl::Exception for syntax and translation errors; what was written
    // before the error stays in output and lineMap.
    virtual void translate(pmu::string const& fileName, pmu::string const& source,
                           pmu::string& output, BufferLineMap& lineMap) = 0;

protected:
    ModelTranslator() = default;
};

}  // namespace dnvl

#endif
