// The C writer of the run-time data's parameter mapping functions.
#include "mech/data/RTCodeWriter.hpp"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coreutil/StringUtil.hpp"
#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

namespace {

const std::size_t kPoolChunk = 128;

// Accepts a text if strtod uses all of it and returns the same value. The sign bit is compared
// separately because -0.0 == 0.0.
bool readsBackAs(const char* text, double value) {
    errno = 0;
    char* end = nullptr;
    double back = std::strtod(text, &end);
    return *end == '\0' && back == value && std::signbit(back) == std::signbit(value);
}

}  // namespace

// Returns an open file or throws an ErrExcept. The error copies its arguments, so the local text
// may go out of scope.
std::unique_ptr<utio::OutputFile> openGeneratedFile(const pmu::string& path) {
    std::unique_ptr<utio::OutputFile> file(new utio::OutputFile(path.c_str()));
    if (!file->ok()) {
        const pmu::string text = "The file \"" + path + "\" cannot be opened for writing: " + std::strerror(file->errorNumber());
        throw new ErrExcept(CC_GenericError, text.c_str(), nullptr, nullptr, nullptr);
    }
    return file;
}

// Works in two passes: both files must finish before either is committed. If finishing one fails,
// the throw comes before any commit.
void commitGeneratedFiles(utio::OutputFile& first, utio::OutputFile& second) {
    for (utio::OutputFile* file : {&first, &second})
        if (!file->finish())
            throw new ErrExcept(CC_GenericError, file->error().c_str(), nullptr, nullptr, nullptr);
    for (utio::OutputFile* file : {&first, &second})
        if (!file->commit())
            throw new ErrExcept(CC_GenericError, file->error().c_str(), nullptr, nullptr, nullptr);
}

namespace {

pmu::string formatted(const char* fmt, va_list args) {
    va_list again;
    // The first vsnprintf, which measures the length, uses up args; the second one needs a copy
    // taken beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    pmu::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The size passed includes the NUL, which lands on the string's own terminator. An empty
    // result or a formatting failure gives an empty string.
    if (length > 0) std::vsnprintf(&text[0], static_cast<std::size_t>(length) + 1, fmt, again);
    va_end(again);
    return text;
}

}  // namespace

pmu::string codeText(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    pmu::string text = formatted(fmt, args);
    va_end(args);
    return text;
}

// Adds a slash only where one is needed: "out" and "out/" both give "out/a.c", and an empty prefix
// gives "a.c".
pmu::string modulePath(const pmu::string& prefix, const pmu::string& file) {
    if (prefix.empty() || prefix.back() == '/') return prefix + file;
    return prefix + "/" + file;
}

RTCodeArray::RTCodeArray(const char* name, RTCodeWriter* owner) : name_(name), writer_(owner) {}

// Creates the texts of an element on first use and keeps them, so repeated access does not fill
// the writer's pool with duplicates.
const RTCodeArray::Element& RTCodeArray::element(unsigned int i) {
    auto it = cache_.find(i);
    if (it == cache_.end()) it = cache_.emplace(i, makeElement(i)).first;
    return it->second;
}

// Builds the value and pointer forms of an element: index 3 of work gives "work[3]" and "(work +
// 3)", index 0 gives "work[0]" and plain "work". The parentheses keep the sum together inside a
// larger expression.
RTCodeArray::Element RTCodeArray::makeElement(unsigned int i) {
    const pmu::string* value = writer_->intern(codeText("%s[%d]", name_.c_str(), static_cast<int>(i)));
    const pmu::string* pointer =
        i != 0 ? writer_->intern(codeText("(%s + %d)", name_.c_str(), static_cast<int>(i))) : writer_->intern(name_);
    return Element(value, pointer);
}

// Without files, this writer still builds and interns expressions, while put drops the output. The
// three arrays keep the writer's address, since their texts live in its pool.
RTCodeWriter::RTCodeWriter() : work_("work", this), output_("output", this), input_("input", this) {}

// Opens both files before writing anything, so a failure to open either one throws before any
// output. For the name "pend" the include guard is "__pend_h__".
RTCodeWriter::RTCodeWriter(const pmu::string& ownerPath, const pmu::string& name)
    : work_("work", this), output_("output", this), input_("input", this) {
    source_ = openGeneratedFile(modulePath(ownerPath, name + ".c"));
    header_ = openGeneratedFile(modulePath(ownerPath, name + ".h"));
    guard_ = pmu::lower("__" + name + "_h__");
    put(header_.get(), codeText("#ifndef %s\n", guard_.c_str()).c_str());
    put(header_.get(), codeText("#define %s\n", guard_.c_str()).c_str());
}

// Does not call close(); output has to be committed by an explicit call, which can still report
// errors.
RTCodeWriter::~RTCodeWriter() {}

// A failed write is kept by the file and reported when it is closed.
void RTCodeWriter::put(utio::OutputFile* file, const char* text) {
    if (file) file->write(text, std::strlen(text));
}

void RTCodeWriter::close() {
    // Covers a writer without files and a second call to close().
    if (!header_ || !source_) return;
    put(header_.get(), codeText("#endif /* %s */\n", guard_.c_str()).c_str());
    // The files leave the members before the commit, so if it throws, a repeated close() does
    // nothing and the locals release the files.
    std::unique_ptr<utio::OutputFile> header = std::move(header_), source = std::move(source_);
    commitGeneratedFiles(*source, *header);
}

void RTCodeWriter::writeIndent() {
    for (std::uint64_t k = 0; k < indent_; ++k) put(source_.get(), "    ");
}

void RTCodeWriter::beginBlock() {
    writeIndent();
    put(source_.get(), "{\n");
    ++indent_;
}

void RTCodeWriter::endBlock() {
    // The level drops first so that the closing brace lines up with its opening one. Each call
    // needs a matching beginBlock.
    --indent_;
    writeIndent();
    put(source_.get(), "}\n");
}

// Starts collecting a function; no output appears until writeFunctionHead. The order is
// beginFunction, addParameter for each parameter, writeFunctionHead, the body, writeExitPoint if
// errors may occur, and endBlock.
void RTCodeWriter::beginFunction(const pmu::string& name, const pmu::string& returnType) {
    functionName_ = name;
    returnType_ = returnType;
    parameters_.clear();
}

void RTCodeWriter::addParameter(const pmu::string& type, const pmu::string& name) {
    parameters_.emplace_back(type, name);
}

// Writes the definition's head to the source and the prototype to the header. The prototype lists
// parameter types without names, so a type must be complete without its name. The body's block is
// opened here and left for the caller to close.
void RTCodeWriter::writeFunctionHead() {
    put(source_.get(), codeText("%s %s(", returnType_.c_str(), functionName_.c_str()).c_str());
    put(header_.get(), codeText("extern %s %s(", returnType_.c_str(), functionName_.c_str()).c_str());
    for (std::size_t k = 0; k < parameters_.size(); ++k) {
        if (k > 0) {
            put(source_.get(), ", ");
            put(header_.get(), ", ");
        }
        put(source_.get(), codeText("%s %s", parameters_[k].first.c_str(), parameters_[k].second.c_str()).c_str());
        put(header_.get(), parameters_[k].first.c_str());
    }
    put(source_.get(), ")\n");
    put(header_.get(), ");\n");
    beginBlock();
    // The flag belongs to one function, so that a goto in the previous one does not cause a label
    // here.
    exitPointNeeded_ = false;
}

void RTCodeWriter::writeStatementf(const char* fmt, ...) {
    writeIndent();
    // Skips the formatting when there is no file to receive it; put would drop the text anyway.
    if (source_) {
        va_list args;
        va_start(args, fmt);
        put(source_.get(), formatted(fmt, args).c_str());
        va_end(args);
    }
    put(source_.get(), ";\n");
}

// Takes the text literally, so a percent sign needs no doubling, unlike in writeStatementf.
void RTCodeWriter::writeStatement(const pmu::string& statement) {
    writeIndent();
    put(source_.get(), statement.c_str());
    put(source_.get(), ";\n");
}

// Opens a block that the caller must close with endBlock.
void RTCodeWriter::beginIf(const pmu::string& condition) {
    writeIndent();
    put(source_.get(), codeText("if (%s)\n", condition.c_str()).c_str());
    beginBlock();
}

// The generated function must have msg, msg_size and error in scope. The emitted code copies the
// text if there is room, sets error and jumps to EXIT_POINT, so writeExitPoint has to follow later
// in the same function.
void RTCodeWriter::writeError(const pmu::string& text) {
    beginIf("msg_size > 0");
    writeStatementf("strncpy(msg, \"%s\", msg_size - 1)", escapeLiteral(text).c_str());
    // strncpy adds no NUL when the text fills the buffer, so the generated code sets the last
    // character itself.
    writeStatement("msg[msg_size - 1] = '\\0'");
    endBlock();
    writeStatement("error = 1");
    writeStatement("goto EXIT_POINT");
    exitPointNeeded_ = true;
}

void RTCodeWriter::writeExitPoint() {
    // The label is written only if a goto uses it, which spares the C compiler an unused label.
    // Before C23 a label must be followed by a statement, so the caller should write one next.
    if (exitPointNeeded_) put(source_.get(), "EXIT_POINT:\n");
}

void RTCodeWriter::writeWorkDeclaration(std::size_t n) {
    // C has no arrays of length zero, so a size of 0 still declares one element.
    writeStatementf("static real_T work[%lu]", static_cast<unsigned long>(n ? n : 1));
}

// Stores a text and returns a pointer that stays valid as long as the writer's pool. Chunks have a
// fixed size and are not resized, so earlier pointers survive: the 129th text opens a second
// chunk. Equal texts are not merged.
const pmu::string* RTCodeWriter::intern(const pmu::string& text) {
    if (pool_.empty() || nextFree_ == pool_.back().data() + kPoolChunk) {
        pool_.emplace_back(kPoolChunk);
        nextFree_ = pool_.back().data();
    }
    *nextFree_ = text;
    return nextFree_++;
}

const pmu::string* RTCodeWriter::intConstant(unsigned int value) {
    return intern(codeText("%d", static_cast<int>(value)));
}

const pmu::string* RTCodeWriter::intConstant(int value) { return intern(codeText("%d", value)); }

const pmu::string* RTCodeWriter::boolConstant(unsigned char value) { return intern(codeText("%d", value)); }

// Chooses a C literal that reads back as exactly the same double. 3 becomes "3.0" and 0.1 becomes
// "0.10000000000000000555". 1e-30 would print as all zeros with 20 decimals and 1e200 does not fit
// the buffer, so both fall through to 17 significant digits, which are enough for any finite
// double.
const pmu::string* RTCodeWriter::doubleConstant(double value) {
    // NAN and INFINITY are macros of math.h, which the generated source has to include when they
    // occur.
    if (std::isnan(value)) return intern("NAN");
    if (std::isinf(value)) return intern(value > 0 ? "INFINITY" : "-INFINITY");
    char text[128];
    const char* partFormat = value == utDoubleScalarRound(value) ? "%.1f" : "%.20f";
    int n = std::snprintf(text, sizeof text, partFormat, value);
    if (n > 0 && n < static_cast<int>(sizeof text) && readsBackAs(text, value)) return intern(text);
    std::snprintf(text, sizeof text, "%.17g", value);
    // Without a point or an exponent, C would read the literal as an integer and might divide as
    // integers.
    if (!std::strpbrk(text, ".e")) std::strcat(text, ".0");
    return intern(text);
}

const pmu::string* RTCodeWriter::assign(const pmu::string& a, const pmu::string& b) { return intern(a + " = " + b); }

// An empty operand stands for an absent term, so a sum can be built up from an empty string.
// Results with two operands are parenthesized, which lets them be nested without regard to
// precedence.
const pmu::string* RTCodeWriter::add(const pmu::string& a, const pmu::string& b) {
    if (a.empty()) return intern(b);
    if (b.empty()) return intern(a);
    return intern("(" + a + " + " + b + ")");
}

const pmu::string* RTCodeWriter::subtract(const pmu::string& a, const pmu::string& b) {
    if (a.empty()) return intern("-" + b);
    if (b.empty()) return intern(a);
    return intern("(" + a + " - " + b + ")");
}

// Here an empty operand acts as the factor 1: multiplying "" by "x" gives "x".
const pmu::string* RTCodeWriter::multiply(const pmu::string& a, const pmu::string& b) {
    if (a.empty()) return intern(b);
    if (b.empty()) return intern(a);
    return intern("(" + a + " * " + b + ")");
}

const pmu::string* RTCodeWriter::divide(const pmu::string& a, const pmu::string& b) {
    // An empty numerator counts as 1, which yields the reciprocal: "(1.0 / x)".
    if (a.empty()) return intern("(" + *doubleConstant(1.0) + " / " + b + ")");
    if (b.empty()) return intern(a);
    return intern("(" + a + " / " + b + ")");
}

// Adds no parentheses, and op must bring its own spaces. The comparisons below use it, so
// parenthesize their results before combining them further.
const pmu::string* RTCodeWriter::binary(const pmu::string& a, const char* op, const pmu::string& b) {
    return intern(a + op + b);
}

const pmu::string* RTCodeWriter::greater(const pmu::string& a, const pmu::string& b) { return binary(a, " > ", b); }
const pmu::string* RTCodeWriter::less(const pmu::string& a, const pmu::string& b) { return binary(a, " < ", b); }
const pmu::string* RTCodeWriter::lessEqual(const pmu::string& a, const pmu::string& b) { return binary(a, " <= ", b); }
const pmu::string* RTCodeWriter::greaterEqual(const pmu::string& a, const pmu::string& b) {
    return binary(a, " >= ", b);
}
const pmu::string* RTCodeWriter::equal(const pmu::string& a, const pmu::string& b) { return binary(a, " == ", b); }
const pmu::string* RTCodeWriter::notEqual(const pmu::string& a, const pmu::string& b) { return binary(a, " != ", b); }

// The parentheses make the negation cover the whole condition: "!(a > b)" rather than "!a > b".
const pmu::string* RTCodeWriter::negate(const pmu::string& condition) { return intern("!(" + condition + ")"); }

// Starts a call text and discards any unfinished one. There is one pending call per writer, so a
// nested call must be completed with endCall before the outer one begins.
void RTCodeWriter::beginCall(const pmu::string& name) {
    callName_ = name;
    callArguments_.clear();
}

void RTCodeWriter::addArgument(const pmu::string& argument) { callArguments_.push_back(argument); }

// Joins the pieces, for example "f(a, b)", and clears the pending call. The result is an
// expression; the caller still has to write it as a statement.
const pmu::string* RTCodeWriter::endCall() {
    pmu::string text = callName_ + "(";
    for (std::size_t k = 0; k < callArguments_.size(); ++k) {
        if (k > 0) text += ", ";
        text += callArguments_[k];
    }
    text += ")";
    callName_.clear();
    callArguments_.clear();
    return intern(text);
}

// Uses the pending call itself, so it must not be called between beginCall and endCall. For n = 3
// the size argument is "(3 * sizeof(double))".
const pmu::string* RTCodeWriter::copyDoubles(const pmu::string& destination, const pmu::string& source,
                                             unsigned int n) {
    beginCall("memcpy");
    addArgument(destination);
    addArgument(source);
    addArgument(*multiply(*intConstant(n), *intern("sizeof(double)")));
    return endCall();
}

void RTCodeWriter::parenthesize(pmu::string& text) { text = "(" + text + ")"; }

pmu::string RTCodeWriter::escapeLiteral(const pmu::string& text) {
    pmu::string out;
    // The unsigned type matters: bytes above 0x7F would be negative in a signed char and print as
    // long octal numbers.
    for (unsigned char c : text) {
        // Question marks are escaped so that two in a row cannot start a trigraph in the generated
        // C.
        if (c == '\\' || c == '"' || c == '?') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char octal[5];
            // C reads at most three octal digits, so using all three keeps a following digit
            // separate: a newline before "1" becomes "\0121". The largest byte gives "\377", which
            // fills the five characters with its NUL.
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        }
    }
    return out;
}
