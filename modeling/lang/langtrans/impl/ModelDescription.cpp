#include "lang/langtrans/ModelDescription.hpp"

#include <cctype>
#include <memory>
#include <ostream>

#include "lang/langtok/Tokenizer.hpp"

namespace dnvl {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Replaces every occurrence of one character by a text.
pmu::string replaceAll(pmu::string const& text, char from, char const* to) {
    pmu::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == from)
            result.append(to);
        else
            result.push_back(c);
    }
    return result;
}

// The tokens of a text with their start positions.
class TokenReader {
public:
    explicit TokenReader(pmu::string const& text) : fText(text), fTokenizer(Tokenizer::create()) {
        fTokenizer->setBuffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), true);
        advance();
    }

    Kind kind() const { return fKind; }
    pmu::string text() const { return fText.substr(fStart, fLength); }
    // The next token; kinds after the end stay EMPTY.
    void advance() {
        fStart += fLength;
        LexToken const token = fTokenizer->nextToken();
        fKind = token.kind;
        fLength = token.length;
        if (fStart + fLength > fText.size()) fLength = fStart < fText.size() ? fText.size() - fStart : 0;
    }

private:
    pmu::string const& fText;
    std::unique_ptr<Tokenizer> fTokenizer;
    unsigned long fStart = 0;
    unsigned long fLength = 0;
    Kind fKind = EMPTY;
};

}  // namespace

pmu::string ModelDescription::help() const { return fDescriptor + "\n" + fDescription; }

ModelDescription ModelDescription::fromBuffer(pmu::string const& text) {
    TokenReader tokens(text);
    while (tokens.kind() == WHITE || tokens.kind() == EOL) tokens.advance();
    if (tokens.kind() == EMPTY) return ModelDescription();
    if (tokens.kind() != COMMENT) {
        // The first line of code: its end-of-line comment, or the comment lines under it.
        Kind previous = EMPTY;
        for (;;) {
            Kind const kind = tokens.kind();
            if (kind == EMPTY) return ModelDescription();
            if (kind == COMMENT) break;
            tokens.advance();
            if (kind == EOL && previous != DOTDOTDOT) break;
            previous = kind;
        }
    }
    pmu::string descriptor;
    pmu::string description;
    bool haveDescriptor = false;
    bool haveIndent = false;
    unsigned long indent = 0;
    for (;;) {
        Kind const kind = tokens.kind();
        if (kind == COMMENT) {
            pmu::string const comment = tokens.text();
            pmu::string const body = comment.empty() ? comment : pmu::string(comment.substr(1));
            if (!haveDescriptor) {
                descriptor = trimLeft(trimRight(body));
                haveDescriptor = true;
            } else {
                unsigned long n = 0;
                while (n < body.size() && isSpace(body[n])) ++n;
                if (!haveIndent) {
                    indent = n;
                    haveIndent = true;
                } else if (indent < n) {
                    n = indent;
                }
                description.append(trimRight(body.substr(n)));
                description.push_back('\n');
            }
        } else if (kind != WHITE) {
            break;
        }
        tokens.advance();
        if (tokens.kind() == EOL) tokens.advance();
    }
    return ModelDescription(descriptor, description);
}

pmu::string ModelDescription::processForKq(pmu::string const& text) {
    return doubleQuotes(replaceAll(text, '\n', "\\n"));
}

pmu::string ModelDescription::processForSprintf(pmu::string const& text) {
    return processForKq(replaceAll(replaceAll(text, '\\', "\\\\"), '%', "%%"));
}

std::ostream& operator<<(std::ostream& os, ModelDescription const& description) {
    pmu::string const text = description.help();
    return os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

pmu::string trimLeft(pmu::string const& text) {
    pmu::string::size_type first = 0;
    while (first < text.size() && isSpace(text[first])) ++first;
    return text.substr(first);
}

pmu::string trimRight(pmu::string const& text) {
    pmu::string::size_type end = text.size();
    while (end > 0 && isSpace(text[end - 1])) --end;
    return text.substr(0, end);
}

pmu::string doubleQuotes(pmu::string const& text) { return replaceAll(text, '\'', "''"); }

}  // namespace dnvl
