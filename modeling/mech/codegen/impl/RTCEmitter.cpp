// The C writer of machine parameter structures ("rt_mechanism_data").
#include "mech/codegen/RTCEmitter.hpp"

#include "mech/data/RTCodeWriter.hpp"

namespace {

// Parameter names in the generated C functions. The copy lines and the function heads both use
// them, so they must come from the same constants.
const char* const kStructure = "_mech_rtS";
const char* const kVector = "_mech_rtP";

// A text for a comment: no "*/" in it can end the comment.
pmu::string commentText(const char* text) {
    pmu::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        out += *p;
        if (*p == '*' && p[1] == '/') out += ' ';
    }
    return out;
}

// A failed write is kept by the file and reported when it is closed.
void put(const std::unique_ptr<utio::OutputFile>& file, const pmu::string& text) {
    // Without a file the text is dropped, so the callers need no check of their own. This also
    // holds after close(), which gives the files away.
    if (file) file->write(text.data(), text.size());
}

}  // namespace

// Opens both files and starts the include guard, which stays open until close(). The guard and the
// #include use the base name without the prefix.
RTCEmitter::RTCEmitter(const pmu::string& prefix, const pmu::string& baseName) : fBaseName(baseName) {
    fHeader = openGeneratedFile(modulePath(prefix, baseName + ".h"));
    fSource = openGeneratedFile(modulePath(prefix, baseName + ".c"));
    put(fHeader, codeText("#ifndef %s_h\n", fBaseName.c_str()));
    put(fHeader, codeText("#define %s_h\n", fBaseName.c_str()));
    put(fSource, codeText("#include \"%s.h\"\n", fBaseName.c_str()));
}

// Does not call close(): the closing lines and the commit depend on the caller doing so.
RTCEmitter::~RTCEmitter() {}

void RTCEmitter::close() {
    // Makes a second call harmless, and skips the commit unless both files are there.
    if (!fHeader || !fSource) return;
    put(fHeader, codeText("#endif /* %s_h */\n", fBaseName.c_str()));
    put(fHeader, codeText("/* [EOF] %s.h */\n", fBaseName.c_str()));
    put(fSource, codeText("/* [EOF] %s.c */\n", fBaseName.c_str()));
    // Taking the files out of the members first means they are released when this function ends,
    // even if the commit throws.
    std::unique_ptr<utio::OutputFile> header = std::move(fHeader), source = std::move(fSource);
    commitGeneratedFiles(*header, *source);
}

void RTCEmitter::beginMachine(const char* name, const char* identifier) {
    put(fHeader, "/*\n");
    put(fHeader, " * Kinetra run-time data structure for machine:\n");
    put(fHeader, codeText(" *     %s\n", commentText(name).c_str()));
    put(fHeader, " */\n");
    put(fHeader, "typedef struct {\n");
    // The struct is opened here but C names a typedef at its end, so endMachine needs the
    // identifier. Only the pointer is kept; the text must live until then.
    fMachineIdentifier = identifier;
}

// The header is written at once, while the lines for the source are collected. A block adds to two
// functions, and they can only be written one after the other in endMachine.
void RTCEmitter::beginBlock(const char* blockPath, const char* blockIdentifier) {
    const pmu::string path = commentText(blockPath);
    put(fHeader, "    /*\n");
    put(fHeader, "     * run-time parameters for block:\n");
    put(fHeader, codeText("     *     %s\n", path.c_str()));
    put(fHeader, "     */\n");
    put(fHeader, "    struct {\n");
    fGetLines.push_back("    /*\n");
    fGetLines.push_back("     * get runtime parameters for block:\n");
    fGetLines.push_back(codeText("     *     %s\n", path.c_str()));
    fGetLines.push_back("     */\n");
    fArrangeLines.push_back("    /*\n");
    fArrangeLines.push_back("     * arrange runtime parameters for block:\n");
    fArrangeLines.push_back(codeText("     *     %s\n", path.c_str()));
    fArrangeLines.push_back("     */\n");
    // Used by addParameter and endBlock, so the caller's text must stay valid until the block
    // ends.
    fBlockIdentifier = blockIdentifier;
}

// The parameter takes the elements from first up to, but not including, end. With first 4 and end
// 7 the member becomes an array of 3, copied by memcpy from _mech_rtP + 4, and back again in the
// other function.
void RTCEmitter::addParameter(const char* memberName, std::uint64_t first, std::uint64_t end) {
    // The test keeps the unsigned subtraction from wrapping when end lies before first; such a
    // range counts as empty.
    const unsigned long long n = end > first ? end - first : 0;
    const unsigned long long at = first;
    if (n <= 1) {
        put(fHeader, codeText("        real_T    %s;\n", memberName));
        // An empty parameter is still declared as a scalar member, but takes no part in either
        // copy.
        if (n == 0) return;
        fGetLines.push_back(
            codeText("    %s->%s.%s = %s[%llu];\n", kStructure, fBlockIdentifier, memberName, kVector, at));
        fArrangeLines.push_back(
            codeText("    %s[%llu] = %s->%s.%s;\n", kVector, at, kStructure, fBlockIdentifier, memberName));
        return;
    }
    put(fHeader, codeText("        real_T    %s[%llu];\n", memberName, n));
    fGetLines.push_back(codeText("    memcpy(%s->%s.%s, %s + %llu, sizeof(real_T) * %llu);\n", kStructure,
                               fBlockIdentifier, memberName, kVector, at, n));
    fArrangeLines.push_back(codeText("    memcpy(%s + %llu, %s->%s.%s, sizeof(real_T) * %llu);\n", kVector, at,
                                   kStructure, fBlockIdentifier, memberName, n));
}

void RTCEmitter::endBlock() { put(fHeader, codeText("    } %s;\n", fBlockIdentifier)); }

// Closes the typedef, declares both functions in the header and writes their bodies from the
// collected lines. It comes after the last endBlock.
void RTCEmitter::endMachine() {
    const char* id = fMachineIdentifier ? fMachineIdentifier : "";
    const pmu::string s = pmu::string("MachineParameters_") + id;
    const pmu::string v = pmu::string("rt_vector_to_machine_parameters_") + id;
    const pmu::string p = pmu::string("rt_machine_parameters_to_vector_") + id;
    put(fHeader, codeText("} %s;\n", s.c_str()));
    put(fHeader, codeText("extern void %s(const real_T *, %s *);\n", v.c_str(), s.c_str()));
    put(fHeader, codeText("extern void %s(const %s *, real_T *);\n", p.c_str(), s.c_str()));
    put(fHeader, "\n\n");
    put(fSource, "/*\n");
    put(fSource, " * Convert runtime parameter vector for machine to structure\n");
    put(fSource, " */\n");
    put(fSource, codeText("void %s(const real_T *%s, %s *%s)\n", v.c_str(), kVector, s.c_str(), kStructure));
    put(fSource, "{\n");
    for (const pmu::string& line : fGetLines) put(fSource, line);
    put(fSource, "}\n\n");
    put(fSource, "/*\n");
    put(fSource, " * Convert structure for machine to runtime parameter vector\n");
    put(fSource, " */\n");
    put(fSource, codeText("void %s(const %s *%s, real_T *%s)\n", p.c_str(), s.c_str(), kStructure, kVector));
    put(fSource, "{\n");
    for (const pmu::string& line : fArrangeLines) put(fSource, line);
    put(fSource, "}\n\n");
    // Both lists must be empty before the next machine, or its functions would copy this machine's
    // blocks too.
    fGetLines.clear();
    fArrangeLines.clear();
    fMachineIdentifier = nullptr;
}
