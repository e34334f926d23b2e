// The host runner as a user runs it: a script file with arguments, the script's folder first
// on the path, the library of language files and the family's gateways there, errors with
// their file and line on standard error, its scratch folder, and the demonstration script end
// to end, networks of other domains in the units of its registry; and the language module's
// demonstration program on a file it must refuse.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PcodeTestSupport.hpp"
#include "tests/FailingWrites.hpp"
#include "tests/ProgramRun.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// An environment variable set for the programs a test starts, and given back its value after.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : fName(name) {
        if (const char* earlier = std::getenv(name)) fEarlier = earlier;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (fEarlier) ::setenv(fName, fEarlier->c_str(), 1);
        else ::unsetenv(fName);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* fName;
    std::optional<std::string> fEarlier;
};

// pmhost started in dir and left running, its output thrown away, with SIGINT and SIGTERM at
// their default actions and unblocked whatever this test was started with.
pid_t startPmhost(const std::vector<std::string>& args, const std::string& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv{const_cast<char*>(PMHOST_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, PMHOST_PATH, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// Waits until test() holds, at most about a minute; false when it never did.
template <class Test>
bool eventually(Test test) {
    for (int k = 0; k < 6000; ++k) {
        if (test()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The raw wait status of a started run, which is killed when it has not ended within a minute.
int waitFor(pid_t pid) {
    int raw = 0;
    if (!eventually([&] { return ::waitpid(pid, &raw, WNOHANG) == pid; })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &raw, 0);
        ADD_FAILURE() << "pmhost did not end";
    }
    return raw;
}

// The id of a process that has ended.
pid_t endedProcess() {
    const pm_test::ProgramRun r = pm_test::run_program("/bin/sh", {"-c", "echo $$"});
    return static_cast<pid_t>(std::stol(r.out));
}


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
    // Each (path, content) pair written into the scratch folder, its folders made.
    template <std::size_t N>
    void writeFiles(const char* const (&files)[N][2]) {
        for (const auto& f : files) {
            fs::create_directories(fs::path(folder.path(f[0])).parent_path());
            langhost_test::writeFile(folder.path(f[0]), f[1]);
        }
    }
    langhost_test::ScratchFolder folder;
};

TEST_F(Pmhost, RunsScriptsAndFunctionFilesAndReportsTheirErrors) {
    const RunnerCase cases[] = {
        {"a script and its arguments", "args.m", "fprintf('%d: %s\\n', numel(argv), strjoin(argv, ', '));\n", "a -b",
         0, "2: a, -b\n", ""},
        {"a function file and its inputs", "twice.m", "function twice(a, b)\nfprintf('%s+%s\\n', a, b);\nend\n", "x y", 0,
         "x+y\n", ""},
        {"the script's folder first on the path", "caller.m", "disp(helper_here(20))\n", "", 0, "    21\n", ""},
        {"the unit registry, run by the first call that needs units, leaving the caller's variables alone",
         "registry.m", "i = 7; k = 2; unit = 'x';\nc = dm_kqi(6, 'kOhm', 'Ohm');\nfprintf('%d %d %s %g\\n', i, k, unit, c(1));\n",
         "", 0, "7 2 x 1000\n", ""},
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
         "pmhost: " PMHOST_LIBRARY_FOLDER "/+foundation/+mechanical/Spring.dnv:14: In the set-up of 'e.s': The "
         "stiffness of a spring must not be negative.\n  at " PMHOST_LIBRARY_FOLDER
         "/+foundation/+mechanical/Spring.dnv:14 in setup\n  at <dir>/fragile.m:5:4 in fragile\n"},
        {"the one element of a chain whose set-up fails", "chain.m",
         "net = RozizarAdizir.Network('chain');\nprevious = [];\nfor i = 1:9\n"
         "  n = net.node(sprintf('n%d', i), foundation.mechanical.translational);\n"
         "  m = net.element(sprintf('m%d', i), foundation.mechanical.Mass);\n"
         "  s = net.element(sprintf('s%d', i), foundation.mechanical.Spring);\n"
         "  net.connect(m.M, n); net.connect(s.p, n);\n"
         "  if isempty(previous)\n    net.connect(s.n);\n  else\n    net.connect(s.n, previous);\n  end\n"
         "  if i == 7\n    m.m = {0, 'kg'};\n  end\n  previous = n;\nend\nnet.build;\n",
         "", 1, "",
         "pmhost: " PMHOST_LIBRARY_FOLDER "/+foundation/+mechanical/Mass.dnv:17: In the set-up of 'chain.m7': The mass "
         "must be positive.\n  at " PMHOST_LIBRARY_FOLDER "/+foundation/+mechanical/Mass.dnv:17 in setup\n"
         "  at <dir>/chain.m:18:4 in chain\n"},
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

// A print that a full disk cuts short ends the run with the file's name, and the picture an
// earlier run printed stays as it was.
TEST_F(Pmhost, APrintThatFailsMidwayKeepsTheEarlierPicture) {
    langhost_test::writeFile(folder.path("first.m"), "plot(1:3);\nprint('x.png');\n");
    ASSERT_EQ(run({"first.m"}).status, 0);
    const std::string earlier = pm_test::file_bytes(folder.path("x.png"));
    ASSERT_GT(earlier.size(), 4096u);
    langhost_test::writeFile(folder.path("again.m"), "plot(1:5, 'r-');\nprint('x.png');\n");
    pm_test::ProgramRun r;
    {
        const pm_test::FileSizeLimit limit(4096);
        r = run({"again.m"});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pmhost: <dir>/again.m:2: cannot write x.png: File too large [Corvex:plot:CannotWrite]\n"
                     "  at <dir>/again.m:2:1 in again\n");
    EXPECT_EQ(pm_test::file_bytes(folder.path("x.png")), earlier);
    EXPECT_TRUE(pm_test::new_files_left(folder.str()).empty());
}

TEST_F(Pmhost, CommandLineErrors) {
    const pm_test::ProgramRun none = run({});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "pmhost: no script file given\nTry 'pmhost --help'.\n");
    const pm_test::ProgramRun missing = run({"absent.m"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "pmhost: cannot read absent.m: no such file\n");
    // A pipe or a device is named for what it is, and never read.
    ASSERT_EQ(::mkfifo(folder.path("pipe.m").c_str(), 0600), 0);
    for (const char* script : {"pipe.m", "/dev/null"}) {
        const pm_test::ProgramRun special = run({script});
        EXPECT_EQ(special.status, 1);
        EXPECT_EQ(special.err, std::string("pmhost: cannot read ") + script + ": it is not a regular file\n");
    }
    // After "--" a name that starts with a dash is the script.
    langhost_test::writeFile(folder.path("-dash.m"), "disp('dash')\n");
    const pm_test::ProgramRun dash = run({"--", "-dash.m"});
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out, "dash\n");
}

// A run that SIGINT or SIGTERM ends, busy in a loop of the interpreter, takes its scratch
// folder with it (translated files, links inside it left unfollowed) and ends by that signal.
TEST_F(Pmhost, AnEndingSignalRemovesTheScratchFolder) {
    langhost_test::writeFile(folder.path("busy.m"),
                             "d = foundation.mechanical.translational;\nmkdir(argv{1});\nx = 0;\n"
                             "while true\n  x = x + 1;\nend\n");
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::string name = std::to_string(signal);
        const std::string tmp = folder.path("tmp" + name), outside = folder.path("outside" + name);
        fs::create_directories(tmp);
        fs::create_directories(outside);
        langhost_test::writeFile(outside + "/keep", "kept");
        const ScopedVariable tmpdir("TMPDIR", tmp);
        const std::string ready = folder.path("ready" + name);
        const pid_t pid = startPmhost({"busy.m", ready}, folder.str());
        ASSERT_GT(pid, 0);
        const fs::path scratch = fs::path(tmp) / ("pmhost_" + std::to_string(pid));
        ASSERT_TRUE(eventually([&] { return fs::exists(ready); })) << name;
        EXPECT_FALSE(fs::is_empty(scratch / "prefs" / "dynavo" / "cache")) << name;
        fs::create_directory_symlink(outside, scratch / "link");
        ::kill(pid, signal);
        const int raw = waitFor(pid);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << name << ": status " << raw;
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch))) << scratch;
        EXPECT_EQ(langhost_test::readFile(outside + "/keep"), "kept") << name;
    }
}

// A run first removes the scratch folders that ended runs of this user's left behind, and
// nothing else of that naming: not a live process's folder, not a link named so, nor what
// a link inside a removed folder leads to.
TEST_F(Pmhost, AtItsStartTheFoldersOfEndedRunsAreReclaimed) {
    const fs::path tmp = folder.path("tmp"), outside = folder.path("outside");
    fs::create_directories(outside);
    langhost_test::writeFile((outside / "keep").string(), "kept");
    const fs::path stale = tmp / ("pmhost_" + std::to_string(endedProcess()));
    fs::create_directories(stale / "modules" / "deeper");
    langhost_test::writeFile((stale / "modules" / "deeper" / "lib.so").string(), "x");
    fs::create_directory_symlink(outside, stale / "link");
    const fs::path live = tmp / ("pmhost_" + std::to_string(::getpid()));
    fs::create_directories(live);
    langhost_test::writeFile((live / "file").string(), "x");
    const fs::path linked = tmp / ("pmhost_" + std::to_string(endedProcess()));
    fs::create_directory_symlink(outside, linked);
    const fs::path unlike = tmp / ("pmhost_0" + std::to_string(endedProcess()));
    fs::create_directories(unlike);

    langhost_test::writeFile(folder.path("quick.m"), "disp('ran')\n");
    const ScopedVariable tmpdir("TMPDIR", tmp.string());
    const pm_test::ProgramRun r = run({"quick.m"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
    EXPECT_TRUE(fs::exists(live / "file"));
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_TRUE(fs::is_directory(unlike));
    EXPECT_EQ(langhost_test::readFile((outside / "keep").string()), "kept");
    // The run's own folder went at its end: the three planted ones are left.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 3);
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

// An electrical and a rotational domain written as a user writes them, in the units of the
// runner's registry: a source of 50 percent of 3 V charging 5 uF through 2 kOhm from rest, whose script first
// defines by hand units the registry holds, and an inertia of 200 kg*cm^2 on a torsion spring of
// 4 N*m/rad and a damper of 50 mN*m*s/rad, released from a twist of 10 deg. Its torque is a
// member named t. Both against their closed forms.
const char* const kCircuitFiles[][2] = {
    {"+elec/electrical.dnv", "domain electrical\n  variables\n    v = {0, 'V'};\n  end\n"
                             "  throughs\n    i = {0, 'A'};\n  end\nend\n"},
    {"+elec/Branch.dnv", "component Branch\n  nodes\n    p = elec.electrical;\n    n = elec.electrical;\n  end\n"
                         "  variables\n    v = {0, 'V'};\n    i = {0, 'A'};\n  end\n"
                         "  function setup\n    across(v, p.v, n.v);\n    through(i, p.i, n.i);\n  end\nend\n"},
    {"+elec/Resistor.dnv", "component Resistor < elec.Branch\n  parameters\n    R = {1, 'kOhm'};\n  end\n"
                           "  equation\n    v == R * i;\n  end\nend\n"},
    {"+elec/Capacitor.dnv", "component Capacitor < elec.Branch\n  parameters\n    C = {1, 'uF'};\n  end\n"
                            "  equation\n    C * der(v) == i;\n  end\nend\n"},
    {"+elec/Source.dnv", "component Source < elec.Branch\n  parameters\n    V0 = {1, 'V'};\n    share = {1, '1'};\n  end\n"
                         "  equation\n    v == share * V0;\n  end\nend\n"},
    {"+rot/rotational.dnv", "domain rotational\n  variables\n    w = {0, 'rad/s'};\n  end\n"
                            "  throughs\n    t = {0, 'N*m'};\n  end\nend\n"},
    {"+rot/Branch.dnv", "component Branch\n  nodes\n    p = rot.rotational;\n    n = rot.rotational;\n  end\n"
                        "  variables\n    w = {0, 'rad/s'};\n    t = {0, 'N*m'};\n  end\n"
                        "  function setup\n    across(w, p.w, n.w);\n    through(t, p.t, n.t);\n  end\nend\n"},
    {"+rot/Inertia.dnv", "component Inertia\n  parameters\n    J = {1, 'kg*m^2'};\n  end\n"
                         "  nodes\n    A = rot.rotational;\n  end\n"
                         "  variables\n    w = {0, 'rad/s'};\n    t = {0, 'N*m'};\n  end\n"
                         "  function setup\n    across(w, A.w);\n    through(t, A.t);\n  end\n"
                         "  equation\n    J * der(w) == t;\n  end\nend\n"},
    {"+rot/Spring.dnv", "component Spring < rot.Branch\n  parameters\n    k = {1, 'N*m/rad'};\n"
                        "    phi0 = {0, 'rad'};\n  end\n  variables\n    phi = {0, 'rad'};\n  end\n"
                        "  function setup\n    phi = phi0;\n  end\n"
                        "  equation\n    der(phi) == w;\n    t == k * phi;\n  end\nend\n"},
    {"+rot/Damper.dnv", "component Damper < rot.Branch\n  parameters\n    b = {1, 'N*m*s/rad'};\n  end\n"
                        "  equation\n    t == b * w;\n  end\nend\n"},
    {"circuits.m",
     "dm_kqi(1, 'current', 'A');\n"
     "dm_kqi(3, 'V', 1, 'kg*m^2/(A*s^3)'); dm_kqi(3, 'Ohm', 1, 'V/A'); dm_kqi(3, 'kOhm', 1000, 'Ohm');\n"
     "dm_kqi(3, 'F', 1, 'A*s/V'); dm_kqi(3, 'uF', 1e-6, 'F');\n"
     "net = RozizarAdizir.Network('rc');\n"
     "a = net.node('a', elec.electrical); b = net.node('b', elec.electrical);\n"
     "s = net.element('s', elec.Source); s.V0 = {3, 'V'}; s.share = {50, 'percent'};\n"
     "r = net.element('r', elec.Resistor); r.R = {2, 'kOhm'};\n"
     "c = net.element('c', elec.Capacitor); c.C = {5, 'uF'};\n"
     "net.connect(s.p, a); net.connect(s.n); net.connect(r.p, a); net.connect(r.n, b);\n"
     "net.connect(c.p, b); net.connect(c.n);\n"
     "dae = net.build.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
     "[t, ~, y] = ne_kqi(18, dae, 'ida', [0 0.05], struct('RelTol', 1e-10, 'AbsTol', 1e-10));\n"
     "data = dae.VariableData;\n"
     "fprintf('rc %.17g %.17g\\n', [t y(:, strcmp({data.path}, 'rc.c.v'))]');\n"
     "net = RozizarAdizir.Network('rot');\n"
     "n = net.node('n', rot.rotational);\n"
     "j = net.element('j', rot.Inertia); j.J = {200, 'kg*cm^2'};\n"
     "k = net.element('k', rot.Spring); k.k = {4, 'N*m/rad'}; k.phi0 = {10, 'deg'};\n"
     "d = net.element('d', rot.Damper); d.b = {50, 'mN*m*s/rad'};\n"
     "net.connect(j.A, n); net.connect(k.p, n); net.connect(k.n); net.connect(d.p, n); net.connect(d.n);\n"
     "dae = net.build.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
     "[t, ~, y] = ne_kqi(18, dae, 'ida', [0 2], struct('RelTol', 1e-10, 'AbsTol', 1e-10));\n"
     "p = {dae.VariableData.path};\n"
     "fprintf('rot %.17g %.17g %.17g\\n', [t y(:, strcmp(p, 'rot.k.phi')) y(:, strcmp(p, 'rot.j.w'))]');\n"},
};

TEST_F(Pmhost, ElectricalAndRotationalNetworksInTheRegistrysUnitsFollowTheirClosedForms) {
    writeFiles(kCircuitFiles);
    const pm_test::ProgramRun r = run({"circuits.m"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // v = V0 (1 - exp(-t/(R C))) with R C = 10 ms; phi = phi0 exp(-s t) (cos(wd t) + s/wd sin(wd t))
    // and w its derivative, s = b/(2 J) and wd^2 = k/J - s^2, in rad and rad/s.
    const double J = 0.02, k = 4, b = 0.05, phi0 = 10 * M_PI / 180, s = b / (2 * J), w0 = std::sqrt(k / J),
                 wd = std::sqrt(w0 * w0 - s * s);
    std::istringstream lines(r.out);
    std::string kind;
    std::size_t samples[2] = {0, 0};
    double last[2] = {0, 0}, worst[2] = {0, 0};
    for (double t, x, w; lines >> kind >> t >> x;) {
        if (kind == "rc") {
            ++samples[0];
            last[0] = t;
            worst[0] = std::max(worst[0], std::abs(x - 1.5 * (1 - std::exp(-t / 0.01))));
            continue;
        }
        ASSERT_EQ(kind, "rot");
        ASSERT_TRUE(lines >> w);
        ++samples[1];
        last[1] = t;
        const double decay = std::exp(-s * t);
        worst[1] = std::max({worst[1], std::abs(x - phi0 * decay * (std::cos(wd * t) + s / wd * std::sin(wd * t))),
                             std::abs(w + phi0 * w0 * w0 / wd * decay * std::sin(wd * t)) / w0});
    }
    EXPECT_GT(samples[0], 50u);
    EXPECT_GT(samples[1], 50u);
    EXPECT_EQ(last[0], 0.05);
    EXPECT_EQ(last[1], 2);
    EXPECT_LT(worst[0], 1e-8) << "of 1.5 V";
    EXPECT_LT(worst[1], 1e-8) << "of 0.17 rad";
}

// Networks that switch, written as a user writes them: a sine source of amplitude A and 50 Hz
// feeding a capacitor parallel to a resistor through a half-wave rectifier (a piecewise-linear
// diode, Ron = 0.5 Ohm on, 1 nS off, 100 uF, 1 kOhm), a full-wave bridge of four (47 uF, 220 Ohm)
// or a resistor of 10 Ohm forward and 10 kOhm backward (10 or 100 uF, 1 kOhm), 20 periods.
const char* const kSwitchingFiles[][2] = {
    {"+sw/electrical.dnv", "domain electrical\n  variables\n    v = {0, 'V'};\n  end\n"
                           "  throughs\n    i = {0, 'A'};\n  end\nend\n"},
    {"+sw/Branch.dnv", "component Branch\n  nodes\n    p = sw.electrical;\n    n = sw.electrical;\n  end\n"
                       "  variables\n    v = {0, 'V'};\n    i = {0, 'A'};\n  end\n"
                       "  function setup\n    across(v, p.v, n.v);\n    through(i, p.i, n.i);\n  end\nend\n"},
    {"+sw/Resistor.dnv", "component Resistor < sw.Branch\n  parameters\n    R = {1, 'Ohm'};\n  end\n"
                         "  equation\n    v == R * i;\n  end\nend\n"},
    {"+sw/Capacitor.dnv", "component Capacitor < sw.Branch\n  parameters\n    C = {1, 'F'};\n  end\n"
                          "  equation\n    C * der(v) == i;\n  end\nend\n"},
    {"+sw/SineVoltage.dnv", "component SineVoltage < sw.Branch\n  parameters\n    A = {1, 'V'};\n"
                            "    f = {50, 'Hz'};\n  end\n  equation\n    v == A * sin(2 * pi * f * time);\n  end\nend\n"},
    {"+sw/Diode.dnv", "component Diode < sw.Branch\n  parameters\n    Ron = {0.5, 'Ohm'};\n    Goff = {1e-9, '1/Ohm'};\n"
                      "  end\n  equation\n    if v > 0\n      v == Ron * i;\n    else\n      i == Goff * v;\n    end\n"
                      "  end\nend\n"},
    {"+sw/SwitchedResistor.dnv", "component SwitchedResistor < sw.Branch\n  parameters\n    Rf = {10, 'Ohm'};\n"
                                 "    Rr = {10, 'kOhm'};\n  end\n  equation\n    if i > 0\n      v == Rf * i;\n"
                                 "    else\n      v == Rr * i;\n    end\n  end\nend\n"},
    {"switching.m",
     "dm_kqi(1, 'current', 'A');\n"
     "dm_kqi(3, 'V', 1, 'kg*m^2/(A*s^3)'); dm_kqi(3, 'Ohm', 1, 'V/A'); dm_kqi(3, 'kOhm', 1000, 'Ohm');\n"
     "dm_kqi(3, 'F', 1, 'A*s/V'); dm_kqi(3, 'uF', 1e-6, 'F'); dm_kqi(3, 'Hz', 1, '1/s');\n"
     "kind = argv{1}; A = str2double(argv{2}); solver = argv{3}; tol = str2double(argv{4});\n"
     "if strcmp(argv{5}, 'off'), ne_kqi(20, false); end\n"
     "net = RozizarAdizir.Network('sw');\n"
     "a = net.node('a', sw.electrical); p = net.node('p', sw.electrical); n = [];\n"
     "s = net.element('s', sw.SineVoltage); s.A = {A, 'V'}; net.connect(s.p, a); net.connect(s.n);\n"
     "c = net.element('c', sw.Capacitor); r = net.element('r', sw.Resistor); r.R = {1, 'kOhm'};\n"
     "switch kind\n"
     "  case 'halfwave'\n"
     "    d = net.element('d', sw.Diode); net.connect(d.p, a); net.connect(d.n, p); c.C = {100, 'uF'};\n"
     "  case 'bridge'\n"
     "    n = net.node('n', sw.electrical);\n"
     "    ends = {a, p; [], p; n, a; n, []};\n"
     "    for k = 1:4\n"
     "      d = net.element(sprintf('d%d', k), sw.Diode);\n"
     "      if isempty(ends{k, 1}), net.connect(d.p); else, net.connect(d.p, ends{k, 1}); end\n"
     "      if isempty(ends{k, 2}), net.connect(d.n); else, net.connect(d.n, ends{k, 2}); end\n"
     "    end\n"
     "    c.C = {47, 'uF'}; r.R = {220, 'Ohm'};\n"
     "  otherwise\n"
     "    d = net.element('d', sw.SwitchedResistor); net.connect(d.p, a); net.connect(d.n, p);\n"
     "    c.C = {str2double(kind(9:end)), 'uF'};\n"
     "end\n"
     "net.connect(c.p, p); net.connect(r.p, p);\n"
     "if isempty(n), net.connect(c.n); net.connect(r.n); else, net.connect(c.n, n); net.connect(r.n, n); end\n"
     "dae = net.build.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
     "if strcmp(solver, 'ida'), q = struct('RelTol', tol, 'AbsTol', 1e-3 * tol); else, q = struct('FixedStepSize', tol); end\n"
     "[t, ~, y] = ne_kqi(18, dae, solver, [0 0.4], q);\n"
     "fprintf('%.17g %.17g\\n', [t y(:, strcmp({dae.VariableData.path}, 'sw.c.v'))]');\n"},
};

// The capacitor's voltage v of one of those networks, found apart from the solvers: in each set
// of modes the network is linear, C v' = -a v + b A sin(w t), whose closed form runs from switch
// to switch; a switch is where a signal (a diode's voltage, the switched resistor's current)
// leaves its mode's side, found on a fine grid of the closed form and bisected to rounding, and
// the new modes are those whose signals agree with them there, a signal exactly at zero taking
// the side it leaves to.
class SwitchedReference {
public:
    static constexpr int kMaxSignals = 4;
    // C v' and the signals at (v, vs) in the given modes (true: on, forward); all are linear.
    using Network = void (*)(const bool* modes, double v, double vs, double& charging, double* signals);

    SwitchedReference(Network network, int signals, double C, double A, double end) : fNet(network), fK(signals),
                                                                                     fC(C), fA(A) {
        double t = 0, v = 0;
        bool modes[kMaxSignals] = {false, false, false, false};
        settle(modes, t, v);
        while (t < end) {
            const Stretch s = stretch(modes, t, v);
            fStretches.push_back(s);
            // The first point of the grid where a signal has left its side, then bisection.
            const double grid = 2e-6;
            double lo = t, hi = t + grid;
            while (hi < end && !leaves(s, modes, hi)) lo = hi, hi += grid;
            if (hi >= end) break;
            for (int k = 0; k < 200 && hi - lo > 4e-16 * hi; ++k) {
                const double mid = lo + (hi - lo) / 2;
                (leaves(s, modes, mid) ? hi : lo) = mid;
            }
            v = along(s, hi);
            t = hi;
            settle(modes, t, v);
            ++fSwitches;
        }
    }

    double voltage(double t) const {
        auto s = std::upper_bound(fStretches.begin(), fStretches.end(), t,
                                  [](double at, const Stretch& x) { return at < x.from; });
        return along(*(s - 1), t);
    }
    int switches() const { return fSwitches; }
    // The times of the switches, in order.
    std::vector<double> switchTimes() const {
        std::vector<double> times;
        for (std::size_t k = 1; k < fStretches.size(); ++k) times.push_back(fStretches[k].from);
        return times;
    }

private:
    struct Stretch {
        double from, v0, lambda, beta;
    };
    static constexpr double kW = 2 * M_PI * 50;
    double source(double t) const { return fA * std::sin(kW * t); }
    Stretch stretch(const bool* modes, double t, double v) const {
        double c1 = 0, c0 = 0, g[kMaxSignals];
        fNet(modes, 1, 0, c1, g);
        fNet(modes, 0, 1, c0, g);
        return {t, v, -c1 / fC, c0 / fC};
    }
    // v' = -lambda v + beta A sin(w t): the forced response and the decay towards it.
    double along(const Stretch& s, double t) const {
        auto forced = [&](double at) {
            return s.beta * fA * (s.lambda * std::sin(kW * at) - kW * std::cos(kW * at)) / (s.lambda * s.lambda + kW * kW);
        };
        return forced(t) + (s.v0 - forced(s.from)) * std::exp(-s.lambda * (t - s.from));
    }
    bool leaves(const Stretch& s, const bool* modes, double t) const {
        double charging, g[kMaxSignals];
        fNet(modes, along(s, t), source(t), charging, g);
        for (int k = 0; k < fK; ++k)
            if (modes[k] ? g[k] <= 0 : g[k] > 0) return true;
        return false;
    }
    // The modes at (t, v) that their signals agree with; a signal at zero (below rounding of the
    // amplitude) is on where it grows in those modes.
    void settle(bool* modes, double t, double v) const {
        for (int pass = 0; pass < 16; ++pass) {
            double charging, g[kMaxSignals], rate[kMaxSignals], ahead[kMaxSignals];
            fNet(modes, v, source(t), charging, g);
            const double dt = 1e-9;
            fNet(modes, v + dt * charging / fC, source(t + dt), charging, ahead);
            bool changed = false;
            for (int k = 0; k < fK; ++k) {
                rate[k] = ahead[k] - g[k];
                const bool on = std::fabs(g[k]) > 1e-12 * fA ? g[k] > 0 : rate[k] > 0;
                changed = changed || on != modes[k];
                modes[k] = on;
            }
            if (!changed) return;
        }
    }

    Network fNet;
    int fK;
    double fC, fA;
    std::vector<Stretch> fStretches;
    int fSwitches = 0;
};

constexpr double kRon = 0.5, kGoff = 1e-9;

void halfWave(const bool* on, double v, double vs, double& charging, double* g) {
    const double G = on[0] ? 1 / kRon : kGoff;
    charging = G * (vs - v) - v / 1000;
    g[0] = vs - v;
}

void bridge(const bool* on, double v, double vs, double& charging, double* g) {
    double G[4];
    for (int k = 0; k < 4; ++k) G[k] = on[k] ? 1 / kRon : kGoff;
    // The load's lower node n from the balance of the currents through the diodes.
    const double n = ((G[0] + G[2]) * vs - (G[0] + G[1]) * v) / (G[0] + G[1] + G[2] + G[3]);
    const double p = n + v;
    charging = G[0] * (vs - p) - G[1] * p - v / 220;
    g[0] = vs - p;
    g[1] = -p;
    g[2] = n - vs;
    g[3] = n;
}

void switchedResistor(const bool* on, double v, double vs, double& charging, double* g) {
    const double G = on[0] ? 1 / 10.0 : 1 / 1e4;
    charging = G * (vs - v) - v / 1000;
    g[0] = G * (vs - v);
}

struct SwitchingCase {
    const char* network;
    SwitchedReference::Network reference;
    int signals;
    double C;
    int switches;            // in the 20 periods
    const char* elimination;  // of variables, "on" or "off"
};

// Each network at RelTol 1e-4 to 1e-10 (AbsTol a thousandth of it) follows the reference, and,
// being linear in the amplitude, takes as many steps at 10 V as at 1 V (within a half) with the
// same relative error; backward Euler at a fixed step follows it to its first order. What the
// switches add is held to the tolerance: across each switch, from the last sample before it to
// the first after it, the error relative to the amplitude changes by less than RelTol. The
// error itself is IDA's global error, the sum of the local errors it holds to RelTol step by
// step, which grows through a stretch between switches as it does where nothing switches: 100 uF
// fed through 10 Ohm beside 1 kOhm, its 10 Ohm written with a signal that never changes sign
// (so solved as these are), ends 1 to 8 times RelTol off its closed form at these tolerances,
// and the switching networks, whose stretches of slow discharge are longer, 1 to 16 times. The
// bound is twenty times RelTol. The bridge runs with variable elimination off as well: what the
// solver finds does not hang on how the equations were reduced (at rest from zero, its first step
// spans the 20 periods, where the states are back at zero, to rounding or exactly).
TEST_F(Pmhost, SwitchingNetworksFollowAReferenceThatRestartsAtEverySwitchAtEveryTolerance) {
    writeFiles(kSwitchingFiles);
    const SwitchingCase cases[] = {
        {"halfwave", &halfWave, 1, 100e-6, 39, "on"},
        {"bridge", &bridge, 4, 47e-6, 79, "on"},
        {"bridge", &bridge, 4, 47e-6, 79, "off"},
        {"resistor10", &switchedResistor, 1, 10e-6, 39, "on"},
        {"resistor100", &switchedResistor, 1, 100e-6, 39, "on"},
    };
    struct Run {
        const char* solver;
        double tolerance;  // RelTol, or the fixed step
        double bound;      // of the error relative to the amplitude
    };
    const Run runs[] = {{"ida", 1e-4, 2e-3}, {"ida", 1e-6, 2e-5}, {"ida", 1e-8, 2e-7},
                        {"ida", 1e-10, 2e-9}, {"beuler", 1e-5, 1e-3}};
    for (const SwitchingCase& c : cases)
        for (const Run& run : runs) {
            std::size_t samples[2] = {0, 0};
            double worst[2] = {0, 0};
            const double amplitudes[2] = {1, 10};
            for (int k = 0; k < 2; ++k) {
                const double A = amplitudes[k];
                const std::string what = std::string(c.network) + " " + run.solver + " " +
                                         std::to_string(run.tolerance) + " at " + std::to_string(A) +
                                         " V, elimination " + c.elimination;
                char tolerance[32];
                std::snprintf(tolerance, sizeof tolerance, "%g", run.tolerance);
                const pm_test::ProgramRun r =
                    this->run({"switching.m", c.network, A == 1 ? "1" : "10", run.solver, tolerance, c.elimination});
                ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
                const SwitchedReference exact(c.reference, c.signals, c.C, A, 0.4);
                ASSERT_EQ(exact.switches(), c.switches) << what;
                std::istringstream lines(r.out);
                double last = 0;
                const std::vector<double> switchTimes = exact.switchTimes();
                std::size_t next = 0;  // the next switch
                double before = 0;     // the error at the last sample before it
                double jump = 0;       // the largest change of the error across a switch
                for (double t, v; lines >> t >> v;) {
                    ++samples[k];
                    last = t;
                    const double error = (v - exact.voltage(t)) / A;
                    worst[k] = std::max(worst[k], std::abs(error));
                    if (next < switchTimes.size() && t >= switchTimes[next]) {
                        jump = std::max(jump, std::abs(error - before));
                        while (next < switchTimes.size() && t >= switchTimes[next]) ++next;
                    }
                    before = error;
                }
                EXPECT_EQ(last, 0.4) << what;
                EXPECT_LT(worst[k], run.bound) << what;
                if (std::string(run.solver) == "ida") {
                    EXPECT_LT(jump, run.tolerance) << what;
                }
            }
            const std::string what = std::string(c.network) + " " + run.solver + " " + std::to_string(run.tolerance) +
                                     ", elimination " + c.elimination;
            std::printf("%s: %zu and %zu samples, relative errors %.3g and %.3g\n", what.c_str(), samples[0],
                        samples[1], worst[0], worst[1]);
            EXPECT_LT(samples[1], 1.5 * samples[0]) << what;
            EXPECT_LT(samples[0], 1.5 * samples[1]) << what;
        }
}

// Beside the switching networks' components: a DC source, a sine current source, an inductor, and
// a rotational domain with an inertia and a rigid rack (v = r w, t = -r f) to the library's
// translational mass.
const char* const kHigherIndexFiles[][2] = {
    {"+sw/DCVoltage.dnv",
     "component DCVoltage < sw.Branch\n  parameters\n    V0 = {1, 'V'};\n  end\n"
     "  equation\n    v == V0;\n  end\nend\n"},
    {"+sw/SineCurrent.dnv",
     "component SineCurrent < sw.Branch\n  parameters\n    A = {1, 'A'};\n"
     "    f = {50, 'Hz'};\n  end\n  equation\n    i == A * sin(2 * pi * f * time);\n  end\nend\n"},
    {"+sw/Inductor.dnv",
     "component Inductor < sw.Branch\n  parameters\n    L = {1, 'H'};\n  end\n"
     "  equation\n    L * der(i) == v;\n  end\nend\n"},
    {"+rk/rotational.dnv",
     "domain rotational\n  variables\n    w = {0, 'rad/s'};\n  end\n"
     "  throughs\n    t = {0, 'N*m'};\n  end\nend\n"},
    {"+rk/Inertia.dnv",
     "component Inertia\n  parameters\n    J = {1, 'kg*m^2'};\n  end\n"
     "  nodes\n    A = rk.rotational;\n  end\n  variables\n    w = {0, 'rad/s'};\n    t = {0, 'N*m'};\n"
     "  end\n  function setup\n    across(w, A.w);\n    through(t, A.t);\n  end\n"
     "  equation\n    J * der(w) == t;\n  end\nend\n"},
    {"+rk/Rack.dnv",
     "component Rack\n  parameters\n    r = {0.1, 'm'};\n  end\n"
     "  nodes\n    R = rk.rotational;\n    T = foundation.mechanical.translational;\n  end\n"
     "  variables\n    w = {0, 'rad/s'};\n    t = {0, 'N*m'};\n    v = {0, 'm/s'};\n    f = {0, 'N'};\n  end\n"
     "  function setup\n    across(w, R.w);\n    through(t, R.t);\n    across(v, T.v);\n"
     "    through(f, T.f);\n  end\n  equation\n    v == r * w;\n    t == -r * f;\n  end\nend\n"},
};

// An inertia of 0.01 kg*m^2 driving through a rack of 0.1 m a mass of 2 kg on a damper of
// 5 N*s/m to the reference, the inertia at w0, the mass at v0.
std::string rack(const std::string& w0, const std::string& v0) {
    const std::string nodes =
        "a = net.node('a', rk.rotational); b = net.node('b', foundation.mechanical.translational); ";
    const std::string elements =
        "k = net.element('k', rk.Rack); d = net.element('d', foundation.mechanical.Damper); "
        "d.b = {5, 'N*s/m'}; j = net.element('j', rk.Inertia); j.J = {0.01, 'kg*m^2'}; "
        "m = net.element('m', foundation.mechanical.Mass); m.m = {2, 'kg'}; ";
    const std::string connections =
        "net.connect(j.A, a); net.connect(k.R, a); net.connect(k.T, b); net.connect(m.M, b); "
        "net.connect(d.p, b); net.connect(d.n);";
    return nodes + elements + "j.w = " + w0 + "; m.v = " + v0 + "; " + connections;
}

// A network whose equations fix a differential state outright (a sine voltage across a
// capacitor, a sine current through an inductor) is of index 2, which the index reduction does
// not bring down for equations with a source term: when "ida" fails on it, the failure is led
// by the elements and the states. A start whose initial values break such equations (a DC
// source across a capacitor at 0 V), or the constraint that the index reduction found (a rigid
// rack with the inertia at 1000 rpm and the mass at rest, a mass held by a reference yet moving),
// is refused naming the states and the elements, ten of them in a few names and a count. The
// consistent starts of the same networks run: the capacitor stays at the source's 10 V, and the
// rack decays as one body, w = w0 exp(-b r^2 t / (J + m r^2)), within twenty times RelTol (IDA's
// global error, as for the switching networks).
TEST_F(Pmhost, HigherIndexNetworksAndStartsThatBreakTheirEquationsNameTheirElementsAndStates) {
    writeFiles(kSwitchingFiles);
    writeFiles(kHigherIndexFiles);
    const std::string capacitor =
        "a = net.node('a', sw.electrical); c = net.element('c', sw.Capacitor); "
        "c.C = {100, 'uF'}; net.connect(c.p, a); net.connect(c.n); ";
    struct Case {
        const char* what;
        std::string elements;  // on the script's second line
        const char* solver;
        const char* error;  // the first line of standard error after "pmhost: <dir>/case.m:4: "
    };
    const Case cases[] = {
        {"a sine voltage across a capacitor",
         capacitor +
             "s = net.element('s', sw.SineVoltage); s.A = {10, 'V'}; net.connect(s.p, a); net.connect(s.n);",
         "ida",
         "The equations of 's' fix the differential state 'c.v' outright, which raises the network's index above 1. "
         "Minimum step size failure at t: 0.000000 [NESolvr:step:MinStepFailure]"},
        {"a sine current in series with an inductor",
         "a = net.node('a', sw.electrical); b = net.node('b', sw.electrical); s = net.element('s', sw.SineCurrent); "
         "s.A = {2, 'A'}; l = net.element('l', sw.Inductor); l.L = {10, 'mH'}; r = net.element('r', sw.Resistor); "
         "r.R = {5, 'Ohm'}; net.connect(s.p, a); net.connect(s.n); net.connect(l.p, a); net.connect(l.n, b); "
         "net.connect(r.p, b); net.connect(r.n);",
         "ida",
         "The equations of 's' fix the differential state 'l.i' outright, which raises the network's index above 1. "
         "Minimum step size failure at t: 0.000000 [NESolvr:step:MinStepFailure]"},
        {"a DC source across a capacitor at 0 V",
         capacitor +
             "s = net.element('s', sw.DCVoltage); s.V0 = {10, 'V'}; net.connect(s.p, a); net.connect(s.n);",
         "ida",
         "The initial value of 'c.v' breaks the equations of 's', which fix it. Can not solve for initial condition "
         "[NE:NeSysOde:IC]"},
        {"the same under backward Euler",
         capacitor +
             "s = net.element('s', sw.DCVoltage); s.V0 = {10, 'V'}; net.connect(s.p, a); net.connect(s.n);",
         "beuler",
         "The initial value of 'c.v' breaks the equations of 's', which fix it. Can not solve for initial condition "
         "[NE:NeSysOde:IC]"},
        {"ten DC sources across their capacitors at 0 V",
         "for k = 1:10, a = net.node(sprintf('a%d', k), sw.electrical); c = net.element(sprintf('c%d', k), sw.Capacitor); "
         "net.connect(c.p, a); net.connect(c.n); s = net.element(sprintf('s%d', k), sw.DCVoltage); "
         "net.connect(s.p, a); net.connect(s.n); end",
         "ida",
         "The initial values of 'c1.v', 'c2.v', 'c3.v', 'c4.v', 'c5.v', 'c6.v', 'c7.v', 'c8.v' and 2 more break the "
         "equations of 's1', 's2', 's3', 's4', 's5', 's6', 's7', 's8' and 2 more, which fix them. Can not solve for "
         "initial condition [NE:NeSysOde:IC]"},
        {"a rigid rack with the inertia at 1000 rpm and the mass at rest",
         rack("{1000, 'rpm'}", "{0, 'm/s'}"), "ida",
         "The initial values of 'j.w' and 'm.v' break the constraint that the equations of 'k' place on them. Can not "
         "solve for initial condition [NE:NeSysOde:IC]"},
        {"a mass held by a reference, moving",
         "n = net.node('n', foundation.mechanical.translational); m = net.element('m', foundation.mechanical.Mass); "
         "m.v = {1, 'm/s'}; net.connect(m.M, n); g = net.element('g', foundation.mechanical.Reference); "
         "net.connect(g.V, n);",
         "ida",
         "The initial value of 'm.v' breaks the constraint that the equations of 'g' place on it. Can not solve for "
         "initial condition [NE:NeSysOde:IC]"},
    };
    const std::string tail =
        "\ndae = net.build.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
        "[t, ~, y] = ne_kqi(18, dae, argv{1}, [0 0.04], struct('RelTol', 1e-6, 'AbsTol', 1e-9, 'FixedStepSize', 1e-4));\n";
    for (const Case& c : cases) {
        langhost_test::writeFile(folder.path("case.m"),
                                 "net = RozizarAdizir.Network('net');\n" + c.elements + tail);
        const pm_test::ProgramRun r = run({"case.m", c.solver});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, std::string("pmhost: <dir>/case.m:4: ") + c.error +
                             "\n  at <dir>/case.m:4:13 in case\n")
            << c.what;
    }

    // The consistent starts run: the capacitor at the source's 10 V, the rack as one body.
    langhost_test::writeFile(
        folder.path("consistent.m"),
        "net = RozizarAdizir.Network('net');\n" + capacitor +
            "c.v = {10, 'V'}; s = net.element('s', sw.DCVoltage); s.V0 = {10, 'V'}; net.connect(s.p, a); "
            "net.connect(s.n);\ndae = net.build.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
            "[t, ~, y] = ne_kqi(18, dae, 'ida', [0 0.04], struct('RelTol', 1e-8, 'AbsTol', 1e-11));\n"
            "fprintf('c %.17g %.17g\\n', [t y(:, strcmp({dae.VariableData.path}, 'net.c.v'))]');\n"
            "net = RozizarAdizir.Network('net');\n" +
            rack("{1000, 'rpm'}", "{1000 * 2 * pi / 60 * 0.1, 'm/s'}") +
            "\ndae = net.build.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
            "[t, ~, y] = ne_kqi(18, dae, 'ida', [0 2], struct('RelTol', 1e-8, 'AbsTol', 1e-11));\n"
            "p = {dae.VariableData.path};\n"
            "fprintf('rack %.17g %.17g %.17g\\n', [t y(:, strcmp(p, 'net.j.w')) y(:, strcmp(p, 'net.m.v'))]');\n");
    const pm_test::ProgramRun r = run({"consistent.m"});
    ASSERT_EQ(r.status, 0) << r.err;
    const double w0 = 1000 * 2 * M_PI / 60, rate = 5 * 0.01 / (0.01 + 2 * 0.01);
    std::istringstream lines(r.out);
    std::string kind;
    std::size_t samples[2] = {0, 0};
    double worst[2] = {0, 0}, last[2] = {0, 0};
    for (double t, x; lines >> kind >> t >> x;) {
        if (kind == "c") {
            ++samples[0];
            last[0] = t;
            worst[0] = std::max(worst[0], std::abs(x - 10));
            continue;
        }
        ASSERT_EQ(kind, "rack");
        double v = 0;
        ASSERT_TRUE(lines >> v);
        ++samples[1];
        last[1] = t;
        const double w = w0 * std::exp(-rate * t);
        worst[1] = std::max({worst[1], std::abs(x - w) / w0, std::abs(v - 0.1 * w) / (0.1 * w0)});
    }
    EXPECT_GT(samples[0], 1u);
    EXPECT_GT(samples[1], 50u);
    EXPECT_EQ(last[0], 0.04);
    EXPECT_EQ(last[1], 2);
    EXPECT_LT(worst[0], 1e-9) << "of 10 V";
    EXPECT_LT(worst[1], 2e-7) << "relative to w0 and r w0";
}

// An initial value in an affine unit is refused where it is given: a component's declaration at
// the language file's line, naming the variable, with the script's line that made the element
// below it; a value given to an element in the script at that line, naming the element's
// variable.
TEST_F(Pmhost, AnInitialValueInAnAffineUnitIsRefusedWhereItIsGiven) {
    const char* const files[][2] = {
        {"+th/thermal.dnv",
         "domain thermal\n  variables\n    T = {0, 'K'};\n  end\n  throughs\n    Q = {0, 'W'};\n"
         "  end\nend\n"},
        {"+th/Mass.dnv",
         "component Mass\n  parameters\n    C = {10, 'J/K'};\n  end\n  nodes\n    A = th.thermal;\n"
         "  end\n  variables\n    T = {293.15, 'K'};\n    Q = {0, 'W'};\n  end\n  function setup\n"
         "    across(T, A.T);\n    through(Q, A.Q);\n  end\n  equation\n    C * der(T) == Q;\n  end\nend\n"},
        {"+th/WarmMass.dnv",
         "component WarmMass\n  nodes\n    A = th.thermal;\n  end\n  variables\n"
         "    T = {25, 'degC'};\n    Q = {0, 'W'};\n  end\n  function setup\n    across(T, A.T);\n"
         "    through(Q, A.Q);\n  end\n  equation\n    der(T) == Q / {10, 'J/K'};\n  end\nend\n"},
    };
    writeFiles(files);
    const char* const message =
        "is given in 'degC'; an initial value cannot be given in an affine unit such as a temperature "
        "scale with an offset. [network_engine:initial_condition:AffineUnitsDisallowed]\n";
    struct Case {
        const char* what;
        const char* element;  // the script's second line
        const char* err;      // standard error, the message standing for "@"
    };
    const Case cases[] = {
        {"a declaration", "m = net.element('m', th.WarmMass);",
         "pmhost: <dir>/+th/WarmMass.dnv:6: The initial value of 'T' @  at <dir>/+th/WarmMass.dnv:6 in WarmMass\n"
         "  at <dir>/case.m:2:22 in case\n"},
        {"a value given in the script", "m = net.element('m', th.Mass); m.T = {20, 'degC'};",
         "pmhost: <dir>/case.m:2: The initial value of 'heat.m.T' @  at <dir>/case.m:2:33 in case\n"},
    };
    for (const Case& c : cases) {
        langhost_test::writeFile(
            folder.path("case.m"),
            std::string("net = RozizarAdizir.Network('heat'); a = net.node('a', th.thermal);\n") +
                c.element +
                " net.connect(m.A, a);\n"
                "dae = net.build.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n");
        const pm_test::ProgramRun r = run({"case.m"});
        std::string expected = c.err;
        expected.replace(expected.find('@'), 1, message);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, expected) << c.what;
    }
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
