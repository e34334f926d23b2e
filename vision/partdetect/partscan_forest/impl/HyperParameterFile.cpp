/*
 * Turns a libconfig file into a HyperParameters record. Reader parses the whole file on
 * construction, and parseHyperParameters then fetches one setting after another by its dotted
 * path. The type of the receiving field picks the get overload, and with it the type the file must
 * use. Library errors and failed checks alike become std::runtime_error, and the first one ends
 * the reading.
 */
#include "partdetect/partscan_forest/HyperParameterFile.hpp"

#include <stdexcept>

#include <libconfig.h++>

namespace {

const char* typeName(libconfig::Setting::Type t) {
    switch (t) {
        case libconfig::Setting::TypeInt:
        case libconfig::Setting::TypeInt64: return "an integer";
        case libconfig::Setting::TypeFloat: return "a float";
        case libconfig::Setting::TypeString: return "a string";
        case libconfig::Setting::TypeBoolean: return "a boolean";
        case libconfig::Setting::TypeGroup: return "a group";
        case libconfig::Setting::TypeArray: return "an array";
        case libconfig::Setting::TypeList: return "a list";
        default: return "no value";
    }
}

class Reader {
public:
    explicit Reader(const std::string& path) : path_(path) {
        try {
            cfg_.readFile(path.c_str());
        } catch (const libconfig::FileIOException&) {
            throw std::runtime_error("hyper-parameter file " + path + " cannot be read");
        } catch (const libconfig::ParseException& e) {
            throw std::runtime_error("hyper-parameter file " + path + ", line " +
                                     std::to_string(e.getLine()) + ": " + e.getError());
        }
    }

    // Flags such as Tree.useGPU are int fields too, so the file must give 0 or 1; true or false is
    // a boolean and is refused.
    void get(const char* key, int& out) { out = fetch(key, libconfig::Setting::TypeInt); }
    void get(const char* key, float& out) { out = fetch(key, libconfig::Setting::TypeFloat); }
    void get(const char* key, std::string& out) {
        // The cast picks one of the setting's several conversions, which a plain assignment to a
        // string would leave ambiguous. The assignment copies the text, so it outlives the Reader.
        out = static_cast<const char*>(fetch(key, libconfig::Setting::TypeString));
    }

private:
    const libconfig::Setting& fetch(const char* key, libconfig::Setting::Type wanted) {
        // Tested before lookup, which would throw libconfig's own exception for a missing path,
        // without the file's name.
        if (!cfg_.exists(key))
            throw std::runtime_error("hyper-parameter file " + path_ + ": the setting " + key +
                                     " is missing");
        const libconfig::Setting& s = cfg_.lookup(key);
        // The types must match exactly, with no conversion between numbers: bagRatio = 1 is
        // refused, bagRatio = 1.0 is read.
        if (s.getType() != wanted)
            throw std::runtime_error("hyper-parameter file " + path_ + ", line " +
                                     std::to_string(s.getSourceLine()) + ": the setting " +
                                     key + " must be " + typeName(wanted) + ", not " +
                                     typeName(s.getType()));
        return s;
    }

    std::string path_;
    libconfig::Config cfg_;
};

}  // namespace

HyperParameters parseHyperParameters(const std::string& path) {
    // A setting added to the record needs its own get call here, and from then on every existing
    // file must contain it.
    HyperParameters hp;
    Reader r(path);
    r.get("Data.trainData", hp.trainData);
    r.get("Data.trainLabels", hp.trainLabels);
    r.get("Data.testData", hp.testData);
    r.get("Data.testLabels", hp.testLabels);
    r.get("Data.numLabeled", hp.numLabeled);
    r.get("Data.numClasses", hp.numClasses);
    r.get("Tree.maxDepth", hp.maxDepth);
    r.get("Tree.bagRatio", hp.bagRatio);
    r.get("Tree.numRandomFeatures", hp.numRandomFeatures);
    r.get("Tree.numProjFeatures", hp.numProjFeatures);
    r.get("Tree.useRandProj", hp.useRandProj);
    r.get("Tree.useGPU", hp.useGPU);
    r.get("Tree.subSampleWR", hp.subSampleWR);
    r.get("Tree.verbose", hp.verbose);
    r.get("Tree.useInfoGain", hp.useInfoGain);
    r.get("Forest.numTrees", hp.numTrees);
    r.get("Forest.useSoftVoting", hp.useSoftVoting);
    r.get("Forest.saveForest", hp.saveForest);
    r.get("Output.saveName", hp.saveName);
    r.get("Output.savePath", hp.savePath);
    r.get("Output.loadName", hp.loadName);
    return hp;
}
