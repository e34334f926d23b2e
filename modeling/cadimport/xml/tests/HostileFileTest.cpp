/*
 * Feeds the mechanism file reader input that is malformed, too deep or points outside itself, and
 * expects PMIT_ERR_XML. Tests build text with modelWithBodyName or nestedSubsystems and hand it to
 * readText, which writes it to the test directory and passes the path on to read. That helper
 * reads the file twice, once for the code and the model and once for the message, and checks that
 * the message does not quote secret.txt.
 */
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Subsystem.hpp"
#include "cadimport/xml/ReadHelper.hpp"

#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace pmi_toolkit;

namespace {

const char* const kSecret = "TOPSECRET-4711";

// The doctype goes between the XML declaration and the root element. bodyName is inserted raw, so
// callers supply its quotes or an entity reference.
std::string modelWithBodyName(const std::string& doctype, const std::string& bodyName) {
    return "<?xml version=\"1.0\"?>\n" + doctype +
           "<TorvanicXMLFile><formatVersion>\"1.0.4\"</formatVersion>"
           "<internalVersion>1</internalVersion><name>\"M\"</name><Kinetra><name>\"M\"</name>"
           "<nodeID>\"\"</nodeID><bodies><Body><name>" +
           bodyName +
           "</name><mass>1</mass><inertia>1,0,0,0,1,0,0,0,1</inertia><volume>1</volume>"
           "<surfaceArea>1</surfaceArea></Body></bodies></Kinetra></TorvanicXMLFile>\n";
}

std::string nestedSubsystems(int depth) {
    std::string text = "<?xml version=\"1.0\"?>\n<TorvanicXMLFile><formatVersion>\"1.0.4\""
                       "</formatVersion><name>\"M\"</name><Kinetra><name>\"M\"</name>";
    // One level adds 39 characters of opening tags and 25 of closing tags, 64 together, so 80 per
    // level leaves no need to regrow.
    text.reserve(text.size() + static_cast<size_t>(depth) * 80);
    for (int i = 0; i < depth; ++i)
        text += "<subsystems><Subsystem><name>\"s\"</name>";
    for (int i = 0; i < depth; ++i)
        text += "</Subsystem></subsystems>";
    return text + "</Kinetra></TorvanicXMLFile>\n";
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = cadtest::makeTestDir();
        secretPath = dir + "/secret.txt";
        cadtest::writeFile(secretPath, kSecret);
    }
    // Reads path; returns the error code and leaves the reader's message in `message`.
    PmitError read(const std::string& path) {
        PmitError error = -1;
        model = KNModel::readFromXML(&error, path);
        message.clear();
        readModelDocument(path, message);
        EXPECT_EQ(message.find(kSecret), std::string::npos) << message;
        return error;
    }
    PmitError readText(const std::string& text) {
        const std::string path = dir + "/hostile.xml";
        cadtest::writeFile(path, text);
        return read(path);
    }
    std::string dir, secretPath, message;
    boost::shared_ptr<KNModel> model;
};

// Both templates must read when nothing is added and the nesting is one below the limit. Failures
// in the other tests then come from what those tests change.
TEST_F(Hostile, TheTemplateItselfReads) {
    EXPECT_EQ(readText(modelWithBodyName("", "\"B\"")), PMIT_OK);
    EXPECT_EQ(readText(nestedSubsystems(ReadHelper::kMaxSubsystemDepth - 1)), PMIT_OK);
}

TEST_F(Hostile, ExternalEntitiesAreNeverLoaded) {
    const std::string doctypes[] = {
        "<!DOCTYPE TorvanicXMLFile [<!ENTITY s SYSTEM \"file://" + secretPath + "\">]>\n",
        "<!DOCTYPE TorvanicXMLFile [<!ENTITY s SYSTEM \"secret.txt\">]>\n",
        "<!DOCTYPE TorvanicXMLFile [<!ENTITY s SYSTEM \"http://127.0.0.1:9/s\">]>\n",
        "<!DOCTYPE TorvanicXMLFile [<!ENTITY % p SYSTEM \"secret.txt\"> %p;]>\n",
    };
    // secret.txt lies beside hostile.xml, so the relative names point to a file that exists, and a
    // rejection cannot be put down to a missing target.
    for (const std::string& doctype : doctypes) {
        EXPECT_EQ(readText(modelWithBodyName(doctype, "&s;")), PMIT_ERR_XML) << doctype;
        EXPECT_FALSE(model);
    }
}

TEST_F(Hostile, ExternalAndInternalDocumentTypesAreRejected) {
    cadtest::writeFile(dir + "/defs.dtd", std::string("<!ENTITY s \"") + kSecret + "\">");
    EXPECT_EQ(readText(modelWithBodyName("<!DOCTYPE TorvanicXMLFile SYSTEM \"defs.dtd\">\n",
                                         "&s;")),
              PMIT_ERR_XML);
    // This body uses no entity, so the external document type alone has to be enough for
    // rejection.
    EXPECT_EQ(readText(modelWithBodyName(
                  "<!DOCTYPE TorvanicXMLFile SYSTEM \"http://127.0.0.1:9/d.dtd\">\n", "\"B\"")),
              PMIT_ERR_XML);
    // Each entity expands to ten of the previous one.
    std::string laughs = "<!DOCTYPE TorvanicXMLFile [<!ENTITY a \"aaaaaaaaaa\">";
    // Entity a is 10 characters, b is ten times a, or 100, and so on, so k, the eleventh letter,
    // would expand to 10^11 characters.
    for (char c = 'b'; c <= 'k'; ++c) {
        std::string body;
        for (int i = 0; i < 10; ++i)
            body += std::string("&") + static_cast<char>(c - 1) + ";";
        laughs += std::string("<!ENTITY ") + c + " \"" + body + "\">";
    }
    laughs += "]>\n";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readText(modelWithBodyName(laughs, "&k;")), PMIT_ERR_XML);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(Hostile, FilesThatAreNotModelsFailCleanly) {
    // The explicit length of 13 keeps the bytes after the leading null, which would otherwise end
    // the string. The cut at 200 characters falls inside the closing tag of the body's name.
    const std::string texts[] = {
        "",
        "this is not XML at all",
        std::string("\x00\x01\xff\xfe garbage", 13),
        "<TorvanicXMLFile><formatVersion>\"1.0.4\"</formatVersion>",
        "<a><b></a></b>",
        "<?xml version=\"1.0\"?>",
        modelWithBodyName("", "\"B\"").substr(0, 200),
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(readText(text), PMIT_ERR_XML) << text;
        EXPECT_FALSE(model);
    }
    EXPECT_EQ(read(dir + "/does-not-exist.xml"), PMIT_ERR_XML);
    EXPECT_EQ(read(dir), PMIT_ERR_XML);
    EXPECT_EQ(read("/dev/zero"), PMIT_ERR_XML);  // must not block
    // A path is always a local file name, never a URL to be fetched.
    EXPECT_EQ(read("http://127.0.0.1:9/model.xml"), PMIT_ERR_XML);
}

TEST_F(Hostile, DeepNestingEndsTheReadInsteadOfTheStack) {
    // One level over the limit yields the depth message. 20000 levels, about 1.28 million
    // characters, must also return an error and not exhaust the call stack.
    EXPECT_EQ(readText(nestedSubsystems(ReadHelper::kMaxSubsystemDepth + 1)), PMIT_ERR_XML);
    EXPECT_EQ(message, "Subsystems are nested too deeply.");
    EXPECT_EQ(readText(nestedSubsystems(20000)), PMIT_ERR_XML);
}

}  // namespace
