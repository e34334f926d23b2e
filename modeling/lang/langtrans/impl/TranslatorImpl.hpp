// The translator of the process and its model translator.
#ifndef DNVL_TRANSLATORIMPL_HPP
#define DNVL_TRANSLATORIMPL_HPP

#include "lang/langparse/MarkupListener.hpp"
#include "lang/langtrans/TranslationContext.hpp"
#include "lang/langtrans/Translator.hpp"

namespace dnvl {

// One instance can serve many files: what belongs to a file lives in a context local to translate,
// and only the environment and the created translators carry over.
class ModelTranslatorImpl : public ModelTranslator {
public:
    explicit ModelTranslatorImpl(RuntimeEnvironment const& environment);
    ~ModelTranslatorImpl() override;

    void translate(pmu::string const& fileName, pmu::string const& source, pmu::string& output,
                   BufferLineMap& lineMap) override;

    // Records the comments the lexer reports into a context.
    class TranslationMarkupListener : public MarkupListener {
    public:
        // Keeps a pointer only, so the context must outlive the listener.
        explicit TranslationMarkupListener(TranslationContext& context) : fContext(&context) {}
        void markup(pmu::string& text, unsigned long position) override;

    private:
        TranslationContext* fContext;
    };

private:
    ModelTypeTranslator* translatorOf(ModelType::Value kind);

    RuntimeEnvironment const* fEnvironment;
    // Indexed by model kind, filled by translatorOf on first request and owned by this object.
    ModelTypeTranslator* fTranslators[2] = {nullptr, nullptr};
};

class TranslatorImpl : public Translator {
public:
    explicit TranslatorImpl(RuntimeEnvironment const& environment);
    ~TranslatorImpl() override;

    TranslationResult translate(pmu::string const& fileName, pmu::string const& source,
                                pmu::string& output) override;

private:
    // Not owned; it must outlive the translator, which uses it to issue errors.
    RuntimeEnvironment const* fEnvironment;
    // Owned: created in the constructor and deleted in the destructor.
    ModelTranslator* fModelTranslator;
};

}  // namespace dnvl

#endif
