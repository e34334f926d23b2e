/*
 * Reads and writes the text files of samples and labels as matrices and vectors. Both readers go
 * line by line, skip blank and comment lines, cut the rest into tokens and stop at the first
 * fault, naming its line. Both writers build the whole text in memory and hand it to one helper,
 * which puts it in place with a single commit. The failures found here leave through one function,
 * so their messages share one form.
 */
#include "treevote/TrainingFiles.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "corvex/ut_output_file.hpp"

namespace treevote {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, long line,
                       const std::string& detail) {
    std::string msg = what + " file " + path;
    if (line > 0) msg += ", line " + std::to_string(line);
    throw std::runtime_error(msg + ": " + detail);
}

// An earlier file stays as it was unless the new one is written whole.
void writeWhole(const std::string& what, const std::string& path, const std::string& text) {
    utio::OutputFile file(path);
    // The commit is tried only after a complete write, and the error number is taken from the same
    // object, whichever of the two failed.
    if (!file.write(text) || !file.commit())
        fail(what, path, 0, std::string("cannot be written: ") + std::strerror(file.errorNumber()));
}

bool isContentLine(const std::string& line) {
    // The carriage return counts as blank, so files with CRLF line ends read alike. A '#' opens a
    // comment only as the first visible character; after values it is a token like any other and
    // is refused as a number.
    const auto first = line.find_first_not_of(" \t\r");
    return first != std::string::npos && line[first] != '#';
}

// The next token of line from pos, or an empty string at the end of the line.
std::string nextToken(const std::string& line, std::size_t& pos) {
    const auto begin = line.find_first_not_of(" \t\r", pos);
    if (begin == std::string::npos) {
        pos = line.size();
        return {};
    }
    auto end = line.find_first_of(" \t\r", begin);
    if (end == std::string::npos) end = line.size();
    pos = end;
    return line.substr(begin, end - begin);
}

}  // namespace

boost::numeric::ublas::matrix<float> readSamples(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("samples", path, 0, "cannot be opened");
    std::vector<float> values;
    std::size_t columns = 0;
    std::size_t rows = 0;
    std::string line;
    long lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!isContentLine(line)) continue;
        std::size_t pos = 0;
        std::size_t count = 0;
        for (std::string tok = nextToken(line, pos); !tok.empty(); tok = nextToken(line, pos)) {
            char* end = nullptr;
            errno = 0;
            const float v = std::strtof(tok.c_str(), &end);
            // The end pointer must reach the token's end, so "4abc" is refused rather than read as
            // 4. errno is cleared before the call because strtof sets it on a range error but does
            // not reset it on success.
            if (end == tok.c_str() || *end != '\0' || errno == ERANGE)
                fail("samples", path, lineNo, "'" + tok + "' is not a number");
            values.push_back(v);
            ++count;
        }
        if (rows == 0) {
            columns = count;
        } else if (count != columns) {
            fail("samples", path, lineNo,
                 std::to_string(count) + " values where the first sample has " +
                     std::to_string(columns));
        }
        ++rows;
    }
    if (in.bad()) fail("samples", path, lineNo, "read error");
    if (rows == 0) fail("samples", path, 0, "holds no sample");
    boost::numeric::ublas::matrix<float> m(rows, columns);
    // The values were gathered row after row, which is the matrix's own row-major order: with 3
    // columns, m(1, 0) is values[3].
    std::copy(values.begin(), values.end(), m.data().begin());
    return m;
}

std::vector<int> readLabels(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("labels", path, 0, "cannot be opened");
    std::vector<int> labels;
    std::string line;
    long lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!isContentLine(line)) continue;
        std::size_t pos = 0;
        const std::string tok = nextToken(line, pos);
        if (!nextToken(line, pos).empty())
            fail("labels", path, lineNo, "one label per line is expected");
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(tok.c_str(), &end, 10);
        // The range is tested on the long, before the cast to int could change the value. "1.5"
        // fails because strtol stops at the point.
        if (end == tok.c_str() || *end != '\0' || errno == ERANGE || v < 0 ||
            v > std::numeric_limits<int>::max())
            fail("labels", path, lineNo, "'" + tok + "' is not a class label (an integer >= 0)");
        labels.push_back(static_cast<int>(v));
    }
    if (in.bad()) fail("labels", path, lineNo, "read error");
    if (labels.empty()) fail("labels", path, 0, "holds no label");
    return labels;
}

void writeSamples(const std::string& path, const boost::numeric::ublas::matrix<float>& samples) {
    std::ostringstream out;
    // Nine significant digits for a float: 0.1f is written as 0.100000001, which reads back as the
    // same float.
    out.precision(std::numeric_limits<float>::max_digits10);
    for (std::size_t r = 0; r < samples.size1(); ++r) {
        for (std::size_t c = 0; c < samples.size2(); ++c) {
            if (c > 0) out << ' ';
            out << samples(r, c);
        }
        out << '\n';
    }
    writeWhole("samples", path, out.str());
}

void writeLabels(const std::string& path, const std::vector<int>& labels) {
    std::ostringstream out;
    for (int label : labels) out << label << '\n';
    writeWhole("labels", path, out.str());
}

}  // namespace treevote
