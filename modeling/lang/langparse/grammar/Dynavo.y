/* The grammar of the Dynavo language with the reduction actions that build its parse trees.
 *
 * Read by lalrgen, our LALR(1) table generator, at build time; the productions are numbered
 * from 0 in the order they appear here. The file is also plain yacc: bison reads it unchanged
 * for the cross-check of the tables.
 *
 * In an action, $$ is the value of the left side and $i the value of the i-th right-side
 * symbol (ParseTree values); without an action the value of the first symbol passes up. The
 * builders (yr1..yr7, roll_up, fix_colon, ...) are operations of MParser. A shift/reduce
 * conflict that the precedences below do not decide is resolved by shifting; a reduce/reduce
 * conflict fails the build.
 */

/* The parser token ids of the lexer; 1 ("error") is never shifted and not declared. */
%token YYEOI 0
%token FILE_LINE_COLUMN 2
%token EOI 3
%token SOI 4
%token EMPTYTOKEN 5
%token PLUS 6
%token MINUS 7
%token MUL 8
%token DOTMUL 9
%token DIV 10
%token DOTDIV 11
%token LDIV 12
%token DOTLDIV 13
%token EXP 14
%token DOTEXP 15
%token TRANS 16
%token DOTTRANS 17
%token LT 18
%token LE 19
%token GT 20
%token GE 21
%token EQ 22
%token NE 23
%token CNE 24
%token AND 25
%token ANDAND 26
%token OR 27
%token OROR 28
%token NOT 29
%token LB 30
%token RB 31
%token LP 32
%token RP 33
%token LC 34
%token RC 35
%token EQUALS 36
%token DOT 37
%token COMMA 38
%token SEMI 39
%token COLON 40
%token AT 41
%token BANG 42
%token ID 43
%token NUMBER 44
%token STRING 45
%token QUEST 46
%token BREAK 47
%token CASE 48
%token CATCH 49
%token ELSE 50
%token ELSEIF 51
%token END 52
%token FOR 53
%token FUNCTION_TOKEN 54
%token GLOBAL 55
%token IF 56
%token OTHERWISE 57
%token PERSISTENT 58
%token RETURN 59
%token SWITCH 60
%token TRY 61
%token WHILE 62
%token DDOMAIN 63
%token COMPONENT 64
%token PARAMETERS 65
%token VARIABLES 66
%token NODES 67
%token INPUTS 68
%token OUTPUTS 69
%token COMPONENTS 70
%token THROUGHS 71
%token EQUATION 72
%token DER 73
%token TIME 74
%token CONTINUE 75
%token EEND 76
%token NESTED 77
%token EOL 78
%token COMMENT 79
%token DOTDOTDOT 80
%token BLOCK_COMMENT 81
%token CODEPAD_COMMENT 82
%token MARKUP_COMMENT 83
%token KQOK_COMMENT 84
%token DUAL 85
%token BAD_NUMBER 86
%token UNTERM 87
%token INCOMPLETE_COMMENT 88
%token BAD_CHAR 89
%token BAD_DOTDOTDOT 90
%token INTERNAL_ERROR 91
%token DEEP_PAREN 92
%token WHITE 93
%token EOLERR 94
%token SEMERR 95
%token NEGERR 96
%token DEEP_NEST 97
%token DEEP_STMT 98
%token DEEP_COM 99
%token STMTDO 100
%token EXPDO 101
%token ARRDO 102
%token OLDFUN 103
%token INVISIBLECOMMA 104

/* Operator precedence, lowest first; UNARY is the level of the prefix signs. */
%left OROR
%left ANDAND
%left OR
%left AND
%left LT LE GT GE EQ NE
%left COLON
%left PLUS MINUS
%left MUL DOTMUL DIV DOTDIV LDIV DOTLDIV
%left UNARY NOT
%left EXP DOTEXP TRANS DOTTRANS

%start YYGOAL

%%

YYGOAL
    : File YYEOI
    ;

File
    : Space Model Space EOI   { return wrap(yr1(N::FileGoal, roll_up($2))); }
    | Space Stmts EOI         { return wrap(yr1(N::FileGoal, roll_up($2))); }
    ;

/* ---- Models */

Model
    : ModelType OptAvPairs ID ModelDeclaration Seps OptSetupFunction OptEquation END
        { $$ = yr7(N::Model, $1, $2, $3, placeholder(), roll_up($4), $6, $7); }
    | ModelType OptAvPairs ID Baseclass ModelDeclaration Seps OptSetupFunction OptEquation END
        { $$ = yr7(N::Model, $1, $2, $3, roll_up($4), roll_up($5), $7, $8); }
    ;

ModelType
    : COMPONENT
    | DDOMAIN
    ;

ModelDeclaration
    : %empty                                    { $$ = yr0(N::ModelDeclaration); }
    | ModelDeclaration Seps ModelDeclarationBlock { $$ = yr2(N::ModelDeclaration, $1, $3); }
    ;

ModelDeclarationBlock
    : ModelItemType OptAvPairs ModelItemDeclarationList Seps END
        { $$ = yr4(N::ModelDeclarationBlock, $1, roll_up($2), roll_up($3), $5); }
    ;

ModelItemType
    : PARAMETERS
    | VARIABLES
    | NODES
    | INPUTS
    | OUTPUTS
    | COMPONENTS
    | THROUGHS
    ;

ModelItemDeclarationList
    : %empty    { $$ = yr0(N::ModelItemDeclarationList); }
    | ModelItemDeclarationList Seps ModelItemDeclaration
                { $$ = yr2(N::ModelItemDeclarationList, $1, $3); }
    ;

ModelItemDeclaration
    : ID EQUALS Expr    { $$ = yr3(N::ModelItemDeclaration, $1, $2, $3); }
    ;

OptSetupFunction
    : %empty                { $$ = placeholder(); }
    | ClosedFunction Seps
    ;

OptEquation
    : %empty                { $$ = placeholder(); }
    | EquationBlock Seps
    ;

Baseclass
    : LT ID             { $$ = yr1(N::Baseclass, $2); }
    | Baseclass DOT ID  { $$ = yr2(N::Baseclass, $1, $3); }
    ;

/* ---- Equations */

Equation
    : EQUATION
        {
            if (inEquations) signal_error("dnvl:parse:IllegalNestedEquation", nullptr, &$1);
            inEquations = true;
        }
    ;

EquationBlock
    : Equation EqnStmts END
        {
            $$ = yr3(N::EquationBlock, $1, roll_up($2), $3);
            inEquations = false;
        }
    ;

EqnStmts
    : %empty            { $$ = yr0(N::EqnStmts); }
    | EqnStmts EqnStmt  { $$ = yr2(N::EqnStmts, $1, $2); }
    ;

NonSemiSep
    : COMMA
    | EOL
    ;

EqnStmt
    : Sep
    | EqnOper EQ EqnOper SEMI       { $$ = yr4(N::Equation, $1, $2, $3, $4); }
    | EqnOper EQ EqnOper NonSemiSep
        { signal_error("dnvl:parse:EquationNotTerminatedWithSemi", nullptr, &$4); }
    | EqnIfStmt Sep
    ;

/* ---- Functions */

Space
    : %empty        { $$ = placeholder(); }
    | Space EOL
    ;

Function
    : FUNCTION_TOKEN    { ++openFunctions; }
    ;

/* Not reachable from the start symbol; kept so that the numbering of the productions after
 * it stays fixed. */
ClosedFunctionList
    : ClosedFunction                          { $$ = yr1(N::Stmts, $1); }
    | ClosedFunctionList Seps ClosedFunction  { $$ = tree_cat($1, yr1(N::Stmts, $3)); }
    ;

OpenFunction
    : Function FormalOutputs Empt FormalInputs Sep Stmts
        { $$ = open_function($1, $2, $4, $5, roll_up($6)); }
    | Function FormalOutputs Empt FormalInputs Empt Empt
        { $$ = open_function($1, $2, $4, $5, yr0(N::Stmts)); }
    ;

ClosedFunction
    : OpenFunction END        { $$ = append_nests($1, nullptr, $2); }
    | OpenFunction Nests END  { $$ = append_nests($1, &$2, $3); }
    ;

Nests
    : ClosedFunction Space Stmts        { $$ = yr2(N::Stmts, $1, roll_up($3)); }
    | ClosedFunction Space Stmts Nests  { $$ = yr2(N::Stmts, yr2(N::Stmts, $1, roll_up($3)), $4); }
    ;

Empt
    : %empty    { $$ = placeholder(); }
    ;

FormalOutputs
    : Id_or_end                           { $$ = yr1(N::FcnNoOutputs, $1); }
    | FiltID EQUALS Id_or_end             { $$ = yr3(N::FcnOneOutput, $1, $2, $3); }
    | LB RB EQUALS Id_or_end              { $$ = yr1(N::FcnNoOutputs, $4); }
    | LB IdList RB EQUALS Id_or_end       { $$ = yr5(N::FcnManyOutputs, $1, roll_up($2), $3, $4, $5); }
    ;

FormalInputs
    : %empty                  { $$ = yr0(N::NoFcnInputs); }
    | NonEmptyFormalInputs
    ;

NonEmptyFormalInputs
    : LP RP         { $$ = yr0(N::NoFcnInputs); }
    | LP IdList RP  { $$ = yr3(N::FcnInputs, $1, roll_up($2), $3); }
    ;

IdList
    : FiltID                { $$ = yr1(N::IdList, $1); }
    | IdList COMMA FiltID   { $$ = yr2(N::IdList, $1, $3); }
    ;

/* ---- Attributes and separators */

OptAvPairs
    : %empty            { $$ = yr0(N::AvPairs); }
    | LP AvPairs RP     { $$ = roll_up($2); }
    ;

AvPairs
    : AvPair                    { $$ = yr1(N::AvPairs, $1); }
    | AvPairs COMMA AvPair      { $$ = yr2(N::AvPairs, $1, $3); }
    ;

AvPair
    : ID EQUALS Expr    { $$ = yr3(N::AvPair, $1, $2, $3); }
    ;

FiltID
    : ID
    ;

Seps
    : Sep
    | Seps Sep
    ;

Sep
    : COMMA
    | SEMI
    | EOL
    ;

Id_or_end
    : ID
    | EEND          { $$ = retoken($1, T::ID); }
    | ID DOT ID     { signal_error("dnvl:parse:NoDots", nullptr, &$2); }
    ;

/* ---- Statements */

Stmt
    : Sep
    | NonEmptyStmt
    ;

NonEmptyStmt
    : CommandStmt
    | NonCommandStmt
    ;

NonCommandStmt
    : Expr Sep                          { $$ = yr2(N::ExprStmt, $1, $2); }
    | UnseparatedStmt Sep               { $$ = yr2(N::NonExprStmt, $1, $2); }
    | Variable EQUALS Expr Sep
        { check_lhs($1); $$ = yr2(N::ExprStmt, yr3(N::Assign, $1, $2, $3), $4); }
    | Matrix EQUALS Expr Sep
        { check_lhs($1); $$ = yr2(N::ExprStmt, yr3(N::MultiAssign, $1, $2, $3), $4); }
    | Expr EOI                          { $$ = yr2(N::ExprStmt, $1, $2); }
    | UnseparatedStmt EOI               { $$ = yr2(N::NonExprStmt, $1, $2); }
    | Variable EQUALS Expr EOI
        { check_lhs($1); $$ = yr2(N::ExprStmt, yr3(N::Assign, $1, $2, $3), $4); }
    | Matrix EQUALS Expr EOI
        { check_lhs($1); $$ = yr2(N::ExprStmt, yr3(N::MultiAssign, $1, $2, $3), $4); }
    ;

UnseparatedStmt
    : IfStmt
    | SwitchStmt
    | ForStmt
    | WhileStmt
    | BREAK
    | RETURN
    | GlobalStmt
    | BANG      { signal_error("dnvl:parse:IllegalBangStatement", nullptr, &$1); }
    | TryStmt
    | CONTINUE
    ;

Stmts
    : %empty        { $$ = yr0(N::Stmts); }
    | Stmts Stmt    { check_statement_in_function($2); $$ = yr2(N::Stmts, $1, $2); }
    ;

IfStmt
    : IF Expr Stmts ElseifSelections ElseStmts END
        { $$ = yr6(N::IfStmt, $1, $2, roll_up($3), roll_up($4), roll_up($5), $6); }
    ;

ElseifSelections
    : %empty                            { $$ = yr0(N::PossibleElseif); }
    | ElseifSelections ElseifStmts      { $$ = yr2(N::PossibleElseif, $1, $2); }
    ;

ElseifStmts
    : ELSEIF Expr Stmts     { $$ = yr3(N::ElseifStmt, $1, $2, roll_up($3)); }
    ;

ElseStmts
    : %empty        { $$ = yr0(N::NoElse); }
    | ELSE Stmts    { $$ = yr2(N::Else, $1, roll_up($2)); }
    ;

SwitchStmt
    : SWITCH Expr Seps CaseSelections OtherwiseStmts END
        { $$ = yr5(N::SwitchStmt, $1, $2, roll_up($4), $5, $6); }
    | SWITCH Expr CaseSelections OtherwiseStmts END
        { $$ = yr5(N::SwitchStmt, $1, $2, roll_up($3), $4, $5); }
    ;

CaseSelections
    : %empty                        { $$ = yr0(N::Cases); }
    | CaseSelections CaseSelection  { $$ = yr2(N::Cases, $1, $2); }
    ;

CaseSelection
    : CASE Expr Sep Stmts   { $$ = yr4(N::Case, $1, $2, $3, roll_up($4)); }
    ;

OtherwiseStmts
    : %empty            { $$ = yr0(N::NoOtherwise); }
    | OTHERWISE Stmts   { $$ = yr2(N::Otherwise, $1, roll_up($2)); }
    ;

ForStmt
    : FOR ID EQUALS Expr Stmts END          { $$ = for_loop($1, $2, $3, $4, roll_up($5), $6); }
    | FOR LP ID EQUALS Expr RP Stmts END    { $$ = yr6(N::ForStmt, $1, $3, $4, $5, roll_up($7), $8); }
    ;

WhileStmt
    : WHILE Expr Stmts END  { $$ = yr4(N::WhileStmt, $1, $2, roll_up($3), $4); }
    ;

FunctionName
    : ID
    | FunctionName DOT ID   { $$ = yr3(N::Dot, $1, $2, $3); }
    ;

Ids
    : ID        { $$ = yr1(N::IdSeq, $1); }
    | Ids ID    { $$ = yr2(N::IdSeq, $1, $2); }
    ;

GlobalStmt
    : GLOBAL Ids        { signal_error("dnvl:parse:IllegalGlobalStatement", nullptr, &$1); }
    | PERSISTENT Ids    { signal_error("dnvl:parse:IllegalPersistentStatement", nullptr, &$1); }
    ;

CommandStmt
    : ID DualParameters Sep EOI
        { signal_error("dnvl:parse:IllegalUseOfCommandDuality", nullptr, &$1); }
    ;

TryStmt
    : TRY Stmts OptionalCatch END   { signal_error("dnvl:parse:IllegalUseOfTry", nullptr, &$1); }
    ;

OptionalCatch
    : %empty                { $$ = yr0(N::NoCatch); }
    | CATCH                 { $$ = yr2(N::Catch, $1, yr0(N::Stmts)); }
    | CATCH Stmt Stmts      { $$ = yr2(N::Catch, $1, roll_up(yr2(N::Stmts, $2, $3))); }
    | CATCH ID Sep Stmts    { $$ = yr4(N::CatchE, $1, $2, $3, roll_up($4)); }
    ;

DualParameters
    : DUAL                  { $$ = yr1(N::DualParameters, $1); }
    | DualParameters DUAL   { $$ = yr2(N::DualParameters, $1, $2); }
    ;

/* ---- Expressions of equations: EqnOper carries the arithmetic levels, EqnExpr the
 * comparisons and logical operators over whole arithmetic operands. */

EqnOper
    : EqnOper PLUS EqnOper      { $$ = yr3(N::Add, $1, $2, $3); }
    | EqnOper MINUS EqnOper     { $$ = yr3(N::Sub, $1, $2, $3); }
    | EqnOper MUL EqnOper       { $$ = yr3(N::Mul, $1, $2, $3); }
    | EqnOper DOTMUL EqnOper    { $$ = yr3(N::DotMul, $1, $2, $3); }
    | EqnOper DIV EqnOper       { $$ = yr3(N::Div, $1, $2, $3); }
    | EqnOper DOTDIV EqnOper    { $$ = yr3(N::DotDiv, $1, $2, $3); }
    | EqnOper LDIV EqnOper      { $$ = yr3(N::RDiv, $1, $2, $3); }
    | EqnOper DOTLDIV EqnOper   { $$ = yr3(N::DotRDiv, $1, $2, $3); }
    | PLUS EqnOper %prec UNARY  { $$ = yr2(N::UnaryPlus, $1, $2); }
    | MINUS EqnOper %prec UNARY { $$ = yr2(N::UnaryMinus, $1, $2); }
    | NOT EqnExpr               { $$ = yr2(N::Not, $1, $2); }
    | EqnOper EXP EqnOper       { $$ = yr3(N::Power, $1, $2, $3); fix_hat(&$$); }
    | EqnOper DOTEXP EqnOper    { $$ = yr3(N::DotPower, $1, $2, $3); fix_hat(&$$); }
    | EqnOper TRANS             { $$ = yr2(N::Transpose, $1, $2); }
    | EqnOper DOTTRANS          { $$ = yr2(N::DotTranspose, $1, $2); }
    | LP EqnExpr RP             { $$ = yr3(N::ParenExpr, $1, $2, $3); }
    | LC EqnExpr Seps STRING RC { $$ = yr2(N::UnitExpression, $2, $4); }
    | EqnOper COLON EqnOper     { $$ = fix_colon(&$1, true); }
    | DER LP EqnExpr RP         { $$ = yr2(N::Der, $1, $3); }
    | EqnDotDerivative
    | EqnVariable
    | EqnMatrix
    | EqnCellArray
    | NUMBER
    | TIME
    | EEND                      { $$ = retoken($1, T::END); }
    ;

EqnExpr
    : EqnOper
    | EqnExpr OROR EqnExpr      { $$ = yr3(N::OrOr, $1, $2, $3); }
    | EqnExpr ANDAND EqnExpr    { $$ = yr3(N::AndAnd, $1, $2, $3); }
    | EqnExpr OR EqnExpr        { $$ = yr3(N::Or, $1, $2, $3); }
    | EqnExpr AND EqnExpr       { $$ = yr3(N::And, $1, $2, $3); }
    | EqnExpr LT EqnExpr        { $$ = yr3(N::Lt, $1, $2, $3); }
    | EqnExpr LE EqnExpr        { $$ = yr3(N::Le, $1, $2, $3); }
    | EqnExpr GT EqnExpr        { $$ = yr3(N::Gt, $1, $2, $3); }
    | EqnExpr GE EqnExpr        { $$ = yr3(N::Ge, $1, $2, $3); }
    | EqnExpr EQ EqnExpr        { $$ = yr3(N::Eq, $1, $2, $3); }
    | EqnExpr NE EqnExpr        { $$ = yr3(N::Ne, $1, $2, $3); }
    ;

EqnDotDerivative
    : EqnVariable DOT DER       { $$ = yr2(N::Der, $3, $1); }
    | EqnDotDerivative DOT DER  { $$ = yr2(N::Der, $3, $1); }
    ;

EqnVariable
    : ID
    | EqnVariable DOT ID                    { $$ = yr3(N::Dot, $1, $2, $3); }
    | EqnVariable LC EqnExprList RC
        { signal_error("dnvl:parse:IllegalCellIndexInEquation", nullptr, &$1); }
    | EqnVariable LP EqnExprList0 RP        { $$ = yr4(N::Subsref, $1, $2, $3, $4); }
    | EqnVariable DOT LP EqnExpr RP
        { signal_error("dnvl:parse:IllegalDotParenInEquation", nullptr, &$1); }
    ;

EqnExprList0
    : %empty        { $$ = yr0(N::ExprList); }
    | EqnExprList
    ;

EqnExprList
    : EqnExprList1  { $$ = roll_up($1); }
    ;

EqnExprList1
    : EqnExpr                       { $$ = yr1(N::ExprList, $1); }
    | EqnExprList1 COMMA EqnExpr    { $$ = yr2(N::ExprList, $1, $3); }
    | COLON                         { $$ = yr1(N::ExprList, $1); }
    | EqnExprList1 COMMA COLON      { $$ = yr2(N::ExprList, $1, $3); }
    ;

EqnMatrix
    : LB EqnArrayBody RB            { $$ = yr3(N::Matrix, $1, roll_up($2), $3); }
    | LB RowSeps EqnArrayBody RB    { $$ = yr3(N::Matrix, $1, roll_up($3), $4); }
    ;

EqnCellArray
    : LC EqnArrayBody RC            { $$ = yr3(N::CellArray, $1, roll_up($2), $3); }
    | LC RowSeps ArrayBody RC       { $$ = yr3(N::CellArray, $1, roll_up($3), $4); }
    ;

EqnArrayBody
    : EqnRow                                { $$ = yr1(N::ArrayBody, roll_up($1)); }
    | EqnRow COMMA                          { $$ = yr1(N::ArrayBody, roll_up($1)); }
    | EqnArrayBody RowSeps EqnRow           { $$ = yr2(N::ArrayBody, $1, roll_up($3)); }
    | EqnArrayBody RowSeps EqnRow COMMA     { $$ = yr2(N::ArrayBody, $1, roll_up($3)); }
    ;

EqnRow
    : %empty                    { $$ = yr0(N::Row); }
    | EqnExpr                   { $$ = yr1(N::Row, $1); }
    | EqnRow COMMA EqnExpr      { $$ = yr2(N::Row, $1, $3); }
    ;

EqnIfStmt
    : IF EqnExpr EqnStmts EqnElseifSelections EqnElseStmts END
        { $$ = yr6(N::IfStmt, $1, $2, roll_up($3), roll_up($4), roll_up($5), $6); }
    ;

EqnElseifSelections
    : %empty                                { $$ = yr0(N::PossibleElseif); }
    | EqnElseifSelections EqnElseifStmts    { $$ = yr2(N::PossibleElseif, $1, $2); }
    ;

EqnElseifStmts
    : ELSEIF EqnExpr EqnStmts   { $$ = yr3(N::ElseifStmt, $1, $2, roll_up($3)); }
    ;

EqnElseStmts
    : %empty            { $$ = yr0(N::NoElse); }
    | ELSE EqnStmts     { $$ = yr2(N::Else, $1, roll_up($2)); }
    ;

/* ---- Expressions */

Expr
    : AT NonEmptyFormalInputs Expr  { $$ = yr3(N::AnonymousFunction, $1, $2, $3); }
    | Expr OROR Expr                { $$ = yr3(N::OrOr, $1, $2, $3); }
    | Expr ANDAND Expr              { $$ = yr3(N::AndAnd, $1, $2, $3); }
    | Expr OR Expr                  { $$ = yr3(N::Or, $1, $2, $3); }
    | Expr AND Expr                 { $$ = yr3(N::And, $1, $2, $3); }
    | Expr LT Expr                  { $$ = yr3(N::Lt, $1, $2, $3); }
    | Expr LE Expr                  { $$ = yr3(N::Le, $1, $2, $3); }
    | Expr GT Expr                  { $$ = yr3(N::Gt, $1, $2, $3); }
    | Expr GE Expr                  { $$ = yr3(N::Ge, $1, $2, $3); }
    | Expr EQ Expr                  { $$ = yr3(N::Eq, $1, $2, $3); }
    | Expr NE Expr                  { $$ = yr3(N::Ne, $1, $2, $3); }
    | Expr COLON Expr               { $$ = fix_colon(&$1, false); }
    | Expr PLUS Expr                { $$ = yr3(N::Add, $1, $2, $3); }
    | Expr MINUS Expr               { $$ = yr3(N::Sub, $1, $2, $3); }
    | Expr MUL Expr                 { $$ = yr3(N::Mul, $1, $2, $3); }
    | Expr DOTMUL Expr              { $$ = yr3(N::DotMul, $1, $2, $3); }
    | Expr DIV Expr                 { $$ = yr3(N::Div, $1, $2, $3); }
    | Expr DOTDIV Expr              { $$ = yr3(N::DotDiv, $1, $2, $3); }
    | Expr LDIV Expr                { $$ = yr3(N::RDiv, $1, $2, $3); }
    | Expr DOTLDIV Expr             { $$ = yr3(N::DotRDiv, $1, $2, $3); }
    | PLUS Expr %prec UNARY         { $$ = yr2(N::UnaryPlus, $1, $2); }
    | MINUS Expr %prec UNARY        { $$ = yr2(N::UnaryMinus, $1, $2); }
    | NOT Expr                      { $$ = yr2(N::Not, $1, $2); }
    | Expr EXP Expr                 { $$ = yr3(N::Power, $1, $2, $3); fix_hat(&$$); }
    | Expr DOTEXP Expr              { $$ = yr3(N::DotPower, $1, $2, $3); fix_hat(&$$); }
    | Expr TRANS                    { $$ = yr2(N::Transpose, $1, $2); }
    | Expr DOTTRANS                 { $$ = yr2(N::DotTranspose, $1, $2); }
    | LP Expr RP                    { $$ = yr3(N::ParenExpr, $1, $2, $3); }
    | AT FunctionName               { $$ = unary_at($1, $2); }
    | LC Expr Seps STRING RC        { $$ = yr2(N::UnitExpression, $2, $4); }
    | Variable
    | Matrix
    | CellArray
    | NUMBER
    | STRING
    | EEND                          { $$ = retoken($1, T::END); }
    ;

Variable
    : ID
    | Variable DOT ID               { $$ = yr3(N::Dot, $1, $2, $3); }
    | Variable LC ExprList RC       { $$ = yr4(N::CellIndex, $1, $2, $3, $4); }
    | Variable LP ExprList0 RP      { $$ = yr4(N::Subsref, $1, $2, $3, $4); }
    | Variable DOT LP Expr RP       { $$ = yr5(N::DotParen, $1, $2, $3, $4, $5); }
    ;

ExprList0
    : %empty        { $$ = yr0(N::ExprList); }
    | ExprList
    ;

ExprList
    : ExprList1     { $$ = roll_up($1); }
    ;

ExprList1
    : Expr                      { $$ = yr1(N::ExprList, $1); }
    | ExprList1 COMMA Expr      { $$ = yr2(N::ExprList, $1, $3); }
    | COLON                     { $$ = yr1(N::ExprList, $1); }
    | ExprList1 COMMA COLON     { $$ = yr2(N::ExprList, $1, $3); }
    ;

Matrix
    : LB ArrayBody RB           { $$ = yr3(N::Matrix, $1, roll_up($2), $3); }
    | LB RowSeps ArrayBody RB   { $$ = yr3(N::Matrix, $1, roll_up($3), $4); }
    ;

CellArray
    : LC ArrayBody RC           { $$ = yr3(N::CellArray, $1, roll_up($2), $3); }
    | LC RowSeps ArrayBody RC   { $$ = yr3(N::CellArray, $1, roll_up($3), $4); }
    ;

ArrayBody
    : Row                           { $$ = yr1(N::ArrayBody, roll_up($1)); }
    | Row COMMA                     { $$ = yr1(N::ArrayBody, roll_up($1)); }
    | ArrayBody RowSeps Row         { $$ = yr2(N::ArrayBody, $1, roll_up($3)); }
    | ArrayBody RowSeps Row COMMA   { $$ = yr2(N::ArrayBody, $1, roll_up($3)); }
    ;

Row
    : %empty            { $$ = yr0(N::Row); }
    | Expr              { $$ = yr1(N::Row, $1); }
    | Row COMMA Expr    { $$ = yr2(N::Row, $1, $3); }
    ;

RowSeps
    : RowSep
    | RowSeps RowSep
    ;

RowSep
    : SEMI
    | EOL
    ;

%%
