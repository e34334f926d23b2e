// The host-language interpreter against small programs with their exact output or error.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "InterpTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/script.hpp"
#include "corvex_standin/ut.hpp"

namespace interp = corvex_standin::interp;
using Vantrell::KqException::KqExceptionEnvelope;
using namespace interp_test;

namespace {

// What one run of a program left behind: the text it wrote and, when it failed, the host error
// taken apart. A program that prints and then fails fills both halves, so a test can also check
// how far the program got before its error.
struct Outcome {
    std::string output;
    std::string id;       // empty when the program ran through
    std::string message;
    // The calls that were open at the error, innermost first, with file, line and column. Empty
    // when the program ran through.
    std::vector<interp::ErrorFrame> frames;
};

// Runs code as a script held in memory and turns a host error into plain data, so that a test can
// compare values instead of catching. The file name ends up in messages and stack frames: with the
// default, a failure is placed in "prog.m" and the frame of the script itself is named "prog".
// Tests that check places rely on that default.
Outcome run(const std::string& code, const std::string& file = "prog.m") {
    Outcome o;
    // The captured text is kept outside this function and shared by successive runs, so the text
    // of an earlier run has to go before this one begins to write.
    corvex_standin::ut::clearCapturedOutput();
    corvex_standin::ut::captureOutput(true);
    try {
        interp::runText(code, file);
    } catch (const KqExceptionEnvelope& e) {
        // Identifier, message and stack are copied out here because the envelope ends with the
        // handler.
        o.id = e.GetIdentifier();
        o.message = e.GetMessage();
        o.frames = interp::errorFrames(e.GetStack());
    }
    // Reached after a normal end and after a caught error alike, so the capture is off again
    // before the text is read and before the test framework writes anything of its own.
    corvex_standin::ut::captureOutput(false);
    o.output = corvex_standin::ut::capturedOutput();
    return o;
}

// One row of the output tables. The field what serves the failure text alone and may be worded
// freely; code and output are compared as they stand, down to the last blank and new line.
struct Program {
    const char* what;
    const char* code;
    const char* output;
};

// The fixture has no state because run() starts from a cleared capture. It exists so that several
// tables can feed the same test: GoogleTest wants a different prefix for each instantiation of one
// suite, which is why the tables are called Table, Text, Disp and so on.
class Programs : public ::testing::TestWithParam<Program> {};

// Runs one row and expects no error. Both checks are EXPECT, so a program that stops half way
// reports its error and also shows the output up to that point, which usually tells the statement
// that failed.
TEST_P(Programs, PrintExactly) {
    const Program& p = GetParam();
    const Outcome o = run(p.code);
    // An empty identifier means that the program ran through; the message is added to the failure
    // text because the identifier alone rarely tells the cause.
    EXPECT_EQ(o.id, "") << p.what << ": " << o.message;
    EXPECT_EQ(o.output, p.output) << p.what;
}

// Core syntax and built-ins. Blanks count in the expected text: disp(19) writes a field of six,
// four blanks and two digits. Some rows look odd but are deliberate. In [1 -2 +3, - 4; 5 - 6 7 -8
// 9] a sign with a blank before it and none after starts a new element, so the rows are 1 -2 3 -4
// and -1 7 -8 9, a 2-by-4 matrix. In strrep '2222' holds '22' at three overlapping places and
// becomes '***'. The loop over 1:3e9 would need 24 GB if the range were stored.
INSTANTIATE_TEST_SUITE_P(
    Table, Programs,
    ::testing::Values(
        Program{"precedence of arithmetic", "disp(1 + 2 * 3 ^ 2)\ndisp(-2 ^ 2)\ndisp(2 ^ -1)\ndisp((1 + 2) * 3)",
                "    19\n    -4\n    0.5000\n     9\n"},
        Program{"power binds left, transpose tightest", "disp(2 ^ 3 ^ 2)\nx = [1 2 3];\ndisp(x * x')", "    64\n    14\n"},
        Program{"comparison below range, logical lowest",
                "disp(1:3 == 1:3)\ndisp(1 < 2 & 3 > 2 | 0)\ndisp(~0 + 1)", "   1   1   1\n   1\n     2\n"},
        Program{"short circuits skip the right side", "x = 0;\nif x ~= 0 && 1 / x > 1, disp('no'), else, disp('skipped'), end\n"
                                                     "if 1 || undefined_thing, disp('or'), end",
                "skipped\nor\n"},
        Program{"blanks in brackets split elements", "a = [1 -2];\nb = [1 - 2];\nc = [1 , 2 ; 3 4];\ndisp(size(a))\ndisp(b)\ndisp(c)\n"
                                                     "d = [1 -2 +3, - 4; 5 - 6 7 -8 9];\nfprintf('%g ', size(d), d);\n"
                                                     "e = [1 2\n3 4\n5 6];\nk = 7;\nf = [e(3, :) k 3; 4 5 6 7];\n"
                                                     "fprintf('%g ', size(e), e, f, [1 2 -k 3]);",
                "     1     2\n    -1\n     1     2\n     3     4\n2 4 1 -1 -2 7 3 -8 -4 9 3 2 1 3 5 2 4 6 5 4 6 5 7 6 3 7 1 2 -7 3 "},
        Program{"indexing with end and colon",
                "v = 10:10:50;\ndisp(v(end))\ndisp(v(end-1:end))\nm = [1 2 3; 4 5 6];\ndisp(m(end, :))\ndisp(m(:, end)')\ndisp(m(end))",
                "    50\n    40    50\n     4     5     6\n     3     6\n     6\n"},
        Program{"assignment grows and deletes", "x = [];\nx(3) = 7;\ndisp(x)\nx(end+1) = 1;\nx(2) = [];\ndisp(x)\n"
                                               "m = zeros(2);\nm(3, 3) = 9;\ndisp(size(m))\nm(:, 1) = [];\ndisp(size(m))",
                "     0     0     7\n     0     7     1\n     3     3\n     3     2\n"},
        Program{"concatenation of mixed sizes", "a = [1 2; 3 4];\nb = [a, [5; 6]];\nc = [b; 7 8 9];\ndisp(c)\ndisp(size([[] 1 []; 2]))\n"
                                               "disp(['ab', 'cd'])\ndisp(class([true 2]))",
                "     1     2     5\n     3     4     6\n     7     8     9\n     2     1\nabcd\ndouble\n"},
        Program{"cells and structs", "c = {1, 'two', [3 4]};\ndisp(c{2})\ndisp(numel(c))\ns.a = 1;\ns.b.c = 'deep';\ndisp(s.b.c)\n"
                                     "s.list{3} = 5;\ndisp(size(s.list))\nt = struct('x', 2);\nt(2).x = 3;\ndisp([t.x])\n"
                                     "name = 'a';\ndisp(s.(name))\ndisp(isfield(s, 'b'))",
                "two\n     3\ndeep\n     1     3\n     2     3\n     1\n   1\n"},
        Program{"copies are independent", "a = [1 2 3];\nb = a;\nb(1) = 9;\ndisp(a)\nc = {a};\nc{1}(2) = 0;\ndisp(a)\ndisp(c{1})\n"
                                          "d = {1, {2}};\ne = d;\ne{2}{1} = 5;\nf = {d};\nf{1}{1} = 6;\ndisp([d{2}{1} e{2}{1} d{1} f{1}{1}])\n"
                                          "s.x = [1 2];\nt.y = s;\nt.y.x(1) = 9;\ndisp([s.x t.y.x])\n"
                                          "u = struct('a', {1, 2});\nv = u;\nv(2).a = 3;\nw = v(2);\nw.a = 4;\ndisp([u.a v.a w.a])\n"
                                          "g = e(2);\ng{1}{1} = 0;\nh = [e, {7}];\nh{2}{1} = 8;\ndisp([e{2}{1} g{1}{1} h{2}{1}])",
                "     1     2     3\n     1     2     3\n     1     0     3\n     2     5     1     6\n     1     2     9     2\n"
                "     1     2     1     3     4\n     5     0     8\n"},
        Program{"a loop over a range makes no vector of it", "for k = 1:3e9\n  if k > 2, break; end\nend\ndisp(k)\n"
                                                            "for k = 10:-0.5:1, end\ndisp(k)",
                "     3\n     1\n"},
        Program{"for, while, break and continue",
                "s = 0;\nfor k = 1:10\n  if mod(k, 2) == 0, continue; end\n  if k > 7, break; end\n  s = s + k;\nend\ndisp(s)\n"
                "n = 0;\nwhile true\n  n = n + 1;\n  if n >= 4, break, end\nend\ndisp(n)\nfor c = [1 2; 3 4], disp(c'), end\n"
                "for e = {'x', 'y'}, disp(class(e)), end",
                "    16\n     4\n     1     3\n     2     4\ncell\ncell\n"},
        Program{"switch on numbers, texts and cells",
                "for v = {2, 'b', 'q'}\n  switch v{1}\n    case 1, disp('one')\n    case {2, 3}, disp('two or three')\n"
                "    case 'b', disp('bee')\n    otherwise, disp('other')\n  end\nend",
                "two or three\nbee\nother\n"},
        Program{"functions of a script: outputs, nargin, varargin",
                "[q, r] = divide(7, 2);\nfprintf('%d %d\\n', q, r);\ndisp(count(1, 2, 3))\ndisp(twice())\n"
                "function [q, r] = divide(a, b)\n  q = floor(a / b);\n  r = a - q * b;\nend\n"
                "function n = count(varargin)\n  n = numel(varargin);\nend\n"
                "function y = twice(x)\n  if nargin < 1, x = 21; end\n  y = 2 * x;\nend\n",
                "3 1\n     3\n    42\n"},
        Program{"function handles: named, local and anonymous with captures",
                "f = @sin;\ndisp(f(0))\ng = @helper;\ndisp(g(4))\nk = 3;\nh = @(x) x * k;\nk = 100;\ndisp(h(2))\n"
                "disp(func2str(h))\ndisp(feval(@(a, b) a + b, 1, 2))\nm = cellfun(@(s) numel(s), {'ab', 'cde'});\ndisp(m)\n"
                "function y = helper(x)\n  y = x + 1;\nend\n",
                "     0\n     5\n     6\n@(x)x*k\n     3\n     2     3\n"},
        Program{"try/catch gives the error's id, message and stack",
                "try\n  error('Demo:bad:thing', 'value %d is bad', 42);\ncatch err\n  disp(err.identifier)\n  disp(err.message)\n"
                "  disp(err.stack(1).line)\nend\ntry\n  x = [1 2 3];\n  x(5)\ncatch e\n  disp(e.identifier)\nend",
                "Demo:bad:thing\nvalue 42 is bad\n     2\nCorvex:interp:IndexOutOfRange\n"},
        Program{"sprintf recycles its format", "disp(sprintf('%d-', [1 2 3]))\ndisp(sprintf('%5.2f|%s', pi, 'x'))\n"
                                              "disp(sprintf('%d and %d', 1))\ndisp(num2str(pi))\ndisp(num2str(42))\n"
                                              "fprintf('%s=%g\\n', 'a', 0.5);",
                "1-2-3-\n 3.14|x\n1 and \n3.1416\n42\na=0.5\n"},
        Program{"display of unterminated statements", "x = 5\ns = 'hi'\nv = [1 2]\n3 + 4",
                "x = 5\ns = 'hi'\nv =\n     1     2\nans = 7\n"},
        Program{"strings and comparisons", "disp(strcmp('a', 'a'))\ndisp(strcmp({'a', 'b'}, 'b'))\ndisp(upper('abc'))\n"
                                           "disp(strjoin({'x', 'y', 'z'}, ', '))\ndisp(strrep('a-b-c', '-', '+'))\ndisp(['<' strtrim('  t  ') '>'])",
                "   1\n   0   1\nABC\nx, y, z\na+b+c\n<t>\n"},
        Program{"struct arrays from cells", "s = struct('x', {}, 'y', {});\ndisp(size(s))\ns(end + 1) = struct('x', 1, 'y', 'a');\n"
                                            "t = struct('x', {1, 2, 3}, 'y', {'same'});\ndisp(size(t))\ndisp([t.x])\ndisp(t(3).y)\n"
                                            "u = struct('c', {{1, 2}});\ndisp(size(u.c))",
                "     0     0\n     1     3\n     1     2     3\nsame\n     1     2\n"},
        Program{"numbers from texts", "disp(str2double(' 2.5e1 '))\ndisp(str2double('12abc'))\ndisp(str2double({'1', 'x'; '-3', ''}))",
                "    25\n   NaN\n     1   NaN\n    -3   NaN\n"},
        Program{"reshape with an open size", "m = reshape(1:6, [], 2);\ndisp(m')\ndisp(size(reshape(zeros(2, 6), 3, [])))",
                "     1     2     3\n     4     5     6\n     3     4\n"},
        Program{"sorting numbers and texts", "[s, i] = sort([3 1 2]);\ndisp([s; i])\n[t, j] = sort({'pear', 'apple', 'fig'});\n"
                                             "fprintf('%s ', t{:});\ndisp(j)\nt = sort({'b', 'a'}, 'descend');\ndisp(t{1})",
                "     1     2     3\n     2     3     1\napple fig pear      2     3     1\nb\n"},
        Program{"matrix arithmetic and functions", "A = [2 1; 1 3];\nx = A \\ [3; 5];\ndisp(x')\ndisp(max([4 9 2]))\n[m, i] = min([4 9 2]);\n"
                                                   "disp([m i])\ndisp(sum([1 2; 3 4]))\ndisp(sum([1 2; 3 4], 2)')\ndisp(round(expm(zeros(2))))",
                "    0.8000    1.4000\n     9\n     2     3\n     4     6\n     3     7\n     1     0\n     0     1\n"},
        Program{"logical indexing and find", "v = [5 -1 3 -7];\ndisp(v(v > 0))\nv(v < 0) = 0;\ndisp(v)\ndisp(find(v))\ndisp(any(v > 4))",
                "     5     3\n     5     0     3     0\n     1     3\n   1\n"},
        Program{"power and transpose apply left to right at one level",
                "a = [1 2 3];\ndisp(size(a.^2'))\ndisp([1 2].^[1 2]')\nb = [1 2; 3 4];\ndisp(b^2')",
                "     3     1\n     1\n     4\n     7    15\n    10    22\n"},
        Program{"end inside a call inside a subscript is the variable's extent",
                "x = 10:10:50;\ndisp(x(min(end, 3)))\ndisp(x(max(1, end - 1):end))\nm = [1 2; 3 4];\n"
                "disp(m(end, min(end, 5)))\nc = {1, 2, 3};\ndisp(c{min(end, 2)})",
                "    30\n    40    50\n     4\n     2\n"},
        Program{"| and & short-circuit in if and while conditions",
                "x = 0;\nif x == 0 | undefined_thing, disp('or'), end\nif x ~= 0 & undefined_thing, else, disp('and'), end\n"
                "while x > 0 & undefined_thing, end\nif (x == 0 | undefined_thing) & (x == 0 | undefined_thing), disp('nested'), end\n"
                "if [1 0] | [0 1], disp('both sides'), end",
                "or\nand\nnested\nboth sides\n"},
        Program{"sprintf writes numbers given to text conversions as characters or as with %e",
                "disp(sprintf('%s', 65))\ndisp(sprintf('%s|%c', 3.5, 66))\ndisp(sprintf('%s', [72 105]))\n"
                "disp(sprintf('[%5s]', 67))\ndisp(sprintf('%d', 2.5))\ndisp(sprintf('%d', 1e20))\ndisp(sprintf('%i', -2^63))",
                "A\n3.500000e+00|B\nHi\n[    C]\n2.500000e+00\n100000000000000000000\n-9223372036854775808\n"},
        Program{"num2str with a format and mat2str with its precision",
                "disp(num2str(pi, '%8.3f'))\ndisp(num2str([1 2 3], '%d,'))\ndisp(mat2str(pi))\ndisp(mat2str(-1/3))\n"
                "disp(mat2str([pi 0.1; 1e-20 2], 4))\ndisp(mat2str(int32(7), 2))",
                "3.142\n1,2,3,\n3.14159265358979\n-0.333333333333333\n[3.142 0.1;1e-20 2]\n7\n"},
        Program{"empty texts and the shapes and outputs of find",
                "disp(size(''))\ndisp(size(find(zeros(1, 0))))\ndisp(size(find([0 0])))\ndisp(size(find(0)))\n"
                "[r, c] = find([0 1; 1 0]);\ndisp([r c])\n[r, c, v] = find([0 5 0 7]);\ndisp([r; c; v])\n"
                "[r, c, v] = find(logical([1 0]));\ndisp(class(v))",
                "     0     0\n     1     0\n     1     0\n     1     0\n     2     1\n     1     2\n     1     1\n     2     4\n"
                "     5     7\nlogical\n"},
        Program{"strrep replaces overlapping matches, strsplit collapses delimiters",
                "disp(strrep('aaa', 'aa', 'b'))\ndisp(strrep('abc 2 def 22 ghi 222 jkl 2222', '22', '*'))\n"
                "disp(numel(strsplit('a  b,,c', ' ')))\ndisp(numel(strsplit('a,,b', ',')))\n"
                "disp(numel(strsplit('x  y', ' ', 'CollapseDelimiters', false)))\nc = strsplit(sprintf('p\\t q'));\n"
                "fprintf('%s|', c{:});\nd = strsplit(',a,', ',');\ndisp(numel(d))",
                "bb\nabc 2 def * ghi ** jkl ***\n     2\n     2\n     3\np|q|     3\n"},
        Program{"sort in descending order puts NaN first",
                "[s, i] = sort([3 NaN 1 NaN], 'descend');\ndisp([s; i])\n[s, i] = sort([2 NaN 1 2]);\ndisp([s; i])",
                "   NaN   NaN     3     1\n     2     4     1     3\n     1     2     2   NaN\n     3     1     4     2\n"},
        Program{"disp shows integers of up to nine digits whole",
                "disp(123456789)\ndisp(-987654321)\ndisp([1 1234567])\ns.n = 7654321;\ndisp(s)",
                "   123456789\n  -987654321\n           1     1234567\n    n: 7654321\n"}));

// Text functions and the short format of disp and display, with the host language's answers.
INSTANTIATE_TEST_SUITE_P(
    Text, Programs,
    ::testing::Values(
        Program{"num2str and int2str of a column or a matrix give one row of text per row",
                "disp(size(num2str([1; 22])))\ndisp(isequal(num2str([1; 22]), [' 1'; '22']))\n"
                "disp(isequal(num2str([1 2; 3 4]), ['1  2'; '3  4']))\ndisp(size(int2str([1; 2])))\n"
                "disp(int2str([1.5 -2.5]))\ndisp(isequal(int2str([7; -10.4]), ['  7'; '-10']))\ndisp(num2str([1 NaN 3]))\n"
                "disp(num2str([true false]))\ndisp(num2str(int32([1 -2])))\ndisp(size(num2str([])))",
                "     2     2\n   1\n   1\n     2     1\n2  -3\n   1\n1  NaN    3\n1  0\n1  -2\n     0     0\n"},
        Program{"num2str of other numbers: significant digits for four decimals of the largest",
                "disp(num2str([1.5 2.25]))\ndisp(isequal(num2str([pi; -exp(1)]), [' 3.1416'; '-2.7183']))\n"
                "disp(num2str([0.5 1000.25]))\ndisp(num2str(pi, 8))\ndisp(num2str([pi 1], 3))\n"
                "disp(isequal(num2str([1 2; 3 4], '%d,'), ['1,2,'; '3,4,']))\ndisp(num2str(-0.5))",
                "1.5        2.25\n   1\n0.5        1000.25\n3.1415927\n3.14         1\n   1\n-0.5\n"},
        Program{"strjoin reads escape sequences in a char delimiter",
                "disp(double(strjoin({'a', 'b'}, '\\n')))\ndisp(strjoin({'a', 'b', 'c'}, '\\\\'))\n"
                "disp(numel(strjoin({'x', 'y'}, '\\t')))\ndisp(strjoin({'p', 'q'}))",
                "    97    10    98\na\\b\\c\n     3\np q\n"},
        Program{"str2double reads commas as thousands separators",
                "fprintf('%.10g ', str2double('1,000'), str2double('1,234,567.5'), str2double(' -2,5e2 '), "
                "str2double('1e3'), str2double('.5'), str2double('-Inf'), str2double('nan'));\n"
                "disp(str2double({',5', '1,,0', '1,', '0x10', '1 000', '1e', '', '+-1'}))",
                "1000 1234567.5 -2500 1000 0.5 -Inf NaN    NaN   NaN   NaN   NaN   NaN   NaN   NaN   NaN\n"},
        Program{"strtrim, upper and lower of cells of texts, strtrim of a char matrix",
                "disp(isequal(strtrim({' a ', sprintf('\\tb\\n'); '', 'c'}), {'a', 'b'; '', 'c'}))\n"
                "disp(isequal(upper({'ab', 'c'}), {'AB', 'C'}))\ndisp(isequal(lower({'AB'; 'Cd'}), {'ab'; 'cd'}))\n"
                "disp(isequal(strtrim(['  a '; ' bc ']), [' a'; 'bc']))\ndisp(size(strtrim('   ')))",
                "   1\n   1\n   1\n   1\n     1     0\n"},
        Program{"strcat with a cell gives a cell and trims nothing",
                "c = strcat({'a '}, 'b ');\ndisp(class(c))\ndisp(['<' c{1} '>'])\n"
                "disp(isequal(strcat({'x', 'y'}, '_', {'1', '2'}), {'x_1', 'y_2'}))\ndisp(['<' strcat('a ', 'b ') '>'])\n"
                "disp(size(strcat({'p'; 'q'}, 'r')))",
                "cell\n<a b >\n   1\n<ab>\n     2     1\n"},
        Program{"char pads the rows of its arguments and of cells with blanks",
                "disp(isequal(char('a', 'bcd'), ['a  '; 'bcd']))\ndisp(size(char('a', '', 'b')))\n"
                "disp(isequal(char({'x', 'yz'}), ['x '; 'yz']))\ndisp(isequal(char(65, 'bc'), ['A '; 'bc']))\n"
                "disp(isequal(char(['ab'; 'cd'], {'e'}), ['ab'; 'cd'; 'e ']))\ndisp(size(char({})))\ndisp(char(72, 105))",
                "   1\n     3     1\n   1\n   1\n   1\n     0     0\nH\ni\n"},
        Program{"double quotes inside single-quoted text and comments are plain characters",
                "s = 'say \"hi\"'; % a \"comment\"\ndisp(s)\ndisp(numel('\"'))",
                "say \"hi\"\n     1\n"},
        Program{"disp writes numbers in the short format",
                "disp(2.5)\ndisp(-2.5)\ndisp(pi * 1000)\ndisp(0.001)\ndisp(1e-4)\ndisp(1e10)\ndisp([1.5 2.25])\ndisp([1 2.5])\n"
                "disp([0 1.5])\ndisp([1.5; -2.5])\ndisp([1 NaN 2.5 -Inf])\ndisp([1 2; 30 4])\ndisp([1 1000])\n"
                "disp(int32([1 -20]))\ndisp(logical([1 0 1]))\ndisp([NaN 1])",
                "    2.5000\n   -2.5000\n   3.1416e+03\n   1.0000e-03\n   1.0000e-04\n   1.0000e+10\n    1.5000    2.2500\n"
                "    1.0000    2.5000\n         0    1.5000\n    1.5000\n   -2.5000\n    1.0000       NaN    2.5000      -Inf\n"
                "     1     2\n    30     4\n           1        1000\n    1  -20\n   1   0   1\n   NaN     1\n"},
        Program{"disp of a matrix beyond 1e-3 ... 1e3 writes a common scale factor",
                "disp([1000.5 1])\ndisp([1e-5 2e-5])\ndisp([25 56.31156 255.52675 9876899999])\ndisp([1e10 1])\n"
                "disp([1000 0.5])\ndisp([0.001 0.0005])\ndisp([0.0011 0.5])",
                "   1.0e+03 *\n\n    1.0005    0.0010\n   1.0e-05 *\n\n    1.0000    2.0000\n   1.0e+09 *\n\n"
                "    0.0000    0.0000    0.0000    9.8769\n   1.0e+10 *\n\n    1.0000    0.0000\n"
                "   1.0e+03 *\n\n    1.0000    0.0005\n   1.0e-03 *\n\n    1.0000    0.5000\n    0.0011    0.5000\n"},
        Program{"display after a statement without a semicolon writes as disp does",
                "x = 2.5\nv = [1.5 2]\nm = [1 2; 3 40]\ny = [1000.5 1]\nb = true\ns.a = 2.5;\ns.b = [1 2];\ns.c = [0.5 1];\n"
                "s.d = [1000.5 -1];\ns",
                "x = 2.5000\nv =\n    1.5000    2.0000\nm =\n     1     2\n     3    40\ny =\n   1.0e+03 *\n\n    1.0005    0.0010\n"
                "b = 1\ns =\n        a: 2.5000\n        b: [1 2]\n        c: [0.5000 1]\n        d: [1.0005e+03 -1]\n"},
        Program{"repmat of numbers, texts, logicals and integers in all its forms",
                "A = [1 2; 3 4];\ndisp(isequal(repmat(A, 2, 3), [A A A; A A A]))\ndisp(repmat('ab', 2, 2))\n"
                "disp(size(repmat(5, 3)))\ndisp(isequal(repmat(5, 3), 5 * ones(3)))\nr = repmat([1 2], [2 1 2]);\n"
                "disp(size(r))\ndisp(r(:, :, 2))\ndisp(size(repmat(A, 1, 1, 3)))\ndisp(class(repmat(int32(3), 1, 2)))\n"
                "disp(class(repmat(true, 2, 1)))\ndisp(size(repmat([], 2, 3)))\ndisp(size(repmat([1 2], 0, 2)))\n"
                "disp(size(repmat([1 2], -1, 2)))\ndisp(repmat(7, 1, 0))",
                "   1\nabab\nabab\n     3     3\n   1\n     2     2     2\n     1     2\n     1     2\n     2     2     3\nint32\nlogical\n"
                "     0     0\n     0     4\n     0     4\n"},
        Program{"repmat of cells and structs shares elements that stay independent",
                "c = repmat({[1 2], 'a'}, 2, 1);\ndisp(size(c))\ndisp(c{2, 2})\nc{1, 1}(1) = 9;\ndisp(c{2, 1})\n"
                "s = repmat(struct('a', {1, 2}), 1, 2);\ndisp([s.a])\ns(3).a = 5;\ndisp([s.a])\n"
                "disp(size(repmat(struct('a', 1), 0, 3)))\ndisp(fieldnames(repmat(struct('q', 1), 2)))",
                "     2     2\na\n     1     2\n     1     2     1     2\n     1     2     5     2\n     0     3\n    'q'\n"},
        Program{"appending to a variable gives what concatenation gives",
                "s = '';\nfor k = 1:3, s = [s sprintf('%d,', k)]; end\ndisp(s)\n"
                "x = [1 2];\ny = x;\nx = [x 3];\ndisp(y)\ndisp(x)\nx = [x x];\ndisp(x)\n"
                "t = 'ab';\nt = [t 65];\ndisp(t)\nq = true;\nq = [q 2];\ndisp(class(q))\n"
                "i = int32(1);\ni = [i 2.6];\ndisp(class(i))\ndisp(i)\nw = true;\nw = [w false];\ndisp(class(w))\n"
                "c = [1; 2];\nc = [c; 3];\ndisp(c')\nm = [1 2; 3 4];\nm = [m; 5 6];\ndisp(m)\nm = [m [7; 8; 9]];\ndisp(m)\n"
                "e = [];\ne = [e 1];\ne = [e, []];\ndisp(e)\nl = {1, 2};\nz = 0;\nz = [z l{:}];\ndisp(z)\n"
                "r = [1 2];\nr = [r; 3 4; 5 6];\ndisp(r)\n"
                "try\n  r = [r; 1 2 3];\ncatch err\n  disp(err.identifier)\nend\ndisp(size(r))",
                "1,2,3,\n     1     2\n     1     2     3\n     1     2     3     1     2     3\nabA\ndouble\nint32\n  1  3\n"
                "logical\n     1     2     3\n     1     2\n     3     4\n     5     6\n     1     2     7\n     3     4     8\n"
                "     5     6     9\n     1\n     0     1     2\n     1     2\n     3     4\n     5     6\n"
                "Corvex:interp:ConcatenationMismatch\n     3     2\n"}));

// disp and display of numbers: the blanks before each column, wide matrices in groups of the
// columns that fit in 80 characters, empty arrays.
INSTANTIATE_TEST_SUITE_P(
    Disp, Programs,
    ::testing::Values(
        Program{"whole numbers, other numbers, negative ones",
                "disp(5)\ndisp(2.5)\ndisp([15 150])\ndisp([1.5 2.25])\ndisp(123456789)\ndisp(-5)\ndisp([-1.5 2])\n"
                "disp([1; -1000])\ndisp(-0)",
                "     5\n    2.5000\n    15   150\n    1.5000    2.2500\n   123456789\n    -5\n   -1.5000    2.0000\n"
                "           1\n       -1000\n     0\n"},
        Program{"logical arrays, integer classes and 64-bit integers beyond 2^53",
                "disp(true)\ndisp([true false])\ndisp(int8(5))\ndisp(int8([-5 10]))\ndisp(uint8([1; 200]))\n"
                "disp(uint64(2^60))\ndisp(int64([-2^62 1]))\ndisp(num2str(uint64(2^60)))\ndisp(int2str(int64(-2^62)))\n"
                "disp(num2str(uint64([2^60; 5])))",
                "   1\n   1   0\n  5\n  -5  10\n    1\n  200\n  1152921504606846976\n  -4611686018427387904                     1\n"
                "1152921504606846976\n-4611686018427387904\n1152921504606846976\n                  5\n"},
        Program{"NaN and Inf in rows, empty arrays print nothing",
                "disp([1 NaN Inf])\ndisp([0.5 NaN -Inf])\ndisp(NaN)\ndisp(-Inf)\ndisp([])\ndisp(zeros(0, 3))\ndisp(true(1, 0))\n"
                "disp(zeros(2, 0, 3))\n"
                "disp('end')",
                "     1   NaN   Inf\n    0.5000       NaN      -Inf\n   NaN\n  -Inf\nend\n"},
        Program{"a matrix wider than 80 characters in groups of columns",
                "disp(1:20)\ndisp((1:9) / 2)\ndisp(1000 * (1:7))\ndisp(1000.5 + (0:8))\ndisp([1:14; 15:28] > 20)",
                "  Columns 1 through 13\n\n     1     2     3     4     5     6     7     8     9    10    11    12    13\n\n"
                "  Columns 14 through 20\n\n    14    15    16    17    18    19    20\n"
                "  Columns 1 through 8\n\n    0.5000    1.0000    1.5000    2.0000    2.5000    3.0000    3.5000    4.0000\n\n"
                "  Column 9\n\n    4.5000\n"
                "  Columns 1 through 6\n\n        1000        2000        3000        4000        5000        6000\n\n"
                "  Column 7\n\n        7000\n"
                "   1.0e+03 *\n\n  Columns 1 through 8\n\n"
                "    1.0005    1.0015    1.0025    1.0035    1.0045    1.0055    1.0065    1.0075\n\n  Column 9\n\n    1.0085\n"
                "   0   0   0   0   0   0   0   0   0   0   0   0   0   0\n   0   0   0   0   0   0   1   1   1   1   1   1   1   1\n"},
        Program{"display: a scalar on its name's line, a matrix under it, an empty array by its size",
                "x = 2.5\ni = int8(-3)\nn = NaN\nv = [1 2]\nw = [0.5; 1]\ne = []\nr = zeros(1, 0)\nc = zeros(0, 1)\n"
                "m = zeros(0, 3)\nl = true(0, 2)\ng = 1:14",
                "x = 2.5000\ni = -3\nn = NaN\nv =\n     1     2\nw =\n    0.5000\n    1.0000\ne =\n     []\n"
                "r =\n  1\xc3\x97" "0 empty double row vector\nc =\n  0\xc3\x97" "1 empty double column vector\n"
                "m =\n  0\xc3\x97" "3 empty double matrix\nl =\n  0\xc3\x97" "2 empty logical array\n"
                "g =\n  Columns 1 through 13\n\n     1     2     3     4     5     6     7     8     9    10    11    12    13\n\n"
                "  Column 14\n\n    14\n"}));

// A local function of the programs below: the elements of x in order, each followed by a blank,
// then a new line.
#define SHOW_FUNCTION "\nfunction show(x)\n  fprintf('%g ', x);\n  fprintf('\\n');\nend\n"

// Forms with less common arguments. The function show is appended after the statements and prints
// in column order, so sort(A) of a 3-by-3 matrix reads as three sorted columns in a row. Counts of
// variable arguments are negative: spread(a, varargin) has one fixed input, so nargin gives -(1 +
// 1) = -2, and its lone varargout gives -1. Integer results round half away from zero and then
// saturate: int8(-7) / 2 is -3.5 and becomes -4, while int16(200) * 200 is 40000 and becomes
// 32767.
INSTANTIATE_TEST_SUITE_P(
    Language, Programs,
    ::testing::Values(
        Program{"a struct array takes structs of its own fields only, in any order",
                "s = struct('a', {1, 2});\ntry\n  s(3) = struct('b', 1);\ncatch err\n  disp(err.identifier)\n  disp(err.message)\nend\n"
                "show(size(s))\ns(3) = struct('a', 3);\ns(2).b = 5;\ns(4) = struct('b', 7, 'a', 8);\nshow([s.a])\n"
                "show([numel(fieldnames(s)) isempty(s(1).b) s(2).b s(4).b])\ne = [];\ne(2) = struct('c', 1);\nshow(size(e))\n"
                "t = struct('a', {});\ntry\n  t(1) = struct('z', 1);\ncatch err\n  disp(err.identifier)\nend\n" SHOW_FUNCTION,
                "Corvex:interp:subsasgn:DissimilarStructures\nSubscripted assignment between dissimilar structures.\n1 2 \n"
                "1 2 3 8 \n2 1 5 7 \n1 2 \nCorvex:interp:subsasgn:DissimilarStructures\n"},
        Program{"isequal: an element never set is [], and empties compare by their sizes",
                "s(2).a = 1;\nt = s;\nt(1).a = [];\nu = s;\nu(1).a = zeros(1, 0);\n"
                "show([isequal(s, t) isequal(t, s) isequal(s, u) isequal({zeros(1, 0)}, {[]}) isequal(zeros(1, 0), [])])\n"
                "show([isequal(cell(1, 2), {[], ''}) isequal({[]}, {zeros(0, 1)}) isequal({{}}, {{}})])\n"
                SHOW_FUNCTION,
                "1 1 0 0 0 \n1 0 1 \n"},
        Program{"warning states by identifier and all at once, given back as structs and restored",
                "ws = warning('off', 'all');\nshow(size(ws))\ndisp([ws.identifier ' ' ws.state])\nwarning('on', 'My:loud');\n"
                "q = warning('query', 'My:loud');\nr = warning('query', 'My:quiet');\ndisp([q.state ' ' r.state])\nw = warning;\n"
                "show(size(w))\ndisp([w(1).identifier ' ' w(1).state ' ' w(2).identifier ' ' w(2).state])\n"
                "warning('query', 'My:loud')\nwarning(ws)\nwarning\nwarning('off', 'My:quiet')\nwarning\n"
                "old = warning('on', 'My:quiet');\ndisp([old.identifier ' ' old.state])\nwarning('off');\nw = warning('on');\n"
                "disp([w.identifier ' ' w.state])\nwarning('query')\n" SHOW_FUNCTION,
                "1 1 \nall on\non off\n2 1 \nall off My:loud on\nThe state of warning 'My:loud' is 'on'.\n"
                "All warnings have the state 'on'.\n"
                "The default warning state is 'on'. Warnings not set to the default are\n\n  State  Warning Identifier\n\n"
                "    off  My:quiet\n\nMy:quiet off\nall off\nAll warnings have the state 'on'.\n"},
        Program{"round to digits after or before the point, or to significant digits",
                "show([round(2.567, 2) round(1234, -2) round(-2.5) round(2.5, 0) round(-1.25, 1) round(1234, -5)])\n"
                "show([round(123.456, 2, 'significant') round(0.0012345, 3, 'significant') round(-987, 1, 'significant')])\n"
                "show([round(2.567, 2, 'decimals') round(1e300, 2) round(5, 400) round(5, -400) round(NaN, 2)])\n"
                "x = round(int16([1234 -1250]), -2);\nfprintf('%s %d %d\\n', class(x), x);\nshow(size(round(zeros(2, 3), 1)))\n"
                SHOW_FUNCTION,
                "2.57 1200 -3 3 -1.3 0 \n120 0.00123 -1000 \n2.57 1e+300 5 0 NaN \nint16 1200 -1300\n2 3 \n"},
        Program{"sort of a matrix along a dimension, stable, with NaN last ascending and first descending",
                "A = [3 1 2; 1 3 1; 2 2 3];\n[B, I] = sort(A);\nshow(B)\nshow(I)\n[B, I] = sort(A, 2, 'descend');\nshow(B)\nshow(I)\n"
                "[s, i] = sort([2 NaN 1; NaN 0 1], 2);\nshow(s)\nshow(i)\n[s, i] = sort([NaN 1; 2 NaN], 'descend');\nshow(s)\nshow(i)\n"
                "disp(sort('hello'))\ndisp(class(sort(int8([3 -1]))))\nshow(size(sort(zeros(0, 3))))\nshow(sort([3 1 2], 1))\n"
                "[s, i] = sort([1 1 1], 'descend');\nshow(i)\nshow(sort(cat(3, [2 1], [0 5]), 3))\nshow(sort([3 1 2], 'ascend'))\n"
                SHOW_FUNCTION,
                "1 2 3 1 2 3 1 2 3 \n2 3 1 1 3 2 2 1 3 \n3 3 3 2 1 2 1 1 2 \n1 2 3 3 1 1 2 3 2 \n1 0 2 1 NaN NaN \n3 2 1 3 2 1 \n"
                "NaN 2 NaN 1 \n1 2 2 1 \nehllo\nint8\n0 3 \n3 1 2 \n1 2 3 \n0 1 2 5 \n1 2 3 \n"},
        Program{"reductions over all elements, size of several dimensions, the first or last n of find",
                "m = [1 2; 3 4];\nshow([sum(m, 'all') prod(m, 'all') mean(m, 'all') max(m, [], 'all') min(m, [], 'all')])\n"
                "[v, k] = max([1 5; 7 2], [], 'all');\nshow([v k])\n[v, k] = min(cat(3, [4 3], [9 1]), [], 'all');\nshow([v k])\n"
                "show([any(m > 3, 'all') all(m > 0, 'all') any(zeros(2), 'all') all([], 'all')])\n"
                "show([sum(zeros(0, 3), 'all') prod([], 'all') size(sum(ones(2, 3, 2), 'all'))])\ndisp(class(all(m, 'all')))\n"
                "show(size(m, [1 2]))\nshow(size(zeros(2, 3, 4), [3 1 5]))\n[r, c] = size(zeros(2, 3), [2 1]);\nshow([r c])\n"
                "show(size(zeros(2, 3), 2, 1))\nx = [0 3 0 5 7 0 9];\nshow(find(x, 2))\nshow(find(x, 2, 'last'))\n"
                "show(find(x, 10, 'last'))\nshow(find(x', 1, 'first'))\n[r, c] = find([0 1; 1 1], 2, 'last');\nshow([r c])\n"
                "show(size(find(x, 1, 'last')))\n" SHOW_FUNCTION,
                "10 24 2.5 4 1 \n7 2 \n1 4 \n1 1 0 1 \n0 1 1 1 \nlogical\n2 2 \n4 2 1 \n3 2 \n3 2 \n2 4 \n5 7 \n2 4 5 7 \n2 \n"
                "1 2 2 2 \n1 1 \n"},
        Program{"outputs into a comma-separated list, varargin of anonymous functions, local functions by name, "
                "nargin and nargout of functions",
                "out = cell(1, 3);\n[out{:}] = three();\nshow([out{:}])\n[a, c{1:2}] = three();\nshow([a c{:}])\n"
                "[d{2}, ~, e] = three();\nshow([size(d) d{2} e])\n"
                "f = @(varargin) numel(varargin);\ng = @(x, varargin) x + numel(varargin);\nshow([f() f(1, 2, 3) g(10, 'a', 'b')])\n"
                "disp(func2str(f))\nshow(feval('twice', 4))\nh = str2func('twice');\nshow(h(5))\n"
                "show([nargin('three') nargout('three') nargin('twice') nargout('twice') nargin('spread') nargout('spread')])\n"
                "show([nargin(@twice) nargout(@spread) nargin(f) nargin(g) nargin(@(p, q) p)])\nk = cell(2, 2);\n"
                "[k{2, :}] = spread(0, 'x', 'y');\nshow([isempty(k{1, 1}) isempty(k{1, 2})])\ndisp([k{2, :}])\n"
                "function [x, y, z] = three()\n  x = 1;\n  y = 2;\n  z = 3;\nend\nfunction y = twice(x)\n  y = 2 * x;\nend\n"
                "function varargout = spread(a, varargin)\n  varargout = varargin;\nend\n" SHOW_FUNCTION,
                "1 2 3 \n1 2 3 \n1 2 1 3 \n0 3 12 \n@(varargin)numel(varargin)\n8 \n10 \n0 3 1 1 -2 -1 \n1 -1 -1 -2 2 \n"
                "1 1 \nxy\n"},
        Program{"integer conversions round half away from zero, saturate and take NaN to 0",
                "fprintf('%d ', int8(127.5), int8(-128.5), int8(2.5), int8(-2.5), int8(NaN), int8(-Inf), int8(Inf));\nfprintf('\\n');\n"
                "fprintf('%d ', uint8(-3), uint8(255.5), uint16(65535.4), uint16(70000), int16(-40000), int16(3.5), uint64(-1));\n"
                "fprintf('\\n');\n"
                "fprintf('%d ', int8('a'), uint16(true), int16(int8(-7)), uint8(int16(300)), int32(uint8(200)), uint16(int8(-5)));\n"
                "fprintf('\\n%s %s %s %s %s\\n', class(int8(1)), class(int16(1)), class(uint16(1)), class(uint64(1)), class(int64(1)));\n"
                "x = int16([100 200]) * 200;\ny = uint8(200) + 100;\nz = int8(-7) / 2;\nfprintf('%d %d %d %d %s\\n', x, y, z, class(z));\n"
                "disp(isequal(int8([1 2]), zeros(1, 2, 'int8') + [1 2]))\nshow(size(uint16(zeros(2, 0))))\n" SHOW_FUNCTION,
                "127 -128 3 -3 0 -128 127 \n0 255 65535 65535 -32768 4 0 \n97 1 -7 255 200 0 \nint8 int16 uint16 uint64 int64\n"
                "20000 32767 255 -4 int8\n   1\n2 0 \n"}));

// Integer classes as the language keeps them: an integer class wins over doubles and
// saturates, and int64 and uint64 hold every integer of their range (beyond 2^53, where
// doubles hold only some), computing with doubles as if exactly, then rounding half away from
// zero and saturating.
INSTANTIATE_TEST_SUITE_P(
    Integers, Programs,
    ::testing::Values(
        Program{"max, min, mod and rem keep the integer class, which wins and saturates",
                "x = max(int8(100), 200);\nfprintf('%s %d\\n', class(x), x);\ny = min(int8([1 -5]), -200);\n"
                "fprintf('%s %d %d\\n', class(y), y);\n[m, i] = max(uint8([3 9 9 2]));\nfprintf('%s %d %d\\n', class(m), m, i);\n"
                "z = max(int16([1 5; 7 2]), [], 2);\nfprintf('%s %d %d\\n', class(z), z);\n"
                "fprintf('%s %d %s %d\\n', class(mod(int8(-7), 3)), mod(int8(-7), 3), class(rem(int8(-7), 3)), rem(int8(-7), 3));\n"
                "fprintf('%d %d %d %d\\n', mod(uint8(200), 7), rem(int8(5), 0), mod(int8(5), 0), mod(int8(-100), int8(127)));\n"
                "disp([class(max(single(1), 2)) ' ' class(min([1 2], true)) ' ' class(mod(single(5), 3))])\n"
                "show(max([1 NaN 3], [2 2 NaN]))\nshow(min([4 1; 2 8], [3; 5]))\n" SHOW_FUNCTION,
                "int8 127\nint8 -128 -128\nuint8 9 2\nint16 5 7\nint8 2 int8 -1\n4 0 5 27\nsingle double single\n2 2 3 \n"
                "3 2 1 5 \n"},
        Program{"diag keeps the class and takes the number of a diagonal",
                "d = diag(int8([1 2]));\nfprintf('%s %d %d %d %d\\n', class(d), d);\nshow(diag([1 2], 1))\nshow(size(diag([1 2], -2)))\n"
                "A = [1 2 3; 4 5 6; 7 8 9];\nshow(diag(A, 1))\nshow(diag(A, -2))\nshow(size(diag(A, 3)))\nshow(diag([4 5; 6 7]))\n"
                "disp(class(diag([true false])))\nshow(size(diag(zeros(1, 0))))\n" SHOW_FUNCTION,
                "int8 1 0 0 2\n0 0 0 1 0 0 0 2 0 \n4 4 \n2 6 \n7 \n0 1 \n4 7 \nlogical\n0 0 \n"},
        Program{"a range of integers is of their class, exact; of a single, single; from text to text, text",
                "xi = int8(1):int8(3);\nxi(2) = 300;\nfprintf('%s %d %d %d\\n', class(xi), xi);\nr = int8(10):-3:1;\n"
                "fprintf('%s', class(r));\nfprintf(' %d', r);\nfprintf('\\n');\nb = int64(9007199254740992):int64(9007199254740994);\n"
                "fprintf('%d ', b);\nfprintf('\\n');\ndisp([class(single(1):3) ' ' class(1:single(0.5):2)])\nshow(1:single(0.5):2)\n"
                "for k = uint16(2):uint16(3), fprintf('%s %d\\n', class(k), k); end\ndisp('a':'e')\nshow(size(int8(3):int8(1)))\n"
                "show(size(single(0):single(0.1):1))\n" SHOW_FUNCTION,
                "int8 1 127 3\nint8 10 7 4 1\n9007199254740992 9007199254740993 9007199254740994 \nsingle single\n1 1.5 2 \n"
                "uint16 2\nuint16 3\nabcde\n1 0 \n1 11 \n"},
        Program{"int64 and uint64 hold every integer of their range and saturate",
                "disp(int64(9007199254740992) + int64(1))\ndisp(int64(2^62) * 2)\ndisp(uint64(18446744073709551615))\n"
                "disp(num2str(int64(2^53) + int64(3)))\nx = int64(2^53);\ny = x + 1;\n"
                "fprintf('%d\\n', y, x + 0.5, x - 0.5, x * 1.5, x / 3, 3 \\ x, y / 2, -x - 2^63, x ^ 2, int64(-7) / 2);\n"
                "u = uint64(18446744073709551615);\nfprintf('%d %d %d %u\\n', u - 1, u + 1, uint64(5) - 10, -u);\n"
                "fprintf('%d %d\\n', int64(u), abs(int64(-9223372036854775807) - 1));\n"
                "fprintf('%.0f %d %s\\n', double(y), mod(y, 10), mat2str([y x]));\n"
                "disp(sprintf('%x %u %i', u, u, int64(-5)))\n",
                "  9007199254740993\n  9223372036854775807\n  18446744073709551615\n9007199254740995\n9007199254740993\n"
                "9007199254740993\n9007199254740992\n13510798882111488\n3002399751580331\n3002399751580331\n4503599627370497\n"
                "-9223372036854775808\n9223372036854775807\n-4\n18446744073709551614 18446744073709551615 0 0\n"
                "9223372036854775807 9223372036854775807\n9007199254740992 3 [9007199254740993 9007199254740992]\n"
                "ffffffffffffffff 18446744073709551615 -5\n"},
        Program{"int64 compares, sorts and is found exactly",
                "x = int64(2^53);\ny = x + 1;\n"
                "show([y > 2^53, y == 2^53, y == x + 1, x + 1 ~= y, y < 9007199254740994, isequal(y, x), isequal(y, x + 1)])\n"
                "s = sort([y x y + 1], 'descend');\nfprintf('%d ', s);\nfprintf('\\n');\nfprintf('%d %d\\n', max([x y]), min([y x], [], 2));\n"
                "switch y\n  case x, disp('x')\n  case x + 1, disp('x + 1')\nend\nc = cellfun(@(v) v + 1, {x, y});\n"
                "fprintf('%s %d %d\\n', class(c), c);\nfprintf('%d ', abs(-y), round(y), floor(y), y - int64(5):y - int64(4));\n"
                "fprintf('\\n');\nfprintf('%s %d\\n', class(round(y, -1)), round(y, -1));\n" SHOW_FUNCTION,
                "1 0 1 0 1 0 1 \n9007199254740994 9007199254740993 9007199254740992 \n9007199254740993 9007199254740992\nx + 1\n"
                "int64 9007199254740993 9007199254740994\n9007199254740993 9007199254740993 9007199254740993 9007199254740988 "
                "9007199254740989 \nint64 9007199254740990\n"}));

// Sums, products and means as the language defines them: of an integer class in that class
// by default ('native'), computed exactly and saturated once (the language does not say in
// which order the elements are added, so no step saturates on its own); of singles in single
// precision; of logical and char arrays in double; the outtype 'double', 'default' or
// 'native' chooses. Means are double unless 'native' rounds them into an integer class.
INSTANTIATE_TEST_SUITE_P(
    Reductions, Programs,
    ::testing::Values(
        Program{"sum, prod, cumsum, cumprod and trace of integers keep the class, exact, saturated once",
                "x = sum(int8([100 100]));\nfprintf('%s %d\\n', class(x), x);\n"
                "fprintf('%d %d %d\\n', sum(int8([100 100 -100])), sum(uint8([200 100])), sum(int8([-100 -100])));\n"
                "y = sum(int64(2^62) * [1 1 -1]);\nfprintf('%s %d %d\\n', class(y), y, sum(int64(2^53) + int64([1 1])));\n"
                "p = prod(int8([100 100 -1]));\nfprintf('%s %d %d %d\\n', class(p), p, prod(int8([100 100 0])), prod(int64([3 2^40 5])));\n"
                "fprintf('%d %d\\n', prod(int64([-2^62 2 2^62 2^62])), prod(uint64([2^32 2^32 2^32 0])));\n"
                "c = cumsum(int8([100 100 -100]));\nfprintf('%s %d %d %d\\n', class(c), c);\n"
                "c = cumprod(int8([-10 10 -10 0]));\nfprintf('%s %d %d %d %d\\n', class(c), c);\n"
                "fprintf('%d %d\\n', cumsum(int64(2^53) + int64([1 1])));\ns = sum(int16([1 2; 3 4]), 2);\n"
                "fprintf('%s %d %d\\n', class(s), s);\nc = cumsum(uint8([200 1; 100 2]));\nfprintf('%s %d %d %d %d\\n', class(c), c);\n"
                "t = trace(int8([100 0; 0 100]));\nfprintf('%s %d %s\\n', class(t), t, class(trace(single([1 2; 3 4]))));\n",
                "int8 127\n100 255 -128\nint64 4611686018427387904 18014398509481986\nint8 -128 0 16492674416640\n"
                "-9223372036854775808 0\nint8 100 127 100\nint8 -10 -100 127 0\n9007199254740993 18014398509481986\nint16 3 7\n"
                "uint8 200 255 1 3\nint8 127 single\n"},
        Program{"the outtype of sum and prod; singles sum in single, logical and char arrays in double",
                "a = sum(int8([100 100]), 'double');\nb = sum(int8([100 100]), 'default');\nc = sum(int8([100 100]), 'Native');\n"
                "fprintf('%s %d %s %d %s %d\\n', class(a), a, class(b), b, class(c), c);\n"
                "d = sum(single([2^24 1]));\ne = sum(single([2^24 1]), 'double');\nfprintf('%s %.0f %s %.0f\\n', class(d), d, class(e), e);\n"
                "f = sum([true true true]);\ng = sum('ab');\nh = sum([true true], 'native');\nk = prod([true false], 'native');\n"
                "fprintf('%s %d %s %d %s %d %s %d\\n', class(f), f, class(g), g, class(h), h, class(k), k);\n"
                "m = sum(int8([1 2; 3 4]), 'all', 'double');\nn = sum(int8([1 2; 3 4]), 1, 'double', 'includenan');\n"
                "fprintf('%s %d %s %d %d\\n', class(m), m, class(n), n);\nq = sum([1 2], 'native');\nr = prod(single([2 3]), 'double');\n"
                "fprintf('%s %d %s %d %s\\n', class(q), q, class(r), r, class(cumsum([true false])));\n"
                "s = sum(int8(zeros(0, 3)));\nfprintf('%s %d %d %d\\n', class(s), s);\nshow(size(sum(int8([]), 1)))\n"
                "show([sum(int8([])) prod(int8([])) size(sum([], 2))])\ndisp(class(prod(uint16([]))))\n" SHOW_FUNCTION,
                "double 200 int8 127 int8 127\nsingle 16777216 double 16777217\ndouble 3 double 195 logical 1 logical 0\n"
                "double 10 double 4 6\ndouble 3 double 6 double\nint8 0 0 0\n1 0 \n0 1 0 1 \nuint16\n"},
        Program{"mean of integers is double; 'native' rounds it half away from zero into the class",
                "a = mean(int8([100 100 101]));\nfprintf('%s %.4f\\n', class(a), a);\n"
                "b = mean(int32(1:10), 'native');\nfprintf('%s %d %d %d\\n', class(b), b, mean(int8([-1 -2]), 'native'), "
                "mean(int8([]), 'native'));\ne = mean(int64(2^53) + int64([1 1 1 5]), 'native');\nfprintf('%s %d\\n', class(e), e);\n"
                "f = mean(single([1 2]));\ng = mean(single([1 2]), 'double');\nh = mean([true false true]);\n"
                "fprintf('%s %s %s %.4f %g\\n', class(f), class(g), class(h), h, mean('ab'));\n"
                "fprintf('%g %g\\n', mean(int8([100 100; 120 100]), 2));\n",
                "double 100.3333\nint32 6 -2 0\nint64 9007199254740994\nsingle double double 0.6667 97.5\n100 110\n"},
        Program{"zeros, ones and eye of a class by its name or like a prototype",
                "a = zeros(2, 'like', int8(1));\nb = ones(1, 3, 'like', single(1));\nc = ones('like', true);\nd = eye(2, 'int8');\n"
                "e = eye(2, 3, 'like', uint16(7));\nfprintf('%s %s %s %s %s\\n', class(a), class(b), class(c), class(d), class(e));\n"
                "show([size(a) size(b) size(c) size(e)])\nshow(d)\nshow(e)\nf = ones(1, 2, 'like', int64(5)) * (int64(2^53) + 1);\n"
                "fprintf('%d ', f);\nfprintf('\\n');\n" SHOW_FUNCTION,
                "int8 single logical int8 uint16\n2 2 1 3 1 1 2 3 \n1 0 0 1 \n1 0 0 1 0 0 \n9007199254740993 9007199254740993 \n"},
        Program{"linspace of integer or single ends is of their class, its integer points rounded half away from zero",
                "a = linspace(int8(-100), int8(100), 3);\nb = linspace(uint8(10), uint8(0), 3);\nc = linspace(int8(0), 10, 4);\n"
                "d = linspace(single(0), 1, 3);\nfprintf('%s %s %s %s\\n', class(a), class(b), class(c), class(d));\n"
                "show(a)\nshow(b)\nshow(c)\nshow(d)\nshow(linspace(int8(-5), int8(0), 3))\n"
                "fprintf('%d ', linspace(int64(2^53), int64(2^53) + 4, 5));\nfprintf('\\n');\n"
                "show([linspace(1, 2, 1) size(linspace(int8(1), int8(2), 0))])\n" SHOW_FUNCTION,
                "int8 uint8 int8 single\n-100 0 100 \n10 5 0 \n0 3 7 10 \n0 0.5 1 \n-5 -3 0 \n"
                "9007199254740992 9007199254740993 9007199254740994 9007199254740995 9007199254740996 \n2 1 0 \n"},
        Program{"a range of an unsigned class counts down by a negative step of doubles",
                "x = uint8(5):-1:0;\nfprintf('%s %d %d %d %d %d %d\\n', class(x), x);\nshow(uint8(5):-2:uint8(0))\n"
                "for k = uint64(3):-1:1, fprintf('%s %d\\n', class(k), k); end\nshow(size(uint8(1):-1:3))\n" SHOW_FUNCTION,
                "uint8 5 4 3 2 1 0\n5 3 1 \nuint64 3\nuint64 2\nuint64 1\n1 0 \n"},
        Program{"double and single of a 64-bit integer beyond 2^53 are the nearest, rounded once",
                "fprintf('%.0f %.0f %.0f\\n', double(int64(2^53) + 3), single(int64(2^54) + int64(2^30) + 1), "
                "single(uint64(2^63) + uint64(2^39) + 1));\nx = single(int64(2^54) + int64(2^30) + 1);\ndisp(class(x))\n",
                "9007199254740996 18014400656965632 9223373136366403584\nsingle\n"},
        Program{"strsplit and strjoin read the escape sequences of their delimiters; strsplit's options in any case",
                "c = strsplit(sprintf('a\\tb\\nc'), {'\\t', '\\n'});\nfprintf('%s|', c{:});\nfprintf('\\n');\n"
                "c = strsplit(sprintf('p\\tq'), '\\t');\nfprintf('%s|', c{:});\nfprintf('\\n');\n"
                "c = strsplit('a\\b\\\\c', '\\\\');\nfprintf('%s|', c{:});\nfprintf('\\n');\n"
                "show([numel(strsplit(sprintf('x\\0y'), '\\0')) numel(strsplit('a\\qb', '\\q'))])\n"
                "c = strsplit('a,,b', ',', 'collapsedelimiters', false, 'DelimiterType', 'Simple');\nshow(numel(c))\n"
                "show(numel(strsplit('a b', 'delimitertype', 'simple')))\nshow(double(strjoin({'a', 'b'}, '\\0')))\n" SHOW_FUNCTION,
                "a|b|c|\np|q|\na|b|c|\n2 2 \n3 \n2 \n97 0 98 \n"},
        Program{"sprintf writes the characters of octal and hexadecimal codes",
                "show(double(sprintf('\\x41\\101\\0z\\x7e')))\ndisp(sprintf('\\1234'))\nshow(double(sprintf('\\x')))\n"
                "show(double(sprintf('%d\\12', 7)))\n" SHOW_FUNCTION,
                "65 65 0 122 126 \nS4\n92 120 \n55 10 \n"}));

// Numbers, shapes and the options of the functions over elements, as the language defines them.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Programs,
    ::testing::Values(
        Program{"eps is the spacing of the numbers of a class at each element",
                "show([eps == 2^-52, eps(1) == 2^-52, eps(1000) == 2^-43, eps(0.5) == 2^-53, eps(-8) == 2^-49])\n"
                "show([eps(0) == 2^-1074, eps(2^-1060) == 2^-1074, isequal(eps([1 2; 4 0.25]), [2^-52 2^-51; 2^-50 2^-54])])\n"
                "show([isnan(eps(Inf)) isnan(eps(NaN)) eps(realmaxish()) == 2^971])\ns = eps(single(1));\n"
                "fprintf('%s %d %d\\n', class(s), s == 2^-23, eps(single(1e10)) == 1024);\n"
                "fprintf('%d %d %s %s\\n', eps('double') == 2^-52, eps('single') == 2^-23, class(eps('single')), "
                "class(eps('like', single(2))));\nshow(size(eps(zeros(0, 3))))\n"
                "function r = realmaxish()\n  r = (2 - 2^-52) * 2^1023;\nend\n" SHOW_FUNCTION,
                "1 1 1 1 1 \n1 1 1 \n1 1 1 \nsingle 1 1\n1 1 single single\n0 3 \n"},
        Program{"isvector of empty rows and columns",
                "show([isvector(zeros(1, 0)) isvector(zeros(0, 1)) isvector([]) isvector(zeros(0, 3)) isvector(5) isvector(ones(2))])\n"
                SHOW_FUNCTION,
                "1 1 0 0 1 0 \n"},
        Program{"cellfun and arrayfun take their options in any case, the error handler with its struct",
                "show(cellfun(@(v) v * 2, {1, 2}, 'uniformoutput', true))\nc = arrayfun(@(v) v * 2, [1 2], 'UNIFORMOUTPUT', false);\n"
                "disp(class(c))\nh = @(s, varargin) -s.index * numel(varargin);\n"
                "show(cellfun(@(a, b) error('My:bad', 'bad %d', a + b), {4, 5}, {1, 1}, 'ErrorHandler', h))\n"
                "e = cellfun(@(v) v(3), {[1 2 3], [1 2]}, 'ErrorHandler', @(s, v) {s.identifier, numel(v)}, 'UniformOutput', false);\n"
                "disp(e{1})\ndisp(e{2}{1})\ndisp(e{2}{2})\n"
                "m = arrayfun(@(v) error('My:odd', 'odd %d', v), [7 9], 'ErrorHandler', @(s, v) {s.message}, 'UniformOutput', false);\n"
                "disp(m{2}{1})\nshow(arrayfun(@(v) int8(v), [100 300]))\ndisp(class(cellfun(@(v) true, {1, 2})))\n"
                SHOW_FUNCTION,
                "2 4 \ncell\n-2 -4 \n     3\nCorvex:interp:IndexOutOfRange\n     2\nodd 9\n100 127 \nlogical\n"}));

// The forms of the language's functions and assignments beyond the plainest.
INSTANTIATE_TEST_SUITE_P(
    Forms, Programs,
    ::testing::Values(
        Program{"a comma-separated list into a field of each element of a struct array",
                "s = struct('f', {1, 2, 3});\nc = {10, 20, 30};\n[s.f] = c{:};\nshow([s.f])\nt = struct('g', {});\n"
                "[t(1:2).g] = two();\nshow([t.g])\n[u.h] = two();\nshow(u.h)\nname = 'f';\n[s(2:3).(name)] = two();\nshow([s.f])\n"
                "function [a, b] = two()\n  a = 1;\n  b = 2;\nend\n" SHOW_FUNCTION,
                "10 20 30 \n1 2 \n1 \n10 1 2 \n"},
        Program{"strsplit at a cell of delimiters, strrep over cells of texts",
                "c = strsplit('a,b;;c', {',', ';'});\nfprintf('%s|', c{:});\nfprintf('\\n');\n"
                "c = strsplit('a--b-c', {'-', '--'}, 'CollapseDelimiters', false);\nfprintf('%s|', c{:});\nfprintf('\\n');\n"
                "r = strrep({'aa', 'ba'; 'c', 'da'}, 'a', 'xy');\ndisp(isequal(r, {'xyxy', 'bxy'; 'c', 'dxy'}))\n"
                "disp(isequal(strrep('abc', {'a', 'b'}, {'1', '2'}), {'1bc', 'a2c'}))\nshow(size(strrep({}, 'a', 'b')))\n"
                SHOW_FUNCTION,
                "a|b|c|\na|b|c|\n   1\n   1\n0 0 \n"},
        Program{"diff of a simulated trajectory, of matrices, orders and dimensions",
                "t = 0:0.5:2;\nx = t .^ 2;\nshow(diff(x) ./ diff(t))\nshow(diff(x, 2))\nshow(diff([1 2; 4 8]))\n"
                "show(diff([1 2; 4 8], 1, 2))\nshow(size(diff(zeros(3, 0))))\n"
                "d = diff(uint8([5 3 9]));\nfprintf('%s %d %d\\n', class(d), d);\ndisp(class(diff([true false])))\n"
                "show(diff('abd'))\nshow(size(diff(ones(2, 3), 1, 3)))\nshow(diff([1 4 9], []))\n" SHOW_FUNCTION,
                "0.5 1.5 2.5 3.5 \n0.5 0.5 0.5 \n3 6 \n1 4 \n2 0 \nuint8 0 6\ndouble\n1 2 \n2 3 0 \n3 5 \n"},
        Program{"permute, setdiff, xor and the function forms of the operators",
                "p = permute(reshape(1:6, 2, 3), [2 1]);\nshow(p)\nshow(size(permute(zeros(2, 3, 4), [3 1 2])))\n"
                "q = permute({1, 'a'}, [2 1]);\nshow(size(q))\nshow(setdiff([5 1 3 1 7], [3 9]))\n"
                "[c, ia] = setdiff([5 1 3 1 7 NaN], [3 9], 'stable');\nshow(c)\nshow(ia)\nshow(size(setdiff([4; 2], 2)))\n"
                "c = setdiff({'b', 'a', 'c', 'b'}, {'a'});\nfprintf('%s ', c{:});\nfprintf('\\n');\n"
                "d = setdiff(int8([1 2 3]), 2.2);\nfprintf('%s %d %d\\n', class(d), d);\nshow(xor([1 0 1], [1 1 0]))\n"
                "disp(class(xor(1, 0)))\nshow([plus(1, 2) minus(5, 1) times(3, 4)])\nshow(times([1 2], [3; 4]))\n"
                "show([rdivide(1, 4) mtimes([1 2], [3; 4]) eq(2, 2) lt(3, 2) uminus(5) not(0)])\n" SHOW_FUNCTION,
                "1 3 5 2 4 6 \n4 2 3 \n2 1 \n1 5 7 \n5 1 7 NaN \n1 2 5 6 \n1 1 \nb c \nint8 1 3\n0 1 1 \nlogical\n3 4 12 \n"
                "3 4 6 8 \n0.25 11 1 0 -5 1 \n"},
        Program{"warning modes are taken, not raised as warnings",
                "warning('backtrace', 'off')\nwarning('off', 'backtrace')\nwarning('verbose', 'on')\n"
                "s = warning('query', 'backtrace');\ndisp([s.identifier ' ' s.state])\nold = warning('on', 'backtrace');\n"
                "disp(old.state)\nwarning('query', 'backtrace')\nwarning(old)\ns = warning('query', 'backtrace');\ndisp(s.state)\n"
                "w = warning;\ndisp(numel(w))\n",
                "backtrace off\noff\nThe state of warning mode 'backtrace' is 'on'.\noff\n     1\n"}));

// One row of the error tables: a program, the identifier it must fail with, and the place of the
// innermost frame. Lines and columns count from 1. The place says which part is to blame: the
// operator for operands that do not fit, the name for a call that is refused, and the opening
// bracket or dot for an index or field that does not exist.
struct Failure {
    const char* what;
    const char* code;
    const char* id;
    int line;
    // Counted by hand from the start of the line, blanks included. In "x = [1 2] + [1 2 3];" the
    // plus sign is the eleventh character, so the row says 11. When a program in a row is edited,
    // its column has to be counted again.
    int column;
};

// Kept apart from Programs because its rows have another type; for the same reason the prefixes
// Table, Text, Language and Reductions can be used again here.
class Failures : public ::testing::TestWithParam<Failure> {};

// Runs a row that must fail and compares the identifier and then the place in the first frame,
// which is the innermost one. Output written before the failure is not looked at.
TEST_P(Failures, NameTheirPlace) {
    const Failure& f = GetParam();
    const Outcome o = run(f.code);
    EXPECT_EQ(o.id, f.id) << f.what << ": " << o.message;
    // This one must stop the test: the checks below read front(), which has no meaning on an empty
    // list. It fires when a program ran through or when an error came without a stack.
    ASSERT_FALSE(o.frames.empty()) << f.what;
    // The programs keep their functions in the same text, so even a failure inside a local
    // function is placed in prog.m.
    EXPECT_EQ(o.frames.front().file, "prog.m") << f.what;
    EXPECT_EQ(o.frames.front().line, f.line) << f.what << ": " << o.message;
    EXPECT_EQ(o.frames.front().column, f.column) << f.what << ": " << o.message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::Values(
        Failure{"syntax error: an operator without operand", "x = 1;\ny = (2 + );\n", "Corvex:interp:SyntaxError", 2, 10},
        Failure{"syntax error: a missing end", "if true\n  x = 1;\n", "Corvex:interp:SyntaxError", 3, 1},
        Failure{"syntax error: a string left open", "x = 1;\n  s = 'open\n", "Corvex:interp:SyntaxError", 2, 7},
        Failure{"syntax error: a block comment left open", "x = 1;\n  %{\ny = 2;\n  %} not alone\nz = 3;\n",
                "Corvex:interp:SyntaxError", 2, 3},
        Failure{"an undefined name", "a = 1;\nb = a + nothing_here;\n", "Corvex:interp:UndefinedFunction", 2, 9},
        Failure{"an undefined qualified name", "x = 1;\n  p = no.such.package;\n", "Corvex:interp:UndefinedFunction", 2, 7},
        Failure{"an index past the end", "v = [1 2 3];\nw = v(4);\n", "Corvex:interp:IndexOutOfRange", 2, 6},
        Failure{"a non-existent field", "s.a = 1;\n\nt = s.b;\n", "Corvex:interp:NonExistentField", 3, 6},
        Failure{"sizes that do not agree", "x = [1 2] + [1 2 3];", "Corvex:interp:DimensionMismatch", 1, 11},
        Failure{"error with an id", "disp(1)\nerror('My:own:id', 'stop %s', 'here');\n", "My:own:id", 2, 1},
        Failure{"recursion beyond the bound", "f(1)\nfunction f(n)\n  f(n + 1);\nend\n", "Corvex:interp:RecursionLimit", 3, 3},
        Failure{"syntax error: a subscript missing after a comma", "a = 1;\na(1,) = 2;\n", "Corvex:interp:SyntaxError", 2, 4},
        Failure{"syntax error: an index missing after a comma", "a = 1;\nb = a(2,);\n", "Corvex:interp:SyntaxError", 2, 8},
        Failure{"syntax error: an argument missing after a comma", "a = 1;\nm = max(a,\n);\n", "Corvex:interp:SyntaxError", 2, 10},
        Failure{"NaN as the operand of &&", "x = NaN;\nif x && true, end\n", "Corvex:interp:NaNToLogical", 2, 6},
        Failure{"NaN in an if condition", "x = 1;\nif [1 NaN], disp(x), end\n", "Corvex:interp:NaNToLogical", 2, 4},
        Failure{"NaN in a while condition", "x = NaN;\n  while x, x = 0; end\n", "Corvex:interp:NaNToLogical", 2, 9},
        Failure{"NaN under ~", "x = 1;\ny = ~[0 NaN];\n", "Corvex:interp:NaNToLogical", 2, 5},
        Failure{"NaN under |", "x = 1;\ny = [1 0] | NaN;\n", "Corvex:interp:NaNToLogical", 2, 11},
        Failure{"switch on a vector", "x = 1;\nswitch [1 2]\n  case 1, disp(x)\nend\n", "Corvex:interp:InvalidSwitch", 2, 8},
        Failure{"switch on a cell", "x = 1;\nswitch {x}\n  case 1, disp(x)\nend\n", "Corvex:interp:InvalidSwitch", 2, 8},
        Failure{"str2func of an anonymous function's text", "x = 1;\nf = str2func('@(y) y + x');\n",
                "Corvex:interp:str2func:AnonymousFunction", 2, 5}));

// Refusals by the functions and assignments of the Language programs above. With [a, b, c] =
// size(...) the place is the function name at column 13, not the list of outputs. In the last row
// c{:} stands for three outputs while two() declares two, so the length of the list is known from
// the value of c and not from the text. The row for nargout of 'size' shows that an existing
// function can be refused too: its outputs can be counted only from a code file.
INSTANTIATE_TEST_SUITE_P(
    Language, Failures,
    ::testing::Values(
        Failure{"a struct of other fields assigned into a struct array", "s = struct('a', 1);\ns(2) = struct('b', 2);\n",
                "Corvex:interp:subsasgn:DissimilarStructures", 2, 2},
        Failure{"nargin of a name that is no function file", "x = 1;\nn = nargin('no_such_function_here');\n",
                "Corvex:interp:nargin:NotAFunctionFile", 2, 5},
        Failure{"nargout of a host function", "x = 1;\nn = nargout('size');\n", "Corvex:interp:nargout:NotAFunctionFile", 2, 5},
        Failure{"nargout of an anonymous function", "f = @(x) x;\nn = nargout(f);\n", "Corvex:interp:nargout:NotAFunctionFile", 2, 5},
        Failure{"varargin before another input of an anonymous function", "x = 1;\nf = @(varargin, y) y;\n",
                "Corvex:interp:SyntaxError", 2, 7},
        Failure{"sort in an order of no name", "x = 1;\ny = sort([2 1], 'up');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"sort with an order before the dimension", "x = 1;\ny = sort([2 1], 'descend', 2);\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"round to a fraction of a digit", "x = 1;\ny = round(1.5, 0.5);\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"round to no significant digit", "x = 1;\ny = round(1.5, 0, 'significant');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"find of no element", "x = 1;\nk = find([1 0], 0);\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"find in a direction of no name", "x = 1;\nk = find([1 0], 1, 'middle');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"a reduction over 'al'", "x = 1;\ny = sum([1 2], 'al');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"more outputs than the dimensions asked of size", "x = 1;\n[a, b, c] = size(ones(2), [1 2]);\n",
                "Corvex:interp:TooManyOutputs", 2, 13},
        Failure{"a warning state struct with a state of no name",
                "x = 1;\nwarning(struct('identifier', 'a:b', 'state', 'maybe'));\n", "Corvex:interp:warning:InvalidState", 2, 1},
        Failure{"a warning made an error", "x = 1;\nwarning('error', 'a:b');\n", "Corvex:interp:warning:UnsupportedState", 2, 1},
        Failure{"a list of outputs longer than the function gives", "c = cell(1, 3);\n[c{:}] = two();\n"
                "function [a, b] = two()\n  a = 1;\n  b = 2;\nend\n", "Corvex:interp:TooManyOutputs", 2, 10}));

// Refusals of the text functions and of what the interpreter does not support, at their place.
INSTANTIATE_TEST_SUITE_P(
    Text, Failures,
    ::testing::Values(
        Failure{"text in double quotes", "x = 1;\ny = [x, \"abc\"];\n", "Corvex:interp:UnsupportedStringArray", 2, 9},
        Failure{"text in double quotes in a function", "f()\nfunction f\n  disp(\"a\")\nend\n",
                "Corvex:interp:UnsupportedStringArray", 3, 8},
        Failure{"strtrim of a number", "x = 1;\ny = strtrim(5);\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"strtrim of a cell holding a number", "x = 1;\ny = strtrim({'a', 5});\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"strcat of cells of two sizes", "x = 1;\ny = strcat({'a', 'b'}, {'c', 'd', 'e'});\n",
                "Corvex:interp:InvalidInput", 2, 5},
        Failure{"char of a cell holding a number", "x = 1;\ny = char({'a', 2});\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"repmat of a function handle", "x = 1;\ny = repmat(@sin, 1, 2);\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"repmat beyond the largest array", "x = 1;\ny = repmat([1 2], 1e5, 1e5);\n", "Corvex:interp:TooLarge", 2, 5},
        Failure{"repmat of a NaN count", "x = 1;\ny = repmat(1, NaN);\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"appending to a name that is no variable", "x = 1;\nz = [z x];\n", "Corvex:interp:UndefinedFunction", 2, 6}));

// Refusals of the integer classes' rules, of the forms' wrong arguments, of fields no text can
// hold, and of what the interpreter does not support, by name, at their place.
INSTANTIATE_TEST_SUITE_P(
    Answers, Failures,
    ::testing::Values(
        Failure{"max of two integer classes", "x = 1;\ny = max(int8(1), int16(2));\n", "Corvex:interp:MixedIntegers", 2, 5},
        Failure{"a range of two integer classes", "x = 1;\ny = int8(1):int16(3);\n", "Corvex:interp:MixedIntegers", 2, 12},
        Failure{"int64 with uint64", "x = 1;\ny = int64(1) + uint64(2);\n", "Corvex:interp:MixedIntegers", 2, 14},
        Failure{"eps of an integer", "x = 1;\ny = eps(int8(1));\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"eps of a class of no floating-point numbers", "x = 1;\ny = eps('half');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"diag at a fraction of a diagonal", "x = 1;\ny = diag([1 2], 0.5);\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"diag of a vector beyond the largest array", "x = 1;\ny = diag([1 2], 1e5);\n", "Corvex:interp:TooLarge", 2, 5},
        Failure{"permute to a repeated dimension", "x = 1;\ny = permute(ones(2), [1 1]);\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"permute to fewer dimensions than the array has", "x = 1;\ny = permute(ones(2, 2, 2), [2 1]);\n",
                "Corvex:interp:InvalidInput", 2, 5},
        Failure{"setdiff in an order of no name", "x = 1;\ny = setdiff(1, 2, 'up');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"diff of a negative order", "x = 1;\ny = diff([1 2], -1);\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"xor of NaN", "x = 1;\ny = xor(NaN, 1);\n", "Corvex:interp:NaNToLogical", 2, 5},
        Failure{"cellfun with uniform outputs of two classes", "x = 1;\ny = cellfun(@(v) v, {1, 'a'});\n",
                "Corvex:interp:NonUniformOutput", 2, 5},
        Failure{"arrayfun with uniform outputs of two classes", "c = {1, true};\ny = arrayfun(@(k) c{k}, 1:2);\n",
                "Corvex:interp:NonUniformOutput", 2, 5},
        Failure{"cellfun with an option of no name", "x = 1;\ny = cellfun(@(v) v, {1}, 'Uniform', false);\n",
                "Corvex:interp:InvalidInput", 2, 5},
        Failure{"cellfun with an option and no value", "x = 1;\ny = cellfun(@(v) v, {1}, 'ErrorHandler');\n",
                "Corvex:interp:InvalidInput", 2, 5},
        Failure{"a field width no text can hold", "x = 1;\ny = sprintf('%3000000000d', 1);\n", "Corvex:interp:TooLarge", 2, 5},
        Failure{"a precision from the arguments no text can hold", "x = 1;\ny = sprintf('%.*f', 3e9, 1);\n",
                "Corvex:interp:TooLarge", 2, 5},
        Failure{"persistent variables", "x = 1;\n  persistent n\n", "Corvex:interp:UnsupportedPersistent", 2, 3},
        Failure{"persistent variables in a function", "f()\nfunction f\n  persistent count;\nend\n",
                "Corvex:interp:UnsupportedPersistent", 3, 3},
        Failure{"a nested function", "x = f();\nfunction y = f()\n  y = g();\n  function z = g()\n    z = 1;\n  end\nend\n",
                "Corvex:interp:UnsupportedNestedFunction", 4, 3},
        Failure{"a function nested two deep",
                "function a\n  b();\n  function b\n    c();\n    function c\n    end\n  end\nend\n",
                "Corvex:interp:UnsupportedNestedFunction", 5, 5},
        Failure{"command syntax with a word", "x = 1;\nformat long\n", "Corvex:interp:UnsupportedCommandSyntax", 2, 1},
        Failure{"command syntax in a loop", "for k = 1:2\n  hold on;\nend\n", "Corvex:interp:UnsupportedCommandSyntax", 2, 3},
        Failure{"command syntax with a text", "x = 1;\ndisp 'hello'\n", "Corvex:interp:UnsupportedCommandSyntax", 2, 1},
        Failure{"a class-definition file", "classdef Thing\n  properties\n    a\n  end\nend\n",
                "Corvex:interp:UnsupportedClassDefinition", 1, 1},
        Failure{"a class-definition file after its comment", "% A thing.\nclassdef Thing < handle\nend\n",
                "Corvex:interp:UnsupportedClassDefinition", 2, 1}));

// Refusals of the reductions' and of strsplit's options that the interpreter does not
// compute, and of their wrong arguments, at their place.
INSTANTIATE_TEST_SUITE_P(
    Reductions, Failures,
    ::testing::Values(
        Failure{"sum leaving out NaN", "x = 1;\ny = sum([1 NaN], 'omitnan');\n", "Corvex:interp:UnsupportedOption", 2, 5},
        Failure{"cumsum in reverse", "x = 1;\ny = cumsum([1 2], 'reverse');\n", "Corvex:interp:UnsupportedOption", 2, 5},
        Failure{"sum over a vector of dimensions", "x = 1;\ny = sum(ones(2), [1 2]);\n", "Corvex:interp:UnsupportedOption", 2, 5},
        Failure{"mean of a logical array in its class", "x = 1;\ny = mean([true false], 'native');\n",
                "Corvex:interp:UnsupportedOption", 2, 5},
        Failure{"sum of text in its class", "x = 1;\ny = sum('ab', 'native');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"sum with the outtype before the dimension", "x = 1;\ny = sum([1 2], 'double', 2);\n",
                "Corvex:interp:InvalidInput", 2, 5},
        Failure{"sum with two outtypes", "x = 1;\ny = sum([1 2], 'native', 'double');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"cumsum with an outtype", "x = 1;\ny = cumsum(int8([1 2]), 'native');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"cumsum over all elements", "x = 1;\ny = cumsum([1 2], 'all');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"linspace between two integer classes", "x = 1;\ny = linspace(int8(1), int16(2), 3);\n",
                "Corvex:interp:MixedIntegers", 2, 5},
        Failure{"zeros like a text", "x = 1;\ny = zeros(2, 'like', 'a');\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"eye of three sizes", "x = 1;\ny = eye(2, 3, 4);\n", "Corvex:interp:InvalidInput", 2, 5},
        Failure{"strsplit at a regular expression", "x = 1;\nc = strsplit('a1b', '\\d', 'DelimiterType', 'RegularExpression');\n",
                "Corvex:interp:UnsupportedOption", 2, 5},
        Failure{"strsplit with a delimiter type of no name", "x = 1;\nc = strsplit('a,b', ',', 'DelimiterType', 'plain');\n",
                "Corvex:interp:InvalidInput", 2, 5},
        Failure{"strsplit with an option and no value", "x = 1;\nc = strsplit('a,b', ',', 'CollapseDelimiters');\n",
                "Corvex:interp:InvalidInput", 2, 5},
        Failure{"a character code above 255 in a format", "x = 1;\ny = sprintf('\\x100');\n", "Corvex:interp:InvalidInput", 2, 5}));

// A real argument whose real result does not exist: an error naming the function; NaN stays
// NaN and the arguments inside the domain still give their values.
TEST(Interpreter, ComplexResultsAreRefusedNamingTheFunction) {
    // Pairs a program with the name its error message must begin with. Operators are reported
    // under their function names: ^ as mpower and .^ as power.
    struct Case {
        const char* code;
        // Compared as the first word of the message, so it has to be the name the interpreter uses
        // and not the sign written in the code.
        const char* function;
    } const complexCases[] = {
        {"y = sqrt(-4);", "sqrt"},           {"y = log(-1);", "log"},
        {"y = log10([1 -10]);", "log10"},    {"y = log2(-0.5);", "log2"},
        {"y = asin(2);", "asin"},            {"y = acos(-1.5);", "acos"},
        {"y = (-8)^(1/3);", "mpower"},       {"y = [4 -8].^0.5;", "power"},
        {"y = power(-2, 1.5);", "power"},    {"y = single(-1) .^ 0.5;", "power"},
        {"y = (-Inf)^0.5;", "mpower"},
    };
    // Some rows mix arguments: log10([1 -10]) and [4 -8].^0.5 each hold one element with a real
    // result, and the whole call must fail all the same, since one element is enough to need a
    // complex array.
    for (const Case& c : complexCases) {
        const Outcome o = run(c.code);
        EXPECT_EQ(o.id, "Corvex:interp:ComplexResult") << c.code << ": " << o.message;
        // rfind with start position 0 can match at the very beginning only, so this is a test for
        // a prefix. The blank after the name matters: without it "log" would also accept a message
        // that begins with "log10" or "log2".
        EXPECT_EQ(o.message.rfind(std::string(c.function) + " ", 0), 0u) << c.code << ": " << o.message;
        // The message has to state the limitation as well, because the identifier and the function
        // name do not say that a real argument was the cause.
        EXPECT_NE(o.message.find("complex results are not supported"), std::string::npos) << o.message;
    }
    // The other side of the border. NaN gives NaN, without an error, even for a negative base as
    // in (-8)^NaN. The edges of the domains still count as inside: log(0) is -Inf, asin(1) is
    // 1.5708 and acos(-1) is 3.1416. A negative base is fine with a whole exponent: (-8)^2 is 64,
    // (-2)^-1 is -0.5 and power(-2, [2 3]) is 4 and -8. An infinite exponent counts as real too.
    const Outcome real = run("disp([sqrt(NaN) log(NaN) asin(NaN) NaN^0.5 (-8)^NaN])\n"
                             "disp([sqrt(4) log(0) log2(8) asin(1) acos(-1) (-8)^2 (-2)^-1 (-2)^Inf])\n"
                             "disp(power(-2, [2 3]))\ndisp(sqrt(-0))");
    EXPECT_EQ(real.id, "") << real.message;
    // The second row mixes whole numbers with fractions, so 64 is written with four decimals like
    // its neighbours. The negative zero under the root comes out as a plain 0.
    EXPECT_EQ(real.output, "   NaN   NaN   NaN   NaN   NaN\n    2.0000      -Inf    3.0000    1.5708    3.1416   64.0000   -0.5000       Inf\n"
                           "     4    -8\n     0\n");
}

// A byte that cannot begin a token stops the program before it runs, and the message shows it in a
// readable form: a printable character as it is, others as \x and two hexadecimal digits. The
// whole message is compared, with file, line and column. A two-byte UTF-8 letter is reported by
// its first byte, \xc3, at the column where it starts.
TEST(Interpreter, AByteOfNoUseIsShownEscapedAtItsPlace) {
    const struct {
        // A std::string and not a char pointer, because the first program contains a NUL byte. It
        // is built with its length of 18 bytes; a plain literal would end at the NUL and the
        // program would lose the part that the row is about.
        std::string code;
        const char* message;
    } cases[] = {
        {std::string("x = 1;\ny = 2 \0 3;\n", 18), "prog.m, line 2, column 7: the character '\\x00' is not valid here"},
        {"y = [1 \x7f 2];\n", "prog.m, line 1, column 8: the character '\\x7f' is not valid here"},
        {"z = \x01;\n", "prog.m, line 1, column 5: the character '\\x01' is not valid here"},
        {"w = \xc3\xa9;\n", "prog.m, line 1, column 5: the character '\\xc3' is not valid here"},
        {"v = 1 $ 2;\n", "prog.m, line 1, column 7: the character '$' is not valid here"},
    };
    // The message itself serves as the label of a failed row, since the code may hold bytes that
    // do not print.
    for (const auto& c : cases) {
        const Outcome o = run(c.code);
        EXPECT_EQ(o.id, "Corvex:interp:SyntaxError") << c.message;
        EXPECT_EQ(o.message, c.message);
    }
}

// A token (a text, comment, name or number) of more than 16 MiB less one byte stops the file
// at its place; one of that length is read.
TEST(Interpreter, ATokenBeyondItsLimitIsRefusedAtItsPlace) {
    // The longest token that is still read: 16 * 1024 * 1024 - 1 = 16777215 bytes. The marks of a
    // token belong to its length: the percent sign of a comment and both quotes of a text.
    const std::size_t most = 16u * 1024 * 1024 - 1;
    // Two rows go over the limit and two meet it exactly. A percent sign, a blank and most letters
    // make most + 2 bytes, which is refused; a percent sign and most - 1 letters make most bytes,
    // which is read. For a text the quotes take two bytes, so most - 2 letters is the largest
    // content that passes.
    struct Case {
        std::string code;
        // The place of the first byte of the token, not the point where the limit was crossed:
        // column 1 for the comment and column 5 for the text after "y = ".
        int line, column;  // 0: runs through
    } const cases[] = {
        {"x = 1;\n% " + std::string(most, 'c') + "\ndisp(x)\n", 2, 1},
        {"x = 1;\ny = '" + std::string(most, 't') + "';\ndisp(x)\n", 2, 5},
        {"x = 1;\n%" + std::string(most - 1, 'c') + "\ndisp(x)\n", 0, 0},
        {"x = 1;\ny = '" + std::string(most - 2, 't') + "';\ndisp(numel(y))\n", 0, 0},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.code);
        if (c.line == 0) {
            EXPECT_EQ(o.id, "") << o.message;
            // For the rows at the limit it is enough that no error came; the rest of the loop
            // reads an error's message and frames, which these rows do not have.
            continue;
        }
        EXPECT_EQ(o.id, "Corvex:interp:SyntaxError");
        // The identifier is shared with other syntax errors, so the wording has to show that the
        // length was the cause and not, say, a text left open.
        EXPECT_NE(o.message.find("a token is too long"), std::string::npos) << o.message;
        // Stops the test before front() is used on an empty list.
        ASSERT_FALSE(o.frames.empty());
        EXPECT_EQ(o.frames.front().line, c.line);
        EXPECT_EQ(o.frames.front().column, c.column);
    }
}

// A chain of one operator nests to the left as deep as it is long: neither running it nor
// taking its tree apart may take a frame of the stack per operand.
TEST(Interpreter, ChainsOfOneOperatorRunAtAnyLength) {
    // The parts from which a long expression is put together: the first operand, then the operator
    // with the middle operand many times over, then the operator with the last operand. The first
    // and last have fields of their own so that the ends of the chain can differ from its middle.
    struct Chain {
        // Holds its own blanks on both sides, so that the operators can be joined to the operands
        // without further care.
        const char* first;
        const char* op;
        const char* middle;
        const char* last;
        const char* shown;
    };
    // The values are chosen so that the result tells something. In the row for | only the last
    // operand is 1, so the answer 1 needs the chain to be followed to its end. Subtraction shows
    // the grouping: from the left it is 1 - 99999 = -99998, while grouping from the right would
    // cancel in pairs and leave 0. In the row for == a comparison gives true, which equals the
    // next 1, and so on.
    const Chain chains[] = {{"1", " + ", "1", "1", "      100000\n"}, {"1", " - ", "1", "1", "      -99998\n"},
                            {"1", " * ", "1", "1", "     1\n"},       {"1", " .* ", "1", "1", "     1\n"},
                            {"0", " | ", "0", "1", "   1\n"},         {"1", " & ", "1", "1", "   1\n"},
                            {"1", " == ", "1", "1", "   1\n"},        {"1", " && ", "1", "1", "   1\n"},
                            {"2", " ^ ", "1", "1", "     2\n"}};
    for (const Chain& c : chains) {
        std::string code = std::string("x = ") + c.first;
        // With the first and the last this makes 1 + 99998 + 1 = 100000 operands, which is the sum
        // that the first row expects. The number is far above what one stack frame per operand
        // would bear.
        for (int k = 0; k < 99998; ++k) code += std::string(c.op) + c.middle;
        code += std::string(c.op) + c.last + ";\ndisp(x)\n";
        const Outcome o = run(code);
        // The operator is the label here; printing the code would fill the log with hundreds of
        // thousands of characters.
        EXPECT_EQ(o.id, "") << c.op << ": " << o.message;
        EXPECT_EQ(o.output, c.shown) << c.op;
    }
    // The same for an operator that stands after its operand. The number of transposes is odd on
    // purpose: pairs cancel out, so the 1-by-2 row has to end as a 2-by-1 column. An even number
    // would give back the size of x, and skipped transposes would go unnoticed.
    const Outcome o = run("x = [1 2];\ny = x" + std::string(100001, '\'') + ";\ndisp(size(y))\n");
    EXPECT_EQ(o.output, "     2     1\n") << o.message;
}

// Each subscript of an assignment nests the value one deeper: a chain of them is bounded as
// other nesting is.
TEST(Interpreter, SubscriptChainsBeyondTheNestingBoundAreSyntaxErrors) {
    // Builds t.a.a.a and so on with 100000 fields on the left of one assignment. The variable t
    // does not exist before, so running it would have to create a struct at each level.
    std::string code = "t";
    for (int k = 0; k < 100000; ++k) code += ".a";
    const Outcome o = run(code + " = 2;\n");
    // It is a syntax error, so the chain is refused while the text is read and no part of the
    // nested value is ever built.
    EXPECT_EQ(o.id, "Corvex:interp:SyntaxError") << o.message;
    // Tells this bound from other syntax errors, which share the identifier.
    EXPECT_NE(o.message.find("nested too deeply"), std::string::npos) << o.message;
}

// A value nested deeper than the stack would allow a frame per level is copied, compared and
// matched as any other: by a capture, a built-in's result, isequal and a case label.
TEST(Interpreter, DeeplyNestedValuesAreCopiedAndCompared) {
    // A statement and the line it must print. The rows are not separate programs: they are joined
    // into one and share the deep cell c.
    struct Case {
        const char* code;
        const char* output;
    };
    // The rows reach the deep value by different ways: captured by an anonymous function, stored
    // by struct, doubled by repmat and read as a case label. In the row with d the difference lies
    // at the very bottom: after 100000 levels d has {5} where {c} has {{}}, so the comparison must
    // go all the way down before it can answer 0. The row with t nests structs instead of cells.
    const Case cases[] = {
        {"f = @() c; g = f(); disp(isequal(g, c))", "   1"},
        {"s = struct('a', {c}); disp(isequal(s.a, c))", "   1"},
        {"w = repmat({c}, 1, 2); disp(isequal(w{2}, c))", "   1"},
        {"d = {5}; for k = 1:100000, d = {d}; end, disp(isequal(d, {c}))", "   0"},
        {"t = struct(); for k = 1:100000, u.a = t; t = u; end, disp(isequal(t, t))", "   1"},
        {"switch 'b', case {c, 'b'}, disp('found'), otherwise, disp('none'), end", "found"},
    };
    // The loop wraps an empty cell 100000 times. It is the first statement of the program because
    // the rows below read c.
    std::string code = "c = {};\nfor k = 1:100000, c = {c}; end\n", expected;
    // Program and expected text grow together, one line for each row, so a row that prints nothing
    // or prints twice shifts the text and fails the comparison.
    for (const Case& c : cases) {
        code += std::string(c.code) + "\n";
        expected += std::string(c.output) + "\n";
    }
    // One run for the whole table also means that the deep values are alive together and are
    // released together when the program ends.
    const Outcome o = run(code);
    EXPECT_EQ(o.id, "") << o.message;
    EXPECT_EQ(o.output, expected);
}

// What an assignment replaces inside a struct, a cell or a struct array is released: a loop
// of such assignments leaves no array and no data block behind.
TEST(Interpreter, ReplacedElementsAreReleased) {
    // A program that overwrites one place again and again, with the text that shows the last value
    // arrived.
    struct Replacement {
        const char* what;
        // Twenty rounds make a leak plain: one value kept in each round raises the counters by
        // about twenty. In most rows the size changes with k, so the old storage cannot simply be
        // filled again.
        const char* code;
        const char* shown;
    };
    // The rows differ in the path to the replaced place: a field, a field below a field, a cell
    // element through braces and through parentheses, a cell in a cell, and an element of a struct
    // array or its field. The row with q.a + 1 reads the old value while it makes the new one, so
    // a release that came too early would spoil the result of 20.
    const Replacement replacements[] = {
        {"a field", "t.a = 0;\nfor k = 1:20, t.a = zeros(1, k); end\ndisp(numel(t.a))", "    20\n"},
        {"a field by its own value", "q.a = 0;\nfor k = 1:20, q.a = q.a + 1; end\ndisp(q.a)", "    20\n"},
        {"a field below a field", "t.b.c = 'x';\nfor k = 1:20, t.b.c = ones(k, 1); end\ndisp(sum(t.b.c))", "    20\n"},
        {"a cell element through braces", "c = {1, 2};\nfor k = 1:20, c{2} = zeros(1, k); end\ndisp(numel(c{2}))", "    20\n"},
        {"a cell element through parentheses", "c = {1, 2};\nfor k = 1:20, c(1) = {zeros(k, 1)}; end\ndisp(numel(c{1}))",
         "    20\n"},
        {"an element of a cell in a cell", "c = {{1}};\nfor k = 1:20, c{1}{1} = k; end\ndisp(c{1}{1})", "    20\n"},
        {"a field of a struct-array element", "s = struct('a', {1, 2});\nfor k = 1:20, s(2).a = zeros(1, k); end\n"
                                              "disp([s(1).a numel(s(2).a)])",
         "     1    20\n"},
        {"a struct-array element", "s = struct('a', {1, 2});\nfor k = 1:20, s(1) = struct('a', k); end\ndisp([s.a])", "    20     2\n"},
    };
    for (const Replacement& r : replacements) {
        // Taken for each row anew, so that arrays which earlier tests or rows left alive do not
        // count. Arrays and data blocks are counted apart because a header can be freed while its
        // data stays behind, or the other way round.
        const long arrays = corvex_standin::cx::liveArrays(), blocks = corvex_standin::cx::liveBlocks();
        const Outcome o = run(r.code);
        EXPECT_EQ(o.id, "") << r.what << ": " << o.message;
        // Checked before the counters: they would also match for a program that never did the
        // replacements.
        EXPECT_EQ(o.output, r.shown) << r.what;
        // The variables of the program are gone once run() has returned, so the last values must
        // be released as well and the count has to be exactly the one from before.
        EXPECT_EQ(corvex_standin::cx::liveArrays(), arrays) << r.what;
        EXPECT_EQ(corvex_standin::cx::liveBlocks(), blocks) << r.what;
    }
}

// The harness that runs code from anywhere bounds its steps: statements, rounds of loops and
// operators alike, counted afresh at each entry.
TEST(Interpreter, TheStepBoundStopsCodeThatRunsOn) {
    // The bound stays in force for the runs that follow, until reset() near the end of this test.
    // A failure that left the test before that line would carry the bound into other tests, which
    // is why the checks in between are EXPECT and not ASSERT.
    interp::setStepLimit(1000);
    // Loops with empty bodies are among them, since a round has to count even when it runs no
    // statement. The third program would end by itself, but only after a million rounds.
    for (const char* code : {"while true\nend\n", "for k = 1:1e9, end\n", "x = 0;\nwhile x < 1e6, x = x + 1; end\n"}) {
        const Outcome o = run(code);
        EXPECT_EQ(o.id, "Corvex:interp:StepLimit") << code;
    }
    // One statement without a loop that still goes over the bound: it has 1000 additions, and the
    // statement counts too.
    std::string chain = "x = 1";
    for (int k = 0; k < 1000; ++k) chain += " + 1";
    EXPECT_EQ(run(chain + ";").id, "Corvex:interp:StepLimit");
    // The runs before this one used the bound up, so 400 rounds can pass only if the count starts
    // at zero for each entry. Doing it twice shows that a run which ended normally is followed by
    // a fresh count as well.
    for (int entry = 0; entry < 2; ++entry) EXPECT_EQ(run("for k = 1:400, end\ndisp(k)").output, "   400\n");
    interp::reset();
    // After the reset the chain that was stopped above runs through and gives 1 + 1000 = 1001. So
    // the bound was the reason for the earlier error, and not the length of the chain.
    EXPECT_EQ(run(chain + ";\ndisp(x)").output, "        1001\n");
}

TEST(Interpreter, ErrorsNameEveryFrameInnermostFirst) {
    const Outcome o = run("x = outer(2);\nfunction y = outer(a)\n  y = inner(a) + 1;\nend\nfunction z = inner(b)\n  z = b(3);\nend\n");
    EXPECT_EQ(o.id, "Corvex:interp:IndexOutOfRange");
    // Exactly three: one for each function and one for the script. The size is asserted because
    // the checks below use fixed indices.
    ASSERT_EQ(o.frames.size(), 3u);
    EXPECT_EQ(o.frames[0].name, "inner");
    EXPECT_EQ(o.frames[0].line, 6);
    EXPECT_EQ(o.frames[1].name, "outer");
    EXPECT_EQ(o.frames[1].line, 3);
    // The script's frame carries the file name without its extension.
    EXPECT_EQ(o.frames[2].name, "prog");
    EXPECT_EQ(o.frames[2].line, 1);
}

// Each of the three programs fails while it holds values: in variables, in an anonymous function
// and its arguments, and in a long row of open calls. Their outcomes are not checked, since the
// only question is whether the number of live arrays returns to where it was.
TEST(Interpreter, ErrorsLeaveNoArraysBehind) {
    const long before = corvex_standin::cx::liveArrays();
    // The cell c is reached from s, and s from three elements of t, so shared values have to be
    // given up by all their holders when the error ends the program.
    run("c = {1, [2 3], 'x'};\ns.a = c;\nfor k = 1:3, t{k} = s; end\nerror('Stop:here', 'stopped');");
    run("f = @(x) x(10);\ny = f([1 2]);");
    // The recursion wraps its argument in one more cell at each call and ends at the recursion
    // limit, so hundreds of frames with nested arguments are taken down by the one error.
    run("x = recurse(1);\nfunction y = recurse(n)\n  y = recurse({n});\nend\n");
    EXPECT_EQ(corvex_standin::cx::liveArrays(), before);
}

// Code files found through the host path, from a script and from C++. The script is run from its
// file with two arguments and calls a function file and a package function; then C++ calls the
// function file by name, before and after its text changes. The path has to be set before the
// first call, since the names are looked up there.
TEST(Interpreter, FunctionFilesOnThePathRunAndScriptsGetTheirArguments) {
    TempFolder temp;
    // The file has a second function named helper, which only the code of this file is meant to
    // call; scale fails if the call does not find it.
    temp.file("scale.m", "function y = scale(x, k)\n% Scales x.\n  y = helper(x) * k;\nend\nfunction h = helper(x)\n  h = x + 1;\nend\n");
    // A folder whose name begins with a plus sign is a package, so this file is called as
    // pkg.plus1.
    temp.file("+pkg/plus1.m", "function y = plus1(x)\n  y = x + 1;\nend\n");
    const std::string script = temp.file("main.m", "fprintf('%d %s\\n', scale(2, 10), argv{2});\ndisp(pkg.plus1(1))\n");
    interp::setPath({temp.str()});
    // The capture is written out here because run() takes code as text and has no place for the
    // arguments of a script.
    corvex_standin::ut::clearCapturedOutput();
    corvex_standin::ut::captureOutput(true);
    interp::runFile(script, {"a", "b"});
    corvex_standin::ut::captureOutput(false);
    // scale(2, 10) is (2 + 1) * 10 = 30, where the 3 comes from helper; argv{2} is the second
    // argument, "b", so the arguments count from 1. The package function adds 1 to 1.
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "30 b\n     2\n");
    // The host's calls by name find the file too, and a changed file is read again.
    cxArray* in[2] = {cxCreateDoubleScalar(1), cxCreateDoubleScalar(3)};
    cxArray* out = nullptr;
    inCallFcn(1, &out, 2, in, "scale");
    // Inputs 1 and 3 give (1 + 1) * 3 = 6, so the call from outside uses the same file and its
    // local function.
    EXPECT_EQ(cxGetScalar(out), 6.0);
    cxDestroyArray(out);
    // The same name and signature with another body, so that the result tells which text was used:
    // the old one would give 6 again, the new one gives 1 - 3 = -2.
    temp.file("scale.m", "function y = scale(x, k)\n  y = x - k;\nend\n");
    // Set again after the file was rewritten and before the next call; the path itself is the same
    // as before.
    interp::setPath({temp.str()});
    inCallFcn(1, &out, 2, in, "scale");
    EXPECT_EQ(cxGetScalar(out), -2.0);
    for (cxArray* a : {out, in[0], in[1]}) cxDestroyArray(a);
}

// A script called from a script works in its caller's workspace, and one called from a
// function in the function's: it sees the caller's variables and leaves its own there, also
// when it fails and when the caller never names them.
TEST(Interpreter, ScriptsRunInTheWorkspaceOfTheirCaller) {
    TempFolder temp;
    // Reads base and writes total and log_text without declaring any of them, so it can work only
    // inside a workspace that has base.
    temp.file("set_total.m", "total = base * 2;\nlog_text = 'set';\n");
    temp.file("set_hidden.m", "hidden = 41;\n");
    // Reads and changes a variable that another script made. The text of main.m never mentions
    // hidden, so the interpreter cannot rely on the names that appear in the caller's code to
    // decide which variables to keep.
    temp.file("use_hidden.m", "hidden = hidden + 1;\nfprintf('%d\\n', hidden);\n");
    // Sets a variable and then fails; the caller catches the error and must still find partial.
    temp.file("fail_after.m", "partial = 5;\nerror('Stop:here', 'stopped');\n");
    // Calls set_total from inside a function. There base is the function's input 3, so total must
    // become 6; if the script saw the base of main.m, which is 10, the result would be 20.
    temp.file("in_function.m", "r = twice_of(3);\ndisp(r)\nfunction y = twice_of(base)\n  set_total;\n  y = total;\nend\n");
    const std::string main = temp.file(
        "main.m",
        "base = 10;\nset_total\nfprintf('%d %s\\n', total, log_text);\nset_hidden;\nuse_hidden;\n"
        "try\n  fail_after;\ncatch err\n  disp(err.identifier)\nend\ndisp(partial)\nin_function\n"
        "disp(exists_here)\n");
    interp::setPath({temp.str()});
    // One more level on top: the variable is set in the program that calls main by name, and main
    // prints it at its end. It shows that main itself works in its caller's workspace although it
    // is found as a file.
    const Outcome o = run("exists_here = 'after';\nmain\n");
    EXPECT_EQ(o.id, "") << o.message;
    // In order: 10 * 2 with the text from set_total, 41 + 1 from the two scripts that share
    // hidden, the caught error, the variable left by the failed script, 3 * 2 from the function,
    // and the variable of the outermost program.
    EXPECT_EQ(o.output, "20 set\n42\nStop:here\n     5\n     6\nafter\n");
}

// exist knows the variables of the code that calls it, host functions and the code files on
// the host path besides files and folders; its kinds look for theirs only.
TEST(Interpreter, ExistAnswersForVariablesFunctionsFilesAndFolders) {
    // The folder serves two purposes: as the host path on which tool.m is found by its name, and
    // as the home of a file and a folder that are asked for by their full paths.
    TempFolder temp;
    temp.file("tool.m", "function tool\nend\n");
    const std::string data = temp.file("data.txt", "x");
    const std::string folder = temp.folder("sub");
    // Needed for the answer for 'tool', which is given by name and without an extension.
    interp::setPath({temp.str()});
    // Each printed row asks about one thing in several ways. The number tells what was found: 1 a
    // variable, 2 a file, 5 a host function, 7 a folder and 0 nothing. The kind limits where to
    // look, so 'sin' gives 5 in general but 0 as a variable.
    const Outcome o = run("x = 3;\ndisp([exist('x') exist('x', 'var') exist('sin') exist('sin', 'builtin') exist('sin', 'var')])\n"
                          "disp([exist('tool') exist('tool', 'file') exist('tool', 'builtin') exist('no_such_name_here')])\n"
                          "disp([exist('" + folder + "') exist('" + folder + "', 'file') exist('" + folder + "', 'dir')])\n"
                          "disp([exist('" + data + "') exist('" + data + "', 'file') exist('" + data + "', 'dir')])\n");
    EXPECT_EQ(o.id, "") << o.message;
    // The kind 'file' also accepts a folder and still answers 7, while 'dir' refuses a plain file
    // with 0. A function file is no built-in, so 'tool' gives 0 for that kind.
    EXPECT_EQ(o.output, "     1     1     5     5     0\n     2     2     0     0\n     7     7     7\n     2     2     0\n");
}

// Interpreted calls nest up to the host language's limit of 500 whoever enters the interpreter
// (a script, or a host call from C++ on a thread of its own), and the limit's error comes back.
TEST(Interpreter, CallsNestToTheHostsLimitFromEveryEntry) {
    TempFolder temp;
    // Calls itself until n is 0, so deep(n) needs n + 1 nested calls and returns n. That makes the
    // depth easy to set and the result easy to check.
    temp.file("deep.m", "function y = deep(n)\n  if n == 0\n    y = 0;\n  else\n    y = deep(n - 1) + 1;\n  end\nend\n");
    interp::setPath({temp.str()});
    // 498 down to 0 makes 499 calls, and the script that starts them is one more frame, 500 in
    // all.
    const Outcome o = run("disp(deep(498))\n");
    EXPECT_EQ(o.output, "   498\n") << o.message;
    // Each call inside 100 levels of brackets and operators: over 20 MB of stack in all.
    std::string nested = "wide(n - 1)";
    // Wraps the inner call in 100 levels, brackets for an even k and "1 + (...)" for an odd one.
    // Fifty of the levels add 1, so each call adds 50 to the result of the next one.
    for (int k = 0; k < 100; ++k) nested = k % 2 ? "1 + (" + nested + ")" : "[" + nested + "]";
    const Outcome w = run("disp(wide(498))\nfunction y = wide(n)\n  if n == 0\n    y = 0;\n  else\n    y = " + nested +
                          ";\n  end\nend\n");
    // The 498 calls with n above 0 add 50 each: 498 * 50 = 24900. A lower sum would mean that some
    // of the levels were not evaluated.
    EXPECT_EQ(w.output, "       24900\n") << w.message;
    // From C++ there is no script frame, so one more call fits: 499 down to 0 is exactly 500.
    cxArray* in = cxCreateDoubleScalar(499);
    cxArray* out = nullptr;
    inCallFcn(1, &out, 1, &in, "deep");
    EXPECT_EQ(cxGetScalar(out), 499.0);
    cxDestroyArray(out);
    cxDestroyArray(in);
    in = cxCreateDoubleScalar(500);
    // One call more than the limit, 501. The error has to reach the C++ caller as an ordinary host
    // error; running out of stack would end the test process instead.
    const auto e = envelopeOf([&] { inCallFcn(1, &out, 1, &in, "deep"); });
    EXPECT_EQ(e.GetIdentifier(), "Corvex:interp:RecursionLimit");
    cxDestroyArray(in);
}

// A warning that is off is neither printed nor logged, whoever raises it through the host: the
// interpreter's own code, a library's host function, or a program's warning().
TEST(Interpreter, WarningsOffByIdentifierOrAllAreSilenced) {
    // Stands for a compiled library that warns through the host's C interface and knows nothing of
    // the interpreter. Its identifier is switched off and on by the programs below.
    interp::define("lib_noisy", [](int, cxArray**, int, cxArray**) {
        cxWarningMsgIdAndTxt("Lib:noisy:Thing", "%s", "from a library");
    });
    // A program and the warnings that must come through, in their order. The programs raise more
    // warnings than are listed; the ones left out are those that must be silent.
    struct Case {
        const char* code;
        // The text alone, without the "Warning: " that is printed before it.
        std::vector<std::string> shown;
    } const cases[] = {
        {"warning('off', 'Lib:noisy:Thing');\nlib_noisy();\nwarning('Own:id', 'own %d', 1);\n", {"own 1"}},
        {"ws = warning('off', 'all');\nlib_noisy();\nwarning('plain');\nx = [1 2; 2 4] \\ [1; 2];\nwarning(ws);\nlib_noisy();\n",
         {"from a library"}},
        {"s = warning('off', 'Corvex:interp:SingularMatrix');\nx = [1 2; 2 4] \\ [1; 2];\nwarning(s);\nx = [1 2; 2 4] \\ [1; 2];\n",
         {"Matrix is singular to working precision."}},
        {"warning('off');\nwarning('on', 'Own:id');\nwarning('Own:id', 'shown');\nwarning('Other:id', 'hidden');\n"
         "warning('hidden too');\nlib_noisy();\nwarning('on');\nwarning('back');\n",
         {"shown", "back"}},
        {"warning('off', 'all');\nwarning('on', 'Lib:noisy:Thing');\nlib_noisy();\nwarning('on', 'all');\n", {"from a library"}},
        {"warning('backtrace', 'off');\nwarning('off', 'backtrace');\nwarning('verbose', 'on');\nlib_noisy();\n",
         {"from a library"}},
    };
    // In the matrix rows [1 2; 2 4] is singular, since 1 * 4 - 2 * 2 = 0, so the division makes
    // the interpreter itself warn. The rows that store the result of warning('off', ...) and pass
    // it back later check that the former state returns: the division is silent the first time and
    // warns the second time. The last row changes modes, which must not count as warnings or
    // silence any.
    for (const Case& c : cases) {
        // The log of warnings grows over cases and tests, so a case looks only at the entries that
        // were added after this point.
        const std::size_t before = corvex_standin::cx::warnings().size();
        ::testing::internal::CaptureStderr();
        const Outcome o = run(c.code);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        // Warning states outlast a run: the first program, for one, ends with the library's
        // identifier switched off. They are turned on again here so that the next case does not
        // start with them.
        corvex_standin::cx::setWarningState("all", true);
        EXPECT_EQ(o.id, "") << c.code << ": " << o.message;
        std::vector<std::string> shown;
        std::string lines;
        // Builds both views from the new entries: the texts for the comparison with the table, and
        // the lines that the error stream must then hold. A warning that was logged but not
        // printed, or printed but not logged, makes one of the two comparisons fail.
        for (std::size_t k = before; k < corvex_standin::cx::warnings().size(); ++k) {
            shown.push_back(corvex_standin::cx::warnings()[k].text);
            lines += "Warning: " + shown.back() + "\n";
        }
        EXPECT_EQ(shown, c.shown) << c.code;
        // Compared as a whole, so nothing else may appear on the error stream either, neither a
        // silenced warning nor an extra line.
        EXPECT_EQ(printed, lines) << c.code;
    }
    interp::reset();
}

// Texts are counted arrays: a NUL character and what follows it reach every output, the
// standard one, the error stream, a warning and an error's message.
TEST(Interpreter, TextWithNulCharactersReachesEveryOutputWhole) {
    // A program with what it must write to the standard output and to the error stream. Inside
    // brackets a number next to a text becomes the character of that code, so ['a' 0 'b'] is a
    // text of three characters with a NUL in the middle.
    struct Case {
        const char* code;
        // Given with an explicit length wherever a NUL is inside, since a std::string made from a
        // plain literal ends at the first NUL. The length counts the NUL and the new line:
        // "a\0b\n" has 4 bytes.
        std::string output;
        // Filled by fprintf with stream 2 and by warnings; the other rows expect it to stay empty.
        std::string printed;  // on standard error
    } const cases[] = {
        {"fprintf(['x' 0 'y\\n']);", std::string("x\0y\n", 4), ""},
        {"fprintf('%s|\\n', ['a' 0 'b']);", std::string("a\0b|\n", 5), ""},
        {"disp(['a' 0 'b'])", std::string("a\0b\n", 4), ""},
        {"s = ['a' 0 'b']", std::string("s = 'a\0b'\n", 10), ""},
        {"disp({['a' 0 'b']})", std::string("    'a\0b'\n", 10), ""},
        {"fprintf(2, ['e' 0 'f']);", "", std::string("e\0f", 3)},
        {"warning(['a' 0 'b']);", "", std::string("Warning: a\0b\n", 13)},
        {"warning('My:id', '%s', ['c' 0 'd']);", "", std::string("Warning: c\0d\n", 13)},
        {"try, error(['a' 0 'b']), catch e, fprintf('%d ', double(e.message)), end", "97 0 98 ", ""},
        {"c = strsplit(['a' 0 'b,c'], ',');\nfprintf('%d ', numel(c{1}), numel(c{2}));", "3 1 ", ""},
        {"disp(double(mat2str(['a' 0])))", "    39    97     0    39\n", ""},
    };
    // Some rows avoid printing the NUL and show codes or counts instead. double(e.message) gives
    // 97 0 98, and strsplit finds a first part of three characters and a second of one. For
    // mat2str the codes are 39 97 0 39, where 39 is the quote on either side, so the NUL is kept
    // between them.
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const Outcome o = run(c.code);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(o.id, "") << c.code << ": " << o.message;
        EXPECT_EQ(o.output, c.output) << c.code;
        // Both streams are compared in each row, so text that came out on the wrong one is found
        // as well.
        EXPECT_EQ(printed, c.printed) << c.code;
    }
    // Outside the table because this program is meant to fail; the table expects an empty
    // identifier.
    const Outcome e = run("error('My:nul', ['a' 0 'b']);");
    EXPECT_EQ(e.id, "My:nul");
    // Read through the envelope, so the NUL must also survive the way of the message from the
    // interpreter into the host error and back out to C++.
    EXPECT_EQ(e.message, std::string("a\0b", 3));
    // The log is looked at after the loop: its last entry comes from the row with 'My:id', the
    // last one that warned, as the failing program above raises an error and no warning.
    ASSERT_FALSE(corvex_standin::cx::warnings().empty());
    EXPECT_EQ(corvex_standin::cx::warnings().back().text, std::string("c\0d", 3));
}

// Uniform outputs of different classes, and what fails in a function over elements, say what
// happened and where: the user sets 'UniformOutput' to false, or hands the failure to a handler.
TEST(Interpreter, FunctionsOverElementsNameTheCauseOfTheirFailures) {
    // A failing program, its identifier and pieces of text that the message must contain. Whole
    // messages are not compared, so their wording can change as long as these facts stay in them.
    struct Case {
        const char* code;
        const char* id;
        // Each piece answers a question of the user: which element, which classes, which function,
        // and what to do about it. All of them must occur, in whatever order.
        std::vector<std::string> said;
    } const cases[] = {
        {"y = cellfun(@(v) v, {1, 'a'});", "Corvex:interp:NonUniformOutput",
         {"index 2", "char", "double", "set 'UniformOutput' to false"}},
        {"y = arrayfun(@(v) v > 1, [1 2 3]) + arrayfun(@(v) [v v], 1);", "Corvex:interp:NonUniformOutput",
         {"arrayfun", "no scalar", "set 'UniformOutput' to false"}},
        {"y = cellfun(@(v) v, {1, true});", "Corvex:interp:NonUniformOutput", {"logical", "set 'UniformOutput' to false"}},
        {"y = cellfun(@(v) v(2), {1}, 'ErrorHandler', 5);", "Corvex:interp:InvalidInput", {"'ErrorHandler'", "function handle"}},
        {"y = cellfun(@(v) v, {1}, 'ErrorHandler', @(s, v) 0, 'Other', 1);", "Corvex:interp:InvalidInput", {"no option 'other'"}},
        {"y = cellfun(@(v) v, [1 2]);", "Corvex:interp:InvalidInput", {"cell arrays", "input 2", "double"}},
        {"y = cellfun(@(v) error('A:b', 'first'), {1}, 'ErrorHandler', @(s, v) error('C:d', 'then %s', s.message));",
         "C:d", {"then first"}},
    };
    // In the second row the first arrayfun is fine, as it gives one logical for each element; the
    // second returns [v v], which is not a scalar, and the message must name arrayfun. An unknown
    // option is quoted in lower case although the program writes 'Other'. In the last row the
    // handler itself fails: its error replaces the first one, and "then first" shows that it had
    // received the message of the first.
    for (const Case& c : cases) {
        const Outcome o = run(c.code);
        EXPECT_EQ(o.id, c.id) << c.code << ": " << o.message;
        for (const std::string& part : c.said) EXPECT_NE(o.message.find(part), std::string::npos) << c.code << ": " << o.message;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// A field whose text the memory cannot hold is an error, not text left out: under a bound on
// the address space (in a child process, which the bound leaves the tests without) sprintf of
// a precision of two billion digits fails.
TEST(Interpreter, AFieldTheMemoryCannotHoldIsAnError) {
    // The bound on memory is set in a child so that it cannot harm the tests that follow. Builds
    // with AddressSanitizer leave this test out; their shadow memory reserves a huge range of
    // addresses, which does not go together with a bound on the address space.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return from this block, or it would go on as a second copy of the test
    // runner. It ends with _exit, which also skips the exit handlers and buffers inherited from
    // the parent, and passes its finding on as the exit code.
    if (child == 0) {
        struct rlimit bound;
        ::getrlimit(RLIMIT_AS, &bound);
        // The bound covers addresses that are already mapped, so the present size has to be known
        // first. The kernel gives it in the line "VmSize:" in units of 1024 bytes; the label has 7
        // characters, which is why the number is read from there on.
        std::ifstream status("/proc/self/status");
        std::string line;
        double held = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) held = 1024.0 * std::strtod(line.c_str() + 7, nullptr);
        // What is in use now plus 4 GiB, as 4 << 30 bytes. Only the soft limit changes; the hard
        // one is written back as getrlimit gave it.
        bound.rlim_cur = static_cast<rlim_t>(held) + (rlim_t(4) << 30);
        ::setrlimit(RLIMIT_AS, &bound);
        // The precision of two billion comes from the arguments through the star. It is accepted
        // as a precision, unlike the 3e9 in the table of failures, which is refused with TooLarge,
        // so here it is the memory that must give out. The exit code is 0 for the expected error,
        // 2 when there was none and 3 for another.
        const Outcome o = run("y = sprintf('%.*f', 2e9, 1);\n");
        ::_exit(o.id == "Corvex:interp:OutOfMemory" ? 0 : o.id.empty() ? 2 : 3);
    }
    int status = 0;
    // Waits for this child and no other; without the wait the exit code could not be read and the
    // ended process would stay in the process table.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to compare, so that case has to stop the test
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the text came out; 3: another error";
}
#endif

// feval and str2func of a name in a file's code find its local functions; a host function
// that calls feval with the name from outside the file finds only what the path has.
TEST(Interpreter, OnlyTheFilesOwnCodeReachesItsLocalFunctionsByName) {
    // A host function in C++ that passes its arguments on to feval unchanged, so the name is
    // looked up from outside the program's file although the call began inside it.
    interp::define("call_by_name", [](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        inCallFcn(nlhs, plhs, nrhs, prhs, "feval");
    });
    // The same name is tried in three ways. feval and str2func are called by the file's own code
    // and give 1 + 1 = 2 and 2 + 1 = 3. The third way goes through C++ and must not find the local
    // function; had it done so, a 4 would follow.
    const Outcome o = run("disp(feval('helper_here', 1))\nh = str2func('helper_here');\ndisp(h(2))\n"
                          "disp(call_by_name('helper_here', 3))\nfunction y = helper_here(x)\n  y = x + 1;\nend\n");
    // The output before the failure is checked first: it shows that the error belongs to the third
    // call and not to one of the others.
    EXPECT_EQ(o.output, "     2\n     3\n");
    EXPECT_EQ(o.id, "Corvex:interp:UndefinedFunction") << o.message;
    interp::reset();
}

// nargin and nargout of function files on the host path count what the first function
// declares; a script, a host function and a name that nothing has are refused.
TEST(Interpreter, NarginAndNargoutCountTheInputsAndOutputsOfFunctionFiles) {
    TempFolder temp;
    // Only the first function of a file can be called by the file's name. The second one, inner,
    // is there to be refused further down.
    temp.file("adder.m", "function s = adder(a, b)\n  s = a + b;\nend\nfunction x = inner(p, q, r)\n  x = 0;\nend\n");
    // Two named inputs and varargin give -(2 + 1) = -3; one named output and varargout give -(1 +
    // 1) = -2. The minus sign says that more may follow.
    temp.file("anyargs.m", "function [first, varargout] = anyargs(x, y, varargin)\n  first = x;\nend\n");
    temp.file("nothing.m", "function nothing\nend\n");
    // A function in a package is asked for by its qualified name, 'pkg.tool'.
    temp.file("+pkg/tool.m", "function [a, b] = tool(c)\n  a = c;\n  b = c;\nend\n");
    temp.file("justscript.m", "x = 1;\n");
    interp::setPath({temp.str()});
    // Names and handles are mixed, and a handle must give the same count as the name. Nothing here
    // is called: only the declarations are counted.
    const Outcome o = run("fprintf('%d ', nargin('adder'), nargout('adder'), nargin('anyargs'), nargout('anyargs'), "
                          "nargin('nothing'), nargout('nothing'), nargin(@adder), nargout(@anyargs), nargin('pkg.tool'), "
                          "nargout('pkg.tool'));\n");
    EXPECT_EQ(o.id, "") << o.message;
    EXPECT_EQ(o.output, "2 1 -3 -2 0 0 2 -2 1 2 ");
    // A call that must be refused, with its whole message. The message tells a script from a name
    // that belongs to no code file.
    struct Refused {
        const char* code;
        const char* id;
        const char* message;
    } const refused[] = {
        {"n = nargin('justscript');", "Corvex:interp:nargin:NotAFunctionFile", "'justscript' is a script."},
        {"n = nargout('inner');", "Corvex:interp:nargout:NotAFunctionFile",
         "'inner' is not a function of a code file: nargout cannot count its outputs."},
        {"n = nargin('zeros');", "Corvex:interp:nargin:NotAFunctionFile",
         "'zeros' is not a function of a code file: nargin cannot count its inputs."},
        {"n = nargin(@zeros);", "Corvex:interp:nargin:NotAFunctionFile",
         "'zeros' is not a function of a code file: nargin cannot count its inputs."},
    };
    // 'zeros' occurs as a name and as a handle and must be refused alike, since it is a host
    // function with no declaration to count. 'inner' exists, but as the second function of adder.m
    // it cannot be found from outside that file.
    for (const Refused& r : refused) {
        const Outcome e = run(r.code);
        EXPECT_EQ(e.id, r.id) << r.code;
        EXPECT_EQ(e.message, r.message) << r.code;
    }
    // From outside the interpreter as well.
    cxArray* name = cxCreateString("anyargs");
    cxArray* out = nullptr;
    // Called by C++ with no program running, so the answer has to come from the host path alone;
    // it is the same -3 as inside a program.
    inCallFcn(1, &out, 1, &name, "nargin");
    EXPECT_EQ(cxGetScalar(out), -3.0);
    for (cxArray* a : {out, name}) cxDestroyArray(a);
}

// Joins the dispatcher and the interpreter: a script file that holds real code is run by its
// function object without a C++ function registered for it. The input 5 gives 15, which only the
// text of the file can produce.
TEST(Interpreter, AScriptFileWithCodeRunsThroughItsFunctionObject) {
    TempFolder temp;
    const std::string file = temp.file("calc.qs", "function r = calc(a)\n  r = a * 3;\nend\n");
    inFunctionObject* function = inDispatcherCreateFunctionObject(file.c_str(), 1);
    ASSERT_NE(function, nullptr);
    cxArray* in = cxCreateDoubleScalar(5);
    cxArray* out = nullptr;
    inFunctionObjectCall(function, 1, &out, 1, &in);
    EXPECT_EQ(cxGetScalar(out), 15.0);
    // Empty, so the call was answered by running the code and not by the route that records a
    // script and hands out outputs set beforehand.
    EXPECT_TRUE(interp::scriptCalls().empty());
    cxDestroyArray(out);
    cxDestroyArray(in);
}

}  // namespace
