// The host runner as a user runs it: a script file with arguments, the script's folder first
// on the path, the library of language files and the family's gateways there, errors with
// their file and line on standard error, and the demonstration script end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PcodeTestSupport.hpp"
#include "tests/ProgramRun.hpp"

namespace {

namespace fs = std::filesystem;

struct RunnerCase {
    const char* what;
    const char* file;     // written into the scratch folder, then run
    const char* content;
    const char* args;     // the script's arguments, separated by blanks
    int status;
    const char* out;
    const char* err;      // "<dir>" stands for the scratch folder
};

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
        {"an error in a language file's set-up", "fragile.m",
         "net = RozizarAdizir.Network('e');\ns = net.element('s', foundation.mechanical.Spring);\n"
         "s.k = {-2, 'N/m'};\nnet.connect(s.p); net.connect(s.n);\nnet.build;\n",
         "", 1, "",
         "pmhost: " PMHOST_LIBRARY_FOLDER "/+foundation/+mechanical/Spring.dnv:14: The stiffness of a spring must not "
         "be negative.\n  at " PMHOST_LIBRARY_FOLDER "/+foundation/+mechanical/Spring.dnv:14 in setup\n"
         "  at <dir>/fragile.m:5:4 in fragile\n"},
        {"a picture", "draw.m",
         "svg_picture(argv{1}, 't', 'x', struct('x', {[0 1 2], [0 2]}, 'y', {[1 0 1], [1 1]}, 'label', {'a<b', 'flat'}, "
         "'points', {false, true}));\ndisp('drawn')\n",
         "p.svg", 0, "drawn\n", ""},
        {"a picture of series of unequal lengths", "skew.m", "svg_picture('q.svg', 't', 'x', struct('x', [1 2], 'y', 1));\n", "",
         1, "", "pmhost: <dir>/skew.m:1: Series 1 has 2 x values and 1 y values. [pmhost:svg_picture:Invalid]\n"
                "  at <dir>/skew.m:1:1 in skew\n"},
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
    const std::string picture = langhost_test::readFile(folder.path("p.svg"));
    EXPECT_NE(picture.find("<polyline"), std::string::npos);
    EXPECT_NE(picture.find("<circle"), std::string::npos);
    EXPECT_NE(picture.find("a&lt;b"), std::string::npos) << "labels are escaped";
    EXPECT_FALSE(fs::exists(folder.path("q.svg")));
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

// The demonstration of `make demo`: both networks follow their closed form, and both
// pictures are drawn.
TEST_F(Pmhost, DemonstrationScriptRunsThrough) {
    const pm_test::ProgramRun r = run({PMHOST_LIBRARY_FOLDER "/demo/msd_demo.m", folder.str()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 cell(s): "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 cell(s): "), std::string::npos) << r.out;
    for (const char* name : {"chain_1.svg", "chain_5.svg"}) {
        const std::string picture = langhost_test::readFile(folder.path(name));
        EXPECT_NE(picture.find("closed form"), std::string::npos) << name;
    }
    EXPECT_NE(langhost_test::readFile(folder.path("chain_5.svg")).find("mass 5, ida"), std::string::npos);
}

}  // namespace
