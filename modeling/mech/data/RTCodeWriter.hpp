// The writer of one C module (a header and a source file) that holds the parameter mapping
// functions of the mechanics run-time data. It knows the three arrays of the generated
// function, "work", "output" and "input", keeps an indentation level, builds expressions as
// pooled strings whose addresses stay valid for the writer's life, builds one function call at
// a time and writes error exits that jump to the label "EXIT_POINT".
#ifndef MECH_DATA_RTCODEWRITER_HPP
#define MECH_DATA_RTCODEWRITER_HPP

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/ut_output_file.hpp"
#include "mech/MechBuildExport.hpp"

class RTCodeWriter;

// The path of a generated file: the prefix the host gives, then the file name, with a "/"
// between them unless the prefix is empty or ends in one.
MECHBUILD_EXPORT pmu::string modulePath(const pmu::string& prefix, const pmu::string& file);
// A generated file in the making: its text goes to a new file beside path, which replaces an
// earlier file of the name only when committed. One that cannot be made raises an ErrExcept
// naming its path.
MECHBUILD_EXPORT std::unique_ptr<utio::OutputFile> openGeneratedFile(const pmu::string& path);
// Finishes the two files of a module, then renames both over their earlier versions; when one
// cannot be written whole an ErrExcept names it and neither earlier version is replaced.
MECHBUILD_EXPORT void commitGeneratedFiles(utio::OutputFile& first, utio::OutputFile& second);

// The printf text of the format and arguments, whatever its length.
pmu::string codeText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One array variable of the generated code.
class MECHBUILD_EXPORT RTCodeArray : public pmu::AllocatorBase {
public:
    // (element expression "name[i]", pointer expression "(name + i)", or "name" for i = 0).
    typedef std::pair<const pmu::string*, const pmu::string*> Element;

    RTCodeArray(const char* name, RTCodeWriter* owner);
    // The pair of index i, formatted once and then served from the cache.
    const Element& element(unsigned int i);
    const pmu::string& name() const { return name_; }

private:
    Element makeElement(unsigned int i);

    pmu::map<std::uint64_t, Element> cache_;
    pmu::string name_;
    RTCodeWriter* writer_;
};

class MECHBUILD_EXPORT RTCodeWriter : public pmu::AllocatorBase {
public:
    // Opens modulePath(ownerPath, "<name>.c"), then the ".h", and starts the header's
    // include guard "__<name>_h__" in lower case. A file that cannot be opened raises an
    // ErrExcept naming it.
    RTCodeWriter(const pmu::string& ownerPath, const pmu::string& name);
    // The same members without files and with an empty guard; nothing is written.
    RTCodeWriter();
    // Releases the members; files not closed are dropped, earlier versions kept.
    ~RTCodeWriter();
    RTCodeWriter(const RTCodeWriter&) = delete;
    RTCodeWriter& operator=(const RTCodeWriter&) = delete;

    // Ends the header's include guard and closes both files, which then replace their
    // earlier versions; a file that could not be written raises an ErrExcept naming it.
    void close();

    void writeIndent();
    void beginBlock();
    void endBlock();
    void endFunction() { endBlock(); }
    void beginFunction(const pmu::string& name, const pmu::string& returnType);
    void addParameter(const pmu::string& type, const pmu::string& name);
    // The definition head in the source, the prototype in the header, then the opening brace.
    void writeFunctionHead();
    void writeStatementf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void writeStatement(const pmu::string& statement);
    void beginIf(const pmu::string& condition);
    // Copies the text, written as a fully escaped C string literal, into msg (at most
    // msg_size - 1 characters and always a terminating NUL when msg_size is not 0), sets
    // error to 1 and jumps to EXIT_POINT.
    void writeError(const pmu::string& text);
    // "EXIT_POINT:" on a line of its own when the current function has an error exit.
    void writeExitPoint();
    // "static real_T work[n]" for the n values of the work vector; 1 when there are none (C
    // has no empty arrays).
    void writeWorkDeclaration(std::size_t n);

    // Expressions, each a pooled string.
    const pmu::string* intern(const pmu::string& text);
    const pmu::string* intConstant(unsigned int value);
    const pmu::string* intConstant(int value);
    const pmu::string* boolConstant(unsigned char value);
    // "%.1f" of an integral value and "%.20f" of any other when the text reads back as the
    // same double, else "%.17g" (with ".0" added where it would read as an integer); a NaN or
    // infinite value is written with the math.h macros NAN and INFINITY.
    const pmu::string* doubleConstant(double value);
    const pmu::string* assign(const pmu::string& a, const pmu::string& b);
    // An empty operand stands for an absent one.
    const pmu::string* add(const pmu::string& a, const pmu::string& b);
    const pmu::string* subtract(const pmu::string& a, const pmu::string& b);
    const pmu::string* multiply(const pmu::string& a, const pmu::string& b);
    const pmu::string* divide(const pmu::string& a, const pmu::string& b);
    const pmu::string* greater(const pmu::string& a, const pmu::string& b);
    const pmu::string* less(const pmu::string& a, const pmu::string& b);
    const pmu::string* lessEqual(const pmu::string& a, const pmu::string& b);
    const pmu::string* greaterEqual(const pmu::string& a, const pmu::string& b);
    const pmu::string* equal(const pmu::string& a, const pmu::string& b);
    const pmu::string* notEqual(const pmu::string& a, const pmu::string& b);
    // "!(" condition ")".
    const pmu::string* negate(const pmu::string& condition);

    void beginCall(const pmu::string& name);
    void addArgument(const pmu::string& argument);
    // name "(" arguments separated by ", " ")"; empties the call.
    const pmu::string* endCall();
    // memcpy(destination, source, (n * sizeof(double))).
    const pmu::string* copyDoubles(const pmu::string& destination, const pmu::string& source, unsigned int n);
    static void parenthesize(pmu::string& text);

    RTCodeArray& work() { return work_; }
    RTCodeArray& output() { return output_; }
    RTCodeArray& input() { return input_; }
    const pmu::string& guard() const { return guard_; }
    std::uint64_t indentation() const { return indent_; }

    // The contents of a C string literal of the text: a backslash, a double quote, a question
    // mark (no trigraph can form) and every byte outside printable ASCII (as three octal digits)
    // are escaped.
    static pmu::string escapeLiteral(const pmu::string& text);

private:
    const pmu::string* binary(const pmu::string& a, const char* op, const pmu::string& b);
    void put(utio::OutputFile* file, const char* text);

    std::unique_ptr<utio::OutputFile> header_;
    std::unique_ptr<utio::OutputFile> source_;
    pmu::string guard_;
    RTCodeArray work_;
    RTCodeArray output_;
    RTCodeArray input_;
    pmu::string callName_;
    std::vector<pmu::string, pmu::Allocator<pmu::string>> callArguments_;
    pmu::string functionName_;
    pmu::string returnType_;
    std::vector<std::pair<pmu::string, pmu::string>, pmu::Allocator<std::pair<pmu::string, pmu::string>>>
        parameters_;
    std::list<std::vector<pmu::string, pmu::Allocator<pmu::string>>,
              pmu::Allocator<std::vector<pmu::string, pmu::Allocator<pmu::string>>>>
        pool_;
    pmu::string* nextFree_ = nullptr;
    std::uint64_t indent_ = 0;
    bool exitPointNeeded_ = false;
};

#endif
