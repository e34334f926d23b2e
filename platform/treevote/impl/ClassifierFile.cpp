/*
 * Reads a decision forest file whole into memory and checks it in two stages, throwing
 * std::runtime_error with the path at the first thing that does not fit. The first stage works on
 * the raw bytes: the leading characters select XML or YAML, and Xerces-C or libyaml then runs
 * through the text for syntax and nesting depth, keeping nothing of its content. The second stage
 * takes the model as an already parsed OpenCV node and compares its settings, class labels and
 * trees with one another. Its result is a ForestShape holding the feature count, class labels and
 * tree count. The first stage needs no OpenCV node, so it can run before OpenCV's reader is given
 * the bytes.
 */
#include "ClassifierFile.hpp"

#include <yaml.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

namespace treevote_file {
namespace {

// A forest file nests nine levels deep (the splits of a tree's nodes); a deeper file is no
// forest, and OpenCV's reader descends the levels by recursion.
const int kMaxNesting = 32;

// Being noreturn, it lets a function with a result end in a call to it, as checkWellFormed does.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw std::runtime_error("classifier file " + path + ": " + what);
}

// Takes one-based numbers. Xerces-C already counts that way, while libyaml's marks start at zero,
// so checkYaml adds 1 to both before the call.
std::string position(unsigned long long line, unsigned long long column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// ---- Well-formedness

std::string narrow(const XMLCh* text) {
    if (!text) return std::string();
    // transcode allocates the text with Xerces-C's own memory manager, so it is copied into a
    // std::string and handed back through release, not delete. Characters that the local code page
    // lacks may not survive, which matters little for a message.
    char* s = xercesc::XMLString::transcode(text);
    std::string out(s ? s : "");
    xercesc::XMLString::release(&s);
    return out;
}

// Stops the parse at the first error, at a document type declaration (a forest file has none,
// and its entities would be expanded) and past the nesting of a forest file.
class XmlGate : public xercesc::DefaultHandler {
public:
    explicit XmlGate(const std::string& path) : path_(path) {}

    // The parser hands over its locator before the first element event. It stays the parser's
    // property and is meaningful only while the parse runs.
    void setDocumentLocator(const xercesc::Locator* const locator) override { locator_ = locator; }
    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const,
                      const xercesc::Attributes&) override {
        // The count goes up before the comparison, so the 32nd open level still passes and the
        // 33th stops the parse.
        if (++depth_ > kMaxNesting)
            failHere("the elements nest more than " + std::to_string(kMaxNesting) +
                     " levels deep, deeper than a forest file");
    }
    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        // An empty element such as <a/> also gets its end event, so siblings do not add up and
        // depth_ is the number of elements open at this moment.
        --depth_;
    }
    // This event comes through the lexical handler, not the content handler, so checkXml has to
    // register the gate for that role too.
    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        failHere("a document type declaration, which a forest file does not have");
    }
    void warning(const xercesc::SAXParseException&) override {}
    // Xerces-C could go on after a plain error; throwing here makes it as final as a fatal one.
    void error(const xercesc::SAXParseException& e) override { failAt(e); }
    void fatalError(const xercesc::SAXParseException& e) override { failAt(e); }

private:
    // Uses the position stored in the exception, whereas failHere has no exception to ask and
    // takes the current position from the locator.
    [[noreturn]] void failAt(const xercesc::SAXParseException& e) {
        fail(path_, position(e.getLineNumber(), e.getColumnNumber()) + narrow(e.getMessage()));
    }
    [[noreturn]] void failHere(const std::string& what) {
        // With no locator set, the message goes out without a position rather than through a null
        // pointer.
        if (!locator_) fail(path_, what);
        fail(path_, position(locator_->getLineNumber(), locator_->getColumnNumber()) + what);
    }

    // Held by reference: the path must outlive the gate, as checkXml's parameter does.
    const std::string& path_;
    const xercesc::Locator* locator_ = nullptr;
    int depth_ = 0;
};

void checkXml(const std::string& path, const std::string& bytes) {
    // Initialised once for the process, as the other users of Xerces-C in it do.
    static const bool initialised = [] {
        // A static local is set up by one thread while others wait. If Initialize throws, the
        // static counts as not yet set, and the next call tries again.
        xercesc::XMLPlatformUtils::Initialize();
        return true;
    }();
    (void)initialised;
    std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
    // Only the syntax matters here, so namespaces, validation and schemas are off. The last two
    // settings keep the parser from fetching an external DTD or resolving external entities by
    // itself, so the check depends on the given bytes alone.
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, false);
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(xercesc::XMLUni::fgXercesSchema, false);
    reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    XmlGate gate(path);
    // One object takes all three roles, so the locator received as content handler also serves the
    // failure raised as lexical handler.
    reader->setContentHandler(&gate);
    reader->setErrorHandler(&gate);
    reader->setLexicalHandler(&gate);
    // The source reads the caller's buffer without copying it, so bytes must stay unchanged until
    // parse returns. All bytes go in, including whitespace before the first tag, so reported
    // positions count from the start of the file.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                      path.c_str());
    // The gate's own failures are std::runtime_error, match neither handler below and so leave
    // with their message unchanged. The handlers turn the exceptions of Xerces-C itself into the
    // same type.
    try {
        reader->parse(source);
    } catch (const xercesc::XMLException& e) {
        fail(path, "not readable as XML: " + narrow(e.getMessage()));
    } catch (const xercesc::OutOfMemoryException&) {
        fail(path, "not readable as XML: the XML reader ran out of memory");
    }
}

// Takes text by value because the directive is rewritten in this copy; the caller's bytes stay as
// they are. start is the index of the '%'. For "%YAML:1.0" at start 0, the ':' is at 5, "1." at 6
// and the digit at 8, so nine bytes are replaced; the size test comes first so that index 8
// exists.
void checkYaml(const std::string& path, std::string text, std::size_t start) {
    // OpenCV writes its version directive with a colon ("%YAML:1.0"), and libyaml reads only
    // the versions 1.1 and 1.2: the reader gets "%YAML 1.1" in its place, of the same length
    // so that the positions of its messages stay those of the file.
    if (text.size() >= start + 9 && (text[start + 5] == ':' || text[start + 5] == ' ') &&
        text.compare(start + 6, 2, "1.") == 0 &&
        std::isdigit(static_cast<unsigned char>(text[start + 8])))
        text.replace(start, 9, "%YAML 1.1");
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) fail(path, "the YAML reader cannot be set up");
    // Frees the parser on each way out, including the exceptions thrown by fail in the loop.
    const std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t*)> release(&parser,
                                                                           yaml_parser_delete);
    // libyaml keeps this pointer instead of copying the text, so text must not be changed or
    // destroyed while events are still being read.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    int depth = 0;
    // Runs to the end of the stream, not of the first document, so an error after the first
    // document is found too.
    for (bool end = false; !end;) {
        yaml_event_t event;
        // A failed call leaves no event to delete. The parser then describes the failure, and
        // either of its two texts may be null.
        if (!yaml_parser_parse(&parser, &event))
            fail(path, position(parser.problem_mark.line + 1, parser.problem_mark.column + 1) +
                           (parser.problem ? parser.problem : "not readable as YAML") +
                           (parser.context ? std::string(" ") + parser.context : ""));
        // Mark and type are copied out first because yaml_event_delete wipes the event. Deleting
        // it before the depth test means that a throw there leaks nothing.
        const yaml_mark_t mark = event.start_mark;
        const yaml_event_type_t type = event.type;
        yaml_event_delete(&event);
        if (type == YAML_MAPPING_START_EVENT || type == YAML_SEQUENCE_START_EVENT) {
            if (++depth > kMaxNesting)
                fail(path, position(mark.line + 1, mark.column + 1) + "the values nest more than " +
                               std::to_string(kMaxNesting) +
                               " levels deep, deeper than a forest file");
        } else if (type == YAML_MAPPING_END_EVENT || type == YAML_SEQUENCE_END_EVENT) {
            // Scalars and aliases leave the depth alone; only the end of a map or list takes back
            // what its start added.
            --depth;
        }
        end = type == YAML_STREAM_END_EVENT;
    }
}

// ---- The forest model

bool isNumber(const cv::FileNode& n) { return n.isInt() || n.isReal(); }

// The checks of one file's model; every message names the file and the setting, tree or node.
class ModelCheck {
public:
    // Keeps a reference, not a copy, so the path must outlive the checker.
    explicit ModelCheck(const std::string& path) : path_(path) {}

    // The qualified name is needed: inside the class, plain fail finds this one-argument member
    // and hides the two-argument function.
    [[noreturn]] void fail(const std::string& what) const { treevote_file::fail(path_, what); }

    // where is the prefix that places the message, such as "tree 2, node 5: ", or empty for a
    // setting at the top of the model. A real is refused even when its value is whole, such as
    // 3.0.
    int requiredInt(const cv::FileNode& map, const char* key, const std::string& where) const {
        const cv::FileNode n = map[key];
        if (n.isNone()) fail(where + "the setting " + key + " is missing");
        if (!n.isInt()) fail(where + "the setting " + key + " is not an integer");
        return static_cast<int>(n);
    }

    // Absence is accepted; a value that is present must be an integer or a real.
    void optionalNumber(const cv::FileNode& map, const char* key, const std::string& where) const {
        const cv::FileNode n = map[key];
        if (!n.isNone() && !isNumber(n)) fail(where + "the setting " + key + " is not a number");
    }

    // A list as OpenCV reads one into a vector: a single number counts as a list of one. A
    // map would be read as a matrix of the sizes it claims.
    std::vector<int> ints(const cv::FileNode& n, const char* key) const {
        std::vector<int> out;
        forEachNumber(n, key, true,
                      [&](const cv::FileNode& e) { out.push_back(static_cast<int>(e)); });
        return out;
    }
    // Accepts reals as well as integers, unlike ints, and keeps no values. A lone number counts as
    // 1 and an empty list as 0.
    std::size_t countNumbers(const cv::FileNode& n, const char* key) const {
        std::size_t count = 0;
        forEachNumber(n, key, false, [&](const cv::FileNode&) { ++count; });
        return count;
    }

    // A matrix as OpenCV writes one (rows, cols, dt, data), whose sizes are those of its data.
    void checkMatrix(const cv::FileNode& m, const std::string& what) const {
        if (!m.isMap()) fail(what + " is not a matrix");
        // An unexpected key is refused by name before the four known ones are read.
        for (cv::FileNodeIterator it = m.begin(); it != m.end(); ++it) {
            const std::string key = (*it).name();
            if (key != "rows" && key != "cols" && key != "dt" && key != "data")
                fail(what + " holds " + key +
                     ", which a matrix of rows, cols, dt and data does not");
        }
        const int rows = requiredInt(m, "rows", what + ": ");
        const int cols = requiredInt(m, "cols", what + ": ");
        // Has to come before the conversion to unsigned below, which would turn -1 into a huge
        // size.
        if (rows < 0 || cols < 0) fail(what + ": its sizes are negative");
        const cv::FileNode dt = m["dt"];
        if (!dt.isString() || (dt.string() != "d" && dt.string() != "f"))
            fail(what + ": its element type dt is not d or f");
        // The product is taken in 64 bits, since 65536 x 65536 no longer fits in 32. A 2 x 3
        // matrix needs exactly 6 numbers, and one with a zero size needs an empty list.
        const std::size_t count = countNumbers(m["data"], "data");
        if (std::uint64_t(rows) * std::uint64_t(cols) != count)
            fail(what + " claims " + std::to_string(rows) + " x " + std::to_string(cols) +
                 " values but holds " + std::to_string(count));
    }

    // Checks the tree and returns nothing: OpenCV rebuilds it from the same order.
    void checkTree(const cv::FileNode& tree, int t, int numFeatures, int numClasses) const {
        const std::string where = "tree " + std::to_string(t);
        if (!tree.isMap()) fail(where + " is not a map");
        const cv::FileNode nodes = tree["nodes"];
        if (!nodes.isSeq() || nodes.size() == 0) fail(where + " has no list of nodes");
        // The nodes come in pre-order, each split followed by its left and then its right
        // subtree; open counts the children still to come.
        std::size_t open = 1;
        // Counts nodes for the messages only; the shape of the tree is followed through open.
        int k = 0;
        for (cv::FileNodeIterator it = nodes.begin(); it != nodes.end(); ++it, ++k) {
            const std::string at = where + ", node " + std::to_string(k);
            // Tested before the decrement below, so the unsigned count cannot wrap around. It is
            // zero here when the earlier nodes already form a full tree, as with a second node
            // after a root that is a leaf.
            if (open == 0) fail(at + " lies outside the tree, which the nodes before it complete");
            const cv::FileNode node = *it;
            if (!node.isMap()) fail(at + " is not a map");
            // Required on inner nodes as well as leaves. It is an index into class_labels, not a
            // label: with labels 2, 5 and 9 the allowed values are 0, 1 and 2.
            const int classIdx = requiredInt(node, "norm_class_idx", at + ": ");
            if (classIdx < 0 || classIdx >= numClasses)
                fail(at + ": the class index " + std::to_string(classIdx) +
                     " is not below the class count " + std::to_string(numClasses));
            optionalNumber(node, "value", at + ": ");
            // This node fills one awaited place. For a split root with two leaves, open goes from
            // 1 to 0 and then 2 at the root, to 1 at the left leaf and to 0 at the right one.
            --open;
            const cv::FileNode splits = node["splits"];
            // A node without splits is a leaf and adds no children to open.
            if (splits.isNone()) continue;
            if (!splits.isSeq() || splits.size() == 0)
                fail(at + ": splits is not a list of splits");
            int s = 0;
            for (cv::FileNodeIterator si = splits.begin(); si != splits.end(); ++si, ++s)
                checkSplit(*si, at + ", split " + std::to_string(s), numFeatures);
            // Two children per node, however many splits its list holds.
            open += 2;
        }
        // A split root followed by a single leaf ends with open at 1, one child missing.
        if (open != 0)
            fail(where + ": " + std::to_string(open) +
                 (open == 1 ? " child of its splits is missing"
                            : " children of its splits are missing"));
    }

private:
    // Shared walk of ints and countNumbers: calls each once per number, in file order. A lone
    // number gives one call, an empty list none, and a missing setting or a map fails.
    template <class Each>
    void forEachNumber(const cv::FileNode& n, const char* key, bool integers, Each each) const {
        const char* kind = integers ? "integer" : "number";
        const auto fits = [&](const cv::FileNode& e) { return integers ? e.isInt() : isNumber(e); };
        if (n.isNone()) fail(std::string("the setting ") + key + " is missing");
        if (fits(n)) {
            each(n);
            return;
        }
        if (!n.isSeq()) fail(std::string("the setting ") + key + " is not a list of " + kind + "s");
        for (cv::FileNodeIterator it = n.begin(); it != n.end(); ++it) {
            if (!fits(*it))
                fail(std::string("the setting ") + key + " holds a value that is not an " + kind);
            each(*it);
        }
    }

    void checkSplit(const cv::FileNode& split, const std::string& at, int numFeatures) const {
        if (!split.isMap()) fail(at + " is not a map");
        // The response comes after the features, so its index equals numFeatures and is refused
        // here too.
        const int var = requiredInt(split, "var", at + ": ");
        if (var < 0 || var >= numFeatures)
            fail(at + ": the variable index " + std::to_string(var) +
                 " is not below the feature count " + std::to_string(numFeatures));
        const cv::FileNode le = split["le"], gt = split["gt"];
        // le wins if both are present. If neither is, threshold is an empty node, which isNumber
        // refuses, so one test covers both a missing and a non-numeric threshold.
        const cv::FileNode threshold = le.isNone() ? gt : le;
        if (!isNumber(threshold))
            fail(at + ": it has no threshold (le or gt) of an ordered feature");
        optionalNumber(split, "quality", at + ": ");
    }

    const std::string& path_;
};

}  // namespace

std::string readWhole(const std::string& path) {
    // Binary mode prevents newline translation, so the checks see the bytes and positions of the
    // file itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("classifier file " + path + " cannot be opened");
    std::ostringstream bytes;
    // An empty file inserts nothing and sets the fail state of bytes, not of in. The result is
    // then an empty string, which checkWellFormed reports as an empty file.
    bytes << in.rdbuf();
    if (in.bad()) fail(path, "read error");
    return bytes.str();
}

// Returns the cv::FileStorage format constant that matches the content; the file's extension plays
// no part.
int checkWellFormed(const std::string& path, const std::string& bytes) {
    std::size_t start = 0;
    while (start < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[start]))) ++start;
    // A file of nothing but whitespace counts as empty. Past this test, bytes[start] exists.
    if (start == bytes.size()) fail(path, "the file is empty");
    if (bytes[start] == '<') {
        checkXml(path, bytes);
        return cv::FileStorage::FORMAT_XML;
    }
    // compare stops at the end of the string, so a file shorter than the five characters simply
    // does not match.
    if (bytes.compare(start, 5, "%YAML") == 0) {
        checkYaml(path, bytes, start);
        return cv::FileStorage::FORMAT_YAML;
    }
    fail(path, "neither an XML file (<?xml ...) nor a YAML file (%YAML:1.0) of a forest");
}

ForestShape checkForest(const std::string& path, const cv::FileNode& model) {
    const ModelCheck c(path);
    // The empty prefix for settings at the top level, whose messages need no place.
    const std::string top;
    if (!model.isMap()) c.fail("it holds no forest model (a map opencv_ml_rtrees)");
    const int format = c.requiredInt(model, "format", top);
    if (format != 3)
        c.fail("the forest's format is " + std::to_string(format) + "; only format 3 is read");
    if (c.requiredInt(model, "is_classifier", top) == 0)
        c.fail("the forest is not a classifier (is_classifier is 0)");

    // The variables are the features and, last, the response.
    const std::vector<int> types = c.ints(model["var_type"], "var_type");
    const int varAll = c.requiredInt(model, "var_all", top);
    // Requiring two entries ensures at least one feature and makes types.back() below valid.
    if (types.size() < 2 || varAll != static_cast<int>(types.size()))
        c.fail("var_all is " + std::to_string(varAll) + " but var_type lists " +
               std::to_string(types.size()) + " variables, at least a feature and the response");
    ForestShape shape;
    shape.numFeatures = varAll - 1;
    for (int i = 0; i < shape.numFeatures; ++i)
        if (types[i] != 0)
            c.fail("var_type: feature " + std::to_string(i) +
                   " is not ordered; the forest takes ordered features only");
    if (types.back() != 1)
        c.fail("var_type: the response is not categorical, as a classifier's is");
    // The list may be absent. If present it must be the identity, such as 0, 1, 2 for three
    // features, so that a split's var is directly a feature's index.
    if (!model["var_idx"].isNone()) {
        const std::vector<int> idx = c.ints(model["var_idx"], "var_idx");
        bool identity = idx.size() == static_cast<std::size_t>(shape.numFeatures);
        for (std::size_t i = 0; identity && i < idx.size(); ++i) identity = idx[i] == int(i);
        if (!identity)
            c.fail("var_idx does not list the features 0 to " +
                   std::to_string(shape.numFeatures - 1) + " in order");
    }
    c.optionalNumber(model, "global_var_idx", top);
    if (!model["cat_ofs"].isNone() && c.ints(model["cat_ofs"], "cat_ofs").size() % 2 != 0)
        c.fail("cat_ofs holds an odd count of numbers, not pairs");
    // The list is read for its check alone; the values are dropped.
    if (!model["cat_map"].isNone()) c.ints(model["cat_map"], "cat_map");
    // One value per variable, so the response is counted in: varAll, not numFeatures.
    if (!model["missing_subst"].isNone() &&
        c.countNumbers(model["missing_subst"], "missing_subst") != std::size_t(varAll))
        c.fail("missing_subst does not hold one value for each of the " + std::to_string(varAll) +
               " variables");
    if (!model["var_importance"].isNone())
        c.countNumbers(model["var_importance"], "var_importance");
    c.optionalNumber(model, "oob_error", top);

    if (model["class_labels"].isNone()) c.fail("the setting class_labels is missing");
    shape.classLabels = c.ints(model["class_labels"], "class_labels");
    if (shape.classLabels.empty()) c.fail("class_labels lists no class");
    // Strictly ascending order also rules out repeats: 0, 2, 5 passes and 0, 2, 2 fails at the
    // third label. Each class index in a node therefore stands for one distinct label.
    for (std::size_t k = 0; k < shape.classLabels.size(); ++k) {
        const int label = shape.classLabels[k];
        if (label < 0 || label > kMaxClassLabel)
            c.fail("class_labels holds the label " + std::to_string(label) + ", outside 0 to " +
                   std::to_string(kMaxClassLabel));
        if (k > 0 && label <= shape.classLabels[k - 1])
            c.fail("class_labels is not in ascending order without repeats");
    }

    // The whole map may be absent, and so may each setting in it; what is present must have the
    // right kind of value.
    const cv::FileNode params = model["training_params"];
    if (!params.isNone()) {
        if (!params.isMap()) c.fail("training_params is not a map");
        for (const char* key :
             {"use_surrogates", "max_categories", "regression_accuracy", "max_depth",
              "min_sample_count", "cross_validation_folds", "nactive_vars"})
            c.optionalNumber(params, key, "training_params: ");
        if (!params["priors"].isNone()) c.checkMatrix(params["priors"], "training_params: priors");
    }

    shape.numTrees = c.requiredInt(model, "ntrees", top);
    const cv::FileNode trees = model["trees"];
    // Comes before the count, since size() is the number of trees only for a list.
    if (!trees.isSeq()) c.fail("it has no list of trees");
    // The test against 1 goes first, so a negative ntrees never reaches the unsigned conversion.
    if (shape.numTrees < 1 || std::size_t(shape.numTrees) != trees.size())
        c.fail("ntrees is " + std::to_string(shape.numTrees) + " but the file holds " +
               std::to_string(trees.size()) + " trees");
    int t = 0;
    // Runs last because the trees are checked against the feature and class counts established
    // above.
    for (cv::FileNodeIterator it = trees.begin(); it != trees.end(); ++it, ++t)
        c.checkTree(*it, t, shape.numFeatures, static_cast<int>(shape.classLabels.size()));
    // Reached only when no check has thrown, so a caller never receives a partly filled shape.
    return shape;
}

}  // namespace treevote_file
