// Library items and schema items through the object library's test API: the builder and
// finished classes of element and domain schemas, their info records, the schema-item classes
// with "init" and "markup", the element schemas' equation managers, and handles that outlive
// their kernel objects.
#include <functional>

#include "corvex_standin/obd.hpp"
#include "hostctx/DataTypes.hpp"
#include "nethost/CustomEquationManager.hpp"
#include "nethost/EquationManager.hpp"
#include "nethost/LibraryItemInfo.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/SchemaItemObc.hpp"
#include "hostctx/datahost/tests/DataHostTestSupport.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"
#include "netkernel/schema/Schemas.hpp"

using namespace nethost_test;
namespace ne = network_engine;
namespace obd = corvex_standin::obd;

namespace {

// Gives the first object of the handle, so the array must hold at least one. The pointer is
// borrowed and is valid only as long as something keeps the object alive, usually the handle.
OBInterface* objectOf(cxArray const* handle) { return static_cast<OBInterface*>(cxGetObjects(handle)[0]); }

// A host handle kept by the test, and the object behind it.
struct Handle {
    // Starts as a null handle, so a Handle can be declared first and filled later. get() must not
    // be called before that, because it reads the array.
    Owned array{nullptr, cxDestroyArray};
    OBInterface* get() const { return objectOf(array.get()); }
};

// The tests' units (m, s, kg, N, degC and more) come from the data manager's test registry.
class SchemaTest : public datahost_test::DataHostTest {
protected:
    // Disposes the builders made through builder(). A test that disposes one itself must first
    // take it off constructed, or it would be disposed twice.
    ~SchemaTest() override {
        for (OBInterface* o : constructed) OBInterface::dispose(o);
    }

    // A builder object the test owns until its end.
    OBInterface* builder(char const* cls, std::vector<std::string> const& args) {
        // Two parallel lists: texts owns the arrays for the length of the call and in holds the
        // borrowed pointers that construct takes. When texts grows, its owners move but the arrays
        // stay in place, so the pointers in in remain valid.
        std::vector<Owned> texts;
        std::vector<cxArray const*> in;
        for (auto const& a : args) {
            texts.push_back(own(text(a)));
            in.push_back(texts.back().get());
        }
        OBInterface* o = obd::construct(std::string("RozizarAdizir.") + cls, in);
        // Recorded at once, so that the builder is disposed at the end even if the test stops
        // early.
        constructed.push_back(o);
        return o;
    }
    OBInterface* domainBuilder(char const* name) { return builder("DomainSchemaBuilder", {name, file(name)}); }
    OBInterface* elementBuilder(char const* name) { return builder("ElementSchemaBuilder", {name, file(name)}); }
    // Writes a small source file into the test's temporary folder and returns its path. The same
    // name gives the same path again, which lets tests call it once more for the expected value.
    // The file really exists, and the test of "clear" depends on that.
    std::string file(char const* name) { return folder.file(std::string(name) + ".ssc", "component\n"); }

    // The single result of a method, kept as a handle.
    static Handle call(OBInterface* o, char const* method, std::vector<cxArray const*> const& args = {}) {
        // The results are raw arrays that belong to the caller. The first moves into the handle
        // and any others are destroyed; without a result the failure is recorded and the handle is
        // null.
        std::vector<cxArray*> out = obd::invoke(o, method, args);
        EXPECT_EQ(out.size(), 1u) << method;
        for (std::size_t k = 1; k < out.size(); ++k) cxDestroyArray(out[k]);
        return Handle{own(out.empty() ? nullptr : out[0])};
    }
    // For methods called for their effect: whatever they return is destroyed, and no number of
    // results is expected.
    static void run(OBInterface* o, char const* method, std::vector<cxArray const*> const& args = {}) {
        for (cxArray* a : obd::invoke(o, method, args)) cxDestroyArray(a);
    }
    // Calls one of the schema's adding methods, such as "parameter" or "terminal", and returns the
    // builder of the new item. The item itself belongs to the schema, so dropping the returned
    // handle does not remove it.
    static Handle add(OBInterface* schema, char const* method, char const* name) {
        Owned n = own(text(name));
        return call(schema, method, {n.get()});
    }
    static std::string getText(OBInterface* o, char const* property) {
        Owned v = own(obd::get(o, property));
        return textOf(v.get());
    }
    static bool getFlag(OBInterface* o, char const* property) {
        Owned v = own(obd::get(o, property));
        return cxGetScalar(v.get()) != 0;
    }
    static void setText(OBInterface* o, char const* property, std::string const& value) {
        Owned v = own(text(value));
        obd::set(o, property, v.get());
    }
    static void setFlag(OBInterface* o, char const* property, bool value) {
        Owned v = own(cxCreateLogicalScalar(value));
        obd::set(o, property, v.get());
    }
    // The names that "items" of a finished schema reports, in its order. The cell's texts are
    // borrowed from h, which therefore stays in scope until they have been copied.
    static std::vector<std::string> items(OBInterface* finished) {
        Handle h = call(finished, "items");
        std::vector<std::string> names;
        for (std::size_t k = 0; k < cxGetNumberOfElements(h.array.get()); ++k)
            names.push_back(textOf(cxGetCell(h.array.get(), k)));
        return names;
    }
    // The properties the object has by itself, beyond those of its class. A finished schema shows
    // one for each public item, so this list is compared with that of items().
    static std::vector<std::string> instanceProperties(OBInterface* o) {
        std::vector<std::string> names;
        for (OBPropInfo* p : o->getInstanceProperties()) names.push_back(p->getName());
        return names;
    }
    // {value, unit} as the value data type takes it.
    static Owned valueWithUnit(double v, char const* unit) {
        // The cell takes over the two arrays put into it, so only the cell needs an owner.
        cxArray* cell = cxCreateCellMatrix(1, 2);
        cxSetCell(cell, 0, cxCreateDoubleScalar(v));
        cxSetCell(cell, 1, cxCreateString(unit));
        return own(cell);
    }
    static void init(OBInterface* o, cxArray const* value) { run(o, "init", {value}); }

    // The translational domain: across "v" in m/s, through "f" in N.
    Handle translational() {
        // The across variable is added before the through variable, and tests rely on that order
        // in the finished domain. Each init sets the item's unit along with its value.
        OBInterface* d = domainBuilder("translational");
        Handle v = add(d, "variable", "v");
        Owned mps = valueWithUnit(0, "m/s");
        init(v.get(), mps.get());
        Handle f = add(d, "through_variable", "f");
        Owned newton = valueWithUnit(0, "N");
        init(f.get(), newton.get());
        // Only the finished object is returned; the builder stays in constructed until the end of
        // the test.
        return call(d, "finish");
    }

    TempFolder folder;
    std::vector<OBInterface*> constructed;
};

// nth counts only the calls with this name, starting at 0, because the decrement runs only after
// the name has matched. With nth = 1 the first match compares 1 and lowers it to 0, and the second
// match is returned.
std::vector<std::string> inputsOfCall(std::string const& name, std::size_t nth = 0) {
    for (auto const& c : interp::libraryCalls())
        if (c.name == name && nth-- == 0) return c.inputs;
    // A one-element list, so that a caller may index [0] even when the call is absent, and the
    // failed comparison shows the reason.
    return {"<no call>"};
}

// Counts from the last clearLibraryCalls, so tests that look at one step clear the log just before
// it.
std::size_t libraryCallsOf(std::string const& name) {
    std::size_t n = 0;
    for (auto const& c : interp::libraryCalls()) n += c.name == name;
    return n;
}

// ---- library items

TEST_F(SchemaTest, DomainWithAcrossAndThroughVariables) {
    // In a domain, "variable" makes an across variable and "through_variable" a through variable.
    // The finished domain reports both in the order of adding, as items and as properties of its
    // own.
    Handle d = translational();
    EXPECT_EQ(d.get()->getClass()->getFullName(), "RozizarAdizir.DomainSchema");
    EXPECT_EQ(items(d.get()), (std::vector<std::string>{"v", "f"}));
    EXPECT_EQ(instanceProperties(d.get()), (std::vector<std::string>{"v", "f"}));
    EXPECT_EQ(getText(d.get(), "path"), file("translational"));
    EXPECT_EQ(getText(d.get(), "item_type"), "domain");
    Handle v{own(obd::get(d.get(), "v"))};
    EXPECT_EQ(v.get()->getClass()->getFullName(), "RozizarAdizir.AcrossVariable");
    EXPECT_EQ(getText(v.get(), "unit"), "m/s");
    Handle f{own(obd::get(d.get(), "f"))};
    EXPECT_EQ(getText(f.get(), "item_type"), "through_variable");
    EXPECT_EQ(getText(f.get(), "unit"), "N");
    // One finished host object per schema item.
    Handle again{own(obd::get(d.get(), "v"))};
    // Compares object pointers: the second read gives the same object as the first, not an equal
    // one.
    EXPECT_EQ(again.get(), v.get());
}

// One adding method of an element builder, with the builder class it should return and the item
// type this builder should report.
struct KindCase {
    char const* method;
    char const* builderClass;
    char const* itemType;
};

class ElementItemKinds : public SchemaTest, public ::testing::WithParamInterface<KindCase> {};

// Adds one item by the method under test, then finishes the element and reads the item back. This
// covers both halves of a kind: its builder class, and the finished class it turns into.
TEST_P(ElementItemKinds, AddingMethodMakesItsBuilder) {
    OBInterface* e = elementBuilder("spring");
    Handle item = add(e, GetParam().method, "x");
    EXPECT_EQ(item.get()->getClass()->getFullName(), std::string("RozizarAdizir.") + GetParam().builderClass);
    EXPECT_EQ(getText(item.get(), "item_type"), GetParam().itemType);
    EXPECT_EQ(getText(item.get(), "name"), "x");
    Handle finished = call(e, "finish");
    EXPECT_EQ(items(finished.get()), (std::vector<std::string>{"x"}));
    Handle shown{own(obd::get(finished.get(), "x"))};
    std::string finishedClass = GetParam().builderClass;
    // Removes the seven letters of "Builder": "TerminalBuilder" has 15 letters and becomes
    // "Terminal" with 8. A finished class must therefore be named like its builder without that
    // ending.
    finishedClass.resize(finishedClass.size() - 7);
    EXPECT_EQ(shown.get()->getClass()->getFullName(), "RozizarAdizir." + finishedClass);
}

// "node" and "terminal" are two names for the same kind, so both expect a terminal. The method
// also names the test instance, so each may appear only once in this list.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ElementItemKinds,
    ::testing::Values(KindCase{"terminal", "TerminalBuilder", "terminal"},
                      KindCase{"node", "TerminalBuilder", "terminal"},
                      KindCase{"parameter", "ParameterBuilder", "parameter"},
                      KindCase{"input", "InputBuilder", "input"}, KindCase{"output", "OutputBuilder", "output"},
                      KindCase{"local_variable", "LocalVariableBuilder", "local_variable"},
                      KindCase{"variable", "ComponentVariableBuilder", "variable"}),
    [](auto const& info) { return std::string(info.param.method); });

// The items of a schema share one set of names whatever their kind: a variable cannot take the
// name of a parameter or a terminal. A name that begins with a digit is refused as invalid.
TEST_F(SchemaTest, DomainParameterAndRefusedNames) {
    OBInterface* d = domainBuilder("thermal");
    Handle p = add(d, "parameter", "T0");
    EXPECT_EQ(p.get()->getClass()->getFullName(), "RozizarAdizir.ParameterBuilder");
    EXPECT_EQ(hostErrorId([&] { add(d, "across_variable", "T0"); }), "network_engine:schema:DuplicateSchemaItemName");
    EXPECT_EQ(hostErrorId([&] { add(d, "variable", "1a"); }), "network_engine:schema:InvalidSchemaItemName");
    OBInterface* e = elementBuilder("mass");
    add(e, "terminal", "M");
    EXPECT_EQ(hostErrorId([&] { add(e, "variable", "M"); }), "network_engine:schema:DuplicateSchemaItemName");
    // The refused variable left nothing behind; the terminal that had the name first is still the
    // only item.
    EXPECT_EQ(items(call(e, "finish").get()), (std::vector<std::string>{"M"})) << "nothing added";
}

// Sets Access on the builders before finishing. Both "private" and "protected" keep an item out of
// the two public lists, while the parameter left at its default remains.
TEST_F(SchemaTest, NonPublicItemIsInNeitherItemsNorInstanceProperties) {
    OBInterface* e = elementBuilder("damper");
    add(e, "parameter", "d");
    Handle hidden = add(e, "parameter", "secret");
    setText(hidden.get(), "Access", "private");
    Handle prot = add(e, "variable", "w");
    setText(prot.get(), "Access", "protected");
    // Access is tied to visibility: making the item protected also turned visible off and Hidden
    // on, without either being set.
    EXPECT_FALSE(getFlag(prot.get(), "visible"));
    EXPECT_TRUE(getFlag(prot.get(), "Hidden"));
    Handle f = call(e, "finish");
    EXPECT_EQ(items(f.get()), (std::vector<std::string>{"d"}));
    EXPECT_EQ(instanceProperties(f.get()), (std::vector<std::string>{"d"}));
}

// Inheritance is possible once, and only while the builder has no items of its own. The
// superclass's items come before the subclass's in both lists: p and n, then k.
TEST_F(SchemaTest, ExtendsShowsTheSuperclassItemsFirstAndIsRefusedLate) {
    OBInterface* base = elementBuilder("branch");
    add(base, "node", "p");
    add(base, "node", "n");
    Handle baseFinished = call(base, "finish");
    OBInterface* sub = elementBuilder("spring");
    run(sub, "extends", {baseFinished.array.get()});
    add(sub, "parameter", "k");
    Handle f = call(sub, "finish");
    EXPECT_EQ(items(f.get()), (std::vector<std::string>{"p", "n", "k"}));
    EXPECT_EQ(instanceProperties(f.get()), (std::vector<std::string>{"p", "n", "k"}));

    // At this point sub has a superclass and an item of its own, so both refusals could apply. The
    // expected id shows that the existing superclass is reported first.
    EXPECT_EQ(hostErrorId([&] { run(sub, "extends", {baseFinished.array.get()}); }),
              "network_engine:schema:element_schema:ElementSchemaAlreadyASubclass");
    // A builder that already has an item but no superclass, which leaves the other refusal as the
    // only possible one.
    OBInterface* late = elementBuilder("late");
    add(late, "parameter", "k");
    // Drops the calls made while constructing, so the count below covers the refused "extends"
    // alone.
    interp::clearLibraryCalls();
    EXPECT_EQ(hostErrorId([&] { run(late, "extends", {baseFinished.array.get()}); }),
              "network_engine:schema:SubClassSchemaNonEmpty");
    EXPECT_EQ(libraryCallsOf("ne_updatedependency"), 0u) << "no host call after a refusal";
}

TEST_F(SchemaTest, ConstructorsTakeTheFileNameFromTheHostOnlyWithoutAPath) {
    // The name the host answers with when a constructor asks which file is being run.
    interp::setCurrentFileName("/lib/+foundation/translational.ssc");
    OBInterface* one = builder("DomainSchemaBuilder", {"translational"});
    // With only a name given, the constructor asks the host for the file exactly once.
    EXPECT_EQ(libraryCallsOf("pm_qsfilename"), 1u);
    EXPECT_EQ(inputsOfCall("ne_setupinfo")[0], "/lib/+foundation/translational.ssc");
    Handle info = call(one, "info");
    EXPECT_EQ(getText(info.get(), "SourceFile"), "/lib/+foundation/translational.ssc");
    EXPECT_EQ(getText(info.get(), "Directory"), "/lib/+foundation");
    // The item's compiled equation library, where the module functions build it.
    std::string const module =
        interp::moduleFolder() + interp::moduleName("/lib/+foundation/translational.ssc");
    // Both generated names come from the same base, the module folder followed by a name derived
    // from the source path, and differ only in their ending.
    EXPECT_EQ(getText(info.get(), "GeneratedEqnSource"), module + ".c");
    EXPECT_EQ(getText(info.get(), "GeneratedEqnLib"), module + ".so");

    builder("ElementSchemaBuilder", {"spring", "/lib/spring.ssc"});
    EXPECT_EQ(libraryCallsOf("pm_qsfilename"), 1u) << "not called with a path";
    // Index 1 is the second builder's set-up call. The host gets the path as it was given,
    // together with the item's info record.
    EXPECT_EQ(inputsOfCall("ne_setupinfo", 1), (std::vector<std::string>{
                                                   "/lib/spring.ssc", "<object RozizarAdizir.LibraryItemInfo>"}));

    // Finished classes have no constructor signature, so such objects come only from a builder's
    // "finish".
    for (char const* cls : {"ElementSchema", "DomainSchema"})
        EXPECT_TRUE(OBApplication::getClassFromFullName((std::string("RozizarAdizir.") + cls).c_str())
                        ->getConstructorSignatures()
                        .empty());
    // Two signatures: with the name alone, and with the name and a path.
    for (char const* cls : {"ElementSchemaBuilder", "DomainSchemaBuilder"})
        EXPECT_EQ(OBApplication::getClassFromFullName((std::string("RozizarAdizir.") + cls).c_str())
                      ->getConstructorSignatures()
                      .size(),
                  2u);
    // An info record cannot be constructed from the host either; it is reached through an item's
    // "info" method.
    EXPECT_EQ(hostErrorId([] { obd::construct("RozizarAdizir.LibraryItemInfo", {}); }), "OBD:class:NotConstructed");
}

// "Hidden" and "visible" are one setting seen from two sides, so writing either changes the other.
// On a builder they can be written; on the finished object the same properties are read-only.
TEST_F(SchemaTest, HiddenAndVisibleOfBuildersAndFinishedObjects) {
    OBInterface* e = elementBuilder("mass");
    EXPECT_TRUE(getFlag(e, "visible"));
    setFlag(e, "Hidden", true);
    EXPECT_FALSE(getFlag(e, "visible"));
    setFlag(e, "visible", true);
    EXPECT_FALSE(getFlag(e, "Hidden"));
    setText(e, "description", "A point mass");
    Handle f = call(e, "finish");
    EXPECT_EQ(getText(f.get(), "description"), "A point mass");
    // The same logical value is used for text properties as well. It does not matter that the type
    // is wrong, since the expected error is the denied access.
    for (char const* p : {"Hidden", "visible", "description", "descriptor", "path", "name", "item_type"})
        EXPECT_EQ(hostErrorId([&] { setFlag(f.get(), p, false); }), "OBD:property:SetAccessDenied") << p;
    EXPECT_EQ(hostErrorId([&] { setText(e, "item_type", "domain"); }), "OBD:property:SetAccessDenied");
    // The builder reads the same kernel item after "finish".
    setText(e, "description", "changed");
    // The finished object holds no copy of the description: a change made through the builder
    // afterwards is seen through it.
    EXPECT_EQ(getText(f.get(), "description"), "changed");
}

TEST_F(SchemaTest, EditCallsTheHostOnlyWithASourceFile) {
    OBInterface* e = elementBuilder("spring");
    run(e, "edit");
    EXPECT_EQ(inputsOfCall("edit"), (std::vector<std::string>{file("spring")}));
    Handle info = call(e, "info");
    // Clearing the info record empties the source file, which leaves "edit" with nothing to open.
    run(info.get(), "clear");
    interp::clearLibraryCalls();
    run(e, "edit");
    EXPECT_EQ(libraryCallsOf("edit"), 0u);
}

// Fills several fields, clears the record and checks that each is back to empty or false. The
// record's host object stays the same, so a handle taken before the clearing keeps working.
TEST_F(SchemaTest, ClearOfTheInfoRecordKeepsItsHostObject) {
    OBInterface* e = elementBuilder("spring");
    Handle info = call(e, "info");
    setText(info.get(), "GeneratedEqnLib", "/tmp/spring_eqn.so");
    cxArray* list = cxCreateCellMatrix(2, 1);
    cxSetCell(list, 0, text("a.ssc"));
    cxSetCell(list, 1, text("b.ssc"));
    Owned listOwned = own(list);
    obd::set(info.get(), "Dependencies", list);
    setFlag(info.get(), "HasEquation", true);
    EXPECT_TRUE(getFlag(info.get(), "HasEquation"));
    Owned two = own(obd::get(info.get(), "Dependencies"));
    EXPECT_EQ(cxGetNumberOfElements(two.get()), 2u);
    run(info.get(), "clear");
    EXPECT_EQ(getText(info.get(), "SourceFile"), "");
    EXPECT_EQ(getText(info.get(), "GeneratedEqnLib"), "");
    EXPECT_FALSE(getFlag(info.get(), "HasEquation"));
    Owned none = own(obd::get(info.get(), "Dependencies"));
    EXPECT_EQ(cxGetNumberOfElements(none.get()), 0u);
    Handle again = call(e, "info");
    // Asking the item again gives the very same host object, not a new one for the cleared record.
    EXPECT_EQ(again.get(), info.get());
    Handle f = call(e, "finish");
    // The item's path is read from the info record, so clearing the record empties it too,
    // although the builder was constructed with a path.
    EXPECT_EQ(getText(f.get(), "path"), "") << "the cleared source file";
}

// Fixes the full sequence of host calls for two elements. Constructing calls ne_setupinfo,
// "extends" calls ne_updatedependency, and "finish" calls the functions before and after
// finishing, in that order.
TEST_F(SchemaTest, TheHostFunctionsRunInOrder) {
    Handle domain = translational();
    // Leaves out the calls made for the domain, so the sequence starts with the first element.
    interp::clearLibraryCalls();
    OBInterface* base = elementBuilder("branch");
    Handle baseFinished = call(base, "finish");
    OBInterface* e = elementBuilder("spring");
    run(e, "extends", {baseFinished.array.get()});
    Handle f = call(e, "finish");
    std::vector<std::string> order;
    for (auto const& c : interp::libraryCalls()) order.push_back(c.name);
    EXPECT_EQ(order, (std::vector<std::string>{"ne_setupinfo", "ne_prefinishbuilder", "ne_postfinishbuilder",
                                               "ne_setupinfo", "ne_updatedependency", "ne_prefinishbuilder",
                                               "ne_postfinishbuilder"}));
    // Index 1 is the second element's call. The function before finishing gets the builder, and
    // the one after it gets the finished object.
    EXPECT_EQ(inputsOfCall("ne_prefinishbuilder", 1),
              (std::vector<std::string>{"<object RozizarAdizir.ElementSchemaBuilder>"}));
    EXPECT_EQ(inputsOfCall("ne_postfinishbuilder", 1),
              (std::vector<std::string>{"<object RozizarAdizir.ElementSchema>"}));
    // The subclass's builder comes first and the finished superclass second.
    EXPECT_EQ(inputsOfCall("ne_updatedependency"),
              (std::vector<std::string>{"<object RozizarAdizir.ElementSchemaBuilder>",
                                        "<object RozizarAdizir.ElementSchema>"}));
}

TEST_F(SchemaTest, ClearOfTheHostOnlyForAnExistingFile) {
    // A source file name, and whether the end of an item with that name should make the host clear
    // it.
    struct Case {
        std::string sourceFile;
        bool cleared;
    };
    std::string const real = file("real");
    // Only the first name is an existing file. The others are two plain words, a path in the
    // folder that was not created, and the folder itself, which exists but is not a file.
    for (Case const& c : {Case{real, true}, Case{"all", false}, Case{"-classes", false},
                          Case{folder.str() + "/missing.ssc", false}, Case{folder.str(), false}}) {
        interp::clearLibraryCalls();
        {
            // Every case constructs with the real file and changes the name through the info
            // record afterwards, so the name in force when the item ends is the one that decides.
            OBInterface* e = builder("ElementSchemaBuilder", {"x", real});
            Handle info = call(e, "info");
            setText(info.get(), "SourceFile", c.sourceFile);
            // The builder was the last one recorded. It is taken off the list because it is
            // disposed here, before the fixture's destructor runs.
            constructed.pop_back();
            OBInterface::dispose(e);
        }
        // Counted after the block, when the builder and the info handle are both gone.
        EXPECT_EQ(libraryCallsOf("clear"), c.cleared ? 1u : 0u) << c.sourceFile;
        if (c.cleared) {
            EXPECT_EQ(inputsOfCall("clear"), (std::vector<std::string>{real}));
        }
    }
}

// ---- schema items

TEST_F(SchemaTest, FinishedParameterTakesItsCommonMembersOnly) {
    // Contrasts two finished items of one element. A parameter still accepts its description,
    // visibility and access, but not its type, default or conversion; a terminal accepts none of
    // the properties tried.
    OBInterface* e = elementBuilder("spring");
    Handle k = add(e, "parameter", "k");
    Owned stiffness = valueWithUnit(10, "N/m");
    init(k.get(), stiffness.get());
    Handle t = add(e, "terminal", "r");
    Handle f = call(e, "finish");
    Handle kf{own(obd::get(f.get(), "k"))};
    setText(kf.get(), "description", "Spring rate");
    EXPECT_EQ(getText(kf.get(), "description"), "Spring rate");
    setFlag(kf.get(), "visible", false);
    EXPECT_FALSE(getFlag(kf.get(), "visible"));
    setText(kf.get(), "Access", "protected");
    EXPECT_EQ(getText(kf.get(), "Access"), "protected");
    // The current values are read first and then set back unchanged, so a refusal cannot come from
    // an unsuitable value.
    Owned type = own(obd::get(kf.get(), "type"));
    Owned def = own(obd::get(kf.get(), "default"));
    Owned conversion = own(obd::get(kf.get(), "conversion"));
    EXPECT_EQ(hostErrorId([&] { obd::set(kf.get(), "type", type.get()); }), "OBD:property:SetAccessDenied");
    EXPECT_EQ(hostErrorId([&] { obd::set(kf.get(), "default", def.get()); }), "OBD:property:SetAccessDenied");
    EXPECT_EQ(hostErrorId([&] { obd::set(kf.get(), "conversion", conversion.get()); }),
              "OBD:property:SetAccessDenied");
    // "absolute" is the conversion of a parameter for which none was set. The unit given to init
    // as part of the value appears in the type.
    EXPECT_EQ(textOf(conversion.get()), "absolute");
    EXPECT_EQ(textOf(cxGetField(type.get(), 0, "unit")), "N/m");

    // The terminal gets the same treatment: each property is read and its own value written back,
    // and even the description is refused.
    Handle tf{own(obd::get(f.get(), "r"))};
    for (char const* p : {"description", "Access", "visible", "Hidden", "label", "location", "domain", "name"}) {
        Owned v = own(obd::get(tf.get(), p));
        EXPECT_EQ(hostErrorId([&] { obd::set(tf.get(), p, v.get()); }), "OBD:property:SetAccessDenied") << p;
    }
}

// A markup text with the label and side expected from it. A null side means that the text names
// none, and the kind of port then decides.
struct MarkupCase {
    char const* text;
    char const* label;
    char const* side;
};

class PortMarkup : public SchemaTest, public ::testing::WithParamInterface<MarkupCase> {};

// Applies one text to a terminal, an input and an output, since these three kinds read it the same
// way and differ only in their default side.
TEST_P(PortMarkup, LabelAndLocation) {
    OBInterface* e = elementBuilder("spring");
    for (char const* kind : {"terminal", "input", "output"}) {
        // The kind is part of the name, so the three ports of the element do not collide.
        Handle port = add(e, kind, (std::string("p_") + kind).c_str());
        Owned markup = own(text(GetParam().text));
        run(port.get(), "markup", {markup.get()});
        EXPECT_EQ(getText(port.get(), "label"), GetParam().label) << kind;
        Owned location = own(obd::get(port.get(), "location"));
        // Without a side in the text, an output goes to the right and the other two kinds to the
        // left.
        std::string const side = GetParam().side ? GetParam().side : (kind == std::string("output") ? "right" : "left");
        EXPECT_EQ(textOf(cxGetCell(location.get(), 0)), side) << kind;
        // The location is a pair of side and number; the number is 0 in every case here.
        EXPECT_EQ(cxGetScalar(cxGetCell(location.get(), 1)), 0.0);
    }
}

// The text is split at colons: "lab:left" gives label "lab" and side "left", ":right" gives an
// empty label, and the third part of "lab:top:xx" is ignored. The instances are named by index
// because the texts contain characters a test name may not have.
INSTANTIATE_TEST_SUITE_P(Texts, PortMarkup,
                         ::testing::Values(MarkupCase{"lab:left", "lab", "left"}, MarkupCase{":right", "", "right"},
                                           MarkupCase{"lab:top:xx", "lab", "top"},
                                           MarkupCase{"plain", "plain", nullptr}),
                         [](auto const& info) { return std::to_string(info.index); });

// What markup does depends on the kind. A parameter takes the whole text as its description, and a
// domain's variable ignores it.
TEST_F(SchemaTest, MarkupOfDescriptionsAndIgnoredKinds) {
    OBInterface* e = elementBuilder("spring");
    Handle p = add(e, "parameter", "k");
    Owned text1 = own(text("Spring rate"));
    run(p.get(), "markup", {text1.get()});
    EXPECT_EQ(getText(p.get(), "description"), "Spring rate");
    OBInterface* d = domainBuilder("translational");
    Handle v = add(d, "variable", "v");
    Owned any = own(text("lab:left"));
    run(v.get(), "markup", {any.get()});
    // The description is still the variable's name, which it has when none was given; "lab:left"
    // left no trace.
    EXPECT_EQ(getText(v.get(), "description"), "v");
    Handle t = add(e, "terminal", "r");
    Owned bad = own(text("lab:middle"));
    EXPECT_NE(hostErrorId([&] { run(t.get(), "markup", {bad.get()}); }), "");
    EXPECT_EQ(getText(t.get(), "label"), "lab") << "the label is set before the location fails";
}

// An empty input is accepted and means that the terminal has no domain, which also reads as empty.
// A finished domain can be set afterwards on the same builder.
TEST_F(SchemaTest, TerminalInitTakesADomainOrNothing) {
    Handle domain = translational();
    OBInterface* e = elementBuilder("spring");
    Handle r = add(e, "terminal", "r");
    Owned empty = own(cxCreateDoubleMatrix(0, 0, cxREAL));
    init(r.get(), empty.get());
    Owned none = own(obd::get(r.get(), "domain"));
    EXPECT_TRUE(cxIsEmpty(none.get()));
    init(r.get(), domain.array.get());
    Handle got{own(obd::get(r.get(), "domain"))};
    EXPECT_EQ(got.get()->getClass()->getFullName(), "RozizarAdizir.DomainSchema");
    EXPECT_NE(got.get(), domain.get()) << "a new finished object per read";
    // The object read back is a different one, so the name shows that it stands for the same
    // domain.
    EXPECT_EQ(getText(got.get(), "name"), "translational");
}

// The same value with a unit initialises a variable and an input, whose unit is then read back. A
// parameter refuses degC, whose scale has an offset as well as a factor, and a local variable has
// no init at all.
TEST_F(SchemaTest, ValueInitsOfVariablesInputsAndParameters) {
    OBInterface* e = elementBuilder("spring");
    Handle x = add(e, "variable", "x");
    Owned metres = valueWithUnit(0.5, "m");
    init(x.get(), metres.get());
    EXPECT_EQ(getText(x.get(), "unit"), "m");
    Handle u = add(e, "input", "u");
    init(u.get(), metres.get());
    Owned type = own(obd::get(u.get(), "type"));
    EXPECT_EQ(textOf(cxGetField(type.get(), 0, "unit")), "m");
    Handle c = add(e, "parameter", "c");
    Owned affine = valueWithUnit(1, "degC");
    EXPECT_EQ(hostErrorId([&] { init(c.get(), affine.get()); }), "network_engine:parameter:AffineUnitInParam");
    Handle l = add(e, "local_variable", "l");
    // The method is missing from the class, so the error comes from the object library and not
    // from the value.
    EXPECT_EQ(hostErrorId([&] { init(l.get(), metres.get()); }), "OBD:method:UnknownMethod");
}

TEST_F(SchemaTest, SchemaItemBuildersHideAndLocalVariablesHaveOnlyTheCommonMembers) {
    OBInterface* e = elementBuilder("spring");
    Handle p = add(e, "parameter", "k");
    setFlag(p.get(), "Hidden", true);
    EXPECT_FALSE(getFlag(p.get(), "visible"));
    setFlag(p.get(), "Hidden", false);
    EXPECT_TRUE(getFlag(p.get(), "visible"));
    Handle l = add(e, "local_variable", "l");
    std::vector<std::string> properties, methods;
    for (OBPropInfo* pi : l.get()->getClass()->getProperties()) properties.push_back(pi->getName());
    for (OBMethodInfo* mi : l.get()->getClass()->getMethods()) methods.push_back(mi->getName());
    // Compared as a whole list, so both an additional property and a changed order would fail
    // here.
    EXPECT_EQ(properties, (std::vector<std::string>{"name", "description", "item_type", "Access", "visible", "Hidden"}));
    EXPECT_EQ(methods, (std::vector<std::string>{"display"}));
    // The order of the builders' kind members.
    Handle u = add(e, "input", "u");
    // Emptied for reuse, since the loops below append.
    properties.clear();
    methods.clear();
    for (OBPropInfo* pi : u.get()->getClass()->getProperties()) properties.push_back(pi->getName());
    for (OBMethodInfo* mi : u.get()->getClass()->getMethods()) methods.push_back(mi->getName());
    // The six common properties come first, in the same order as for the local variable, and those
    // of the kind follow. The methods are ordered in the same way.
    EXPECT_EQ(properties, (std::vector<std::string>{"name", "description", "item_type", "Access", "visible", "Hidden",
                                                    "type", "label", "location"}));
    EXPECT_EQ(methods, (std::vector<std::string>{"display", "init", "markup"}));
}

// Two host objects are made for one kernel item, then one of them and the builder are disposed.
// The remaining one still reads the name, so it must hold the item by itself.
TEST_F(SchemaTest, EveryFinishedObjectHoldsItsOwnReference) {
    OBInterface* e = elementBuilder("spring");
    auto* item = ne::library_item_of(e);
    OBInterface* a = ne::get_library_item_interface(*item);
    OBInterface* b = ne::get_library_item_interface(*item);
    EXPECT_NE(a, b);
    OBInterface::dispose(a);
    // The builder is the only entry, and it is disposed by hand on the next line.
    constructed.clear();
    OBInterface::dispose(e);  // b still holds the item
    EXPECT_EQ(getText(b, "name"), "spring");
    OBInterface::dispose(b);
}

// ---- handles kept after their kernel objects die

TEST_F(SchemaTest, HandlesOutlivingTheirKernelObjectsReadEmpty) {
    // Declared outside the block so that they outlive everything made in it: an item's builder,
    // its finished object and the element's info record.
    Handle itemBuilder, itemFinished, info;
    {
        OBInterface* e = elementBuilder("spring");
        itemBuilder = add(e, "parameter", "k");
        info = call(e, "info");
        Handle f = call(e, "finish");
        itemFinished = Handle{own(obd::get(f.get(), "k"))};
        // The builder is disposed inside the block, so the fixture must no longer know it.
        constructed.clear();
        OBInterface::dispose(e);
    }  // the finished object goes with its handle: the kernel item dies
    // The host objects still exist, but their pointer to the kernel object is null. Reading a
    // property then gives an empty array and no error.
    for (OBInterface* o : {itemBuilder.get(), itemFinished.get()}) {
        EXPECT_EQ(o->getObject(), nullptr);
        Owned name = own(obd::get(o, "name"));
        EXPECT_TRUE(cxIsEmpty(name.get()));
    }
    Owned words = own(text("k"));
    // Methods behave differently from properties here: a call on an object whose kernel item is
    // gone is an error.
    EXPECT_EQ(hostErrorId([&] { run(itemBuilder.get(), "markup", {words.get()}); }),
              "network_engine:host_object:ObjectDeleted");
    // The info record follows the same rule, although it is not a schema item: its property reads
    // empty and its method fails.
    Owned source = own(obd::get(info.get(), "SourceFile"));
    EXPECT_TRUE(cxIsEmpty(source.get()));
    EXPECT_EQ(hostErrorId([&] { run(info.get(), "clear"); }), "network_engine:host_object:ObjectDeleted");
}

// ---- equation managers

class CountingManager : public ne::EquationManager {
public:
    // Returns no equations, since the test only creates and compares managers and does not set any
    // up.
    ne::EquationGroup* setupEquations(ne::LibraryElementBuilder&) override { return nullptr; }
    pmu::string const& getName() const override { return fName; }
    pmu::string fName;
};

// Counts the runs of makeCustom. It is expected to stay 0, because the creator registered by the
// library keeps its place.
int gCustomMade = 0;

// Would make a manager of a class other than the library's, so a replaced creator would show both
// in the counter and in the type of the result.
ne::EquationManager* makeCustom(ne::CustomEquationInfo const&) {
    ++gCustomMade;
    return new CountingManager;
}

// A second, different creator, for trying to register once more after makeCustom.
ne::EquationManager* otherCreator(ne::CustomEquationInfo const&) { return nullptr; }

// A named function handle, as the host's str2func makes it.
cxArray* interp_function(char const* name) {
    // The name is only needed for the call and is freed on return. The function handle is handed
    // to the caller, who must own it.
    Owned n = own(text(name));
    cxArray* in[1] = {n.get()};
    cxArray* out = nullptr;
    inCallFcn(1, &out, 1, in, "str2func");
    cxSetArrayScope(out, 0);
    return out;
}

// Runs fn and returns the id of a pmu::Exception it throws, or an empty text when it throws
// nothing, so a missing error fails the comparison with the expected id. Exceptions of other types
// pass through.
std::string idOf(std::function<void()> fn) {
    try {
        fn();
    } catch (pmu::Exception const& e) {
        return e.id();
    }
    return "";
}

// The host-language kind with a real element builder is tested with networks (the main road
// tests); the library's creator of that kind is registered when it loads.
TEST(EquationManagers, OneCustomManagerPerSchemaAndMixedSetUpsRefused) {
    // The builder only passes through to the creators here.
    alignas(64) unsigned char storage[4096] = {};
    auto& builder = *reinterpret_cast<ne::LibraryElementBuilder*>(storage);
    Owned f1 = own(interp_function("f1"));
    // The library registers its custom equation manager when it loads.
    ne::CustomEquationInfo block("integrator");
    // A block is identified by its inputs as well as its name; the infos built further down vary
    // one or the other.
    block.addParameter("gain");
    block.addVariable("x", 0);
    // A name that the library's creator does not resolve.
    ne::CustomEquationInfo unknown("ne_rtl_integrator");
    {
        // A schema's client data of its own, so the failure here cannot affect the one used below.
        ne::ElementSchemaClientData data("spring", "");
        EXPECT_EQ(idOf([&] { data.getCustomEquationManager(unknown); }),
                  "network_engine:custom_equation:UnresolvedEquation");
        EXPECT_EQ(data.getEquationManager(), nullptr) << "a failed creator leaves none";
    }
    // Registering reports true although a creator is already present and is kept. The result
    // therefore does not say whose creator is in force; the checks on the manager below do.
    EXPECT_TRUE(ne::register_custom_equation_manager_factory(makeCustom)) << "the library's stays";
    EXPECT_TRUE(ne::register_custom_equation_manager_factory(otherCreator)) << "the first stays";
    {
        // From here on one schema's data is used throughout: the first request creates its
        // manager, and later requests either get that manager or are refused.
        ne::ElementSchemaClientData data("mass", "");
        ne::EquationManager* m = data.getCustomEquationManager(block);
        // The type shows that the library's creator made the manager, and the untouched counter
        // that makeCustom did not run.
        EXPECT_NE(dynamic_cast<ne::CustomEquationManager*>(m), nullptr);
        EXPECT_EQ(gCustomMade, 0);
        // A copy at another address: the infos are compared by content, so an equal one gets the
        // existing manager.
        ne::CustomEquationInfo same(block);
        EXPECT_EQ(data.getCustomEquationManager(same), m);
        ne::CustomEquationInfo otherInputs("integrator");
        otherInputs.addParameter("gain");
        // The same name and parameter, but with the time in place of the variable x. This
        // difference alone is enough for the refusal.
        otherInputs.addTime();
        EXPECT_EQ(idOf([&] { data.getCustomEquationManager(otherInputs); }),
                  "network_engine:equation_manager:DifferentCustomEquation");
        // Here the name differs, which leads to the same error as different inputs.
        ne::CustomEquationInfo otherBlock("triggered_delay");
        EXPECT_EQ(idOf([&] { data.getCustomEquationManager(otherBlock); }),
                  "network_engine:equation_manager:DifferentCustomEquation");
        // Refused before any creator runs.
        EXPECT_EQ(idOf([&] { data.getKqEquationManager(builder, f1.get()); }),
                  "network_engine:equation_manager:MixedEquationKinds");
    }
}

}  // namespace
