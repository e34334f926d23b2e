// Host functions of the interpreter written on its values: a builtin takes the arguments and
// the number of outputs asked for and gives its results. Registering one is one call (from a
// static initialiser), and it then answers calls from code and from the host alike.
#ifndef CORVEX_INTERP_BUILTIN_HPP
#define CORVEX_INTERP_BUILTIN_HPP

#include <functional>
#include <string>
#include <vector>

#include "Evaluator.hpp"
#include "Value.hpp"

namespace interpi {
namespace lang {

using ValueBuiltin = std::function<Values(const Values& args, int nargout)>;

// Makes fn the built-in host function of that name (see corvex_standin::interp::addBuiltin).
void addValueBuiltin(const std::string& name, ValueBuiltin fn);

// Argument checks with the host's errors, naming the function.
void checkArgs(const char* fn, const Values& args, std::size_t min, std::size_t max);
double scalarArg(const char* fn, const Values& args, std::size_t k);
std::string textArg(const char* fn, const Values& args, std::size_t k);
// A plain data argument (numeric, logical or char).
const cxArray* dataArg(const char* fn, const Values& args, std::size_t k);
// The text in lower case (options are named in any case).
std::string lowered(std::string text);
// A dimension list from size arguments: f(n), f(m, n, ...) or f([m n ...]).
std::vector<std::size_t> sizeArgs(const char* fn, const Values& args, std::size_t from);

// warning() and warning(state, id), warning(states) and the queries, the forms of "warning"
// that set or show the states of warnings rather than raise one: true, with the results,
// when args are one of these.
bool warningStateCall(const Values& args, int nargout, Values& out);

// The text of the host's format for printf-like functions with the arguments (sprintf,
// fprintf, error, warning): the format recycled over the arguments' elements.
std::string formatText(const std::string& format, const Values& args, std::size_t from);
// The escape sequences a text's translation knows: those of the delimiters of strjoin and
// strsplit (\\, \0, \a, \b, \f, \n, \r, \t and \v), or those of formats, which add the
// character codes \N (octal, up to three digits) and \xN (hexadecimal). Others stay as they are.
enum class Escapes { Text, Format };
// The text with its escape sequences replaced by the characters they stand for.
std::string unescape(const std::string& text, Escapes which);
// Writes text to standard output (fid 1, through the host's print service) or to standard
// error (fid 2) as it is: every character, NUL ones too.
void writeText(int fid, const std::string& text);
// A number as num2str writes it.
std::string numberText(double v);
// The lines disp prints for a value, and the text on one line of a small value (empty when
// the value takes more than one line).
std::string dispText(const Value& v);

}  // namespace lang
}  // namespace interpi

#endif
