// The documentation of a model taken from the comment lines at the top of its file: the first
// comment line is the descriptor (a one-line title), the comment lines right after it the
// description. Also the small text functions of the translators.
#ifndef DNVL_MODELDESCRIPTION_HPP
#define DNVL_MODELDESCRIPTION_HPP

#include <iosfwd>

#include "coreutil/String.hpp"
#include "lang/langtrans/LangTransExport.hpp"

namespace dnvl {

class LANGTRANS_EXPORT ModelDescription {
public:
    ModelDescription() = default;
    ModelDescription(pmu::string const& descriptor, pmu::string const& description)
        : fDescriptor(descriptor), fDescription(description) {}
    ModelDescription(ModelDescription const&) = default;
    ModelDescription& operator=(ModelDescription const&) = default;

    pmu::string const& descriptor() const { return fDescriptor; }
    // Lines, each ended by a newline.
    pmu::string const& description() const { return fDescription; }

    bool operator==(ModelDescription const& other) const {
        return fDescriptor == other.fDescriptor && fDescription == other.fDescription;
    }
    bool operator!=(ModelDescription const& other) const { return !(*this == other); }

    // descriptor + "\n" + description.
    pmu::string help() const;

    // The description of the text of a language file.
    static ModelDescription fromBuffer(pmu::string const& text);
    // The text made fit for the inside of a single-quoted host string: each newline becomes
    // backslash and n, each single quote is doubled.
    static pmu::string processForKq(pmu::string const& text);
    // The text made fit for the inside of the format of a host sprintf('...'): as
    // processForKq, and besides each "%" is doubled and each "\" written as "\\", so that
    // sprintf gives back exactly the text.
    static pmu::string processForSprintf(pmu::string const& text);

private:
    pmu::string fDescriptor;
    pmu::string fDescription;
};

// Writes help().
LANGTRANS_EXPORT std::ostream& operator<<(std::ostream& os, ModelDescription const& description);

// The text without leading, or trailing, white space (as isspace decides).
LANGTRANS_EXPORT pmu::string trimLeft(pmu::string const& text);
LANGTRANS_EXPORT pmu::string trimRight(pmu::string const& text);
// The text with every single quote written twice.
LANGTRANS_EXPORT pmu::string doubleQuotes(pmu::string const& text);

}  // namespace dnvl

#endif
