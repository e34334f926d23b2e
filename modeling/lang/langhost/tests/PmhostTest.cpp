// The host runner as a user runs it: a script file with arguments, the script's folder first
// on the path, the library of language files and the family's gateways there, errors with
// their file and line on standard error, and the demonstration script end to end; and the
// language module's demonstration program on a file it must refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PcodeTestSupport.hpp"
#include "tests/ProgramRun.hpp"

namespace {


struct RunnerCase {
    const char* what;
    const char* file;     // written into the scratch folder, then run
    const char* content;
    const char* args;     // the script's arguments, separated by blanks
    int status;
    const char* out;
    const char* err;      // "<dir>" stands for the scratch folder
};

// Text as PLplot's SVG driver writes it: every character a hexadecimal character reference.
std::string svgText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "&#x%x;", static_cast<unsigned char>(c));
        out += buffer;
    }
    return out;
}

class Pmhost : public ::testing::Test {
protected:
    pm_test::ProgramRun run(const std::vector<std::string>& args) {
        pm_test::ProgramRun r = pm_test::run_program(PMHOST_PATH, args, folder.str());
        for (std::string* text : {&r.out, &r.err})
            for (std::size_t at; (at = text->find(folder.str())) != std::string::npos;)
                text->replace(at, folder.str().size(), "<dir>");
        return r;
    }
    langhost_test::ScratchFolder folder;
};

TEST_F(Pmhost, RunsScriptsAndFunctionFilesAndReportsTheirErrors) {
    const RunnerCase cases[] = {
        {"a script and its arguments", "args.m", "fprintf('%d: %s\\n', numel(argv), strjoin(argv, ', '));\n", "a -b",
         0, "2: a, -b\n", ""},
        {"a function file and its inputs", "twice.m", "function twice(a, b)\nfprintf('%s+%s\\n', a, b);\nend\n", "x y", 0,
         "x+y\n", ""},
        {"the script's folder first on the path", "caller.m", "disp(helper_here(20))\n", "", 0, "21\n", ""},
        {"an error of the script", "bad.m", "disp('before')\ny = 1 + no_such_name;\n", "", 1, "before\n",
         "pmhost: <dir>/bad.m:2: Undefined function or variable 'no_such_name'. [Corvex:interp:UndefinedFunction]\n"
         "  at <dir>/bad.m:2:9 in bad\n"},
        {"a script that does not parse", "unclosed.m", "x = [1 2\n", "", 1, "",
         "pmhost: <dir>/unclosed.m:1: <dir>/unclosed.m, line 1, column 5: '[' is never closed with ']' "
         "[Corvex:interp:SyntaxError]\n"
         "  at <dir>/unclosed.m:1:5\n"},
        {"an error in a language file's set-up", "fragile.m",
         "net = RozizarAdizir.Network('e');\ns = net.element('s', foundation.mechanical.Spring);\n"
         "s.k = {-2, 'N/m'};\nnet.connect(s.p); net.connect(s.n);\nnet.build;\n",
         "", 1, "",
         "pmhost: " PMHOST_LIBRARY_FOLDER "/+foundation/+mechanical/Spring.dnv:14: The stiffness of a spring must not "
         "be negative.\n  at " PMHOST_LIBRARY_FOLDER "/+foundation/+mechanical/Spring.dnv:14 in setup\n"
         "  at <dir>/fragile.m:5:4 in fragile\n"},
        {"a figure printed as SVG and PNG", "draw.m",
         "plot([0 1 2], [1 0 1], 'b-', [0 2], [1 1], 'ro');\nxlabel('t in s'); ylabel('x in m'); legend('a<b', 'flat');\n"
         "print(argv{1}); print('p.png');\ndisp('drawn')\n",
         "p.svg", 0, "drawn\n", ""},
        {"a figure printed into a folder that is not there", "lost.m", "plot(1:3);\nprint('none/q.svg');\n", "", 1, "",
         "pmhost: <dir>/lost.m:2: cannot write none/q.svg: No such file or directory [Corvex:plot:CannotWrite]\n"
         "  at <dir>/lost.m:2:1 in lost\n"},
    };
    langhost_test::writeFile(folder.path("helper_here.m"), "function y = helper_here(x)\ny = x + 1;\nend\n");
    for (const RunnerCase& c : cases) {
        langhost_test::writeFile(folder.path(c.file), c.content);
        std::vector<std::string> args{c.file};
        for (const std::string& a : pm_test::words(c.args)) args.push_back(a);
        const pm_test::ProgramRun r = run(args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
    // The printed files are of their kinds, the label's text in the SVG as character references.
    EXPECT_NE(langhost_test::readFile(folder.path("p.svg")).find(svgText("a<b")), std::string::npos);
    EXPECT_EQ(langhost_test::readFile(folder.path("p.png")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// Without PLplot's cairo driver a PNG is an error naming the file and the package; PLplot asks
// nothing on the terminal, and the SVG is written all the same.
TEST_F(Pmhost, APngWithoutTheCairoDriverIsAnErrorNamingThePackage) {
    const std::string drivers = folder.path("drivers");
    std::filesystem::create_directories(drivers);
    for (const char* f : {"svg.driver_info", "svg.so"})
        std::filesystem::create_symlink(std::string(PLPLOT_DRIVER_FOLDER) + "/" + f, drivers + "/" + f);
    langhost_test::writeFile(folder.path("nodriver.m"), "plot(1:3);\nprint('p.svg');\nprint('p.png');\n");
    ::setenv("PLPLOT_DRV_DIR", drivers.c_str(), 1);
    const pm_test::ProgramRun r = run({"nodriver.m"});
    ::unsetenv("PLPLOT_DRV_DIR");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pmhost: <dir>/nodriver.m:3: cannot write p.png: PLplot has no device 'pngcairo' (Debian's "
                     "plplot-driver-cairo) [Corvex:plot:CannotWrite]\n  at <dir>/nodriver.m:3:1 in nodriver\n");
    EXPECT_TRUE(std::filesystem::exists(folder.path("p.svg")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("p.png")));
}

TEST_F(Pmhost, CommandLineErrors) {
    const pm_test::ProgramRun none = run({});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "pmhost: no script file given\nTry 'pmhost --help'.\n");
    const pm_test::ProgramRun missing = run({"absent.m"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "pmhost: cannot read absent.m: no such file\n");
    // After "--" a name that starts with a dash is the script.
    langhost_test::writeFile(folder.path("-dash.m"), "disp('dash')\n");
    const pm_test::ProgramRun dash = run({"--", "-dash.m"});
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out, "dash\n");
}

// The demonstration of `make demo`: both networks follow their closed form, and each is drawn
// as PNG and SVG.
TEST_F(Pmhost, DemonstrationScriptRunsThrough) {
    const pm_test::ProgramRun r = run({PMHOST_LIBRARY_FOLDER "/demo/msd_demo.m", folder.str()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 cell(s): "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 cell(s): "), std::string::npos) << r.out;
    for (const char* name : {"chain_1.svg", "chain_5.svg"}) {
        const std::string picture = langhost_test::readFile(folder.path(name));
        EXPECT_NE(picture.find(svgText("closed form")), std::string::npos) << name;
        EXPECT_NE(picture.find(svgText("t in s")), std::string::npos) << name;
    }
    EXPECT_NE(langhost_test::readFile(folder.path("chain_5.svg")).find(svgText("mass 5, ida")), std::string::npos);
    for (const char* name : {"chain_1.png", "chain_5.png"})
        EXPECT_EQ(langhost_test::readFile(folder.path(name)).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// The language module's demonstration reads the whole file: a NUL in it is refused at its line
// and column, not taken for the end of the file.
TEST(LangHostDemo, ANulInTheFileIsRefusedAtItsPlace) {
    langhost_test::ScratchFolder folder;
    const std::string file = folder.path("Cut.dnv");
    langhost_test::writeFile(file, std::string("component Cut\nend\n\0 rest\n", 25));
    const pm_test::ProgramRun r = pm_test::run_program(PM_LANGHOST_DEMO_PATH, {DNVL_CATALOGUE, file, folder.str()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("line 3, column 1"), std::string::npos) << r.err;
}

}  // namespace
