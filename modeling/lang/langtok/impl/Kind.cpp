/*
 * Holds the fixed tables behind token kinds and byte classes, and the lookups that read them. A
 * word goes through reserved_word, which compares it only with the keywords of its own length; a
 * byte goes through char_class, which is one array access. Two tables are indexed by the numeric
 * value of a Kind, so their order has to follow the enum. The keyword answers are built from the
 * pair table on first use, while the class table is computed at compile time.
 */
#include <cstring>

#include "lang/langtok/Kind.hpp"
#include "lang/langtok/LexToken.hpp"

namespace dnvl {

namespace {

// Indexed directly by the kind, so the order must match the enum. A list that is too short would
// still compile, because the array size is given, and would leave null pointers at its end for
// kind_name to return.
char const* const kKindNames[KIND_COUNT] = {
    "EMPTY", "FUNCTION", "NESTED", "IF", "SWITCH", "TRY", "WHILE", "FOR", "END", "ELSE",
    "ELSEIF", "BREAK", "RETURN", "WHEN", "ELSEWHEN", "GLOBAL", "PERSISTENT", "CATCH",
    "CONTINUE", "CASE", "OTHERWISE", "DDOMAIN", "COMPONENT", "PARAMETERS", "VARIABLES",
    "NODES", "INPUTS", "OUTPUTS", "COMPONENTS", "THROUGHS", "EQUATION", "DER", "TIME", "PRE",
    "ID", "EEND", "INT", "FLOAT", "STRING", "DUAL", "BANG", "QUEST", "SEMI", "COMMA", "LP",
    "RP", "LB", "RB", "LC", "RC", "TRANS", "DOTTRANS", "NOT", "AT", "DOLLAR", "BACKQUOTE",
    "DOUBLEQUOTE", "SHARP", "PLUS", "MINUS", "MUL", "DIV", "LDIV", "EXP", "COLON", "DOT",
    "DOTMUL", "DOTDIV", "DOTLDIV", "DOTEXP", "AND", "OR", "ANDAND", "OROR", "LT", "GT", "LE",
    "GE", "EQ", "NE", "EQUALS", "CNE", "ARROW", "EOL", "SEOL", "CEOL", "IEOL", "COMMENT",
    "BLKSTART", "BLKCOM", "BLKEND", "CPAD", "PRAGMA", "DOTDOTDOT", "DOTDOT", "DEEP_NEST",
    "DEEP_STMT", "WHITE", "NEGERR", "SEMERR", "EOLERR", "UNTERM", "BADCHAR", "DEEP_PAREN",
    "FP_ERR", "RES_ERR", "DEEP_COM"};

// The kind is held as an unsigned int so that the closing entry can carry NO_KIND, which is no
// enumerator.
struct KeywordPair {
    unsigned int kind;
    char const* text;
};

// The keyword text of every kind in kind order (empty for the kinds that are no keyword),
// closed by the all-ones kind.
KeywordPair const kKeywordPairs[] = {
    {EMPTY, ""},           {FUNCTION, "function"},     {NESTED, "function"},
    {IF, "if"},            {SWITCH, "switch"},         {TRY, "try"},
    {WHILE, "while"},      {FOR, "for"},               {END, "end"},
    {ELSE, "else"},        {ELSEIF, "elseif"},         {BREAK, "break"},
    {RETURN, "return"},    {WHEN, "when"},             {ELSEWHEN, "elsewhen"},
    {GLOBAL, "global"},    {PERSISTENT, "persistent"}, {CATCH, "catch"},
    {CONTINUE, "continue"}, {CASE, "case"},            {OTHERWISE, "otherwise"},
    {DDOMAIN, "domain"},   {COMPONENT, "component"},   {PARAMETERS, "parameters"},
    {VARIABLES, "variables"}, {NODES, "nodes"},        {INPUTS, "inputs"},
    {OUTPUTS, "outputs"},  {COMPONENTS, "components"}, {THROUGHS, "throughs"},
    {EQUATION, "equation"}, {DER, "der"},              {TIME, "time"},
    {PRE, "pre"},          {ID, ""},                   {EEND, ""},
    {INT, ""},             {FLOAT, ""},                {STRING, ""},
    {DUAL, ""},            {BANG, ""},                 {QUEST, ""},
    {SEMI, ""},            {COMMA, ""},                {LP, ""},
    {RP, ""},              {LB, ""},                   {RB, ""},
    {LC, ""},              {RC, ""},                   {TRANS, ""},
    {DOTTRANS, ""},        {NOT, ""},                  {AT, ""},
    {DOLLAR, ""},          {BACKQUOTE, ""},            {DOUBLEQUOTE, ""},
    {SHARP, ""},           {PLUS, ""},                 {MINUS, ""},
    {MUL, ""},             {DIV, ""},                  {LDIV, ""},
    {EXP, ""},             {COLON, ""},                {DOT, ""},
    {DOTMUL, ""},          {DOTDIV, ""},               {DOTLDIV, ""},
    {DOTEXP, ""},          {AND, ""},                  {OR, ""},
    {ANDAND, ""},          {OROR, ""},                 {LT, ""},
    {GT, ""},              {LE, ""},                   {GE, ""},
    {EQ, ""},              {NE, ""},                   {EQUALS, ""},
    {CNE, ""},             {ARROW, ""},                {EOL, ""},
    {SEOL, ""},            {CEOL, ""},                 {IEOL, ""},
    {COMMENT, ""},         {BLKSTART, ""},             {BLKCOM, ""},
    {BLKEND, ""},          {CPAD, ""},                 {PRAGMA, ""},
    {DOTDOTDOT, ""},       {DOTDOT, ""},               {DEEP_NEST, ""},
    {DEEP_STMT, ""},       {WHITE, ""},                {NEGERR, ""},
    {SEMERR, ""},          {EOLERR, ""},               {UNTERM, ""},
    {BADCHAR, ""},         {DEEP_PAREN, ""},           {FP_ERR, ""},
    {RES_ERR, ""},         {DEEP_COM, ""},             {NO_KIND, ""}};

// This checks the number of entries only, not their order. is_reserved_word takes entry k for kind
// k, so a new kind needs its pair at the same place as in the enum.
static_assert(sizeof(kKeywordPairs) / sizeof(kKeywordPairs[0]) == KIND_COUNT + 1,
              "one pair per kind and the closing pair");

// An upper bound that sizes the length lists; the longest text now in the table, such as
// "persistent", has 10 bytes. A keyword of more than 13 bytes would be skipped while the lists are
// built and not be recognized until this is raised.
constexpr unsigned long kLongestKeyword = 13;

// The scanner refers to some of these numbers through its own constants (letter 1, digit 2,
// underscore 3, line end 27, percent 29, blank 31), so a renumbering has to be made in both
// places.
struct ClassTable {
    unsigned int cls[256];
    // Value-initializing cls gives class 0 to each byte that is not assigned below, among them all
    // bytes from 0x80 up and most control characters.
    constexpr ClassTable() : cls() {
        for (int c = 'A'; c <= 'Z'; ++c) cls[c] = 1;
        for (int c = 'a'; c <= 'z'; ++c) cls[c] = 1;
        for (int c = '0'; c <= '9'; ++c) cls[c] = 2;
        cls[static_cast<unsigned char>('_')] = 3;
        cls[static_cast<unsigned char>('(')] = 4;
        cls[static_cast<unsigned char>(')')] = 5;
        cls[static_cast<unsigned char>('{')] = 6;
        cls[static_cast<unsigned char>('}')] = 7;
        cls[static_cast<unsigned char>('[')] = 8;
        cls[static_cast<unsigned char>(']')] = 9;
        cls[static_cast<unsigned char>('@')] = 10;
        cls[static_cast<unsigned char>('+')] = 11;
        cls[static_cast<unsigned char>('-')] = 12;
        cls[static_cast<unsigned char>('*')] = 13;
        cls[static_cast<unsigned char>('/')] = 14;
        cls[static_cast<unsigned char>('\\')] = 15;
        cls[static_cast<unsigned char>('^')] = 16;
        cls[static_cast<unsigned char>(':')] = 17;
        cls[static_cast<unsigned char>('.')] = 18;
        cls[static_cast<unsigned char>('&')] = 19;
        cls[static_cast<unsigned char>('|')] = 20;
        cls[static_cast<unsigned char>('<')] = 21;
        cls[static_cast<unsigned char>('>')] = 22;
        cls[static_cast<unsigned char>('~')] = 23;
        cls[static_cast<unsigned char>('\'')] = 24;
        cls[static_cast<unsigned char>(';')] = 25;
        cls[static_cast<unsigned char>(',')] = 26;
        // Line feed, vertical tab, form feed and carriage return all count as line ends here.
        for (int c = 0x0A; c <= 0x0D; ++c) cls[c] = 27;
        cls[static_cast<unsigned char>('=')] = 28;
        cls[static_cast<unsigned char>('%')] = 29;
        // NUL shares its class with "%", so code that looks for a comment by class has to test for
        // a NUL first.
        cls[0] = 29;
        cls[static_cast<unsigned char>('#')] = 30;
        cls[static_cast<unsigned char>('\t')] = 31;
        cls[static_cast<unsigned char>(' ')] = 31;
        cls[static_cast<unsigned char>('!')] = 32;
        cls[static_cast<unsigned char>('?')] = 33;
        cls[static_cast<unsigned char>('$')] = 34;
        cls[static_cast<unsigned char>('`')] = 35;
        cls[static_cast<unsigned char>('"')] = 36;
        cls[0x1A] = 37;
    }
};

// Being constexpr, the table is ready before any dynamic initialization runs, so char_class may be
// called from static initializers too.
constexpr ClassTable kClasses;

}  // namespace

LexToken const LexToken::INVALID_TOKEN = {0, EMPTY};

char const* kind_name(Kind kind) { return kind < KIND_COUNT ? kKindNames[kind] : ""; }

// A kind counts as a keyword when its text in the pair table is not empty: IF has "if" and gives
// true, EEND has "" and gives false. NESTED also gives true, although reserved_word does not
// return it.
bool is_reserved_word(Kind kind) {
    // Filled once, on the first call; the language makes the initialization of a local static
    // thread-safe.
    static bool const* const table = [] {
        static bool answers[KIND_COUNT];
        // Uses position k as the kind, which holds only while the pairs stand in enum order.
        for (unsigned int k = 0; k < KIND_COUNT; ++k) answers[k] = kKeywordPairs[k].text[0] != 0;
        return answers;
    }();
    return kind < KIND_COUNT && table[kind];
}

// Looks only at the keywords that are as long as the text. For "end" the list of length 3 is try,
// for, end, der, pre, so the third comparison matches and END is returned. The comparison is by
// bytes, so "End" is no keyword.
unsigned int reserved_word(char const* text, unsigned long length) {
    struct Lists {
        // Keyword pairs by text length, in table order.
        KeywordPair const* byLength[kLongestKeyword + 1][KIND_COUNT];
        unsigned int count[kLongestKeyword + 1];
    };
    // Built on the first call and shared by later ones. The entries point into kKeywordPairs, so
    // no text is copied.
    static Lists const* const lists = [] {
        static Lists l{};
        for (KeywordPair const* p = kKeywordPairs; p->kind != NO_KIND; ++p) {
            unsigned long n = std::strlen(p->text);
            // Leaving out the empty texts keeps the list of length 0 empty, so an empty word gives
            // NO_KIND instead of the first kind without a keyword.
            if (n == 0 || n > kLongestKeyword) continue;
            // Appending in table order puts FUNCTION before NESTED in the list of length 8, which
            // is why "function" gives FUNCTION. scanWord decides later whether it becomes NESTED.
            l.byLength[n][l.count[n]++] = p;
        }
        return &l;
    }();
    // The length test also keeps the index into the lists in range, so it has to come before the
    // loop.
    if (length > kLongestKeyword || !text) return NO_KIND;
    for (unsigned int i = 0; i < lists->count[length]; ++i) {
        KeywordPair const* p = lists->byLength[length][i];
        if (std::memcmp(p->text, text, length) == 0) return p->kind;
    }
    return NO_KIND;
}

unsigned int char_class(unsigned char byte) { return kClasses.cls[byte]; }

char* LexToken::dump(char* buffer) const {
    char* p = buffer;
    for (char const* s = kind_name(kind); *s;) *p++ = *s++;
    *p++ = ' ';
    *p++ = '(';
    // The length in decimal.
    char digits[24];
    // The digits come out lowest first and are copied back in reverse: 120 is stored as 0, 2, 1.
    // The do loop runs at least once, so a length of 0 prints as "0".
    int n = 0;
    unsigned long v = length;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = digits[--n];
    *p++ = ' ';
    *p++ = ')';
    *p++ = ' ';
    *p = '\0';
    return p;
}

}  // namespace dnvl
