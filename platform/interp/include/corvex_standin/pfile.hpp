// A reader of protected-code files for tests: it undoes what a writer of such files does (the
// header, its check value, the scramble, the compression, the name tables and the token
// stream), so that a written file can be compared with the text it was made from. Only
// stand-ins, tests and demos include this header.
#ifndef CORVEX_STANDIN_PFILE_HPP
#define CORVEX_STANDIN_PFILE_HPP

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/interp_export.h"
#include "corvex/pfile.h"

namespace corvex_standin {
namespace interp {

// A file that is no valid protected-code file; the text says what is wrong and where.
class INTERP_EXPORT ProtectedFileError : public std::runtime_error {
public:
    explicit ProtectedFileError(const std::string& what);
    ~ProtectedFileError() override;
};

struct INTERP_EXPORT DecodedProtectedFile {
    std::string version1, version2;  // the two version texts of the header
    std::uint32_t startWord = 0;     // the word at offset 12
    unsigned startIndex = 0;         // the scramble start taken from it
    std::uint32_t storedCheck = 0;   // the check value in the file
    std::uint32_t computedCheck = 0; // the check value of the other header bytes
    std::uint32_t itemCount = 0;
    std::uint32_t bodyLength = 0;
    std::uint32_t plainLength = 0;
    std::string plainBody;           // the body unscrambled and uncompressed
    // Names of the seven tables in index order; the token code of each table's names.
    std::array<std::vector<std::string>, CORVEX_PFILE_NAME_TABLES> names;
    static const std::array<std::uint32_t, CORVEX_PFILE_NAME_TABLES> tableCodes;
    struct Item {
        std::uint32_t code;  // the token code
        int table;           // the name table, -1 for a token without a name
        std::uint32_t index; // index in that table
    };
    std::vector<Item> items;
    // The text of item i ("" for a token without a name).
    const std::string& textOf(const Item& item) const;
};

// The check value of a 32-byte header: CORVEX_PFILE_CHECK_INITIAL with every byte k of offsets
// 0-15 and 20-31 shifted left by k bits XORed in.
INTERP_EXPORT std::uint32_t protectedFileCheckValue(const unsigned char* header);

// Reads a protected-code file; ProtectedFileError for a file that cannot be read or is not
// valid (bad version, check value, lengths, compressed body, name tables or token stream).
INTERP_EXPORT DecodedProtectedFile decodeProtectedFile(const std::string& path);
// The same for the bytes of a file.
INTERP_EXPORT DecodedProtectedFile decodeProtectedBytes(const std::string& bytes);

}  // namespace interp
}  // namespace corvex_standin

#endif
