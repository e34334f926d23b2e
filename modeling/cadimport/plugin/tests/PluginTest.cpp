// The C plug-in interface: its codes, the handles and their kinds, the engine connection and
// its commands, and a plain C plug-in program run in the calling order of a CAD system.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cadimport/cad/CadUnit.hpp"
#include "cadimport/cad/EnumText.hpp"
#include "cadimport/plugin/PmitPlugin.h"
#include "corvex_standin/cxs.hpp"
#include "tests/ProgramRun.hpp"

namespace {

namespace cs = corvex_standin::cxs;

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kOrigin[3] = {0, 0, 0};
const double kZ[3] = {0, 0, 1};
const double kInertia[6] = {1, 2, 3, 0, 0, 0};

// A file that cannot be opened reads as an empty text, so tests that care whether a file exists
// ask the stream's good() instead.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process id keeps test runs going on at the same time apart. Within one run the tests must
// choose different names.
std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "cadplug_" + std::to_string(::getpid()) + "_" + name;
}

// Every test starts without a connection, in SI units, with the engine healthy and its counts
// cleared; the handles a test makes are released at its end.
class Plugin : public ::testing::Test {
protected:
    // The connection and the default units belong to the process and outlast a test. Disconnecting
    // comes before cs::reset(), so that closing a connection left by an earlier test does not show
    // up in this test's counts.
    void SetUp() override {
        unsetenv("CORVEX_STANDIN_CXS");
        unsetenv("CORVEX_STANDIN_CXS_LOG");
        pmit_disconnectfrom_corvex();
        pmit_set_units(PMIT_MASS_KG, PMIT_LENGTH_M);
        cs::reset();
    }
    void TearDown() override {
        // The codes are not checked here. A null kept after a failed creation is accepted by the
        // release, and a handle the test has already released is merely refused.
        for (pmit_handle h : handles) pmit_release_object(h);
        pmit_disconnectfrom_corvex();
        unsetenv("CORVEX_STANDIN_CXS");
    }
    // Returns the handle it was given, so that a creation can be registered for release and used
    // within one expression.
    pmit_handle keep(pmit_handle h) {
        handles.push_back(h);
        return h;
    }
    // Uses EXPECT, as the ASSERT macros return without a value and so do not compile in a function
    // that returns one. After a failure the caller gets a null handle, which later calls refuse.
    pmit_handle model(const char* name) {
        pmit_handle h = nullptr;
        EXPECT_EQ(pmit_create_cadmodel(&h, name, 1.0, kInertia, kOrigin, 0.5, 0.25, "part.stl", nullptr), 0);
        return keep(h);
    }
    // Makes a reference to part and hangs it into parent. The one name serves as both names of the
    // reference, and it is also what a component path such as "Part" is matched against.
    pmit_handle place(pmit_handle parent, pmit_handle part, const char* name, int fixed) {
        pmit_handle h = nullptr;
        EXPECT_EQ(pmit_create_cadmodelref(&h, name, name, part, kIdentity, kOrigin, 1.0, 0, fixed, nullptr), 0);
        EXPECT_EQ(pmit_add_refincadmodel(parent, h), 0);
        return keep(h);
    }
    // "Model" is the model name that the written file is later searched for.
    pmit_handle translator(pmit_handle root) {
        pmit_handle h = nullptr;
        EXPECT_EQ(pmit_create_cad2kn(&h, root, "using", "from", "on", "by", "Model"), 0);
        return keep(h);
    }
    // Besides the release at the end, the test of forged handles searches this list to learn which
    // values are live.
    std::vector<pmit_handle> handles;
};

// ---- Units -----------------------------------------------------------------------------------

struct UnitCase {
    // Takes plain numbers too, so that values without a name, such as 6 and -1, can be tried.
    PmitMassUnit mass;
    int code;
    // The unit that should be stored; PMIT_INERTIA_NONE goes together with code 6.
    PmitInertiaUnit inertia;
};

// Deriving from the fixture as well gives every parameter its own SetUp and TearDown, so no case
// sees the units of the one before.
class SetUnits : public Plugin, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(SetUnits, AMassUnitWithoutInertiaUnitGivesSixAndIsKept) {
    EXPECT_EQ(pmit_set_units(GetParam().mass, PMIT_LENGTH_MM), GetParam().code);
    // The C interface has no getter used here for units, so the stored values are read from the
    // process-wide object that pmit_set_units changes. They must be there even when the code was
    // 6.
    const pmi_toolkit::CadUnit* units = pmi_toolkit::s_getDefaultCadUnit();
    EXPECT_EQ(units->massUnit, GetParam().mass);
    EXPECT_EQ(units->lengthUnit, PMIT_LENGTH_MM);
    EXPECT_EQ(units->inertiaUnit, GetParam().inertia);
    EXPECT_EQ(pmi_toolkit::util::fromErrorToStr(PMIT_ERR_INERTIA_UNITS), "Unsupported inertia units");
}

// The length is millimetres in each case, yet kilograms go with kg*m^2 and grams with g*cm^2. The
// numbers 6 and -1 find no inertia unit.
INSTANTIATE_TEST_SUITE_P(Masses, SetUnits,
                         ::testing::Values(UnitCase{PMIT_MASS_KG, 0, PMIT_INERTIA_KG_M2},
                                           UnitCase{PMIT_MASS_G, 0, PMIT_INERTIA_G_CM2},
                                           UnitCase{6, 6, PMIT_INERTIA_NONE},
                                           UnitCase{-1, 6, PMIT_INERTIA_NONE}));

TEST_F(Plugin, ALengthUnitOutOfRangeIsKeptWithoutAreaAndVolumeUnits) {
    // The code looks at the inertia unit alone, which kilograms still give. The bad length shows
    // only in the area and volume units, which become none.
    EXPECT_EQ(pmit_set_units(PMIT_MASS_KG, 42), 0);
    const pmi_toolkit::CadUnit* units = pmi_toolkit::s_getDefaultCadUnit();
    EXPECT_EQ(units->lengthUnit, 42);
    EXPECT_EQ(units->inertiaUnit, PMIT_INERTIA_KG_M2);
    EXPECT_EQ(units->sAreaUnit, PMIT_SAREA_NONE);
    EXPECT_EQ(units->volUnit, PMIT_VOL_NONE);
}

// A file holds every unit by its name: units the file cannot name are not written, and the
// file that was there stays as it was.
struct UnnamedUnitCase {
    // Goes into both the file name and the test's name; googletest allows only letters, digits and
    // underscores in the latter.
    const char* label;
    PmitMassUnit mass;
    PmitLengthUnit length;
};

class UnnamedUnits : public Plugin, public ::testing::WithParamInterface<UnnamedUnitCase> {};

TEST_P(UnnamedUnits, TheWriteRefusesThemWithThree) {
    const std::string file = tempPath(std::string("units_") + GetParam().label + ".xml");
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the write below is tried.
        std::ofstream(file) << "before";
    }
    // The code is left unchecked because it differs between the cases: a mass unit of 6 gives 6,
    // while a length unit of 42 gives 0. The refusal under test comes only with the write.
    pmit_set_units(GetParam().mass, GetParam().length);
    pmit_handle root = model("root");
    place(root, model("part"), "Part", 1);
    char* report = nullptr;
    // The report buffer is handed out whatever code the write gives, hence an empty text rather
    // than null beside the error.
    EXPECT_EQ(pmit_write_xml(&report, translator(root), file.c_str()), PMIT_ERR_XML);
    ASSERT_NE(report, nullptr);
    EXPECT_STREQ(report, "");
    pmit_release_buffer(&report);
    // Shows that the refusal came without the existing file being emptied or replaced.
    EXPECT_EQ(readFile(file), "before");
    std::remove(file.c_str());
}

// Each case has one unnamed unit beside a named one, so neither check can hide behind the other.
INSTANTIATE_TEST_SUITE_P(Units, UnnamedUnits,
                         ::testing::Values(UnnamedUnitCase{"mass6", 6, PMIT_LENGTH_MM},
                                           UnnamedUnitCase{"mass_none", PMIT_MASS_NONE, PMIT_LENGTH_M},
                                           UnnamedUnitCase{"length42", PMIT_MASS_G, 42},
                                           UnnamedUnitCase{"length_none", PMIT_MASS_KG, PMIT_LENGTH_NONE}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Plugin, NamedUnitsAreWrittenByTheirNames) {
    // Slug and inch have units of their own for inertia and volume, slug*in^2 and in^3, so the
    // file shows that these follow from the two units set here.
    ASSERT_EQ(pmit_set_units(PMIT_MASS_SLUG, PMIT_LENGTH_IN), 0);
    pmit_handle root = model("root");
    place(root, model("part"), "Part", 1);
    const std::string file = tempPath("named_units.xml");
    char* report = nullptr;
    ASSERT_EQ(pmit_write_xml(&report, translator(root), file.c_str()), 0);
    pmit_release_buffer(&report);
    const std::string text = readFile(file);
    // The names stand in double quotes inside their elements, and the quotes are part of what is
    // searched for.
    for (const char* unit : {"<massUnits>\"slug\"</massUnits>", "<inertiaUnits>\"slug*in^2\"</inertiaUnits>",
                             "<volumeUnits>\"in^3\"</volumeUnits>", "<positionUnits>\"in\"</positionUnits>"})
        EXPECT_NE(text.find(unit), std::string::npos) << unit;
    std::remove(file.c_str());
}

// ---- References, components and mates --------------------------------------------------------

TEST_F(Plugin, FlagsReadBackAsZeroOrOne) {
    pmit_handle root = model("root");
    pmit_handle ref = place(root, model("part"), "Part", 0);
    // Neither 0 nor 1, so a getter that reports success without writing would be noticed.
    int flag = -1;
    EXPECT_EQ(pmit_get_reffixedflag(nullptr, ref), 1);
    EXPECT_EQ(pmit_get_refflexibleflag(nullptr, ref), 1);
    // Any value other than 0 sets the flag: 2 here and -5 below are both stored as true and read
    // back as 1.
    EXPECT_EQ(pmit_set_reffixedflag(ref, 2), 0);
    EXPECT_EQ(pmit_get_reffixedflag(&flag, ref), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(pmit_set_refflexibleflag(ref, -5), 0);
    EXPECT_EQ(pmit_get_refflexibleflag(&flag, ref), 0);
    EXPECT_EQ(flag, 1);
    // Setting 0 after 1 shows that the flag can be cleared and does not merely stay set.
    EXPECT_EQ(pmit_set_reffixedflag(ref, 0), 0);
    EXPECT_EQ(pmit_get_reffixedflag(&flag, ref), 0);
    EXPECT_EQ(flag, 0);
}

TEST_F(Plugin, AMateNeedsAtLeastOneComponent) {
    pmit_handle root = model("root");
    pmit_handle ref = place(root, model("part"), "Part", 0);
    pmit_handle comp = nullptr, nothing = nullptr;
    ASSERT_EQ(pmit_create_assemcomp_fromstr(&comp, "Part", root), 0);
    keep(comp);
    // No reference has this name, yet the call succeeds: the handle is live and its component
    // empty.
    ASSERT_EQ(pmit_create_assemcomp_fromstr(&nothing, "NoSuchPart", root), 0);
    keep(nothing);
    ASSERT_NE(nothing, nullptr);  // a handle of an empty component

    // A recognisable value that is neither null nor a handle made here. It is only compared, to
    // show whether a call wrote to the variable.
    pmit_handle untouched = reinterpret_cast<pmit_handle>(&comp);
    pmit_handle mate = untouched;
    EXPECT_EQ(pmit_create_constrain(&mate, "m", PMIT_CONSTRAIN_COINCIDENT, nullptr, nullptr, PMIT_GEOM_CIRCLE,
                                    PMIT_GEOM_CIRCLE, kOrigin, kZ, kOrigin, kZ), 5);
    EXPECT_EQ(mate, untouched);
    // A live handle of an empty component counts as no component, so this gives the same 5 as two
    // null handles and also leaves mate alone.
    EXPECT_EQ(pmit_create_constrain(&mate, "m", PMIT_CONSTRAIN_COINCIDENT, nothing, nullptr, PMIT_GEOM_CIRCLE,
                                    PMIT_GEOM_CIRCLE, kOrigin, kZ, kOrigin, kZ), 5);
    EXPECT_EQ(mate, untouched);
    // One real component is enough, and it may be the second.
    EXPECT_EQ(pmit_create_constrain(&mate, "m", PMIT_CONSTRAIN_COINCIDENT, nullptr, comp, PMIT_GEOM_CIRCLE,
                                    PMIT_GEOM_CIRCLE, kOrigin, kZ, kOrigin, kZ), 0);
    // Kept now, because the refused call further down overwrites mate with null and the handle
    // would otherwise be lost.
    keep(mate);
    EXPECT_NE(mate, untouched);
    EXPECT_EQ(pmit_add_constrain(root, mate), 0);
    // A handle of another kind as a component is refused, and out becomes null.
    EXPECT_EQ(pmit_create_constrain(&mate, "m", PMIT_CONSTRAIN_COINCIDENT, ref, comp, PMIT_GEOM_CIRCLE,
                                    PMIT_GEOM_CIRCLE, kOrigin, kZ, kOrigin, kZ), 1);
    EXPECT_EQ(mate, nullptr);
    // A component that matched nothing takes no reference.
    EXPECT_EQ(pmit_add_refincomp(nothing, ref), 1);
}

// ---- Handles of the wrong kind, unknown or released ------------------------------------------

TEST_F(Plugin, HandlesOfTheWrongKindUnknownOrReleasedAreRefused) {
    pmit_handle root = model("root");
    pmit_handle part = model("part");
    pmit_handle ref = place(root, part, "Part", 1);
    pmit_handle t = translator(root);
    pmit_handle comp = nullptr;
    ASSERT_EQ(pmit_create_assemcomp(&comp), 0);
    keep(comp);
    double notAHandle[4] = {0, 0, 0, 0};
    // The address of a local array plays the part of a pointer that the interface never handed
    // out.
    pmit_handle foreign = reinterpret_cast<pmit_handle>(notAHandle);

    // A live handle is not enough: root is a model, and the call wants a translator.
    EXPECT_EQ(pmit_set_tolerances(root, 1, 1, 1), 1);
    EXPECT_EQ(pmit_set_tolerances(foreign, 1, 1, 1), 1);
    EXPECT_EQ(pmit_cadmodel_setfilename(ref, "x.stl"), 1);
    // Both arguments are live but stand in each other's place, as in the next call.
    EXPECT_EQ(pmit_add_refincadmodel(ref, root), 1);
    EXPECT_EQ(pmit_add_refincomp(ref, comp), 1);
    EXPECT_EQ(pmit_add_constrain(root, comp), 1);
    EXPECT_EQ(pmit_set_reffixedflag(part, 1), 1);
    // Starts at a value no getter gives, so that an unwanted write is seen.
    int flag = 7;
    EXPECT_EQ(pmit_get_reffixedflag(&flag, t), 1);
    EXPECT_EQ(flag, 7);
    // Starts non-null to show the difference between the functions: a refused creation sets it to
    // null, while pmit_cadmodelref_getcadmodel leaves it as it was. It is therefore set again
    // before that call.
    pmit_handle out = foreign;
    EXPECT_EQ(pmit_create_cadmodelref(&out, "r", "r", ref, kIdentity, kOrigin, 1.0, 0, 0, nullptr), 1);
    EXPECT_EQ(out, nullptr);
    out = foreign;
    EXPECT_EQ(pmit_cadmodelref_getcadmodel(&out, part), 1);
    EXPECT_EQ(out, foreign);  // left as it was
    EXPECT_EQ(pmit_create_cad2kn(&out, ref, "u", "f", "o", "b", "n"), 1);
    EXPECT_EQ(out, nullptr);
    // Non-null at the start, since pmit_write_xml must clear it before it looks at the translator
    // handle.
    char* report = reinterpret_cast<char*>(notAHandle);
    EXPECT_EQ(pmit_write_xml(&report, root, tempPath("never.xml").c_str()), 1);
    EXPECT_EQ(report, nullptr);
    EXPECT_EQ(pmit_write_xml(nullptr, t, tempPath("never.xml").c_str()), 1);
    EXPECT_EQ(cs::enginesOpened(), 0);  // refused before the host is asked

    // An unknown handle is an error, but null is accepted as nothing to release.
    EXPECT_EQ(pmit_release_object(foreign), 1);
    EXPECT_EQ(pmit_release_object(nullptr), 0);
    // Not kept, as the test releases it itself. The second release and the later use must both be
    // refused, though the value is unchanged.
    pmit_handle second = nullptr;
    ASSERT_EQ(pmit_create_assemcomp(&second), 0);
    EXPECT_EQ(pmit_release_object(second), 0);
    EXPECT_EQ(pmit_release_object(second), 1);
    EXPECT_EQ(pmit_add_refincomp(second, ref), 1);
}

// A handle names its object while it lives: once released it is refused even after as many
// later objects of its kind have been made, and so is every value one bit away from a live
// handle that no live handle holds. No refused call changes an object.
TEST_F(Plugin, ReleasedAndForgedHandlesAreRefusedAndChangeNothing) {
    pmit_handle part = model("part");
    std::vector<pmit_handle> refused(8, nullptr);
    for (pmit_handle& stale : refused)
        ASSERT_EQ(pmit_create_cadmodelref(&stale, "Old", "Old", part, kIdentity, kOrigin, 1.0, 0, 0, nullptr), 0);
    // All eight are released before any new one is made. The table then gives the next eight
    // objects these same slots with the next generation, so each stale handle names a slot that is
    // in use again and only its generation betrays it.
    for (pmit_handle stale : refused) ASSERT_EQ(pmit_release_object(stale), 0);
    std::vector<pmit_handle> later;
    for (std::size_t k = 0; k < refused.size(); ++k) {
        pmit_handle h = nullptr;
        ASSERT_EQ(pmit_create_cadmodelref(&h, "New", "New", part, kIdentity, kOrigin, 1.0, 0, 0, nullptr), 0);
        // Keeping them also puts them in the list that the search below relies on.
        later.push_back(keep(h));
    }
    for (pmit_handle h : later)
        for (int bit = 0; bit < 64; ++bit) {
            // A handle has 64 bits, so the eight later ones yield up to 8 * 64 = 512 forged
            // values. Flipping one of the bits 0 to 31 changes the slot number, one of the bits 32
            // to 63 the generation.
            const auto value = reinterpret_cast<std::uintptr_t>(h) ^ (std::uintptr_t(1) << bit);
            auto forged = reinterpret_cast<pmit_handle>(value);
            // A flipped low bit can land on another live handle: slot numbers 2 and 3 differ in
            // one bit and may share a generation. Such values are valid and must be left out, or
            // the loop below would change or release a live object.
            if (std::find(handles.begin(), handles.end(), forged) == handles.end()) refused.push_back(forged);
        }
    for (pmit_handle h : refused) {
        // The setters try to store 1, whereas the later references were made with both flags 0. A
        // call that got through would therefore be visible in the last loop.
        EXPECT_EQ(pmit_set_reffixedflag(h, 1), 1) << h;
        EXPECT_EQ(pmit_set_refflexibleflag(h, 1), 1) << h;
        int flag = 7;
        EXPECT_EQ(pmit_get_reffixedflag(&flag, h), 1) << h;
        EXPECT_EQ(flag, 7);
        pmit_handle out = nullptr;
        EXPECT_EQ(pmit_cadmodelref_getcadmodel(&out, h), 1) << h;
        EXPECT_EQ(pmit_release_object(h), 1) << h;
    }
    for (pmit_handle h : later) {
        // The getters give only 0 or 1, so a sum of 0 means that both flags are still clear; the
        // 7s would show if a getter had written nothing.
        int fixed = 7, flexible = 7;
        EXPECT_EQ(pmit_get_reffixedflag(&fixed, h), 0);
        EXPECT_EQ(pmit_get_refflexibleflag(&flexible, h), 0);
        EXPECT_EQ(fixed + flexible, 0) << "a refused call changed a live reference";
    }
}

TEST_F(Plugin, NullTextsAndArraysAreRefused) {
    pmit_handle part = model("part");
    // Borrows the value of a live handle only to be non-null at the start. Overwriting it loses
    // nothing, since part is released through the fixture.
    pmit_handle out = part;
    EXPECT_EQ(pmit_create_cadmodel(&out, nullptr, 1, kInertia, kOrigin, 1, 1, "f", nullptr), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(pmit_create_cadmodel(&out, "p", 1, nullptr, kOrigin, 1, 1, "f", nullptr), 1);
    EXPECT_EQ(pmit_create_cadmodelref(&out, "r", "r", part, kIdentity, nullptr, 1, 0, 0, nullptr), 1);
    EXPECT_EQ(pmit_cadmodel_setfilename(part, nullptr), 1);
    // Without a place for the handle the creation is refused, even though the other arguments are
    // good.
    EXPECT_EQ(pmit_create_cadmodel(nullptr, "p", 1, kInertia, kOrigin, 1, 1, "f", nullptr), 1);
    EXPECT_EQ(pmit_create_assemcomp(nullptr), 1);
}

TEST_F(Plugin, ReleaseBufferAcceptsNull) {
    // Both a null buffer and a null pointer to it count as nothing to free, so a caller can
    // release after a write that gave no report.
    char* buffer = nullptr;
    EXPECT_EQ(pmit_release_buffer(&buffer), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(pmit_release_buffer(nullptr), 0);
}

// ---- Writing --------------------------------------------------------------------------------

TEST_F(Plugin, WriteWithoutAHostGivesSevenAndNoReport) {
    // SetUp has dropped the connection, so the next call that needs the engine has to open one and
    // fails.
    setenv("CORVEX_STANDIN_CXS", "unavailable", 1);
    pmit_handle root = model("root");
    place(root, model("part"), "Part", 1);
    pmit_handle t = translator(root);
    const std::string file = tempPath("nohost.xml");
    // Removes a leftover, so that a file found after the call could only come from this write.
    std::remove(file.c_str());
    char* report = reinterpret_cast<char*>(&root);
    EXPECT_EQ(pmit_write_xml(&report, t, file.c_str()), 7);
    EXPECT_EQ(report, nullptr);
    EXPECT_FALSE(std::ifstream(file).good());
    // Connecting directly gives the same code as the write, as both depend on the same probe.
    EXPECT_EQ(pmit_connectto_corvex(), 7);
}

TEST_F(Plugin, WriteWithAHostGivesAnEmptyReportOnSuccess) {
    pmit_handle root = model("root");
    place(root, model("part"), "Part", 1);
    pmit_handle t = translator(root);
    const std::string file = tempPath("written.xml");
    char* report = nullptr;
    ASSERT_EQ(pmit_write_xml(&report, t, file.c_str()), 0);
    // Success still gives a buffer, holding an empty text; null is kept for calls that end before
    // the writing starts.
    ASSERT_NE(report, nullptr);
    EXPECT_STREQ(report, "");
    EXPECT_EQ(pmit_release_buffer(&report), 0);
    EXPECT_EQ(report, nullptr);
    EXPECT_NE(readFile(file).find("<name>\"Model\"</name>"), std::string::npos);
    std::remove(file.c_str());
}

TEST_F(Plugin, AFailedWriteGivesThreeWhoseTextIsTheReadError) {
    pmit_handle root = model("root");
    place(root, model("part"), "Part", 1);
    pmit_handle t = translator(root);
    char* report = nullptr;
    // The folder does not exist, so the file cannot be created there. The engine is reachable,
    // which is why the code is 3 and not 7.
    EXPECT_EQ(pmit_write_xml(&report, t, (tempPath("no-such-folder") + "/model.xml").c_str()), 3);
    ASSERT_NE(report, nullptr);
    EXPECT_STREQ(report, "");
    pmit_release_buffer(&report);
    EXPECT_EQ(pmi_toolkit::util::fromErrorToStr(PMIT_ERR_XML), "XML Read error");
}

TEST_F(Plugin, AnUnhandledMateIsReportedWithFour) {
    pmit_handle root = model("root");
    pmit_handle a = place(root, model("a"), "A", 1);
    pmit_handle b = place(root, model("b"), "B", 0);
    pmit_handle ca = nullptr, cb = nullptr, mate = nullptr;
    // The two components are built in the two ways the interface offers: this one from a reference
    // added by hand, the other from a path below root.
    ASSERT_EQ(pmit_create_assemcomp(&ca), 0);
    keep(ca);
    ASSERT_EQ(pmit_add_refincomp(ca, a), 0);
    ASSERT_EQ(pmit_create_assemcomp_fromstr(&cb, "B", root), 0);
    keep(cb);
    (void)b;
    // Type 99 is accepted when the mate is made and added. Only the write finds that it cannot
    // handle it and says so with code 4.
    ASSERT_EQ(pmit_create_constrain(&mate, "Odd", 99, ca, cb, PMIT_GEOM_CIRCLE, PMIT_GEOM_CIRCLE, kOrigin, kZ,
                                    kOrigin, kZ), 0);
    keep(mate);
    ASSERT_EQ(pmit_add_constrain(root, mate), 0);
    pmit_handle t = translator(root);
    const std::string file = tempPath("report.xml");
    char* report = nullptr;
    EXPECT_EQ(pmit_write_xml(&report, t, file.c_str()), 4);
    ASSERT_NE(report, nullptr);
    // The report must name the mate, so that a user can find it in the assembly.
    EXPECT_NE(std::string(report).find("Odd"), std::string::npos) << report;
    pmit_release_buffer(&report);
    // Code 4 comes with a file, unlike the refusal of unnamed units, which writes none.
    EXPECT_TRUE(std::ifstream(file).good());
    std::remove(file.c_str());
}

TEST_F(Plugin, ModelsReleasedFirstLiveOnInTheirReferencesAndTranslator) {
    // Not kept by the fixture, since the order in which these are released is what is tested.
    pmit_handle root = nullptr, part = nullptr, ref = nullptr, t = nullptr;
    ASSERT_EQ(pmit_create_cadmodel(&root, "root", 0, kInertia, kOrigin, 0, 0, "", nullptr), 0);
    ASSERT_EQ(pmit_create_cadmodel(&part, "part", 2.5, kInertia, kOrigin, 1, 1, "p.stl", nullptr), 0);
    ASSERT_EQ(pmit_create_cadmodelref(&ref, "Kept", "k", part, kIdentity, kOrigin, 1, 0, 1, nullptr), 0);
    ASSERT_EQ(pmit_add_refincadmodel(root, ref), 0);
    ASSERT_EQ(pmit_create_cad2kn(&t, root, "u", "f", "o", "b", "Kept"), 0);
    // This drops only the handles' own references. The part is still held by ref, and the root by
    // the translator.
    EXPECT_EQ(pmit_release_object(part), 0);
    EXPECT_EQ(pmit_release_object(root), 0);
    pmit_handle again = nullptr;
    // Gives a new handle to the part although its first one is gone. The new file name set through
    // it must appear in the written file, which shows that the object is shared and not copied.
    ASSERT_EQ(pmit_cadmodelref_getcadmodel(&again, ref), 0);
    EXPECT_EQ(pmit_cadmodel_setfilename(again, "renamed.stl"), 0);
    // The reference now lives on only in root, and root only in the translator, so the write below
    // depends on that chain alone.
    EXPECT_EQ(pmit_release_object(ref), 0);
    EXPECT_EQ(pmit_release_object(again), 0);
    const std::string file = tempPath("kept.xml");
    char* report = nullptr;
    ASSERT_EQ(pmit_write_xml(&report, t, file.c_str()), 0);
    pmit_release_buffer(&report);
    EXPECT_EQ(pmit_release_object(t), 0);
    const std::string text = readFile(file);
    EXPECT_NE(text.find("<name>\"Kept\"</name>"), std::string::npos);
    EXPECT_NE(text.find("renamed.stl"), std::string::npos);
    std::remove(file.c_str());
}

// ---- The engine connection ------------------------------------------------------------------

struct HelpCase {
    const char* label;
    // Null asks for the default topic; an empty text is refused instead.
    const char* topic;
    int code;
    const char* command;  // null: nothing is evaluated
};

class OpenHelp : public Plugin, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(OpenHelp, OnlyAPlainTopicIsEvaluated) {
    EXPECT_EQ(pmit_open_help(GetParam().topic), GetParam().code);
    if (GetParam().command) {
        // Exactly one command, with no check before it: the probe evaluates its comment only on a
        // connection already held, and here the engine is opened by this very call.
        EXPECT_EQ(cs::commands(), std::vector<std::string>{GetParam().command});
    } else {
        EXPECT_TRUE(cs::commands().empty());
        // The topic is judged before the engine is asked for, so a refusal does not even open one.
        EXPECT_EQ(cs::enginesOpened(), 0);
    }
}

// Null and "knlink" lead to the same command. The refused topics carry characters that could end
// the word or start another command, such as a semicolon, space, quote, line break or exclamation
// mark, or have no character.
INSTANTIATE_TEST_SUITE_P(
    Topics, OpenHelp,
    ::testing::Values(HelpCase{"Null", nullptr, 0, "doc knlink"}, HelpCase{"Knlink", "knlink", 0, "doc knlink"},
                      HelpCase{"PathAndDots", "pmimport/KNModel.read_2", 0, "doc pmimport/KNModel.read_2"},
                      HelpCase{"SecondCommand", "x; delete(y)", 1, nullptr}, HelpCase{"Space", "a b", 1, nullptr},
                      HelpCase{"Quote", "x'", 1, nullptr}, HelpCase{"NewLine", "x\ny", 1, nullptr},
                      HelpCase{"Bang", "!rm", 1, nullptr}, HelpCase{"Empty", "", 1, nullptr}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.label); });

TEST_F(Plugin, TheProbeTouchesNoVariableAndADeadEngineIsReplaced) {
    // The engine takes two commands and then fails. The check and "doc a" use them up, so the
    // check before the demonstration fails and that command runs on a second engine, which is not
    // checked first.
    setenv("CORVEX_STANDIN_CXS", "die-after=2", 1);
    EXPECT_EQ(pmit_connectto_corvex(), 0);  // opens; nothing evaluated
    EXPECT_EQ(pmit_open_help("a"), 0);      // the probe, then the help: the engine is spent
    EXPECT_EQ(cs::openEngines(), 1);
    EXPECT_EQ(pmit_open_demo(), 0);  // the probe fails: closed, a new one opened
    EXPECT_EQ(cs::enginesOpened(), 2);
    EXPECT_EQ(cs::enginesClosed(), 1);
    EXPECT_EQ(cs::openEngines(), 1);
    // The failed check is not in the list, so three commands stand here although the check was
    // sent twice.
    EXPECT_EQ(cs::commands(), (std::vector<std::string>{"% connection check", "doc a",
                                                        "demo corvex 'Kinetra Link'"}));
    // A command without an equals sign assigns nothing, so the user's variables keep their values.
    for (const std::string& command : cs::commands()) EXPECT_EQ(command.find('='), std::string::npos);
    // Disconnecting twice gives 0 both times, as closing without a connection does nothing.
    EXPECT_EQ(pmit_disconnectfrom_corvex(), 0);
    EXPECT_EQ(cs::openEngines(), 0);
    EXPECT_EQ(pmit_disconnectfrom_corvex(), 0);
}

TEST_F(Plugin, ARefusedCommandGivesSeven) {
    setenv("CORVEX_STANDIN_CXS", "evalfail", 1);
    // Succeeds because opening a connection evaluates nothing; the refusal shows only with the
    // first command.
    EXPECT_EQ(pmit_connectto_corvex(), 0);
    EXPECT_EQ(pmit_open_help(nullptr), 7);  // the probe fails, a new engine refuses the help too
    EXPECT_EQ(pmit_open_demo(), 7);
    // Each failed check closes the old engine before opening the next, so the repeated failures
    // leave one open and not several.
    EXPECT_EQ(cs::openEngines(), 1);
}

// ---- A C plug-in program --------------------------------------------------------------------

const char kProgramCodes[] =
    "pmit_set_units 0\n"
    "pmit_create_cadmodel 0\npmit_create_cadmodel 0\npmit_create_cadmodel 0\npmit_create_cadmodel 0\n"
    "pmit_cadmodel_setfilename 0\n"
    "pmit_create_cadmodelref 0\npmit_create_cadmodelref 0\npmit_create_cadmodelref 0\n"
    "pmit_set_refflexibleflag 0\npmit_set_reffixedflag 0\n"
    "pmit_get_reffixedflag 0\npmit_get_refflexibleflag 0\nfixed 1 flexible 0\n"
    "pmit_cadmodelref_getcadmodel 0\n"
    "pmit_add_refincadmodel 0\npmit_add_refincadmodel 0\npmit_add_refincadmodel 0\n"
    "pmit_create_assemcomp 0\npmit_add_refincomp 0\npmit_create_assemcomp_fromstr 0\n"
    "pmit_create_assemcomp 0\npmit_add_refincomp 0\npmit_create_assemcomp_fromstr 0\n"
    "pmit_create_constrain 0\npmit_add_constrain 0\npmit_create_constrain 0\npmit_add_constrain 0\n"
    "pmit_create_cad2kn 0\npmit_set_tolerances 0\n";

// Fifteen releases match the handles the program makes: 4 models, 3 references, 1 model fetched
// from a reference, 4 components, 2 mates and 1 translator. The one after them must be refused
// with 1.
std::string releases() {
    std::string text = "pmit_release_buffer 0\n";
    for (int i = 0; i < 15; ++i) text += "pmit_release_object 0\n";
    return text + "pmit_release_object 1\npmit_disconnectfrom_corvex 0\n";
}

// No fixture is needed, since the program runs as its own process with its own connection and
// handles.
TEST(PluginProgram, RunsInTheCallingOrderOfACadSystem) {
    const std::string file = tempPath("arm.xml"), log = tempPath("arm.log");
    // Old files are removed first, so that what is read afterwards comes from this run.
    std::remove(file.c_str());
    std::remove(log.c_str());
    // Set only around the run and cleared right after it, so that later tests do not log into this
    // file.
    setenv("CORVEX_STANDIN_CXS_LOG", log.c_str(), 1);
    unsetenv("CORVEX_STANDIN_CXS");
    const pm_test::ProgramRun run = pm_test::run_program(PMIT_PLUGIN_DEMO, {file});
    unsetenv("CORVEX_STANDIN_CXS_LOG");
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole output is compared, so the order of calls counts too. The second help call is
    // refused with 1 and leaves no trace in the log: connecting logs nothing, help and
    // demonstration log a check and a command each, and the write only a check, five lines in all.
    EXPECT_EQ(run.out, std::string(kProgramCodes) +
                           "pmit_connectto_corvex 0\npmit_open_help 0\npmit_open_help 1\n"
                           "pmit_open_demo 0\npmit_write_xml 0\nreport \"\"\n" + releases());
    // The help and demonstration commands with the probes before them; no assignment.
    EXPECT_EQ(readFile(log), "% connection check\ndoc knlink\n% connection check\n"
                             "demo corvex 'Kinetra Link'\n% connection check\n");
    const std::string xml = readFile(file);
    EXPECT_NE(xml.find("<createdUsing>\"pmit_plugin_demo\"</createdUsing>"), std::string::npos);
    EXPECT_NE(xml.find("<name>\"Arm\"</name>"), std::string::npos);
    std::remove(file.c_str());
    std::remove(log.c_str());
}

TEST(PluginProgram, WithoutAHostNothingIsWritten) {
    const std::string file = tempPath("arm-nohost.xml");
    std::remove(file.c_str());
    setenv("CORVEX_STANDIN_CXS", "unavailable", 1);
    const pm_test::ProgramRun run = pm_test::run_program(PMIT_PLUGIN_DEMO, {file});
    unsetenv("CORVEX_STANDIN_CXS");
    EXPECT_EQ(run.status, 1);
    // Building the model needs no engine, so those codes are the same as with a host. Connecting,
    // help, demonstration and writing give 7, but the bad topic still gives 1 because it is judged
    // first. The buffer release gives 0 although there is no report.
    EXPECT_EQ(run.out, std::string(kProgramCodes) +
                           "pmit_connectto_corvex 7\npmit_open_help 7\npmit_open_help 1\n"
                           "pmit_open_demo 7\npmit_write_xml 7\nreport none\n" + releases());
    EXPECT_FALSE(std::ifstream(file).good());
}

}  // namespace
