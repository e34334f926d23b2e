// Shows the foundation at work: messages and warnings, the family's hashers, rigid poses, and a
// host-loadable library loaded by module name and called through its function table.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "coreutil/Hasher.hpp"
#include "coreutil/MessageTable.hpp"
#include "coreutil/Warning.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/interp.hpp"
#include "math3d/Transform3.hpp"

namespace {

// The label is padded to 22 columns so that the rows line up; a longer one is not cut but pushes
// its words right. %08X keeps leading zeros, so a word always takes eight digits.
void printWords(const char* label, const pmu::vector<unsigned int>& words) {
    std::printf("  %-22s", label);
    for (unsigned int w : words) std::printf(" %08X", w);
    std::printf("\n");
}

// Reads exactly seven doubles from in, quaternion first and then translation, with no length
// check, so the caller must supply them all.
void printPose(const char* label, const double* in) {
    double v[7];
    for (int i = 0; i < 7; ++i) v[i] = std::fabs(in[i]) < 1e-12 ? 0.0 : in[i];  // no "-0.0000"
    std::printf("  %-22s q = (%.4f, %.4f, %.4f, %.4f)  t = (%.4f, %.4f, %.4f)\n", label, v[0], v[1],
                v[2], v[3], v[4], v[5], v[6]);
}

// A pose as the library's 1 x 7 row: rotation quaternion (w, x, y, z), then translation.
std::array<double, 7> poseValues(const math3d::Transform3& p) {
    return {p.q.w, p.q.x, p.q.y, p.q.z, p.t.x, p.t.y, p.t.z};
}

// The caller owns the returned array and must destroy it. The copy is 7 * 8 = 56 bytes, which
// fills the 1 x 7 matrix exactly.
cxArray* poseArray(const math3d::Transform3& p) {
    cxArray* a = cxCreateDoubleMatrix(1, 7, cxREAL);
    const std::array<double, 7> v = poseValues(p);
    std::memcpy(cxGetPr(a), v.data(), sizeof v);
    return a;
}

}  // namespace

const char kUsage[] =
    "usage: pm_foundation_demo\n"
    "Shows the foundation of the physical-modelling family: message texts and warnings, the\n"
    "family's MD5 and CRC hashers, rigid poses, and a host-loadable library loaded by module\n"
    "name and called through its function table.\n"
    "Exit status: 0 after the demonstration; 1 when the library cannot be loaded; 2 for a\n"
    "command line it cannot use (it takes no arguments but --help).\n";

int main(int argc, char** argv) {
    if (argc > 1) {
        // Help counts only as the sole argument; any other command line gets the usage on stderr
        // and status 2.
        if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "pm_foundation_demo: unexpected argument '%s'\n%s", argv[1], kUsage);
        return 2;
    }
    std::printf("Messages\n");
    pmu::MessageTable* table = pmu::MessageTable::get();
    table->addMessage("demo:units:Mismatch", L"Units '%s' and '%s' do not match.");
    std::printf("  %s\n", table->formatMessage("demo:units:Mismatch", "m", "s", "", "").c_str());
    // Empties stdout's buffer first, so that the line above stays ahead of whatever the warning
    // writes through another stream.
    std::fflush(stdout);
    pmu::Warning::issueWarning("demo:units:Mismatch", "kg", "K", "", "");

    std::printf("\nHashes\n");
    for (const char* text : {"", "abc", "message digest"}) {
        // A fresh hasher for each text, so that no digest includes the bytes of the text before
        // it.
        pmu::MD5Hasher md5;
        md5.addValue(text);
        pmu::vector<unsigned int> words;
        md5.hashValue(words);
        char label[40];
        std::snprintf(label, sizeof label, "md5 \"%s\"", text);
        printWords(label, words);
    }
    pmu::CrcHasher crc(0);
    crc.addValue("123456789");
    pmu::vector<unsigned int> crcWord;
    crc.hashValue(crcWord);
    printWords("crc \"123456789\"", crcWord);
    std::printf(
        "  The MD5 rows are the four state words A, B, C, D. The family's MD5 differs from\n"
        "  md5sum by design: it appends the message's bit count with each 32-bit half most\n"
        "  significant byte first, where RFC 1321 puts the least significant byte first, so\n"
        "  only the empty text gets md5sum's digest, d41d8cd98f00b204e9800998ecf8427e (the\n"
        "  first row, each word read from its bytes in little-endian order: d4 1d 8c d9 is\n"
        "  D98C1DD4). Structural hashes and cache folder names depend on this variant. The\n"
        "  CRC is the common CRC-32: zlib's crc32 of \"123456789\" is CBF43926 too.\n");

    std::printf("\nRigid poses\n");
    // cos 45° = sin 45° = sqrt(0.5): a quaternion holds half the angle, so (h, 0, 0, h) turns 90
    // degrees about z, and its length is 0.5 + 0.5 = 1.
    const double h = std::sqrt(0.5);
    const math3d::Transform3 a(math3d::Quaternion(h, 0, 0, h), math3d::Vector3(1, 0, 0));
    const math3d::Transform3 b(math3d::Quaternion(), math3d::Vector3(0, 1, 0));
    // The array from poseValues is a temporary that lives until the end of the whole statement, so
    // data() stays valid while printPose reads it.
    printPose("A (90 deg about z) . B", poseValues(a.compose(b)).data());
    // A pose composed with its inverse is the identity up to rounding, and printPose turns the
    // tiny remainders into plain zeros.
    printPose("A . inverse(A)", poseValues(a.compose(a.inverse())).data());

    std::printf("\nHost-loadable library \"demo_kqi\"\n");
    int status = 0;
    try {
        corvex_standin::cxe::Host host(DEMO_MODULE_PATH, "demo_kqi");
        std::printf("  table: %zu rows\n", host.rowCount());

        cxArray* text = cxCreateString("abc");
        // Rows follow the order in the library's CXE_FUNCTION_TABLE, counted from 0: md5Gateway is
        // row 0, composeGateway row 1.
        corvex_standin::cxe::CallResult r = host.call(0, 1, {text});
        cxDestroyArray(text);
        if (r.ok()) {
            // An MD5 digest has 128 bits, hence four 32-bit words; the vector copies them out of
            // the result array.
            const unsigned int* w = static_cast<const unsigned int*>(cxGetData(r.output(0)));
            printWords("row 0 md5 \"abc\"", pmu::vector<unsigned int>(w, w + 4));
        }

        cxArray* pa = poseArray(a);
        cxArray* pb = poseArray(b);
        r = host.call(1, 1, {pa, pb});
        if (r.ok()) printPose("row 1 compose(A, B)", cxGetPr(r.output(0)));

        // composeGateway checks the argument count before it touches prhs[1], so a single pose
        // ends in its TwoPosesExpected error.
        r = host.call(1, 1, {pa});
        if (r.outcome() == corvex_standin::cxe::CallResult::Outcome::HostError) {
            std::printf("  row 1 with one pose:   host error %s: %s\n", r.error().id.c_str(),
                        r.error().message.c_str());
        }
        // Both poses are freed only here because pa also serves the failing call.
        cxDestroyArray(pa);
        cxDestroyArray(pb);

        // The interpreter calls host functions by name; "str2func" and "feval" reach them
        // through a function handle.
        corvex_standin::interp::define("twice", [](int, cxArray** plhs, int, cxArray** prhs) {
            // prhs[0] is the first value after the handle, so 21 gives 42.
            plhs[0] = cxCreateDoubleScalar(2 * cxGetScalar(prhs[0]));
        });
        cxArray* name = cxCreateString("twice");
        cxArray* handle = nullptr;
        inCallFcn(1, &handle, 1, &name, "str2func");
        cxArray* args[2] = {handle, cxCreateDoubleScalar(21)};
        cxArray* out = nullptr;
        inCallFcn(1, &out, 2, args, "feval");
        std::printf("  feval(str2func(\"twice\"), 21) = %g\n", cxGetScalar(out));
        // args[0] is the same pointer as handle, so it is left out here to avoid destroying it
        // twice.
        for (cxArray* x : {name, handle, args[1], out}) cxDestroyArray(x);
    } catch (const corvex_standin::cxe::HostLoadError& e) {
        std::printf("  cannot load: %s\n", e.what());
        // Only a failed load changes the status; a call that fails merely leaves its row
        // unprinted.
        status = 1;
    }
    return status;
}
