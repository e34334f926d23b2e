#include "TransTestSupport.hpp"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "lang/langutil/Exception.hpp"
#include "lang/testsupport/LangTestSupport.hpp"

namespace dnvl_test {

RecordingEnvironment::RecordingEnvironment() {
    for (unsigned m = 0; m < dnvl::MemberType::COUNT; ++m) memberKinds.insert({0u, m});
    for (unsigned m : {0u, 1u, 2u}) memberKinds.insert({1u, m});
    for (unsigned k : {0u, 1u}) {
        modelAttributes[{k, "Hidden"}] = ALLOWED;
        modelAttributes[{k, "Descriptor"}] = ALLOWED | QUOTED;
    }
    for (unsigned m = 0; m < dnvl::MemberType::COUNT; ++m) {
        memberAttributes[{m, "Units"}] = ALLOWED | QUOTED;
        memberAttributes[{m, "Access"}] = ALLOWED | QUOTED;
        memberAttributes[{m, "Balancing"}] = ALLOWED;
    }
}

void RecordingEnvironment::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                                 pmu::string const& a3, pmu::string const& a4) const {
    ReportedError e{id, {a1.str(), a2.str(), a3.str(), a4.str()}};
    calls.push_back(std::string("error ") + id);
    errors.push_back(e);
    if (!errorReturns) throw RaisedError{e};
}

char const* RecordingEnvironment::schemaBuilderClass(dnvl::ModelType::Value model) const {
    calls.push_back("schemaBuilderClass " + std::to_string(model));
    return model == dnvl::ModelType::COMPONENT ? "RozizarAdizir.ElementSchemaBuilder"
                                               : "RozizarAdizir.DomainSchemaBuilder";
}

bool RecordingEnvironment::isMemberTypeAllowed(dnvl::ModelType::Value model,
                                               dnvl::MemberType::Value member) const {
    calls.push_back("isMemberTypeAllowed " + std::to_string(model) + " " + std::to_string(member));
    return memberKinds.count({model, member}) != 0;
}

std::uint16_t RecordingEnvironment::modelAttributeFlags(dnvl::ModelType::Value model,
                                                        pmu::string const& name) const {
    calls.push_back("modelAttributeFlags " + std::to_string(model) + " " + name.str());
    auto const it = modelAttributes.find({model, name.str()});
    return it == modelAttributes.end() ? 0 : it->second;
}

std::uint16_t RecordingEnvironment::memberAttributeFlags(dnvl::MemberType::Value member,
                                                         pmu::string const& name) const {
    calls.push_back("memberAttributeFlags " + std::to_string(member) + " " + name.str());
    auto const it = memberAttributes.find({member, name.str()});
    return it == memberAttributes.end() ? 0 : it->second;
}

void RecordingEnvironment::visitSuperclassMembers(pmu::string const& model, pmu::string const& base,
                                                  dnvl::SuperclassMemberVisitor& visitor) const {
    calls.push_back("visitSuperclassMembers " + model.str() + " " + base.str());
    auto const it = baseMembers.find(base.str());
    if (it == baseMembers.end()) return;
    for (std::string const& name : it->second) visitor.visit(pmu::string(name));
}

void RecordingEnvironment::declarationInputArgs(pmu::vector<pmu::string>& args) const {
    for (std::string const& a : extraArgs) args.push_back(pmu::string(a));
}

void RecordingEnvironment::setupInputArgs(pmu::vector<pmu::string>& args) const {
    for (std::string const& a : extraArgs) args.push_back(pmu::string(a));
}

pmu::string RecordingEnvironment::setupCall(pmu::string const& builder,
                                            pmu::vector<pmu::string> const& args) const {
    pmu::string const w = args.empty() ? pmu::string() : args[0];
    return builder + ".setup(" + w + "(@setup," + w + "))";
}

pmu::string RecordingEnvironment::equationCall(pmu::string const& component,
                                               pmu::vector<pmu::string> const& args) const {
    pmu::string const w = args.empty() ? pmu::string() : args[0];
    return component + ".equation(" + w + "(@equation))";
}

bool RecordingEnvironment::isReservedName(pmu::string const& name) const {
    return name == "across" || name == "through";
}

std::vector<std::string> splitLines(std::string const& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type const eol = text.find('\n', start);
        if (eol == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, eol - start));
        start = eol + 1;
    }
    return lines;
}

std::string tagged(std::string const& code, dnvl::BufferLineMap const& map) {
    std::ostringstream out;
    std::vector<std::string> const lines = splitLines(code);
    for (unsigned long g = 0; g < lines.size(); ++g) {
        auto const mark = map.map().find(g);
        if (mark == map.map().end())
            out << "-";
        else
            out << mark->second;
        out << "\t" << lines[g] << "\n";
    }
    return out.str();
}

Translation translate(RecordingEnvironment const& environment, std::string const& text,
                      std::string const& fileName) {
    Translation t;
    std::unique_ptr<dnvl::Translator> translator(dnvl::Translator::create(environment));
    pmu::string output;
    try {
        dnvl::TranslationResult const result =
            translator->translate(pmu::string(fileName), pmu::string(text), output);
        t.isModel = result.isModel;
        t.code = output.str();
        t.taggedCode = tagged(t.code, result.lineMap);
    } catch (RaisedError const& e) {
        t.raised = true;
        t.error = e.error;
        t.code = output.str();
    }
    t.lines = splitLines(t.code);
    return t;
}

std::string readFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> corpusFiles() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(DNVL_TESTDATA)) {
        while (dirent* entry = readdir(dir)) {
            std::string const name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dnv") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string corpusPath(std::string const& name) { return std::string(DNVL_TESTDATA) + "/" + name; }

Parsed::Parsed(std::string const& text) : fText(text), fParser(dnvl::Parser::create(nullptr)) {
    fParser->set_buffer(reinterpret_cast<unsigned char const*>(fText.data()), fText.size(), "test.dnv",
                        dnvl::GOAL_STATEMENTS);
    fRoot = fParser->parse(dnvl::GOAL_FILE);
}

void CatalogueTest::SetUp() {
    static bool const loaded = (loadCatalogue(DNVL_CATALOGUE), true);
    (void)loaded;
}

}  // namespace dnvl_test
