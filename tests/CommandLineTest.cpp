// The command lines of every program the build makes: --help prints the usage on standard
// output, a wrong option is a usage error (status 2) reported on standard error, and a folder
// given where a file is read is named as a folder (status 1, or what the program's help says).
// Each program runs in an empty folder of its own, which must stay empty for --help and for a
// wrong option. Then inputs that particular programs cannot use, each with its status and
// message. Last, runs whose writes a full disk cuts short: they fail with a message and leave
// the files an earlier run wrote as they were.
#include "tests/ProgramRun.hpp"
#include "tests/FailingWrites.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    int help_status;        // partrun and carfit end with 1 after their help
    const char* help_text;  // the help begins with this
    // Arguments that name a folder ("@" is replaced by one) where a file is read; empty when
    // the program reads no file named on its command line.
    // "$SRC" is replaced by the source tree.
    std::vector<std::string> folder_args;
    const char* folder_message;  // then on standard error
    int folder_status = 1;
};

const char* const kCatalogue = "$SRC/platform/pmmsg/catalogues/dnvl.txt";

const std::vector<Program>& programs() {
    static const std::vector<Program> table = {
        {"partrun", 1, "Command line options:\n",
         {"--conf-file", "@", "--mode", "2", "--first-idx", "0", "--last-idx", "0",
          "--rfconf-file", "@", "--classifier-xml", "@"},
         "the experiment file given to --conf-file, @, is a folder, not a file"},
        {"carfit", 1, "Command line options:\n",
         {"--image-list-file", "@", "--conf-file", "@", "--image-no", "0", "--hypo-no", "0",
          "--invert-vp", "0", "--object-class", "0"},
         "cannot open configuration file '@': it is a folder, not a file"},
        {"cxddump", 0, "usage: cxddump FILE...\n", {"@"}, "@: cannot open: is a directory"},
        {"car_demo_train", 0, "Command line options:\n",
         {"--conf-file", "@", "--rfconf-file", "@", "--classifier-xml", "@/forest.xml"},
         "@ is a folder, not a file"},
        {"car_demo_data", 0, "usage: car_demo_data model FOLDER\n",
         {"compare", "@", "--image-no", "0"},
         "cannot read @/scene.txt: it is a folder, not a file"},
        {"partrun_bench", 0, "usage: partrun_bench [WORK-FOLDER]\n", {}, ""},
        {"carfit_bench", 0, "usage: carfit_bench [WORK-FOLDER [REPETITIONS]]\n", {}, ""},
        {"edgemap_demo", 0, "usage: edgemap_demo [output-folder]\n", {}, ""},
        {"pm_foundation_demo", 0, "usage: pm_foundation_demo\n", {}, ""},
        {"pm_netsolver_demo", 0, "usage: pm_netsolver_demo\n", {}, ""},
        {"netsolver_bench", 0, "usage: netsolver_bench ", {}, ""},
        {"nethost_bench", 0, "usage: nethost_bench ", {}, ""},
        {"pm_netkernel_demo", 0, "usage: pm_netkernel_demo\n", {}, ""},
        {"pm_netkernel_network_demo", 0, "usage: pm_netkernel_network_demo\n", {}, ""},
        {"pm_netkernel_dynsys_demo", 0, "usage: pm_netkernel_dynsys_demo\n", {}, ""},
        {"netkernel_bench", 0, "usage: netkernel_bench ", {}, ""},
        {"pm_netkernel_simulation_demo", 0, "usage: pm_netkernel_simulation_demo\n", {}, ""},
        {"pm_ircodegen_demo", 0, "usage: pm_ircodegen_demo [OUTPUT-FOLDER]\n", {}, ""},
        {"pm_lang_demo", 0, "usage: pm_lang_demo CATALOGUE FILE\n", {kCatalogue, "@"},
         "pm_lang_demo: cannot read @: it is a folder, not a file", 2},
        {"pm_langhost_demo", 0, "usage: pm_langhost_demo CATALOGUE FILE.dnv OUTPUT-FOLDER\n",
         {kCatalogue, "@", "@"}, "pm_langhost_demo: cannot read @: it is a folder, not a file"},
        {"pm_langtrans_demo", 0, "usage: pm_langtrans_demo CATALOGUE FILE\n", {"@", "@"},
         "pm_langtrans_demo: cannot read the catalogue @: it is a folder, not a file", 2},
        {"pm_hostctx_demo", 0, "usage: pm_hostctx_demo\n", {}, ""},
        {"pm_gx_render_demo", 0, "usage: pm_gx_render_demo [OUTPUT-FOLDER]\n", {}, ""},
        {"pm_vis_demo", 0, "usage: pm_vis_demo\n", {}, ""},
        {"pm_gxhost_demo", 0, "usage: pm_gxhost_demo [OUTPUT-FOLDER]\n", {}, ""},
        {"pm_blockbinding_demo", 0, "usage: pm_blockbinding_demo\n", {}, ""},
        {"pm_datahost_demo", 0, "usage: pm_datahost_demo\n", {}, ""},
        {"pm_nethost_demo", 0, "usage: pm_nethost_demo\n", {}, ""},
        {"pm_nethost_simulation_demo", 0, "usage: pm_nethost_simulation_demo [OUTPUT-FOLDER]\n", {}, ""},
        {"pm_nethost_schema_demo", 0, "usage: pm_nethost_schema_demo\n", {}, ""},
        {"pm_nethost_oscillator_demo", 0, "usage: pm_nethost_oscillator_demo\n", {}, ""},
        {"pm_nethost_codegen_demo", 0, "usage: pm_nethost_codegen_demo [OUTPUT-FOLDER]\n", {}, ""},
        {"pm_nethost_integrator_demo", 0, "usage: pm_nethost_integrator_demo\n", {}, ""},
        {"pmit_plugin_demo", 0, "usage: pmit_plugin_demo OUTPUT-FILE\n", {"@"},
         "pmit_plugin_demo: @: not written (code 3)"},
        {"pm_cadimport_demo", 0, "usage: pm_cadimport_demo MODEL-FILE\n", {"@"},
         "pm_cadimport_demo: cannot read @: it is a folder, not a file"},
        {"pm_mech_rtdata_demo", 0, "usage: pm_mech_rtdata_demo\n", {}, ""},
        {"pm_mech_environment_demo", 0, "usage: pm_mech_environment_demo\n", {}, ""},
        {"pm_mech_frames_demo", 0, "usage: pm_mech_frames_demo\n", {}, ""},
        {"pm_mech_machine_demo", 0, "usage: pm_mech_machine_demo\n", {}, ""},
        {"pm_mech_tree_demo", 0, "usage: pm_mech_tree_demo\n", {}, ""},
        {"pm_mech_host_demo", 0, "usage: pm_mech_host_demo\n", {}, ""},
        {"pm_mech_compile_demo", 0, "usage: pm_mech_compile_demo\n", {}, ""},
        {"mech_bench", 0, "usage: mech_bench ", {}, ""},
        {"interp_bench", 0, "usage: interp_bench ", {}, ""},
        {"lalrgen", 0, "usage: lalrgen GRAMMAR.y OUTDIR\n", {}, ""},
        {"vision_kernels_bench", 0, "usage: vision_kernels_bench ", {"--photos", "@"},
         "vision_kernels_bench: cannot read @: it is a folder, not a file"},
        {"pmmsgc", 0, "usage: pmmsgc <catalogue.txt> <catalogue.pmmsg>\n", {}, ""},
        {"pmhost", 0, "usage: pmhost SCRIPT.m [ARG...]\n", {"@"}, "pmhost: cannot read @: it is a folder, not a file"},
        {"bench_report", 0, "usage: bench_report ", {}, ""},
    };
    return table;
}

enum class Kind { Help, WrongOption, FolderForFile };

struct Case {
    const Program* program;
    Kind kind;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Program& p : programs()) {
        out.push_back({&p, Kind::Help});
        out.push_back({&p, Kind::WrongOption});
        if (!p.folder_args.empty()) out.push_back({&p, Kind::FolderForFile});
    }
    return out;
}

const char* const kKinds[] = {"Help", "WrongOption", "FolderForFile"};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.program->name << " " << kKinds[static_cast<int>(c.kind)];
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.program->name) + "_" + kKinds[static_cast<int>(info.param.kind)];
}

// The text with "@" replaced by the folder and "$SRC" by the source tree.
std::string replaced(std::string text, const std::string& folder) {
    for (std::string::size_type at = 0; (at = text.find('@', at)) != std::string::npos;
         at += folder.size())
        text.replace(at, 1, folder);
    const std::string source = PM_SOURCE_DIR;
    for (std::string::size_type at = 0; (at = text.find("$SRC", at)) != std::string::npos;
         at += source.size())
        text.replace(at, 4, source);
    return text;
}

class ProgramCommandLine : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        program_ = std::string(PM_BIN_DIR "/") + GetParam().program->name;
        ASSERT_TRUE(fs::exists(program_)) << program_;
        const std::string name = case_name({GetParam(), 0}) + "_" + std::to_string(::getpid());
        dir_ = fs::path(::testing::TempDir()) / ("cli_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        dir_ = fs::canonical(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Names of what the program left in its working folder.
    std::vector<std::string> left_behind() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string program_;
    fs::path dir_;
};

TEST_P(ProgramCommandLine, AnswersAsItsUsageSays) {
    const Program& p = *GetParam().program;
    switch (GetParam().kind) {
    case Kind::Help: {
        const pm_test::ProgramRun r = pm_test::run_program(program_, {"--help"}, dir_.string());
        EXPECT_EQ(r.status, p.help_status) << r.err;
        EXPECT_EQ(r.out.rfind(p.help_text, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Exit status: "), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(left_behind(), std::vector<std::string>()) << "--help made files";
        break;
    }
    case Kind::WrongOption: {
        const pm_test::ProgramRun r =
            pm_test::run_program(program_, {"--no-such-option"}, dir_.string());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind(std::string(p.name) + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("--no-such-option"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(left_behind(), std::vector<std::string>()) << "a wrong option made files";
        break;
    }
    case Kind::FolderForFile: {
        const fs::path folder = dir_ / "folder";
        fs::create_directories(folder / "scene.txt");
        std::vector<std::string> args;
        for (const std::string& a : p.folder_args) args.push_back(replaced(a, folder.string()));
        const pm_test::ProgramRun r = pm_test::run_program(program_, args, dir_.string());
        EXPECT_EQ(r.status, p.folder_status) << r.err;
        EXPECT_NE(r.err.find(replaced(p.folder_message, folder.string())), std::string::npos)
            << r.err;
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine, ::testing::ValuesIn(cases()), case_name);

// An input a program cannot use, or one it takes for what the language makes it.
struct InputCase {
    const char* label;
    const char* program;
    std::vector<std::string> args;  // "@": the working folder; "$SRC": the source tree
    std::vector<std::pair<const char*, const char*>> files;  // made in the working folder
    int status;
    const char* err;  // standard error holds this
    const char* out;  // standard output begins with this ("": stays empty)
};

const char* const kMass = "$SRC/modeling/lang/langhost/demo/mass.dnv";

const std::vector<InputCase>& input_cases() {
    static const std::vector<InputCase> table = {
        // The language reads an empty file as a file of no statements.
        {"lang_empty_file", "pm_lang_demo", {kCatalogue, "@/empty.dnv"}, {{"empty.dnv", ""}}, 0,
         "", "Parse tree of @/empty.dnv:\n* FileGoal  [1]\n  * Stmts  [0]\n"},
        {"lang_syntax_error", "pm_lang_demo", {kCatalogue, "@/open.dnv"},
         {{"open.dnv", "component C\n  x = (1;\nend\n"}}, 1, "Error dnvl:parse:", ""},
        {"lang_damaged_catalogue", "pm_lang_demo", {"@/cat.txt", kMass},
         {{"cat.txt", "dnvl:a:b\tfine\nno tab here\n\x01\xff\n"}}, 2,
         "pm_lang_demo: the catalogue @/cat.txt cannot be used:\n  @/cat.txt:2: expected "
         "\"id<TAB>template\"\n  @/cat.txt:3: expected",
         ""},
        {"lang_empty_catalogue", "pm_lang_demo", {"@/cat.txt", kMass}, {{"cat.txt", ""}}, 2,
         "pm_lang_demo: the catalogue @/cat.txt holds no message", ""},
        {"lang_missing_file", "pm_lang_demo", {kCatalogue, "@/none.dnv"}, {}, 2,
         "pm_lang_demo: cannot read @/none.dnv: it does not exist", ""},
        // A translation needs a component or a domain, which an empty file does not define.
        {"trans_empty_file", "pm_langtrans_demo", {kCatalogue, "@/empty.dnv"},
         {{"empty.dnv", ""}}, 1,
         "Error dnvl:model:InvalidModel\n  File @/empty.dnv, line 1: the file does not define a "
         "component or a domain.",
         ""},
        {"trans_damaged_catalogue", "pm_langtrans_demo", {"@/cat.txt", kMass},
         {{"cat.txt", "dnvl:a\tone part\n"}}, 2,
         "pm_langtrans_demo: the catalogue @/cat.txt cannot be used:\n  @/cat.txt:1: \"dnvl:a\" "
         "is not an id",
         ""},
        {"host_file_for_folder", "pm_langhost_demo", {kCatalogue, kMass, "@/taken"},
         {{"taken", "x"}}, 1,
         "pm_langhost_demo: cannot write @/taken/Mass.p: CORVEX:unableToOpenPfile: cannot open "
         "pcode output file",
         "-- generated host-language code"},
        {"cadimport_missing_file", "pm_cadimport_demo", {"@/none.xml"}, {}, 1,
         "pm_cadimport_demo: cannot read @/none.xml: it does not exist", ""},
        {"cadimport_device", "pm_cadimport_demo", {"/dev/null"}, {}, 1,
         "pm_cadimport_demo: cannot read /dev/null: it is not a regular file", ""},
        {"host_missing_catalogue", "pm_langhost_demo", {"@/none.txt", kMass, "@"}, {}, 1,
         "pm_langhost_demo: cannot read the catalogue @/none.txt: it does not exist", ""},
        {"host_empty_file", "pm_langhost_demo", {kCatalogue, "@/empty.dnv", "@"},
         {{"empty.dnv", ""}}, 1,
         "pm_langhost_demo: File @/empty.dnv, line 1: the file does not define a component or a "
         "domain.",
         ""},
        // bench_report refuses a command line it cannot use before it runs any benchmark.
        {"bench_report_no_programs", "bench_report", {"--build", "@"}, {}, 2,
         "bench_report: --build @: no benchmark program in @/bin: build first\n", ""},
        {"bench_report_unknown_program", "bench_report", {"--only", "netsolver_bench,no_such_bench"}, {}, 2,
         "bench_report: --only no_such_bench: no program no_such_bench in ", ""},
        {"bench_report_invocations", "bench_report", {"--invocations", "21"}, {}, 2,
         "bench_report: --invocations 21: a count from 1 to 20 is expected\n", ""},
        {"bench_report_core", "bench_report", {"--core", "last"}, {}, 2,
         "bench_report: --core last: a core's number is expected\n", ""},
        {"bench_report_core_not_ours", "bench_report", {"--core", "99999"}, {}, 2,
         "bench_report: --core 99999: not a core this process may run on (", ""},
        {"bench_report_out_folder", "bench_report", {"--out", "@"}, {}, 2,
         "bench_report: --out @: it is a folder, not a file\n", ""},
        {"bench_report_out_nowhere", "bench_report", {"--out", "@/none/benchmarks.md"}, {}, 2,
         "bench_report: --out @/none/benchmarks.md: cannot write into @/none: No such file or directory\n", ""},
        {"bench_report_value", "bench_report", {"--out", "--list"}, {}, 2, "bench_report: --out needs a value\n", ""},
        {"bench_report_argument", "bench_report", {"netsolver_bench"}, {}, 2,
         "bench_report: unexpected argument 'netsolver_bench'", ""},
    };
    return table;
}

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.label; }

// A case of a table run in an empty folder of its own, named after its label and removed when
// the case passed.
template <class Case>
class CaseFolder : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("cli_" + std::string(this->GetParam().label) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        dir_ = fs::canonical(dir_);
    }
    void TearDown() override {
        if (!this->HasFailure()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

class ProgramInput : public CaseFolder<InputCase> {};

TEST_P(ProgramInput, EndsAsItsHelpSays) {
    const InputCase& c = GetParam();
    for (const auto& file : c.files) std::ofstream(dir_ / file.first, std::ios::binary) << file.second;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(replaced(a, dir_.string()));
    const pm_test::ProgramRun r =
        pm_test::run_program(std::string(PM_BIN_DIR "/") + c.program, args, dir_.string());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(replaced(c.err, dir_.string())), std::string::npos) << r.err;
    const std::string out = replaced(c.out, dir_.string());
    if (out.empty())
        EXPECT_EQ(r.out, "");
    else
        EXPECT_EQ(r.out.rfind(out, 0), 0u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramInput, ::testing::ValuesIn(input_cases()),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                             return std::string(info.param.label);
                         });

// A run under a file-size limit (a full disk) over the outputs of an earlier run.
struct FailedWriteCase {
    const char* label;
    const char* program;
    std::vector<std::string> args;  // "@": the working folder; "$SRC": the source tree
    std::vector<const char*> earlier;  // outputs of an earlier run, made in the working folder
    rlim_t limit;                      // bytes a file may have
    const char* err;                   // standard error holds this
};

const char* const kGrammar = "$SRC/modeling/lang/langparse/grammar/Dynavo.y";

const std::vector<FailedWriteCase>& failed_write_cases() {
    static const std::vector<FailedWriteCase> table = {
        {"langhost_protected_file", "pm_langhost_demo", {kCatalogue, kMass, "@"}, {"Mass.p"}, 256,
         "pm_langhost_demo: cannot write @/Mass.p: "},
        // The equation libraries of the network fit; the module's source (some 38 kB) does not.
        // The library built from the earlier module stays with the module's earlier files.
        {"nethost_module", "pm_nethost_codegen_demo", {"@"}, {"module.c", "module.h", "libmodule.so"},
         30000, "pm_nethost_codegen_demo: network_engine:system:ModuleNotWritten The C module 'module' could not be "
                "written to the folder '@/'."},
        // The parse tables and the actions belong together: none is replaced.
        {"lalrgen_tables", "lalrgen", {kGrammar, "@"},
         {"ParserActions.cpp", "ParseTables.hpp", "ParseTables.cpp", "ParseTablesInfo.hpp", "ParseTablesInfo.cpp"},
         4096, "lalrgen: cannot write @/ParserActions.cpp: File too large\n"},
    };
    return table;
}

void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.label; }

class ProgramFailedWrite : public CaseFolder<FailedWriteCase> {};

TEST_P(ProgramFailedWrite, FailsAndKeepsTheEarlierOutputs) {
    const FailedWriteCase& c = GetParam();
    for (const char* file : c.earlier)
        std::ofstream(dir_ / file, std::ios::binary) << "what an earlier run wrote into " << file << "\n";
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(replaced(a, dir_.string()));
    pm_test::ProgramRun r;
    {
        const pm_test::FileSizeLimit limit(c.limit);
        r = pm_test::run_program(std::string(PM_BIN_DIR "/") + c.program, args, dir_.string());
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(replaced(c.err, dir_.string())), std::string::npos) << r.err;
    for (const char* file : c.earlier)
        EXPECT_EQ(pm_test::file_bytes((dir_ / file).string()),
                  std::string("what an earlier run wrote into ") + file + "\n")
            << file;
    EXPECT_EQ(pm_test::new_files_left(dir_.string()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Writes, ProgramFailedWrite, ::testing::ValuesIn(failed_write_cases()),
                         [](const ::testing::TestParamInfo<FailedWriteCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
